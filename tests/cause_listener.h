// Listens on the debug channel, while it lives, for the cause lines ManualTrap writes. It allocates
// nothing, so that the heap fault sweeps can listen through every failed allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "debug_channel.h"
#include "inktrap/inktrap.h"

namespace inktrap {

// For the failure messages of the tests.
inline void PrintTo(ManualTrapCause cause, std::ostream* out) {
  *out << (cause == ManualTrapCause::kNone ? "no cause" : kManualTrapCauseNames[static_cast<int32_t>(cause)]);
}

namespace test {

class CauseListener {
 public:
  CauseListener() { DebugChannelAttach(&CauseListener::Receive, this); }
  ~CauseListener() { DebugChannelAttach(nullptr, nullptr); }
  CauseListener(const CauseListener&) = delete;
  CauseListener& operator=(const CauseListener&) = delete;

  // The cause of the last cause line, kNone when none came since the last Clear.
  ManualTrapCause Cause() const { return cause_; }
  int32_t CauseLines() const { return causeLines_; }
  // Lines that name no cause: the timing line.
  int32_t OtherLines() const { return otherLines_; }
  void Clear() {
    cause_ = ManualTrapCause::kNone;
    causeLines_ = 0;
    otherLines_ = 0;
  }

 private:
  static void Receive(const char* bytes, size_t count, void* context) {
    auto& self = *static_cast<CauseListener*>(context);
    const ManualTrapCause cause = ManualTrapCauseOf(bytes, count);
    if (cause == ManualTrapCause::kNone) {
      ++self.otherLines_;
      return;
    }
    self.cause_ = cause;
    ++self.causeLines_;
  }

  ManualTrapCause cause_ = ManualTrapCause::kNone;
  int32_t causeLines_ = 0;
  int32_t otherLines_ = 0;
};

}  // namespace test
}  // namespace inktrap
