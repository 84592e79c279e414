#pragma once

// Names that libqx2base.so exports; everything else in the library stays hidden.
#define QX2BASE_API __attribute__((visibility("default")))
