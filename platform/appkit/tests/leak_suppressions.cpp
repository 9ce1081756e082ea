// fontconfig keeps the patterns of its matches (the fonts of drawn text)
// until the process ends; that is its own leak, not ours, so the leak checker
// of the sanitizer build is told to pass over it (and only over it).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
