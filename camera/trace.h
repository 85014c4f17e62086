// Trace: the module's diagnostics hook.
#pragma once

// A printf-style hook for what the camera does. The module writes no log and
// shows no messages: Trace reads none of its arguments and discards them all.
void Trace(const char* format, ...);
