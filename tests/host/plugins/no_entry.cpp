// A library with no plug-in entry.
extern "C" __attribute__((visibility("default"))) int qxtestNotAnEntry() { return 1; }
