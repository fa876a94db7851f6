# The coroutine race tools of the translation requests.
sabrevane_test(race_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RaceTest.cpp
  LINKS sabrevane_engine)
