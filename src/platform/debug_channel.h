// Stand-in for the operating system's debug output. Nothing is printed unless a listener is attached,
// just as nothing shows when no debugger is attached.
#pragma once

#include <cstddef>

extern "C" {

using DebugListener = void (*)(const char* bytes, size_t count, void* context);

// Sends one line of raw bytes (the trapping library's timing line is GBK text, its ManualTrap cause line
// ASCII) to the listener, if any. The listener is called on the writing thread, never for two lines at
// once, so it needs no lock of its own; it must neither write nor attach, and an exception it throws goes
// no further.
__attribute__((visibility("default"))) void DebugChannelWrite(const char* bytes, size_t count);

// Attaches `listener` for the whole process, replacing any earlier one; null detaches. Safe while calls
// write on other threads: once it returns, the earlier listener is not called again.
__attribute__((visibility("default"))) void DebugChannelAttach(DebugListener listener, void* context);
}
