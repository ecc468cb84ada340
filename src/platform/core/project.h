#pragma once
// content/project.json: tag names, the 32 layer names, the layer collision
// matrix, world gravity and where race reports go.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/math.h"

namespace gb {

struct Project {
  static constexpr int kLayers = 32;
  std::vector<std::string> tags{"Untagged"};
  std::array<std::string, kLayers> layers{};
  // collides[i] bit j: layer i collides with layer j (kept symmetric).
  std::array<uint32_t, kLayers> collides{};
  Vec3 gravity{0, -9.81f, 0};
  // "analytics": {"endpoint": URL, "batch": N}: where race reports are sent
  // ("" sends none) and how many go in one request (1 to 100).
  std::string analyticsEndpoint;
  int analyticsBatch = 20;

  Project();
  // Reads `path`; throws ContentError naming the file on any fault.
  static Project load(const std::string& path);

  // Layer index by name, or -1.
  int layerIndex(const std::string& name) const;
  const std::string& layerName(int index) const;
  bool hasTag(const std::string& tag) const;
  bool layersCollide(int a, int b) const;
  void setLayersCollide(int a, int b, bool collide);
  // Bit mask of the named layers; unknown names are ignored.
  uint32_t mask(const std::vector<std::string>& names) const;
  // Every layer but the named ones.
  uint32_t maskAllBut(const std::vector<std::string>& names) const;
};

}  // namespace gb
