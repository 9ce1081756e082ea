// Fontconfig keeps the font patterns it caches until the process ends, and
// SANE's test backend one read buffer per started image; those are their
// own, not ours, so the leak checker of the sanitizer build passes over them
// (and only over them).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libsane-test.so\n"; }
