// Fontconfig, under the text layer, loses a few of its patterns while
// matching fonts: its own leaks, not ours, so the sanitizer build leaves
// them out of its report (anything else that leaks is still reported).
extern "C" const char* __lsan_default_suppressions()
{
  return "leak:libfontconfig.so\n";
}
