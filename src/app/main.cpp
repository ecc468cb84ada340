// gravityboard: the game, windowed or headless, and the content checker.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/check_content.h"
#include "app/options.h"
#include "platform/core/core.h"

namespace {

int fail(const std::string& msg) {
  std::fprintf(stderr, "gravityboard: %s\n", msg.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace gb;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(app::usage(), stdout);
    return 0;
  }
  app::ParseResult parsed = app::parseOptions(args);
  if (!parsed.error.empty()) return fail(parsed.error + " (--help lists the options)");
  const app::Options& o = parsed.options;
  if (o.checkContent) {
    EngineOptions probe;
    std::string dir = o.checkDir;
    if (dir.empty()) dir = Engine(probe).contentRoot();
    return app::checkContent(dir, std::cout) == 0 ? 0 : 1;
  }
  if (!o.headless) return fail("no window support in this build yet: run with --headless");

  EngineOptions eo;
  eo.headless = true;
  eo.seed = o.seed;
  eo.dataDir = o.dataDir;
  eo.screenWidth = o.width;
  eo.screenHeight = o.height;
  Engine engine(eo);
  try {
    engine.scene().loadScene(o.scene);
  } catch (const ContentError& e) {
    return fail(e.what());
  }
  int frames = o.frames < 0 ? 600 : o.frames;
  engine.runFrames(frames);
  engine.notifyQuit();
  return 0;
}
