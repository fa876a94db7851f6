find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB_TEST REQUIRED IMPORTED_TARGET xcb)
sabrevane_test(overlay_x11_tests LABEL x11
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/overlays/OverlayX11Test.cpp
  LINKS sabrevane_overlays sabrevane_widgets sabrevane_platform sabrevane_platform_test PkgConfig::XCB_TEST)
target_include_directories(overlay_x11_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../gui/overlays)
