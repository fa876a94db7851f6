# Needs an X display: tests/x11/with-x11 build/bench/bench_capture
sabrevane_bench(bench_capture SOURCES ${CMAKE_CURRENT_LIST_DIR}/CaptureBench.cpp LINKS sabrevane_platform)
