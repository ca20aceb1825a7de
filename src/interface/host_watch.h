// The host's objects behind forwarding ones that note what a call's stages cannot report in their
// results: that one of the objects threw, and that the memory refused a request, which the extraction
// ManualTrap runs for an empty list reports only as finding no edge.
#pragma once

#include "inktrap/inktrap.h"

namespace inktrap {

class HostWatch {
 public:
  // `context` must have its image, memory and progress; a null converter stays null. The host's objects
  // must outlive the watch.
  explicit HostWatch(const HostContext& context);
  HostWatch(const HostWatch&) = delete;
  HostWatch& operator=(const HostWatch&) = delete;

  // The context to run the call with: the forwarding objects in place of the host's.
  const HostContext& Context() const { return watched_; }
  bool Threw() const { return notes_.threw; }
  bool Refused() const { return notes_.refused; }

 private:
  struct Notes {
    bool threw = false;
    bool refused = false;
  };

  // Runs one call of a host's object, noting an exception on its way through.
  template <typename Call>
  static auto Forward(Notes& notes, Call call) -> decltype(call()) {
    try {
      return call();
    } catch (...) {
      notes.threw = true;
      throw;
    }
  }

  class Image final : public HostImage {
   public:
    Image(HostImage& host, Notes& notes) : host_(host), notes_(notes) {}
    int32_t Width() override;
    int32_t Height() override;
    void GetBounds(Rect* bounds) override;
    void Prepare(int32_t a, int32_t b) override;
    bool ReadChannel(uint8_t* buffer, int32_t channel, const Rect* rect, int32_t mode) override;
    bool WriteChannel(const uint8_t* buffer, int32_t channel, const Rect* rect) override;
    void ReadMask(uint8_t* buffer, const Rect* rect) override;
    void ReadMarkers(uint8_t* buffer, const Rect* rect, int32_t mode) override;

   private:
    HostImage& host_;
    Notes& notes_;
  };

  class Memory final : public HostMemory {
   public:
    Memory(HostMemory& host, Notes& notes) : host_(host), notes_(notes) {}
    void* Allocate(int32_t bytes) override;
    void Release(void* block) override;

   private:
    HostMemory& host_;
    Notes& notes_;
  };

  class Progress final : public HostProgress {
   public:
    Progress(HostProgress& host, Notes& notes) : host_(host), notes_(notes) {}
    bool IsCancelled() override;
    void Report(int32_t done, int32_t total) override;

   private:
    HostProgress& host_;
    Notes& notes_;
  };

  class Converter final : public HostColorConverter {
   public:
    Converter(HostColorConverter* host, Notes& notes) : host_(host), notes_(notes) {}
    void ConvertColor(int32_t a, int32_t b, const uint8_t* ink0, const uint8_t* ink1, const uint8_t* ink2,
                      const uint8_t* ink3, uint8_t* hue, uint8_t* saturation, uint8_t* value, int32_t c,
                      int32_t d) override;

   private:
    HostColorConverter* host_;
    Notes& notes_;
  };

  Notes notes_;
  Image image_;
  Memory memory_;
  Progress progress_;
  Converter converter_;
  HostContext watched_;
};

}  // namespace inktrap
