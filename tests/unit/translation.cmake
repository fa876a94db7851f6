sabrevane_test(translation_tests LABEL unit
  SOURCES translation/FreeEngineTest.cpp translation/ScriptHostTest.cpp translation/TranslatorTest.cpp
          translation/KeyStoreTest.cpp translation/TranslationFixture.cpp
  LINKS sabrevane_translation)
