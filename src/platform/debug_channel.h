// Stand-in for the operating system's debug output. Nothing is printed unless a listener is attached,
// just as nothing shows when no debugger is attached.
#pragma once

#include <cstddef>

extern "C" {

using DebugListener = void (*)(const char* bytes, size_t count, void* context);

// Sends raw bytes (the trapping library's timing line is GBK text) to the listener, if any.
__attribute__((visibility("default"))) void DebugChannelWrite(const char* bytes, size_t count);

// Attaches `listener`, replacing any earlier one; null detaches.
__attribute__((visibility("default"))) void DebugChannelAttach(DebugListener listener, void* context);
}
