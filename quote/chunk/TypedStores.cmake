# The typed stores of the local store (headers in quote/include/VKNChunk/):
# the day file of day quotes and fund net values, classroom, user, finance
# and fund records, and the chunk enumerators over them. A source list of
# its own beside the other libraries of this folder.
add_library(qxquote_typed STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DayFile.cpp)
target_link_libraries(qxquote_typed PUBLIC qxquote_chunkfile PRIVATE ZLIB::ZLIB)
