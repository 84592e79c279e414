# The quote index model of the local store (headers in quote/include/VKNChunk/):
# data-source identifiers and load-time constants (headers only), the
# process-wide context, the day record with its stored pack, the stock-id,
# trade-date and stock information tables with their files. A source list of
# its own beside the other libraries of this folder.
add_library(qxquote_model STATIC
  ${CMAKE_CURRENT_LIST_DIR}/InternalContext.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StockDate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuoteIDChunk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StockInfoChunk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StockQuoteInfoEnum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StockIdFiles.cpp)
target_link_libraries(qxquote_model PUBLIC qxquote_chunk PRIVATE BZip2::BZip2)
