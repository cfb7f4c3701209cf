# nubo_context: the app context assembled from the identity, icon, grants and page bundle pieces.
# Built once all of its pieces exist (the grants and page bundle land separately).
if(TARGET nubo_grants AND TARGET nubo_page_bundle AND TARGET nubo_icon)
  add_library(nubo_context STATIC
    ${CMAKE_CURRENT_LIST_DIR}/context.cpp)
  target_link_libraries(nubo_context PUBLIC nubo_config nubo_identity nubo_icon nubo_grants nubo_page_bundle)
endif()
