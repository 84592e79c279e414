#ifndef QX_PLATFORM_OS_VERSION_NOTE_FORMAT_H
#define QX_PLATFORM_OS_VERSION_NOTE_FORMAT_H
/* The version note every deliverable carries, shared by the note's source
 * (version_note_section.c, C) and its reader (version_note.cpp).
 * An ELF note in its own allocated section: name "QX50" (5 bytes with the
 * terminating zero, padded to 8), type 1, and an 8-byte description of four
 * 16-bit little-endian numbers: major, minor, patch, tweak. */
#define QX_VERSION_NOTE_SECTION ".note.qx50.version"
#define QX_VERSION_NOTE_NAME "QX50"
#define QX_VERSION_NOTE_NAME_SIZE 5
#define QX_VERSION_NOTE_TYPE 1
#define QX_VERSION_NOTE_DESC_SIZE 8
#endif
