/*
 * Reads the project settings from a JSON file and answers lookups on tags, layers and collisions.
 * Loading starts from a default Project and replaces what the file names, so an absent key keeps
 * its default. Layers are read before the ignored pairs, because those pairs are looked up by the
 * names just set. The lookups share the layer names and the bit matrix, both indexed by layer
 * number.
 */
#include "platform/core/project.h"

#include <algorithm>
#include <cmath>

#include "platform/core/errors.h"
#include "platform/core/template.h"

namespace gb {

Project::Project() {
  layers[0] = "Default";
  layers[1] = "TransparentFX";
  layers[2] = "Ignore Raycast";
  layers[4] = "Water";
  layers[5] = "UI";
  // All bits set: each pair of layers collides until a pair is cleared.
  collides.fill(0xFFFFFFFFu);
}

Project Project::load(const std::string& path) {
  Json j = readJsonFile(path);
  Project p;
  auto fail = [&](const std::string& m) -> void { throw ContentError(path + ": " + m); };
  if (!j.is_object()) fail("expected a JSON object");
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    if (k != "tags" && k != "layers" && k != "ignoreCollisions" && k != "gravity" &&
        k != "analytics" && k != "comment")
      fail("unknown key '" + k + "'");
  }
  if (j.contains("tags")) {
    if (!j["tags"].is_array()) fail("'tags' must be an array of names");
    for (auto& t : j["tags"]) {
      if (!t.is_string()) fail("'tags' must be an array of names");
      // The list starts with "Untagged", so naming it again, or repeating a tag, adds nothing.
      if (!p.hasTag(t.get<std::string>())) p.tags.push_back(t.get<std::string>());
    }
  }
  if (j.contains("layers")) {
    const Json& l = j["layers"];
    if (!l.is_array() || l.size() > kLayers) fail("'layers' must be an array of up to 32 names");
    for (size_t i = 0; i < l.size(); ++i) {
      if (!l[i].is_string()) fail("'layers' entries must be names (\"\" for an empty slot)");
      // Names replace the defaults by position: a list of two leaves "Water" at 4, while "" at
      // index 4 clears it.
      p.layers[i] = l[i].get<std::string>();
    }
  }
  if (j.contains("ignoreCollisions")) {
    const Json& ic = j["ignoreCollisions"];
    if (!ic.is_array()) fail("'ignoreCollisions' must be an array of [layer, layer] pairs");
    for (auto& pair : ic) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        fail("'ignoreCollisions' entries must be [layer, layer] pairs");
      int a = p.layerIndex(pair[0].get<std::string>());
      int b = p.layerIndex(pair[1].get<std::string>());
      // setLayersCollide does no range check, so -1 must be stopped here.
      if (a < 0 || b < 0) fail("'ignoreCollisions' names an unknown layer");
      p.setLayersCollide(a, b, false);
    }
  }
  if (j.contains("gravity")) {
    const Json& g = j["gravity"];
    if (!g.is_array() || g.size() != 3 || !g[0].is_number() || !g[1].is_number() ||
        !g[2].is_number())
      fail("'gravity' must be [x, y, z]");
    // Checked as a double, before the narrowing to float below; the negated form would refuse a
    // NaN too.
    for (int i = 0; i < 3; ++i)
      if (!(std::fabs(g[i].get<double>()) <= 1e6)) fail("'gravity' values must be within 1e6");
    p.gravity = Vec3(g[0].get<float>(), g[1].get<float>(), g[2].get<float>());
  }
  if (j.contains("analytics")) {
    const Json& a = j["analytics"];
    if (!a.is_object()) fail("'analytics' must be an object with \"endpoint\" and \"batch\"");
    for (auto it = a.begin(); it != a.end(); ++it)
      if (it.key() != "endpoint" && it.key() != "batch")
        fail("unknown key 'analytics." + it.key() + "'");
    if (a.contains("endpoint")) {
      if (!a["endpoint"].is_string()) fail("'analytics.endpoint' must be a URL or \"\"");
      p.analyticsEndpoint = a["endpoint"].get<std::string>();
    }
    if (a.contains("batch")) {
      const Json& b = a["batch"];
      // The type test comes first, so 20.0 is refused rather than truncated.
      if (!b.is_number_integer() || b.get<int64_t>() < 1 || b.get<int64_t>() > 100)
        fail("'analytics.batch' must be a whole number from 1 to 100");
      p.analyticsBatch = b.get<int>();
    }
  }
  return p;
}

int Project::layerIndex(const std::string& name) const {
  // Unused slots hold "", so an empty name would otherwise match the first of them.
  if (name.empty()) return -1;
  for (int i = 0; i < kLayers; ++i)
    if (layers[static_cast<size_t>(i)] == name) return i;
  return -1;
}

const std::string& Project::layerName(int index) const {
  // Static, so that the returned reference outlives the call.
  static const std::string empty;
  if (index < 0 || index >= kLayers) return empty;
  return layers[static_cast<size_t>(index)];
}

bool Project::hasTag(const std::string& tag) const {
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

bool Project::layersCollide(int a, int b) const {
  if (a < 0 || b < 0 || a >= kLayers || b >= kLayers) return false;
  return (collides[static_cast<size_t>(a)] >> b) & 1u;
}

void Project::setLayersCollide(int a, int b, bool collide) {
  // Both directions are written to keep the matrix symmetric: for 4 and 5, bit 5 of row 4 and bit
  // 4 of row 5. Both indices must be 0 to 31.
  auto set = [&](int x, int y) {
    if (collide)
      collides[static_cast<size_t>(x)] |= (1u << y);
    else
      collides[static_cast<size_t>(x)] &= ~(1u << y);
  };
  set(a, b);
  set(b, a);
}

uint32_t Project::mask(const std::vector<std::string>& names) const {
  uint32_t m = 0;
  for (auto& n : names) {
    int i = layerIndex(n);
    // "Water" and "UI" at their default slots give 0x10 | 0x20 = 0x30.
    if (i >= 0) m |= (1u << i);
  }
  return m;
}

uint32_t Project::maskAllBut(const std::vector<std::string>& names) const {
  // Unnamed slots are included, and an empty list gives all 32 bits.
  return ~mask(names);
}

}  // namespace gb
