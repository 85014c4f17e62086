// Trace: the diagnostics hook, which discards everything it is given.
#include "camera/trace.h"

void Trace(const char* /*format*/, ...) {}
