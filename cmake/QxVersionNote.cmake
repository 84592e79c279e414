# The version note: every deliverable carries the project version (four
# 16-bit numbers) in an ELF note, read back from the file by
# qxos::readVersionNote (platform/os/version_note.h).

set(_qx_version_defines)
foreach(_part MAJOR MINOR PATCH TWEAK)
  set(_value "${CMAKE_PROJECT_VERSION_${_part}}")
  if(_value STREQUAL "")
    set(_value 0)
  endif()
  if(NOT _value MATCHES "^[0-9]+$" OR _value GREATER 65535)
    message(FATAL_ERROR "version part ${_part} (${_value}) does not fit in 16 bits")
  endif()
  list(APPEND _qx_version_defines QX_VERSION_${_part}=${_value})
endforeach()

add_library(qx_version_note OBJECT ${PROJECT_SOURCE_DIR}/platform/os/version_note_section.c)
target_compile_definitions(qx_version_note PRIVATE ${_qx_version_defines})
target_link_libraries(qx_version_note PRIVATE qx_source_root)
unset(_qx_version_defines)

# Links the note into `target` (a program, shared library or module).
function(qx_add_version_note target)
  target_link_libraries(${target} PRIVATE qx_version_note)
endfunction()
