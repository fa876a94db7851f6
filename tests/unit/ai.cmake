# The Gemini and OpenAI engines against a loopback server. OpenAI's published OpenAPI
# description lies beside the sources; request bodies are validated against it.
sabrevane_test(ai_engine_tests LABEL unit
  SOURCES GeminiApiEngineTest.cpp OpenAIApiEngineTest.cpp OpenApiSchema.cpp
  LINKS sabrevane_translation)
get_filename_component(SABREVANE_OPENAI_OPENAPI ${PROJECT_SOURCE_DIR}/../shared/vendor/openai-openapi.json ABSOLUTE)
target_compile_definitions(ai_engine_tests PRIVATE OPENAI_OPENAPI_JSON="${SABREVANE_OPENAI_OPENAPI}")

# The translator front with the real engines and the real translation core script.
sabrevane_test(ai_front_tests LABEL unit
  SOURCES AIFrontTest.cpp translation/TranslationFixture.cpp
  LINKS sabrevane_translation)
target_compile_definitions(ai_front_tests PRIVATE SABREVANE_CORE_SCRIPT="${PROJECT_SOURCE_DIR}/resources/translate-core.js")
