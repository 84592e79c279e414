# Suites of the typed stores.
qx_test(quote_typed_records_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DayFileTest.cpp ${CMAKE_CURRENT_LIST_DIR}/TypedRecordsTest.cpp
  LIBS qxquote_typed ZLIB::ZLIB)
qx_test(quote_typed_stores_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DbTestSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/TypedStoresTest.cpp
  LIBS qxquote_typed ZLIB::ZLIB)
qx_test(quote_stockquote_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StockQuoteTest.cpp
  LIBS qxquote_typed)
