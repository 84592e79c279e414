# The quote index model of the local store (headers in quote/include/VKNChunk/):
# data-source identifiers and load-time constants (headers only), the
# process-wide context and the day record with its stored pack. A source list
# of its own beside the database layer of this folder.
add_library(qxquote_model STATIC
  ${CMAKE_CURRENT_LIST_DIR}/InternalContext.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StockDate.cpp)
target_link_libraries(qxquote_model PUBLIC qxquote_chunkfile)
