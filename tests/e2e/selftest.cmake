sabrevane_test(selftest_run LABEL e2e TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SelfTestRunTest.cpp)
