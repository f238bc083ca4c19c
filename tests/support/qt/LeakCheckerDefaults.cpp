// The system's font library keeps caches for the life of a process that shows windows and never
// tears them down; the leak checker is told so, and nothing else.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
