#include "debug_channel.h"

#include <mutex>

namespace {

// Process-wide like the system's debug output it stands for; the trapping library itself keeps no state.
// The lock lets calls on several threads write while a host attaches, and hands the listener one line at
// a time.
std::mutex listenerLock;
DebugListener listener = nullptr;
void* listenerContext = nullptr;

}  // namespace

void DebugChannelWrite(const char* bytes, size_t count) {
  const std::lock_guard<std::mutex> hold(listenerLock);
  if (listener == nullptr) return;
  try {
    listener(bytes, count, listenerContext);
  } catch (...) {
    // The system's debug output cannot fail its writer either.
  }
}

void DebugChannelAttach(DebugListener callback, void* context) {
  const std::lock_guard<std::mutex> hold(listenerLock);
  listener = callback;
  listenerContext = context;
}
