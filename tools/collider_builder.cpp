// collider_builder [MAPS_DIR]
//
// Prebuilt road colliders. For every road of the level templates
// MAPS_DIR/level<N>.json (a RoadMeshCreator naming a "collider"
// "Maps/<name>"), builds the road's mesh with the game's own road code and
// writes its collider's tree and edge table, as the physics world would build
// them, to MAPS_DIR/<name>.collider. The game loads those instead of building
// them as a level loads. It also bakes each level's scenery source
// MAPS_DIR/level<N>.scenery.json into MAPS_DIR/level<N>.scenery, read with
// the game's own scenery reader (scenery_bake.h). MAPS_DIR defaults to the
// source content/Maps; run it after course_builder, whose files it reads.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/core.h"
#include "platform/physics/mesh_bake.h"
#include "platform/resources/resources.h"
#include "platform/roads/road_mesh_creator.h"
#include "scenery/scenery_bake.h"

namespace fs = std::filesystem;

namespace {

const char* const kPoseKeys[] = {"name", "position", "rotation", "scale"};

// The node's pose alone, so that a road is built under the same chain of
// transforms as in the level, without the rest of the level.
gb::Json poseOf(const gb::Json& node) {
  gb::Json out = gb::Json::object();
  for (const char* k : kPoseKeys)
    if (node.contains(k)) out[k] = node[k];
  return out;
}

struct Road {
  gb::Json tree;  // the chain from the level's root down to the road
  std::string collider;
};

void findRoads(const gb::Json& node, std::vector<gb::Json>& chain, std::vector<Road>& out) {
  if (!node.is_object()) return;
  chain.push_back(poseOf(node));
  if (node.contains("components") && node["components"].is_array()) {
    for (const gb::Json& c : node["components"]) {
      if (!c.is_object() || c.value("type", "") != "RoadMeshCreator") continue;
      if (!c.contains("collider") || !c["collider"].is_string()) continue;
      gb::Json road = chain.back();
      road["components"] = gb::Json::array({c});
      for (size_t i = chain.size() - 1; i-- > 0;) {
        gb::Json parent = chain[i];
        parent["children"] = gb::Json::array({road});
        road = std::move(parent);
      }
      out.push_back({road, c["collider"].get<std::string>()});
    }
  }
  if (node.contains("children") && node["children"].is_array())
    for (const gb::Json& ch : node["children"]) findRoads(ch, chain, out);
  chain.pop_back();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string maps = argc > 1 ? argv[1] : std::string(GB_CONTENT_SOURCE_DIR) + "/Maps";
  gb::EngineOptions o;
  o.contentRoot = GB_CONTENT_SOURCE_DIR;  // the project's layers
  gb::Engine engine(o);

  std::vector<fs::path> levels, sceneries;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(maps, ec)) {
    std::string n = e.path().filename().string();
    // Level templates only: a scenery source (level<N>.scenery.json) is baked below.
    if (n.rfind("level", 0) == 0 && e.path().extension() == ".json" &&
        e.path().stem().extension().empty())
      levels.push_back(e.path());
    else if (n.size() > 13 && n.compare(n.size() - 13, 13, ".scenery.json") == 0)
      sceneries.push_back(e.path());
  }
  if (ec) {
    std::fprintf(stderr, "collider_builder: cannot read %s\n", maps.c_str());
    return 1;
  }
  std::sort(levels.begin(), levels.end());
  int written = 0;
  for (const fs::path& file : levels) {
    std::vector<Road> roads;
    std::vector<gb::Json> chain;
    try {
      findRoads(gb::readJsonFile(file.string()), chain, roads);
    } catch (const gb::ContentError& e) {
      std::fprintf(stderr, "collider_builder: %s\n", e.what());
      return 1;
    }
    for (const Road& road : roads) {
      const std::string prefix = "Maps/";
      std::string name = road.collider.substr(std::min(prefix.size(), road.collider.size()));
      if (road.collider.rfind(prefix, 0) != 0 || name.empty() || !gb::isContainedPath(name)) {
        std::fprintf(stderr, "collider_builder: %s: collider \"%s\" is not a file in Maps/\n",
                     file.string().c_str(), road.collider.c_str());
        return 1;
      }
      gb::Template t(road.collider, file.string(), road.tree);
      gb::MeshPtr mesh;
      gb::SceneObject* root = nullptr;
      gb::RoadMeshCreator* creator = nullptr;
      std::string why = "the road is empty";
      {
        // A bad road says why while it is built: that reason becomes this
        // tool's one line; anything else the build said is passed on.
        gb::LogCapture said;
        root = &engine.scene().instantiate(t);
        creator = root->getComponentInChildren<gb::RoadMeshCreator>();
        mesh = creator ? creator->roadMesh() : nullptr;
        for (const gb::LogLine& l : said.lines())
          if (l.level == gb::LogLevel::Error) {
            why = l.text;
            break;
          }
        if (mesh && !mesh->triangles.empty())
          for (const gb::LogLine& l : said.lines()) gb::log(l.level, l.text);
      }
      if (!mesh || mesh->triangles.empty()) {
        std::fprintf(stderr, "collider_builder: %s: road \"%s\": %s\n", file.string().c_str(),
                     road.collider.c_str(), why.c_str());
        return 1;
      }
      const gb::Vec3 scale = creator->holder().transform().lossyScale();
      const std::string bytes = gb::bakeMeshCollider(*mesh, scale);
      const std::string out = maps + "/" + name + gb::kColliderFileExtension;
      std::ofstream f(out, std::ios::binary);
      f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!f) {
        std::fprintf(stderr, "collider_builder: cannot write %s\n", out.c_str());
        return 1;
      }
      engine.scene().destroyImmediate(root);
      std::printf("  wrote %s (%zu triangles)\n", out.c_str(), mesh->triangleCount());
      ++written;
    }
  }
  std::printf("%d colliders\n", written);

  std::sort(sceneries.begin(), sceneries.end());
  for (const fs::path& file : sceneries) {
    const std::string source = file.string();
    const std::string out = source.substr(0, source.size() - 5);  // without ".json"
    std::string bytes;
    try {
      if (!gb::readRegularFile(source, bytes)) throw gb::ContentError(source + ": cannot be read");
      const gb::SceneryEntries entries =
          gb::readScenerySource(gb::parseJsonText(bytes, source), source);
      const std::string baked = gb::bakeScenery(entries, bytes);
      std::ofstream f(out, std::ios::binary);
      f.write(baked.data(), static_cast<std::streamsize>(baked.size()));
      if (!f) throw gb::ContentError(out + ": cannot be written");
      size_t props = 0, strips = 0;
      for (const auto& [key, e] : entries) {
        props += e.props.size();
        strips += e.strips.size();
      }
      std::printf("  wrote %s (%zu props, %zu strips)\n", out.c_str(), props, strips);
    } catch (const gb::ContentError& e) {
      std::fprintf(stderr, "collider_builder: %s\n", e.what());
      return 1;
    }
  }
  return 0;
}
