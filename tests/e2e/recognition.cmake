# The recognition test run as a user starts it, on frames painted at test time.
if(TARGET sabrevane_recognition)
  sabrevane_test(ocrtest_run LABEL e2e TIMEOUT 240
    SOURCES OcrTestRunTest.cpp
    LINKS sabrevane_recognition)
  target_include_directories(ocrtest_run PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit)
endif()
