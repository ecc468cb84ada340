// The level template: look, ground, spawn points, finish, zones, markers,
// village and scenery.
#include <algorithm>
#include <cmath>

#include "course_builder.h"

namespace course {

namespace {

Json vec(float x, float y, float z) {
  return Json::array({round2(x), round2(y), round2(z)});
}

// The road surface: slippery, so speed comes from the slopes; the lower
// friction of the two sides wins, so the racers' own material cannot make it sticky.
Json roadPhysics() {
  return {{"dynamicFriction", 0.02},
          {"staticFriction", 0.02},
          {"bounciness", 0},
          {"frictionCombine", "Minimum"},
          {"bounceCombine", "Minimum"}};
}

// Knot ranges of about sectionLength each, sharing their end knots.
std::vector<std::pair<size_t, size_t>> sections(const Profile& p, float length) {
  std::vector<std::pair<size_t, size_t>> out;
  size_t first = 0;
  for (size_t i = 1; i < p.knots.size(); ++i) {
    bool last = i + 1 == p.knots.size();
    if (last || p.knots[i].z - p.knots[first].z >= length) {
      // Never leave a stub of a section at the end.
      if (!last && p.knots.back().z - p.knots[i].z < length * 0.4f) continue;
      out.push_back({first, i});
      first = i;
    }
  }
  return out;
}

Json trigger(const std::string& name, const std::string& tag, float z0, float z1, float yLow,
             float yHigh, float width) {
  return {{"name", name},
          {"tag", tag},
          {"layer", "Zone"},
          {"position", vec(0, (yLow + yHigh) / 2, (z0 + z1) / 2)},
          {"components", Json::array({{{"type", "BoxCollider"},
                                       {"isTrigger", true},
                                       {"size", vec(width, yHigh - yLow, z1 - z0)}}})}};
}

}  // namespace

Json levelTemplate(const Course& c, const Layout& l) {
  const Look& k = c.look;
  const Profile& p = c.profile;
  std::string name = "level" + std::to_string(c.level);
  float base = p.minHeight(p.startZ(), p.endZ()) - l.baseDepth;

  Json root;
  root["name"] = name;
  root["comment"] =
      "Built by tools/course_builder (" + c.place + "): edit the course there and rebuild.";
  root["components"] =
      Json::array({{{"type", "RenderSettings"},
                    {"ambientColor", hex(k.ambient)},
                    {"ambientGroundColor", hex(k.ambientGround)},
                    {"fog", true},
                    {"fogStart", k.fogStart},
                    {"fogEnd", k.fogEnd},
                    {"sky", true},
                    {"skyTopColor", hex(k.skyTop)},
                    {"skyBottomColor", hex(k.skyBottom)},
                    {"sunGlow", k.sunGlow}},
                   // The day courses share one track and the later ones
                   // another: a level with the track already playing
                   // goes on without a seam.
                   {{"type", "AudioSource"},
                    {"clip", c.level <= 4 ? "Audio/music_day" : "Audio/music_dusk"},
                    {"music", true},
                    {"volume", 0.8},
                    {"playOnStart", true}}});
  Json children = Json::array();
  // Past the bank at the end of the run-out: a racer still fast after the
  // finish stops here instead of riding off the course.
  float endY = p.heightAt(p.endZ());
  children.push_back(
      {{"name", "EndWall"},
       {"layer", "ground"},
       {"comment",
        "Unseen: a racer still fast past the finish line stops here instead of riding off the "
        "course."},
       {"position", vec(0, endY + 20, p.endZ() + 1)},
       {"components", Json::array({{{"type", "BoxCollider"}, {"size", vec(60, 60, 2)}}})}});
  children.push_back(
      {{"name", "Sun"},
       {"rotation", vec(k.sunEuler.x, k.sunEuler.y, k.sunEuler.z)},
       {"components",
        Json::array({{{"type", "Light"}, {"color", hex(k.sun)}, {"intensity", k.sunIntensity}}})}});

  // Ground: a chain of roads along the profile, solid, on the layer "ground".
  Json roads = Json::array();
  auto parts = sections(p, c.sectionLength);
  for (size_t i = 0; i < parts.size(); ++i) {
    Json pts = Json::array();
    for (const Vec3& v : p.bezierPoints(parts[i].first, parts[i].second))
      pts.push_back(vec(v.x, v.y, v.z));
    Json creator = {{"type", "RoadMeshCreator"},
                    {"points", pts},
                    {"spacing", 0.75},
                    {"width", l.roadWidth},
                    {"fillToBase", true},
                    {"baseY", round2(base)},
                    {"lipDepth", 0.6},
                    {"capStart", i == 0},
                    {"capEnd", i + 1 == parts.size()},
                    {"uvLength", 8},
                    {"topColor", hex(k.roadTop)},
                    {"lipColor", hex(k.roadLip)},
                    {"sideTopColor", hex(k.earthTop)},
                    {"sideBottomColor", hex(k.earthBottom)},
                    // Written by tools/collider_builder from this very road.
                    {"collider", "Maps/" + name + "_road" + std::to_string(i)}};
    Json holder = {
        {"name", "Road Mesh Holder"},
        {"layer", "ground"},
        {"rotation", vec(0, -90, 0)},
        {"components",
         Json::array({{{"type", "MeshFilter"}},
                      {{"type", "MeshRenderer"},
                       {"material", {{"vertexColor", true}, {"lit", true}, {"flat", false}}}},
                      {{"type", "MeshCollider"}}})}};
    roads.push_back(
        {{"name", "Road_" + std::to_string(i)},
         {"layer", "ground"},
         {"components",
          Json::array({{{"type", "GenerateRoad"}, {"material", roadPhysics()}}, creator})},
         {"children", Json::array({holder})}});
  }
  children.push_back({{"name", "Ground"}, {"layer", "ground"}, {"children", roads}});

  // Spawn points: four lanes side by side, "P_0" nearest the camera.
  Json lanes = Json::array();
  for (int i = 0; i < 4; ++i)
    lanes.push_back(
        {{"name", "P_" + std::to_string(i)}, {"position", vec(l.laneX(i), l.spawnHeight, 0)}});
  children.push_back({{"name", "BornPos"},
                      {"position", vec(0, p.heightAt(c.spawnZ), c.spawnZ)},
                      {"children", lanes}});

  // The finish, with the fountain points of the winner's confetti.
  Json points = Json::array();
  const float fountains[4][2] = {{-5.5f, -10}, {-5.5f, 10}, {-11, -4}, {-11, 4}};
  for (int i = 0; i < 4; ++i) {
    float z = c.finishZ + fountains[i][1];
    points.push_back(
        {{"name", "fountain_" + std::to_string(i)},
         {"position",
          vec(fountains[i][0], p.heightAt(z) - p.heightAt(c.finishZ) + 0.2f, fountains[i][1])}});
  }
  children.push_back({{"name", "finish"},
                      {"position", vec(0, p.heightAt(c.finishZ), c.finishZ)},
                      {"children", Json::array({{{"name", "effects"}, {"children", points}}})}});
  children.push_back(villageNode(c, l));

  // Trigger zones. Tall enough to catch riders in the air above them.
  Json zones = Json::array();
  float fy = p.heightAt(c.finishZ);
  zones.push_back(trigger("endLine", "endLine", c.finishZ - l.endLineDepth / 2,
                          c.finishZ + l.endLineDepth / 2, fy - 3, fy + 60, l.roadWidth + 2));
  int boosts = 0, nopress = 0;
  for (const Zone& zn : c.zones) {
    float lo = p.minHeight(zn.z0, zn.z1), hi = p.maxHeight(zn.z0, zn.z1);
    if (zn.kind == ZoneKind::Boost)
      zones.push_back(trigger("AddSpeed_" + std::to_string(boosts++), "AddSpeed", zn.z0, zn.z1,
                              lo - 2, hi + 4, l.roadWidth + 2));
    else
      zones.push_back(trigger("unpress_" + std::to_string(nopress++), "unpress", zn.z0, zn.z1,
                              lo - 2, hi + l.zoneHeight, l.roadWidth + 2));
  }
  children.push_back({{"name", "Zones"}, {"children", zones}});

  Json markers = Json::array();
  for (size_t i = 0; i < c.hillMarkers.size(); ++i) {
    float z = c.hillMarkers[i];
    markers.push_back({{"name", "hill_pos_" + std::to_string(i)},
                       {"tag", "hill_pos"},
                       {"position", vec(0, p.heightAt(z) + l.hillMarkerHeight, z)}});
  }
  children.push_back({{"name", "HillMarkers"}, {"children", markers}});
  children.push_back(sceneryNode(c, l));
  root["children"] = children;
  return root;
}

}  // namespace course
