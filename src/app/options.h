#pragma once
// The command line of gravityboard.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gb::app {

enum class Autoplay { Off, Never, Always, Descents, Expert, Human };

struct Options {
  bool checkContent = false;
  std::string checkDir;  // empty: the content folder
  bool headless = false;
  int frames = -1;  // -1: until quit (headless: until the races are done)
  uint32_t seed = 0;
  bool seedGiven = false;
  std::string dataDir;
  std::optional<std::string> analyticsEndpoint;  // "" turns sending off
  std::string touchScript;
  std::string screenshot;
  int level = 0;  // 0: the stored progress decides
  std::string scene = "Scenes/first";
  int width = 1280;
  int height = 720;
  Autoplay autoplay = Autoplay::Off;
  int reactionMs = 0;           // descents:MS: the descents player, MS late (jittered)
  std::string expertFile;       // expert:FILE; empty: the course's own expert ride
  int humanMs = 0;              // human:MS: the median reaction, in milliseconds
  double humanMissPercent = 0;  // human:MS:P: the share of descents missed, in percent
  int humanMisses = -1;         // human:MS:Kmiss: exactly K descents missed (-1: by share)
  int races = 0;                // 0: no limit
  double resultDelay = 0;       // seconds the autoplayer shows a result before its tap
  std::string report;
};

struct ParseResult {
  Options options;
  std::string error;  // empty when the command line is good
};

ParseResult parseOptions(const std::vector<std::string>& args);
const char* usage();
// Every option with its meaning, as --help prints it after the usage.
const char* optionTable();

// A headless run with a touch script and neither --frames nor --races stops
// here (600 s of game time) unless its scene ends it first.
inline constexpr long long kUnboundedRunFrames = 600LL * 60;

}  // namespace gb::app
