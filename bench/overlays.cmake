sabrevane_bench(bench_overlays SOURCES ${CMAKE_CURRENT_LIST_DIR}/OverlaysBench.cpp
  LINKS sabrevane_overlays sabrevane_widgets sabrevane_platform_test)
