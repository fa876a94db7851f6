# The two AI engines that translate with the user's own key.
target_sources(sabrevane_translation PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AIShared.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GeminiApiEngine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OpenAIApiEngine.cpp)
target_link_libraries(sabrevane_translation PUBLIC Qt6::Network QCoro6::Core QCoro6::Network)
