// adv: the game run-time.  It consumes its own options; later the rest of the
// command line becomes the game's own command line.
//
//   adv [--headless | --window] [--frames N] [--game FOLDER] [--debug] [--log FILE]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/qel/qel.h"
#include "platform/win32/codepage.h"
#include "platform/win32/paths.h"

namespace {

struct Options {
  bool headless = true;
  long frames = -1;
  std::string game;
  bool debug = false;
  std::string log;
};

void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: adv [--headless | --window] [--frames N] [--game FOLDER] [--debug] [--log FILE]\n"
               "  --headless    run without a window on the virtual clock (default)\n"
               "  --window      run in real time\n"
               "  --frames N    stop after N frames (headless default: 600)\n"
               "  --game FOLDER the game folder (default: the current folder)\n"
               "  --debug       debug mode: command traces and script output on stderr\n"
               "  --log FILE    also write every log line to FILE (UTF-8)\n");
}

bool ParseNumber(const char* text, long& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < 0) return false;
  out = v;
  return true;
}

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char*& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--window") {
      o.headless = false;
    } else if (a == "--frames") {
      if (!value(v) || !ParseNumber(v, o.frames)) return false;
    } else if (a == "--game") {
      if (!value(v)) return false;
      o.game = v;
    } else if (a == "--debug") {
      o.debug = true;
    } else if (a == "--log") {
      if (!value(v)) return false;
      o.log = v;
    } else if (a == "--help" || a == "-h") {
      Usage(stdout);
      std::exit(0);
    } else {
      std::fprintf(stderr, "adv: unknown option %s\n", a.c_str());
      return false;
    }
  }
  return true;
}

// Until the game's own main task exists, the loop runs an idle task.
void IdleFrame(void*) {}
u32 StartIdle() {
  void* data = nullptr;
  return QelTaskCreate(IdleFrame, nullptr, 16, &data, 1, 0, "StartFunc");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) {
    Usage(stderr);
    return 2;
  }
  if (!win32::CodepageAvailable()) {
    std::fprintf(stderr, "adv: the CP932 converter of iconv cannot be opened; the game's text cannot be read\n");
    return 1;
  }
  qel::LogToStderr(true);
  qel::SetDebugMode(options.debug);
  qel::SetKeepTraces(false);
  if (!options.log.empty() && !qel::LogToFile(options.log)) {
    std::fprintf(stderr, "adv: cannot write the log file %s\n", options.log.c_str());
    return 1;
  }

  win32::OsConfig os;
  os.gameFolder = options.game;
  if (!win32::OsInit(os)) return 1;

  QelStartParams params;
  QelDefaultCreate(&params);
  params.backend = options.headless ? QelBackendKind::Headless : QelBackendKind::Realtime;
  if (options.frames < 0 && options.headless) options.frames = 600;
  params.maxFrames = options.frames > 0 ? static_cast<i32>(options.frames) : 0;
  params.start = StartIdle;
  if (!QelInit(&params)) return 0;
  QelRun();
  QelUninit();
  win32::OsShutdown();
  return 0;
}
