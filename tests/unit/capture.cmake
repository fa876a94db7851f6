sabrevane_test(capture_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CapturerTest.cpp
  LINKS sabrevane_recognition sabrevane_platform_test)
