// The racers' particle effects and their textures.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "character_builder.h"

namespace cb {

namespace {

// Effects point their emitters up: local +z turned to world +y.
const V3 kUp = {-90, 0, 0};

// Copies the given fields in behind the type. Json keeps insertion order, so the type comes first
// in the file and the fields follow as the caller listed them.
Json system(Json fields) {
  Json c = {{"type", "ParticleSystem"}};
  for (auto& [k, v] : fields.items()) c[k] = v;
  return c;
}

// Whole numbers become floats on the way in, so range(0, 90) is written as [0.0, 90.0].
Json range(float a, float b) {
  return Json::array({a, b});
}

// A square RGBA picture, four bytes a pixel with no padding between rows, which starts out fully
// transparent.
struct Image {
  int size;
  std::vector<unsigned char> rgba;
  explicit Image(int s) : size(s), rgba(static_cast<size_t>(s) * s * 4, 0) {}
  // The position is not checked: x and y must lie in 0..size-1. Colour is white even where alpha
  // is 0, so filtering between a clear pixel and a solid one brings in no dark fringe.
  void set(int x, int y, float a) {
    unsigned char* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
    p[0] = p[1] = p[2] = 255;
    // The cast truncates, so the added 0.5 makes it round to nearest: 0.5 gives 127.5 + 0.5 = 128.
    // The clamp comes first because a value outside 0..1 would not fit the byte.
    p[3] = static_cast<unsigned char>(std::clamp(a, 0.0f, 1.0f) * 255.0f + 0.5f);
  }
};

bool writePng(const std::string& file, const Image& img) {
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  // The last argument is the row stride in bytes, size * 4 as the rows are packed; stb returns 0
  // on failure.
  if (!stbi_write_png(file.c_str(), img.size, img.size, 4, img.rgba.data(), img.size * 4)) {
    std::cerr << "character_builder: cannot write " << file << "\n";
    return false;
  }
  return true;
}

// White shapes with soft edges; the systems tint them.
Image star(int n) {
  Image img(n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Takes the pixel's centre to -1..1. With n = 64 the columns run from -0.984 to 0.984, and
      // 31 and 32 fall at -0.016 and 0.016, so the shape is symmetric about the middle of the
      // picture.
      float u = (x + 0.5f) / n * 2 - 1, v = (y + 0.5f) / n * 2 - 1;
      float r = std::sqrt(u * u + v * v);
      // Four thin rays and a bright core.
      float rays = std::max(std::exp(-std::fabs(u) * 14) * (1 - std::fabs(v)),
                            std::exp(-std::fabs(v) * 14) * (1 - std::fabs(u)));
      // Falls off quickly from the centre: about 0.32 at r = 0.25 and 0.01 at r = 0.5, beyond
      // which only the rays show.
      float core = std::exp(-r * r * 18);
      // The larger of the two is taken, not their sum, so the centre does not saturate into a flat
      // patch where rays and core overlap.
      img.set(x, y, std::max(rays, core));
    }
  return img;
}

Image puff(int n) {
  Image img(n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      float u = (x + 0.5f) / n * 2 - 1, v = (y + 0.5f) / n * 2 - 1;
      // A lumpy disc: three overlapping soft blobs.
      float a = 0;
      // Each row is a blob's centre u, centre v and radius in the -1..1 space. Together they reach
      // from -0.8 to 0.75 across and from -0.65 to 0.75 down, so the puff ends before the
      // picture's border; keep that when moving a blob, or its edge is cut straight.
      const float c[3][3] = {{-0.25f, -0.1f, 0.55f}, {0.25f, -0.05f, 0.5f}, {0.0f, 0.25f, 0.5f}};
      for (auto& b : c) {
        float du = u - b[0], dv = v - b[1];
        // Distance in units of the blob's own radius, so 1 is its rim.
        float d = std::sqrt(du * du + dv * dv) / b[2];
        // Opacity is 1 at a blob's centre, 0.75 halfway out and 0 at the rim. Outside it goes
        // negative, and the starting value of 0 wins.
        a = std::max(a, 1 - d * d);
      }
      img.set(x, y, a * 0.9f);
    }
  return img;
}

Image confetti(int n) {
  Image img(n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // The absolute values fold the picture onto one quarter, so a single test against each
      // half-size covers both opposite edges.
      float u = std::fabs((x + 0.5f) / n * 2 - 1), v = std::fabs((y + 0.5f) / n * 2 - 1);
      // A paper strip twice as long as wide, edges a pixel soft.
      float e = std::min((0.5f - u) * n * 0.5f, (0.92f - v) * n * 0.5f);
      // The value e is the distance inside the nearest edge in pixels, since n * 0.5 pixels make
      // one unit. With n = 32, near the middle row, column 22 gives 1.5 and is solid, column 23
      // gives 0.5 and is half clear, and column 24 gives -0.5 and is empty.
      img.set(x, y, std::clamp(e, 0.0f, 1.0f));
    }
  return img;
}

}  // namespace

// The systems below name these pictures in their "texture" field, relative to the content folder
// and without ".png", so a file renamed here must be renamed there too.
void writeParticleTextures(const std::string& dir) {
  writePng(dir + "/Effects/fx_star.png", star(64));
  writePng(dir + "/Effects/fx_puff.png", puff(64));
  writePng(dir + "/Effects/fx_confetti.png", confetti(32));
}

// Around the crown as it moves, so in the crown's space (scaled with the racer).
Json buildCrownSparkle() {
  // All particles come from the two bursts, as the steady rate is 0: 18 + 8 = 26, well under the
  // limit of 64. The last colour has zero alpha, so the sparkles fade out instead of vanishing.
  Json root = node("huangguan");
  addComponent(root,
               system({{"duration", 0.8},
                       {"looping", false},
                       {"startLifetime", range(0.5f, 0.9f)},
                       {"startSpeed", range(0.2f, 0.55f)},
                       {"startSize", range(0.06f, 0.12f)},
                       {"startRotation", range(0, 90)},
                       {"rotationSpeed", range(-120, 120)},
                       {"startColor", "#ffe27aff"},
                       {"colorOverLifetime", Json::array({"#ffffffff", "#fff2b0ff", "#ffc93a00"})},
                       {"sizeOverLifetime", Json::array({0.6, 1.2, 0.2})},
                       {"rateOverTime", 0},
                       {"bursts",
                        Json::array({{{"time", 0}, {"count", 18}}, {{"time", 0.2}, {"count", 8}}})},
                       {"shape", "point"},
                       {"worldSpace", false},
                       {"maxParticles", 64},
                       {"blend", "additive"},
                       {"texture", "Effects/fx_star"}}));
  return root;
}

Json buildDust() {
  // A single burst of 14 makes the whole cloud, and the limit of 32 has room for two of them. The
  // puffs grow from 0.6 to 1.7 times their size while their alpha falls to 0, which thins the dust
  // out.
  Json root = node("DustFly", {}, kUp);
  addComponent(root,
               system({{"duration", 0.3},
                       {"looping", false},
                       {"startLifetime", range(0.45f, 0.8f)},
                       {"startSpeed", range(1.2f, 3.2f)},
                       {"startSize", range(0.35f, 0.6f)},
                       {"startRotation", range(0, 360)},
                       {"rotationSpeed", range(-60, 60)},
                       {"startColor", "#d9c9a6d0"},
                       {"colorOverLifetime", Json::array({"#ffffffff", "#ffffffa0", "#ffffff00"})},
                       {"sizeOverLifetime", Json::array({0.6, 1.3, 1.7})},
                       {"gravityModifier", 0.15},
                       {"drag", 2.5},
                       {"rateOverTime", 0},
                       {"bursts", Json::array({{{"time", 0}, {"count", 14}}})},
                       {"shape", "cone"},
                       {"coneAngle", 80},
                       {"radius", 0.25},
                       {"worldSpace", true},
                       {"maxParticles", 32},
                       {"blend", "alpha"},
                       {"texture", "Effects/fx_puff"}}));
  return root;
}

Json buildConfettiFountain() {
  // One system per paper colour; the root's play and stop reach the others.
  auto colour = [](const char* c) {
    // At 22 a second for 3.5 seconds plus the burst of 12, a system emits about 89 pieces in a
    // run, so the limit of 120 is not reached; raise it along with the rate or duration. The
    // colours over lifetime are all white, which leaves the paper's colour to startColor.
    return system({{"duration", 3.5},
                   {"looping", false},
                   {"startLifetime", range(1.6f, 2.6f)},
                   {"startSpeed", range(9, 14)},
                   {"startSize", range(0.18f, 0.3f)},
                   {"startRotation", range(0, 360)},
                   {"rotationSpeed", range(-540, 540)},
                   {"startColor", c},
                   {"colorOverLifetime", Json::array({"#ffffffff", "#ffffffff", "#ffffff00"})},
                   {"gravityModifier", 0.9},
                   {"drag", 0.9},
                   {"rateOverTime", 22},
                   {"bursts", Json::array({{{"time", 0}, {"count", 12}}})},
                   {"shape", "cone"},
                   {"coneAngle", 16},
                   {"radius", 0.3},
                   {"worldSpace", true},
                   {"maxParticles", 120},
                   {"blend", "alpha"},
                   {"texture", "Effects/fx_confetti"}});
  };
  // The root carries the first colour itself as well as the upward turn; the children have no
  // transform of their own and take their direction from it.
  Json root = node("Effect_ConfettisFountain_up", {}, kUp);
  addComponent(root, colour("#ff3b5cff"));
  const char* others[] = {"#ffd23fff", "#3aa0ffff", "#45d483ff", "#c86bffff"};
  int i = 0;
  for (const char* c : others) {
    // The counter goes up before use, so the names run from confetti_1 to confetti_4.
    Json child = node("confetti_" + std::to_string(++i));
    addComponent(child, colour(c));
    addChild(root, std::move(child));
  }
  return root;
}

}  // namespace cb
