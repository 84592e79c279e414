# Suites of the typed stores.
qx_test(quote_typed_records_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DayFileTest.cpp
  LIBS qxquote_typed ZLIB::ZLIB)
