// Fontconfig, which Cairo's text drawing in the tests and Tesseract's PDF
// renderer load, keeps its caches until the process ends; the leak checker of
// the sanitizer build is told to pass over that library only.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
