// Two libraries keep memory until the process ends, their own leaks and not
// ours: SANE's test backend one read buffer per started image, and
// fontconfig the patterns of its matches (the fonts of the panels' labels).
// The leak checker of the sanitizer build passes over them, and only them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\nleak:libfontconfig.so\n"; }
