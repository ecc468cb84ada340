#pragma once
// Character builder: writes the racers, their animations and their effects
// into the content folder, so that the art can be rebuilt from code.
//
//   character_builder [--design DIR] [CONTENT_DIR]
//
// Reads the racer numbers from DIR/racers.tuning.json (DIR: the source
// design/ folder by default).
//
// Writes:
//   Characters/PlayerBoard_0..3.json  racer templates (body, rider, board, crown)
//   Anim/rider.json                   the rider's clips, one per skater state
//   Anim/skateboard.json, Anim/crown.json
//   Effects/huangguan.json, Effects/DustFly.json,
//   Effects/Effect_ConfettisFountain_up.json and their particle textures
//
// Rider space: the rider faces +x (towards the side-on camera), +y is up and
// the race runs along +z, so the rider's left side is +z. Units are the
// racer's local units; the racer template is scaled 3x.
#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "content_source.h"

namespace cb {

using Json = nlohmann::ordered_json;

struct V3 {
  float x = 0, y = 0, z = 0;
};

Json vec(const V3& v);

// A scene object node.
Json node(const std::string& name, V3 pos = {}, V3 rot = {}, V3 scale = {1, 1, 1});
// A node showing a built-in mesh ("box", "sphere", "capsule", "cylinder") in
// a lit, flat-shaded colour; `emission` adds a glow ("" for none).
Json part(const std::string& name, const std::string& mesh, V3 pos, V3 rot, V3 scale,
          const std::string& color, const std::string& emission = "");
void addChild(Json& parent, Json child);
void addComponent(Json& n, Json component);

// One racer's colours (hex "#rrggbb").
struct Palette {
  std::string shirt, shirtAccent, pants, skin, helmet, helmetStripe, visor, shoes, gloves, pads;
  std::string deck, deckEdge, wheels, hubs;
};
const std::array<Palette, 4>& palettes();

// Rider geometry shared by the models and the clips.
namespace rider {
constexpr float kCentreX = 0.078f;  // the body's centre, so that it stands over the board
constexpr float kHipZ = 0.055f;     // hip joints at +-z
constexpr float kHipDrop = 0.015f;  // pelvis to hip joint
constexpr float kThigh = 0.13f;
constexpr float kCalf = 0.13f;
constexpr float kAnkleToSole = 0.024f;
constexpr float kRideSoleY = 0.049f;  // soles on the deck at the riding height
constexpr float kLandSoleY = -0.02f;  // soles on the ground at the standing height
}  // namespace rider

// Models (character_builder_models.cpp).
Json buildRacer(int index, const source::RacerTuning& tuning);

// Animation controllers (character_builder_anim.cpp).
Json buildRiderController();
Json buildSkateboardController();
Json buildCrownController();

// Effects (character_builder_effects.cpp). Textures are written as PNGs
// under `contentDir`.
Json buildCrownSparkle();
Json buildDust();
Json buildConfettiFountain();
void writeParticleTextures(const std::string& contentDir);

}  // namespace cb
