# Screen capture for recognition: Capturer over the platform's ScreenSource.
target_sources(sabrevane_recognition PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Capturer.cpp)
target_link_libraries(sabrevane_recognition PUBLIC sabrevane_core sabrevane_platform QCoro6::Core)
