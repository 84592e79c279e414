#pragma once

// Names that libqxcom.so exports; everything else in the library stays hidden.
#define QXCOM_API __attribute__((visibility("default")))
