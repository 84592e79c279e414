# Suites of the quote index model (their own list beside the other suites of
# this folder): the plain records and look-ups, and the stores over a
# database environment.
qx_test(quote_model_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DataSourceIdsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoadTimeConstantsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InternalContextTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StockDateTest.cpp
  LIBS qxquote_model)

qx_test(quote_model_store_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DbTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StockInfoChunkTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StockQuoteInfoEnumTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StockIdFilesTest.cpp
  LIBS qxquote_model)
