# Precompiled headers. Most sources include the same standard headers, the
# COM layer and the interface declarations, the Qt ones Qt's widgets, and the
# tests GoogleTest; each kind is compiled once into a header that a group of
# targets shares (REUSE_FROM). GCC takes a precompiled header only from a
# compilation with the same sanitizer, position-independence and debug
# settings, so every kind has an owner of its own: an object library whose
# flags are those of the targets that use it. With ccache the build needs
# CCACHE_SLOPPINESS=pch_defines,time_macros (scripts/build-env).
option(QX_PCH "Precompile the headers most sources include" ON)
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(QX_PCH OFF)
endif()

set(QX_PCH_PLAIN_HEADERS
  <algorithm> <cstdint> <cstring> <functional> <map> <memory> <mutex> <optional> <stdexcept> <string>
  <string_view> <unordered_map> <vector>
  [["platform/com/qxcom.h"]]
  [["qx2base/interfaces/VKNCOMInterface_TLB.h"]]
  [["qx2base/interfaces/qxhost50_TLB.h"]]
  [["qx2base/interfaces/qxhostTask_TLB.h"]]
  [["qx2base/interfaces/vknQuery_TLB.h"]])
set(QX_PCH_QT_HEADERS
  <QApplication> <QColor> <QDialog> <QFont> <QImage> <QLabel> <QList> <QObject> <QPainter> <QPushButton>
  <QString> <QTimer> <QToolBar> <QVariant> <QWidget>)
set(QX_PCH_TEST_HEADERS <gtest/gtest.h>)

# An owner: an object library that compiles HEADERS with the flags of the
# targets that use them: LIBS for their usage requirements, OPTIONS, and PIE
# for executables without Qt (the compiler's default; everything else is
# position-independent code).
function(qx_pch_owner name)
  cmake_parse_arguments(Q "PIE" "" "HEADERS;LIBS;OPTIONS" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// ${name} holds precompiled headers only.\n")
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE qx_source_root ${Q_LIBS})
  target_compile_options(${name} PRIVATE ${Q_OPTIONS})
  target_precompile_headers(${name} PRIVATE ${Q_HEADERS})
  if(Q_PIE)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  endif()
endfunction()

# What of Qt target links, directly or through the libraries it links:
# WIDGETS, OTHER (Qt without its widgets: other definitions, no precompiled
# header fits) or NONE.
function(qx_qt_linked target result)
  get_property(known GLOBAL PROPERTY QX_QT_LINKED_${target} SET)
  if(known)
    get_property(answer GLOBAL PROPERTY QX_QT_LINKED_${target})
    set(${result} ${answer} PARENT_SCOPE)
    return()
  endif()
  set(answer NONE)
  get_target_property(type ${target} TYPE)
  set(links)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} LINK_LIBRARIES)
  endif()
  get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
  foreach(item IN LISTS links interface_links)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item STREQUAL "Qt6::Widgets")
      set(linked WIDGETS)
    elseif(item MATCHES "^Qt6::")
      set(linked OTHER)
    elseif(TARGET ${item})
      qx_qt_linked(${item} linked)
    else()
      set(linked NONE)
    endif()
    if(linked STREQUAL "WIDGETS")
      set(answer WIDGETS)
      break()
    elseif(linked STREQUAL "OTHER")
      set(answer OTHER)
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY QX_QT_LINKED_${target} ${answer})
  set(${result} ${answer} PARENT_SCOPE)
endfunction()

# Whether target compiles C++ only (a C source cannot take a C++ header).
function(qx_compiles_cxx_only target result)
  get_target_property(sources ${target} SOURCES)
  set(cxx OFF)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.c$")
      set(${result} OFF PARENT_SCOPE)
      return()
    elseif(source MATCHES "\\.cpp$")
      set(cxx ON)
    endif()
  endforeach()
  set(${result} ${cxx} PARENT_SCOPE)
endfunction()

# Gives target the precompiled headers of PLAIN_OWNER or, when it links Qt's
# widgets, of QT_OWNER.
function(qx_use_pch target)
  cmake_parse_arguments(Q "" "PLAIN_OWNER;QT_OWNER" "" ${ARGN})
  if(NOT QX_PCH)
    return()
  endif()
  qx_compiles_cxx_only(${target} cxx_only)
  if(NOT cxx_only)
    return()
  endif()
  qx_qt_linked(${target} qt)
  if(qt STREQUAL "WIDGETS")
    target_precompile_headers(${target} REUSE_FROM ${Q_QT_OWNER})
  elseif(qt STREQUAL "NONE")
    target_precompile_headers(${target} REUSE_FROM ${Q_PLAIN_OWNER})
  endif()
endfunction()

# The libraries and plug-ins made in each of dirs and below, from the interface
# layer up (the folders below it do not see the interfaces).
function(qx_use_pch_in_folders)
  foreach(dir IN LISTS ARGN)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$" AND NOT target MATCHES "^qx_pch_")
        qx_use_pch(${target} PLAIN_OWNER qx_pch_plain QT_OWNER qx_pch_qt)
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    qx_use_pch_in_folders(${subdirs})
  endforeach()
endfunction()

# The owners: for libraries and plug-ins with and without Qt's widgets, and
# for test programs (compiled as qx_test compiles them) with and without.
if(QX_PCH)
  qx_pch_owner(qx_pch_plain HEADERS ${QX_PCH_PLAIN_HEADERS})
  qx_pch_owner(qx_pch_qt HEADERS ${QX_PCH_PLAIN_HEADERS} ${QX_PCH_QT_HEADERS} LIBS Qt6::Widgets)
  if(QX_BUILD_TESTS)
    qx_pch_owner(qx_pch_test PIE
      HEADERS ${QX_PCH_PLAIN_HEADERS} ${QX_PCH_TEST_HEADERS}
      LIBS GTest::gtest OPTIONS ${QX_TEST_COMPILE_OPTIONS})
    qx_pch_owner(qx_pch_test_qt
      HEADERS ${QX_PCH_PLAIN_HEADERS} ${QX_PCH_QT_HEADERS} ${QX_PCH_TEST_HEADERS}
      LIBS Qt6::Widgets GTest::gtest OPTIONS ${QX_TEST_COMPILE_OPTIONS})
  endif()
endif()
