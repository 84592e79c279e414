/* The version note of one binary, built with QX_VERSION_MAJOR, _MINOR,
 * _PATCH and _TWEAK defined (cmake/QxVersionNote.cmake). Written in
 * assembly so that the compiler adds nothing to the section. */
#include "platform/os/version_note_format.h"

#define QX_TEXT(x) #x
#define QX_NUMBER(x) QX_TEXT(x)

__asm__(".pushsection " QX_VERSION_NOTE_SECTION ",\"a\",@note\n"
        ".balign 4\n"
        ".long " QX_NUMBER(QX_VERSION_NOTE_NAME_SIZE) "\n"
        ".long " QX_NUMBER(QX_VERSION_NOTE_DESC_SIZE) "\n"
        ".long " QX_NUMBER(QX_VERSION_NOTE_TYPE) "\n"
        ".asciz \"" QX_VERSION_NOTE_NAME "\"\n"
        ".balign 4\n"
        ".short " QX_NUMBER(QX_VERSION_MAJOR) ", " QX_NUMBER(QX_VERSION_MINOR) ", "
                  QX_NUMBER(QX_VERSION_PATCH) ", " QX_NUMBER(QX_VERSION_TWEAK) "\n"
        ".balign 4\n"
        ".popsection\n");
