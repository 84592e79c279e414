# Finds the Debian packages the project links. Each dependency is an imported
# target so that folders only name what they use.

find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS regex)

# Berkeley DB 5.3 C++ API
find_library(QX_DB_CXX_LIB NAMES db_cxx-5.3 db_cxx REQUIRED)
find_path(QX_DB_CXX_INCLUDE db_cxx.h REQUIRED)
add_library(qx::bdb INTERFACE IMPORTED)
set_target_properties(qx::bdb PROPERTIES
  INTERFACE_LINK_LIBRARIES ${QX_DB_CXX_LIB}
  INTERFACE_INCLUDE_DIRECTORIES ${QX_DB_CXX_INCLUDE})

# ZeroC Ice 3.7, C++11 mapping (Debian ships no CMake package for it)
find_library(QX_ICE_LIB NAMES Ice++11 REQUIRED)
find_library(QX_GLACIER2_LIB NAMES Glacier2++11 REQUIRED)
find_program(QX_SLICE2CPP slice2cpp REQUIRED)
set(QX_ICE_SLICE_DIR /usr/share/ice/slice)
add_library(qx::ice INTERFACE IMPORTED)
set_target_properties(qx::ice PROPERTIES
  INTERFACE_LINK_LIBRARIES "${QX_GLACIER2_LIB};${QX_ICE_LIB};Threads::Threads"
  INTERFACE_COMPILE_DEFINITIONS ICE_CPP11_MAPPING)

# Qt 6 for the plug-ins and the host
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network DBus)

if(QX_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
endif()
if(QX_BUILD_TESTS OR QX_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
