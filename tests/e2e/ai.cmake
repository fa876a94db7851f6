# "sabrevane --trtest" with the Gemini and the OpenAI engine against a loopback server.
sabrevane_test(ai_trtest_run LABEL e2e TIMEOUT 120
  SOURCES AITrTestRunTest.cpp
  LINKS sabrevane_translation)
target_include_directories(ai_trtest_run PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit)
