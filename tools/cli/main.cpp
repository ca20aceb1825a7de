// The inktrap command-line tool: the reference host around the library, for separated TIFF files.
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include <malloc.h>
#include <sys/resource.h>

#include <CLI/CLI.hpp>

#include "cli_error.h"
#include "commands.h"
#include "host_session.h"
#include "inktrap/inktrap.h"
#include "interruption.h"
#include "io/image_io_error.h"

namespace {

constexpr const char* kExitCodeHelp =
    "Exit codes:\n"
    "  0    success\n"
    "  1    a file could not be read or written (missing, damaged, unsupported, wrong size, or an output\n"
    "       that would replace an input); no output is left behind\n"
    "  2    invalid command line or parameters file, or a trap rule that can trap nothing\n"
    "  3    nothing to do: no edge in the selection or the edge file, or no page with anything to trap\n"
    "  4    out of memory\n"
    "  130  interrupted by Ctrl-C (143 SIGTERM, 129 SIGHUP); no output is written\n"
    "With several input files, the worst code of all.";

int Fail(int code, const char* message) {
  std::fprintf(stderr, "inktrap: %s\n", message);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace inktrap::cli;
  InstallInterruptHandler();
  // A streamed page keeps every plate open, with a handle per thread decoding it, for each file trapped
  // at once: more than the usual soft limit of 1024 descriptors on a page of many inks.
  if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  // Every AutoTrap call of a page's bands takes and touches the same working buffers, tens of MB each.
  // Kept by the heap once freed, they serve the thread's next band without the kernel zeroing fresh
  // pages for each call, which on many threads at once costs more than trapping.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  CLI::App app{
      "Trapping for separated colour jobs: CMYK TIFFs with spot inks, PDF and PostScript pages, plates.",
      "inktrap"};
  app.set_version_flag("--version", std::string("inktrap ") + INKTRAP_VERSION);
  app.require_subcommand(1);
  app.footer(kExitCodeHelp);
  // Lets the option follow the subcommand, where users put every other option.
  app.fallthrough();
  uint64_t memoryLimitMiB = kDefaultMemoryLimitMiB;
  CLI::Option* memoryLimit =
      app.add_option("--memory-limit", memoryLimitMiB,
                     "MiB the tool may hold at once for the pages it traps, their masks, previews and trap "
                     "maps (the library's working buffers, up to about 250 MB, come on top); a page that "
                     "would need more is refused from its header, before it is read. auto streams a TIFF "
                     "page in this much, its working buffers counted (384 MiB unless given), and refuses "
                     "only a page whose one band of rows needs more")
          ->check(CLI::Range(uint64_t{1}, uint64_t{1} << 30))
          ->capture_default_str();
  CommandRun run;
  AddSampleCommand(app, run);
  AddEdgesCommand(app, run);
  AddAutoCommand(app, run);
  AddManualCommand(app, run);
  AddProofCommand(app, run);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 ends --help and --version with a "success" error; its other codes are its own, ours is 2.
    return app.exit(error) == 0 ? kExitSuccess : kExitUsageError;
  }
  SetMemoryLimit(memoryLimitMiB << 20, memoryLimit->count() > 0);
  try {
    return run();
  } catch (const CliError& error) {
    return Fail(error.code(), error.what());
  } catch (const inktrap::host::ImageIoError& error) {
    return Fail(kExitFileError, error.what());
  } catch (const std::bad_alloc&) {
    return Fail(kExitOutOfMemory, "out of memory");
  } catch (const std::exception& error) {
    return Fail(kExitFileError, error.what());
  }
}
