sabrevane_test(sublog_speech_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SubLogTest.cpp ${CMAKE_CURRENT_LIST_DIR}/SpeakerTest.cpp
  LINKS sabrevane_engine)
