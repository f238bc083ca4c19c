// One definition for the whole test executable: fontconfig keeps its caches for the life of the
// process, which the leak checker would report for every test that draws text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
