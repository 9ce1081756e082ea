// SANE's test backend keeps one read buffer per started image until the
// process ends; that is its own leak, not ours, so the leak checker of the
// sanitizer build is told to pass over it (and only over it).
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }
