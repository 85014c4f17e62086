// Sanitizer defaults built into the fuzz programs and their replays, so that
// a run by hand behaves as the scripted one (ASAN_OPTIONS adds to these).
//
// intercept_tls_get_addr=0: with the interception on, LeakSanitizer's
// stop-the-world tracer dies inside glibc's TLS handling on some inputs
// ("Tracer caught signal 11"), a sanitizer bug. Off, the leak check still
// runs; it only stops treating dynamically allocated TLS blocks as roots.
extern "C" const char* __asan_default_options()
{
  return "intercept_tls_get_addr=0";
}

extern "C" const char* __ubsan_default_options()
{
  return "print_stacktrace=1";
}
