// Character builder: entry point, JSON helpers and the racers' palettes.
#include "character_builder.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace cb {

namespace {

// Four decimals keep the files readable and stable across rebuilds.
double tidy(float v) {
  // Rounding in double gives the shortest decimal in the file: 0.1f widens to 0.100000001490116,
  // and is written as 0.1.
  double r = std::round(static_cast<double>(v) * 10000.0) / 10000.0;
  // A tiny negative such as -0.00003 rounds to -0.0, which compares equal to 0, so this returns a
  // plain 0.0 and no "-0.0" reaches the files.
  return r == 0 ? 0.0 : r;
}

bool writeJson(const std::string& file, const Json& j) {
  // An ofstream does not make folders, so the parent path has to exist before the file is opened.
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream out(file);
  if (!out) {
    std::cerr << "character_builder: cannot write " << file << "\n";
    return false;
  }
  out << j.dump(1) << "\n";
  return static_cast<bool>(out);
}

}  // namespace

Json vec(const V3& v) {
  return Json::array({tidy(v.x), tidy(v.y), tidy(v.z)});
}

// Transforms equal to the defaults are left out, so a reader must take a missing position or
// rotation as zeros and a missing scale as ones. The test is exact and runs before rounding: x =
// 0.00001 still writes a position, of zeros.
Json node(const std::string& name, V3 pos, V3 rot, V3 scale) {
  Json n = Json::object();
  n["name"] = name;
  if (pos.x != 0 || pos.y != 0 || pos.z != 0) n["position"] = vec(pos);
  if (rot.x != 0 || rot.y != 0 || rot.z != 0) n["rotation"] = vec(rot);
  if (scale.x != 1 || scale.y != 1 || scale.z != 1) n["scale"] = vec(scale);
  return n;
}

Json part(const std::string& name, const std::string& mesh, V3 pos, V3 rot, V3 scale,
          const std::string& color, const std::string& emission) {
  Json n = node(name, pos, rot, scale);
  // Racers and their boards get a rim light so they read on dark courses.
  Json material = {{"color", color}, {"rim", true}};
  if (!emission.empty()) material["emission"] = emission;
  addComponent(n, {{"type", "MeshFilter"}, {"mesh", mesh}});
  addComponent(n, {{"type", "MeshRenderer"}, {"material", material}});
  return n;
}

// The array is made on first use, so a node without children has no such key. The child is moved
// in, so finish it before adding it; later changes to the caller's object do not reach the parent.
void addChild(Json& parent, Json child) {
  if (!parent.contains("children")) parent["children"] = Json::array();
  parent["children"].push_back(std::move(child));
}

void addComponent(Json& n, Json component) {
  if (!n.contains("components")) n["components"] = Json::array();
  n["components"].push_back(std::move(component));
}

// Each row fills Palette by position, ten rider colours and then four board colours, so a field
// added or moved in the struct needs the same change in all four rows.
const std::array<Palette, 4>& palettes() {
  // 0 is the player: warm red and white, the easiest to follow on any course.
  static const std::array<Palette, 4> p = {{
      {"#e23b3b", "#ffffff", "#2d4f9e", "#f2c29b", "#f5f5f5", "#e23b3b", "#2b2f3a", "#2a2a2a",
       "#2a2a2a", "#ffd23f", "#ff8c1a", "#ffd23f", "#fff1c9", "#e23b3b"},
      {"#2fb36b", "#f7f05a", "#3b3f47", "#c98c62", "#f7d31e", "#2a2a2a", "#1f3b2c", "#f5f5f5",
       "#f5f5f5", "#2a2a2a", "#16a4a8", "#f7f05a", "#d9f7f0", "#2a2a2a"},
      {"#8a4fd6", "#ff7ac4", "#c9b37c", "#8d5a3b", "#26262b", "#ff7ac4", "#3a2356", "#ff7ac4",
       "#26262b", "#ff7ac4", "#ff5fa2", "#ffffff", "#fbe3ff", "#8a4fd6"},
      {"#2f8fe0", "#ffb02e", "#23262e", "#f0b98f", "#ff7a1f", "#ffffff", "#16324e", "#ff7a1f",
       "#ff7a1f", "#23262e", "#9bd13b", "#23262e", "#f4ffd9", "#2f8fe0"},
  }};
  return p;
}

}  // namespace cb

int main(int argc, char** argv) {
  std::string dir = GB_CONTENT_SOURCE_DIR, design = GB_DESIGN_SOURCE_DIR;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--design" && i + 1 < argc) {
      // Without a value after it, "--design" fails the test above, starts with a dash and so ends
      // in the usage message.
      design = argv[++i];
    } else if (a.rfind("-", 0) != 0 && positional++ == 0) {
      // Only the first argument without a leading dash lands here; a second one finds the counter
      // at 1 and gets the usage message.
      dir = a;
    } else {
      std::cerr << "usage: character_builder [--design DIR] [CONTENT_DIR]\n";
      return 2;
    }
  }
  source::RacerTuning tuning;
  try {
    // Read before anything is written, so a SourceError here leaves the content folder as it was.
    tuning = source::readRacerTuning(design + "/racers.tuning.json");
  } catch (const source::SourceError& e) {
    std::cerr << "character_builder: " << e.what() << "\n";
    return 1;
  }
  // The &= below does not short-circuit: after one failed file the others are still tried, and the
  // exit code is 1 at the end.
  bool ok = true;
  for (int i = 0; i < 4; ++i)
    ok &= cb::writeJson(dir + "/Characters/PlayerBoard_" + std::to_string(i) + ".json",
                        cb::buildRacer(i, tuning));
  ok &= cb::writeJson(dir + "/Anim/rider.json", cb::buildRiderController());
  ok &= cb::writeJson(dir + "/Anim/skateboard.json", cb::buildSkateboardController());
  ok &= cb::writeJson(dir + "/Anim/crown.json", cb::buildCrownController());
  ok &= cb::writeJson(dir + "/Effects/huangguan.json", cb::buildCrownSparkle());
  ok &= cb::writeJson(dir + "/Effects/DustFly.json", cb::buildDust());
  ok &=
      cb::writeJson(dir + "/Effects/Effect_ConfettisFountain_up.json", cb::buildConfettiFountain());
  cb::writeParticleTextures(dir);
  if (!ok) return 1;
  std::cout << "character_builder: wrote racers, animations and effects to " << dir << "\n";
  return 0;
}
