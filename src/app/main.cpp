// gravityboard: the game, windowed or headless, and the content checker.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/core.h"

namespace {

struct Options {
  bool headless = false;
  int frames = -1;
  uint32_t seed = 0;
  std::string dataDir;
  std::string scene = "Scenes/first";
};

[[noreturn]] void usageError(const std::string& msg) {
  std::fprintf(stderr, "gravityboard: %s\n", msg.c_str());
  std::exit(2);
}

long parseInt(const std::string& opt, const std::string& v, long min, long max) {
  try {
    size_t used = 0;
    long n = std::stol(v, &used);
    if (used != v.size() || n < min || n > max) throw std::out_of_range(v);
    return n;
  } catch (const std::exception&) {
    usageError(opt + " expects a whole number from " + std::to_string(min) + " to " +
               std::to_string(max) + ", got '" + v + "'");
  }
}

Options parse(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) usageError(a + " needs a value");
      return args[++i];
    };
    if (a == "--headless") o.headless = true;
    else if (a == "--frames") o.frames = static_cast<int>(parseInt(a, value(), 0, 100000000));
    else if (a == "--seed") o.seed = static_cast<uint32_t>(parseInt(a, value(), 0, 4294967295L));
    else if (a == "--data-dir") o.dataDir = value();
    else if (a == "--scene") o.scene = value();
    else usageError("unknown option '" + a + "'");
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Options o = parse(args);
  if (!o.headless) usageError("no display support yet: run with --headless");
  gb::EngineOptions eo;
  eo.headless = true;
  eo.seed = o.seed;
  eo.dataDir = o.dataDir;
  gb::Engine engine(eo);
  try {
    engine.scene().loadScene(o.scene);
  } catch (const gb::ContentError& e) {
    std::fprintf(stderr, "gravityboard: %s\n", e.what());
    return 2;
  }
  int frames = o.frames < 0 ? 600 : o.frames;
  engine.runFrames(frames);
  engine.notifyQuit();
  return 0;
}
