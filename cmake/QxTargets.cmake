# Target helpers: every deliverable goes to its place in the program folder
# with the run-time search path it needs.

# Hooks that every deliverable gets (the version note), when defined.
function(qx_deliverable_common target)
  if(COMMAND qx_add_version_note)
    qx_add_version_note(${target})
  endif()
endfunction()

# Shared libraries and plug-ins resolve every name when they are linked,
# except in the libFuzzer build: clang keeps the sanitizer run-times in the
# executable there.
if(QX_FUZZ)
  set(QX_NO_UNDEFINED "")
else()
  set(QX_NO_UNDEFINED -Wl,--no-undefined)
endif()

# A shared library of qx50bin/ (libqxcom, libqx2base, vknrelay).
# Its exported names carry the library's own visibility macro.
function(qx_shared_library name)
  cmake_parse_arguments(Q "" "OUTPUT_NAME" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  add_library(${name} SHARED ${Q_SOURCES})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${QX_PLUGIN_DIR}
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN")
  if(Q_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${Q_OUTPUT_NAME})
  endif()
  target_link_options(${name} PRIVATE ${QX_NO_UNDEFINED})
  target_link_libraries(${name} PRIVATE ${Q_LIBS} PUBLIC ${Q_PUBLIC_LIBS})
  qx_deliverable_common(${name})
endfunction()

# A plug-in qx50bin/<name>.qx5 that exports only its entry VKNQueryInterface.
function(qx_plugin name)
  cmake_parse_arguments(Q "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${Q_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".qx5"
    LIBRARY_OUTPUT_DIRECTORY ${QX_PLUGIN_DIR}
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN")
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/plugin.map
    -Wl,--exclude-libs,ALL ${QX_NO_UNDEFINED})
  target_link_libraries(${name} PRIVATE ${Q_LIBS})
  qx_deliverable_common(${name})
endfunction()

# A view plug-in (chart, shell, tools, ...): a plug-in on the plug-in object of
# qxPublic, which brings the entry VKNQueryInterface, and on the shared client
# library. The plug-in's own sources fill its registration record
# (qxPublic/un_qx2PluginMain.h) and hold its windows.
function(qx_view_plugin name)
  cmake_parse_arguments(Q "" "" "SOURCES;LIBS" ${ARGN})
  qx_plugin(${name} SOURCES ${Q_SOURCES} LIBS qxPublic qx2base ${Q_LIBS})
endfunction()

# The program qxhost at the root of the program folder.
function(qx_program name)
  cmake_parse_arguments(Q "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${Q_SOURCES})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${QX_APP_DIR}
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN/qx50bin")
  target_link_libraries(${name} PRIVATE ${Q_LIBS})
  qx_deliverable_common(${name})
endfunction()

# The environment every test runs in: Qt offscreen, the source folder,
# screenshots/ of the build folder for the pictures tests save for a person to
# look at (tests/fakes/screenshot_folder.h), and the leak check's list of
# Qt's own allocations (tests/lsan.supp).
set(QX_TEST_ENVIRONMENT
  QT_QPA_PLATFORM=offscreen
  LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp
  QX_SOURCE_DIR=${PROJECT_SOURCE_DIR}
  QX_SCREENSHOT_DIR=${PROJECT_BINARY_DIR}/screenshots)

# A ctest entry that runs COMMAND in the common environment plus ENVIRONMENT.
# LABELS groups entries ("integration" for those that start outside
# programs); COST makes ctest start a long entry early, before it has timed
# a run of its own.
function(qx_test_entry name)
  cmake_parse_arguments(Q "" "TIMEOUT;COST" "COMMAND;LABELS;ENVIRONMENT" ${ARGN})
  add_test(NAME ${name} COMMAND ${Q_COMMAND})
  # Above the tests' hang guard (tests/fakes/hang_guard.h), so that a wait
  # that hangs fails in its test with its message before ctest ends the entry.
  if(NOT Q_TIMEOUT)
    set(Q_TIMEOUT 600)
  endif()
  set(environment ${QX_TEST_ENVIRONMENT} ${Q_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${Q_TIMEOUT} ENVIRONMENT "${environment}")
  if(Q_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${Q_LABELS}")
  endif()
  if(Q_COST)
    set_tests_properties(${name} PROPERTIES COST ${Q_COST})
  endif()
endfunction()

# A test program's own code runs once and gains nothing from optimising: it
# is compiled for a short build. The libraries it tests keep the build type's
# optimisation.
set(QX_TEST_COMPILE_OPTIONS -Og)

# A GoogleTest suite: the program tests/<name> and, unless NO_ENTRY, a ctest
# entry of the same name (the other arguments are qx_test_entry's). Suites are
# named test_<folder> after their folder under tests/ ("/" becomes "_"), with
# _<part> for a further suite of the folder: one program per folder unless a
# part needs other libraries, a process of its own or runs long.
function(qx_test name)
  cmake_parse_arguments(Q "NO_ENTRY;TASK_THREADS" "TIMEOUT;COST" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT name MATCHES "^test_[a-z0-9_]+$")
    message(FATAL_ERROR "${name}: test suites are named test_<folder>[_<part>]")
  endif()
  add_executable(${name} ${Q_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${Q_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${QX_TEST_COMPILE_OPTIONS})
  qx_use_pch(${name} PLAIN_OWNER qx_pch_test QT_OWNER qx_pch_test_qt)
  if(NOT Q_NO_ENTRY)
    qx_test_entry(${name} COMMAND ${name} TIMEOUT ${Q_TIMEOUT} COST ${Q_COST} LABELS ${Q_LABELS}
      ENVIRONMENT ${Q_ENVIRONMENT})
    # TASK_THREADS: the suite runs once more with the views' loads on the
    # stand-in thread-task manager's workers (tests/fakes/thread_tasks.h).
    if(Q_TASK_THREADS)
      qx_test_entry(${name}_threads COMMAND ${name} TIMEOUT ${Q_TIMEOUT} COST ${Q_COST} LABELS ${Q_LABELS}
        ENVIRONMENT ${Q_ENVIRONMENT} QX_TEST_THREAD_TASKS=1)
    endif()
  endif()
endfunction()
