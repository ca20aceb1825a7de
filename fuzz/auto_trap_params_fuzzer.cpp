// Drives AutoTrap on a small raster with a parameter block taken from the bytes: rule tables, counts,
// ink lists and widths as a host might hand them over, hostile values included. Whatever the block
// holds, the call must return one of its five results and give every host block back.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "counting_memory.h"
#include "fuzz_input.h"
#include "ink_color_converter.h"
#include "inktrap/inktrap.h"
#include "memory_raster.h"
#include "recording_progress.h"

namespace {

using inktrap::fuzz::FuzzInput;

constexpr int32_t kWidth = 40;
constexpr int32_t kHeight = 32;
constexpr int32_t kChannels = 8;

// Rule codes are mostly the meaningful ones, sometimes any 32-bit value.
int32_t RuleCode(FuzzInput& in) {
  const uint8_t pick = in.Byte();
  if (pick < 16) return in.Take<int32_t>();
  return static_cast<int32_t>(pick % 68) - 2;  // -2, -1, 0 .. 65
}

void TakeRules(FuzzInput& in, inktrap::InkRule* rules, int32_t& count) {
  const uint8_t shape = in.Byte();
  // A count past the table, negative or plain, each often enough to matter.
  count = shape < 32 ? in.Take<int32_t>() : shape % 9;
  const int32_t filled = count > 0 && count < 64 ? count : 8;
  for (int32_t i = 0; i < filled; ++i) {
    rules[i].first = RuleCode(in);
    rules[i].second = RuleCode(in);
    rules[i].mode = static_cast<int32_t>(in.Byte() % 5);
  }
}

// NaN, infinities, negative and huge widths stay; widths between 128 and 65536 pixels are folded below
// 128. The engine's distance tables take width² doubles each, one per spot ink, so such widths cost
// seconds to gigabytes by design (a width of 900 took 13 s under the sanitizers), and larger ones are
// refused before anything is taken.
double Width(FuzzInput& in) {
  if (in.Byte() >= 64) return in.Below(12);
  const double width = in.Take<double>();
  return width > 128 && width < 65536 ? std::fmod(width, 128) : width;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  inktrap::TrapParams params;
  params.autoTrapWidth = Width(in);
  params.autoSecondWidth = Width(in);
  params.autoProcessTrapOn = in.Byte() & 1;
  params.autoLevelPercent = in.Byte();
  TakeRules(in, params.trapRules, params.trapRuleCount);
  TakeRules(in, params.extraRules, params.extraRuleCount);
  const uint8_t inkShape = in.Byte();
  params.inkCount = inkShape < 32 ? in.Take<int32_t>() : inkShape % 5;
  const int32_t listed = params.inkCount > 0 && params.inkCount <= 64 ? params.inkCount : 4;
  for (int32_t i = 0; i < listed; ++i)
    params.inkList[i] = in.Byte() < 16 ? in.Take<int32_t>() : 4 + in.Below(62);
  params.channelReadMode = in.Below(3) - 1;
  for (int32_t i = in.Below(10); i > 0; --i)
    params.channelMap[in.Below(70) - 2] = in.Below(70) - 2;

  inktrap::host::MemoryRaster raster(kWidth, kHeight, kChannels);
  raster.SetLogging(false);
  const uint8_t boundsShape = in.Byte();
  if (boundsShape < 64) {
    raster.SetBounds({in.Take<int8_t>(), in.Take<int8_t>(), in.Take<int8_t>(), in.Take<int8_t>()});
  } else if (boundsShape < 128) {
    raster.SetBounds({in.Take<int32_t>(), in.Take<int32_t>(), in.Take<int32_t>(), in.Take<int32_t>()});
  }
  inktrap::host::RecordingProgress progress(in.Below(12));
  // The rest paints rectangles of ink.
  while (in.Remaining() >= 6) {
    const int32_t channel = in.Below(kChannels);
    const int32_t left = in.Below(kWidth);
    const int32_t top = in.Below(kHeight);
    const int32_t right = left + 1 + in.Below(kWidth);
    const int32_t bottom = top + 1 + in.Below(kHeight);
    raster.Fill(channel, {left, top, right, bottom}, in.Byte());
  }

  inktrap::host::CountingMemory memory;
  inktrap::host::InkColorConverter converter;
  inktrap::HostContext context{&raster, &memory, &progress, &converter};
  const int32_t result = AutoTrap(&context, &params);
  if (result < 0 || result > 4) __builtin_trap();
  if (memory.OutstandingBlocks() != 0 || memory.BadReleases() != 0) __builtin_trap();
  return 0;
}
