# Recognition: Tesseract through OCR against the tesseract command-line tool on the same
# bands, automatic detection strategies, memory per model set, and text assembly.
if(TARGET sabrevane_recognition)
  sabrevane_bench(bench_recognition SOURCES RecognitionBench.cpp LINKS sabrevane_recognition Qt6::Gui)
  target_include_directories(bench_recognition PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit)
endif()
