// Loaded by the loader tests.
extern "C" __attribute__((visibility("default"))) int qxosTestAnswer() { return 42; }
