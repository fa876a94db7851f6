sabrevane_bench(bench_script SOURCES ScriptBench.cpp LINKS Qt6::Qml)
target_compile_definitions(bench_script PRIVATE SABREVANE_SCRIPT="${PROJECT_SOURCE_DIR}/resources/translate-core.js")
