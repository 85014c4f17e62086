// The module never releases its camera's key blocks (it has no unload work),
// so a test that loads copies of it sees them as leaks. That is by design;
// anything else that leaks is still reported.
extern "C" const char* __lsan_default_suppressions()
{
  return "leak:CameraCreate\n";
}
