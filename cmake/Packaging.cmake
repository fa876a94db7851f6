# A Debian package of the installed files: `cpack -G DEB` in the build folder.
set(CPACK_PACKAGE_NAME sabrevane)
set(CPACK_PACKAGE_VENDOR "The Sabrevane developers")
set(CPACK_PACKAGE_CONTACT "The Sabrevane developers <sabrevane@sabrevane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Thai subtitles over games and videos")
set(CPACK_PACKAGE_DESCRIPTION
  "Sabrevane reads the subtitles of a game or video on the screen (English, Japanese, Chinese, Korean) and shows them in Thai, live, over the picture or in a subtitle screen of their own. Free translation, or Gemini and OpenAI with a key of your own; hot keys F1 to F7 and session-bus actions for desktop shortcuts.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY sabrevane)
set(CPACK_STRIP_FILES ON)
# The package holds what `cmake --install` puts under the configured prefix, so paths built
# into the program and its files match.
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${SABREVANE_HOMEPAGE}")
# The libraries the program links come from dpkg-shlibdeps; what it loads at run time or
# starts as a program does not show in that scan and is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(sabrevane_runtime_depends
  # Qt's platform plugins: xcb for the desktop, offscreen (in libqt6gui6) for the
  # command-line runs; image formats for pictures users name; SVG for the icons
  qt6-qpa-plugins
  qt6-image-formats-plugins
  libqt6svg6
  # the TLS backend Qt loads for HTTPS, and the roots it checks against
  libssl3
  ca-certificates
  # the language data recognition reads with
  tesseract-ocr-eng
  tesseract-ocr-jpn
  tesseract-ocr-chi-sim
  tesseract-ocr-chi-tra
  tesseract-ocr-kor
  tesseract-ocr-osd
  # the fonts the subtitles are drawn in, and Thai word breaks
  fonts-noto-core
  fonts-noto-cjk
  fonts-noto-color-emoji
  libthai0
  libthai-data
  # Thai speech
  espeak-ng
  # cameras through Qt Multimedia's GStreamer backend
  libqt6multimedia6
  gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good
  # time zones of the AI quota clock; dbus-send for the desktop entry's actions
  tzdata
  dbus-bin)
list(JOIN sabrevane_runtime_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dbus-user-session, xwayland")

set(CPACK_GENERATOR DEB)
include(CPack)
