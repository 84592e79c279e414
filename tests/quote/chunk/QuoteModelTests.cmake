# Suite of the quote index model (its own list beside the database layer's).
qx_test(quote_model_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DataSourceIdsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoadTimeConstantsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InternalContextTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StockDateTest.cpp
  LIBS qxquote_model)
