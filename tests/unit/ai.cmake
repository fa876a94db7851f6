# The Gemini and OpenAI engines against a loopback server. OpenAI's published OpenAPI
# description lies beside the sources; request bodies are validated against it.
sabrevane_test(ai_engine_tests LABEL unit
  SOURCES GeminiApiEngineTest.cpp OpenAIApiEngineTest.cpp OpenApiSchema.cpp
  LINKS sabrevane_translation)
get_filename_component(SABREVANE_OPENAI_OPENAPI ${PROJECT_SOURCE_DIR}/../shared/vendor/openai-openapi.json ABSOLUTE)
target_compile_definitions(ai_engine_tests PRIVATE OPENAI_OPENAPI_JSON="${SABREVANE_OPENAI_OPENAPI}")
