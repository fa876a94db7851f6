# The translation core script, evaluated in the JavaScript engine the program embeds.
sabrevane_test(script_tests LABEL unit
  SOURCES TranslateCoreScriptTest.cpp
  LINKS Qt6::Qml)
target_compile_definitions(script_tests PRIVATE SABREVANE_SCRIPT="${PROJECT_SOURCE_DIR}/resources/translate-core.js")
