# Live subtitles end to end on a private display; not part of ctest. Run it as
#   tests/x11/with-x11 build/bench/bench_live [latency] [still] [moving]
if(TARGET sabrevane_testsupport)
  add_executable(bench_live LiveBench.cpp ${PROJECT_SOURCE_DIR}/tests/e2e/LiveRig.cpp)
  sabrevane_target_defaults(bench_live)
  target_include_directories(bench_live PRIVATE ${PROJECT_SOURCE_DIR}/tests/e2e)
  target_link_libraries(bench_live PRIVATE sabrevane_testsupport Qt6::DBus)
  add_dependencies(bench_live sabrevane standin-game)
endif()
