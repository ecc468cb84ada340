#pragma once
// Course scenery built from compact content: ground strips and silhouettes
// along a profile (TerrainMesh) and low-poly props merged into one mesh
// (PropMesh). Both put their mesh on the MeshFilter of their own object
// (added when missing) and have no colliders: scenery is never solid.
//
//   {"type": "TerrainMesh", "strips": [{"points": [[z, y], ...], "x0": -40, "x1": -4,
//     "baseY": -80, "top": "#6fbf4a", "edge": "#4a8a35", "bottom": "#2c4a20"}]}
//   {"type": "PropMesh", "props": [{"kind": "pine", "position": [-9, 3, 120],
//     "scale": [1, 1.3, 1], "yaw": 20, "color": "#2f6b3a", "color2": "#6b4a2f"}]}
//   {"type": "PropMesh", "baked": "Maps/level8.scenery", "entry": "Props_0"}
#include <string>
#include <vector>

#include "platform/core/mesh.h"
#include "platform/core/registry.h"
#include "platform/core/scene_object.h"

namespace gb {

// ---------------------------------------------------------------------------
// Terrain strips
// ---------------------------------------------------------------------------
// A profile line (z, y) extruded across x. With x0 < x1 the strip is ground:
// a top surface from x0 to x1 and a face towards the camera (+x) at x1 down
// to baseY. With x0 == x1 it is a silhouette: only that face. The face runs
// from `edge` at the profile line to `bottom` at baseY; a `peak` band of
// peakDepth under the line (snow, glow) when peakDepth > 0.
struct TerrainStrip {
  std::vector<Vec2> points;  // (z, y), z increasing
  float x0 = 0, x1 = 0;
  float baseY = -100;
  Color top{0.4f, 0.7f, 0.3f, 1};
  Color edge{0.35f, 0.55f, 0.3f, 1};
  Color bottom{0.2f, 0.3f, 0.2f, 1};
  Color peak{1, 1, 1, 1};
  float peakDepth = 0;
  bool operator==(const TerrainStrip&) const = default;
};

template <>
struct FieldIO<TerrainStrip> {
  static void read(const Json& j, TerrainStrip& out, LoadContext& ctx);
  static void copy(TerrainStrip& d, const TerrainStrip& s, const RefRemap&) { d = s; }
};

// Appends a strip to `mesh` (no normals recalculation; the caller finishes).
// Strips with fewer than two points, or points out of z order, add nothing
// and return false.
bool appendTerrainStrip(const TerrainStrip& s, Mesh& mesh);

// ---------------------------------------------------------------------------
// Props
// ---------------------------------------------------------------------------
struct PropInstance {
  std::string kind;  // see propKinds()
  Vec3 position{0.0f};
  Vec3 scale{1.0f};
  float yaw = 0;    // degrees about y
  float pitch = 0;  // degrees about x (decals on a slope, after their yaw; fences shear instead)
  Color color{1.0f};
  Color color2{0.5f, 0.5f, 0.5f, 1};
  bool operator==(const PropInstance&) const = default;
};

template <>
struct FieldIO<PropInstance> {
  static void read(const Json& j, PropInstance& out, LoadContext& ctx);
  static void copy(PropInstance& d, const PropInstance& s, const RefRemap&) { d = s; }
};

// The prop kinds, each a few low-poly parts, about one unit wide at scale 1
// and standing on its position (decals lie on it):
//   pine tree palm cactus bush rock crystal grass fence house tower hut
//   lamp flag post board cloud decal chevron windows
const std::vector<std::string>& propKinds();
bool isPropKind(const std::string& kind);
// Appends one prop; false (nothing added) for an unknown kind.
bool appendProp(const PropInstance& p, Mesh& mesh);

// ---------------------------------------------------------------------------
// Components
// ---------------------------------------------------------------------------
// Either holds its strips or props itself, or names a baked file and its
// entry there (scenery_bake.h) and takes them from it as it is created.
class TerrainMesh : public Component {
 public:
  std::vector<TerrainStrip> strips;
  std::string baked, entry;
  void onCreate() override;
  // Rebuilds the mesh and hands it to the object's MeshFilter.
  void rebuild();
  MeshPtr mesh() const { return mesh_; }

 private:
  MeshPtr mesh_;
};

class PropMesh : public Component {
 public:
  std::vector<PropInstance> props;
  std::string baked, entry;
  void onCreate() override;
  void rebuild();
  MeshPtr mesh() const { return mesh_; }

 private:
  MeshPtr mesh_;
};

}  // namespace gb
