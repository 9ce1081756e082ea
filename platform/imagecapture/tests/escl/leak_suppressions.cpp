// The backends SANE loads keep what they allocate until the process ends;
// that is theirs, not ours, so the sanitizer build's leak checker passes over
// it (and only over it).
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-airscan.so\nleak:libsane.so\n"; }
