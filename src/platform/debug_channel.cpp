#include "debug_channel.h"

namespace {

// Process-wide like the system's debug output it stands for; the trapping library itself keeps no state.
DebugListener listener = nullptr;
void* listenerContext = nullptr;

}  // namespace

void DebugChannelWrite(const char* bytes, size_t count) {
  if (listener != nullptr) listener(bytes, count, listenerContext);
}

void DebugChannelAttach(DebugListener callback, void* context) {
  listener = callback;
  listenerContext = context;
}
