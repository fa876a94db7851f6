# Another program's window for the capture tests, started by them as a separate process.
add_executable(capture_helper_window ${CMAKE_CURRENT_LIST_DIR}/CaptureHelperWindow.cpp)
sabrevane_target_defaults(capture_helper_window)
target_link_libraries(capture_helper_window PRIVATE Qt6::Widgets)
set_target_properties(capture_helper_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

sabrevane_test(capture_x11_tests LABEL x11
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CaptureX11Test.cpp
  LINKS sabrevane_recognition sabrevane_platform Qt6::Test)
add_dependencies(capture_x11_tests capture_helper_window)
