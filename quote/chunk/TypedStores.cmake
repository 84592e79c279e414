# The typed stores of the local store (headers in quote/include/VKNChunk/):
# the day file of day quotes and fund net values, classroom, user, finance
# and fund records, and the chunk enumerators over them. A source list of
# its own beside the other libraries of this folder.
add_library(qxquote_typed STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DayFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FundInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FundNetValue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FundStock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Homework.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StockQuote.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserInfoChunkEnum.cpp)
target_link_libraries(qxquote_typed PUBLIC qxquote_chunk qxquote_model qxos PRIVATE ZLIB::ZLIB)
