# The engine over virtual screens with the real recognizer and a translator the tests
# answer by hand; it owns the overlays, so these run on the offscreen platform.
if(TARGET sabrevane_engine)
  sabrevane_test(engine_gui_tests LABEL gui TIMEOUT 300
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine/EngineLiveTest.cpp ${CMAKE_CURRENT_LIST_DIR}/engine/EngineRequestsTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/engine/EngineActionsTest.cpp
    LINKS sabrevane_engine sabrevane_platform_test)
endif()
