// Under LeakSanitizer: Qt's offscreen platform plugin never frees the screen
// it creates with the application object. Whole allocation stacks, so that the
// suppression names Qt's own frame and nothing of ours. Unused without sanitizers.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() {
    return "leak:QGuiApplicationPrivate::createPlatformIntegration\n";
}
