sabrevane_test(overlay_gui_tests LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/overlays/WidgetKitTest.cpp ${CMAKE_CURRENT_LIST_DIR}/overlays/SubtitleWindowTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/overlays/SubtitleScreenTest.cpp
  LINKS sabrevane_overlays sabrevane_widgets sabrevane_platform_test)
