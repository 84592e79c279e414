#pragma once
// The proxy library's one export. The main-window plug-in loads vknrelay.so by
// name, calls Createvknrelay and keeps the table it returns for the life of
// the process. Texts are zero-terminated UTF-8.

#include <cstdint>

extern "C" {

struct TvknrelayTable {
  // Parses and stores a proxy configuration ("Name=Value" lines): 0 accepted,
  // -1 refused (the library's log says why).
  int32_t (*SetConfig)(const char* Text);
  // Names the library's log file; always 0.
  int32_t (*SetLogPath)(const char* FileName);
};

using TCreatevknrelay = const TvknrelayTable* (*)();

__attribute__((visibility("default"))) const TvknrelayTable* Createvknrelay();
}
