#pragma once
// The solid road band: a top surface along a sampled path, both sides, a
// bottom and optional end caps, as one mesh with vertex colours.
//
// Space: the path's own (x across, y up, z along). The top at a sample spans
// x = p.x - width/2 .. p.x + width/2 and faces the path's up normal (the
// tangent turned by +90 degrees in the y-z plane). The bottom is `thickness`
// below the top along that normal, or flat at `baseY` when fillToBase is set
// (then the band reads as solid ground under the road).
//
// Vertex order, for N samples: top (2N: left, right per sample), right side
// (+x; 2N, or 4N with a lip), left side (same), bottom (2N), start cap (4),
// end cap (4). Faces have their own vertices, so sides shade flat.
#include <vector>

#include "platform/core/math.h"
#include "platform/core/mesh.h"
#include "platform/roads/bezier_path.h"

namespace gb {

struct RoadBandSettings {
  float width = 8;
  float thickness = 1;
  bool fillToBase = false;
  float baseY = -20;
  // A strip of `lipColor` at the top of each side (0: none).
  float lipDepth = 0;
  bool capStart = true;
  bool capEnd = true;
  // Texture coordinates: u across 0..1, v = distance / uvLength.
  float uvLength = 8;
  Color topColor{0.55f, 0.55f, 0.58f, 1};
  Color lipColor{0.35f, 0.65f, 0.3f, 1};
  Color sideTopColor{0.5f, 0.38f, 0.25f, 1};
  Color sideBottomColor{0.3f, 0.22f, 0.15f, 1};
};

// Counts for a band of n samples (n >= 2).
struct RoadBandCounts {
  size_t vertices = 0;
  size_t triangles = 0;
};
RoadBandCounts roadBandCounts(size_t samples, const RoadBandSettings& s);

// Builds the band into `mesh` (cleared first). Fewer than two samples gives an
// empty mesh. Normals, bounds and colours are set; the mesh's version bumps.
void buildRoadBand(const std::vector<PathSample>& samples, const RoadBandSettings& s, Mesh& mesh);

// The up normal of the top surface for a tangent along the path.
inline Vec3 roadUpNormal(const Vec3& tangent) {
  Vec3 n(0, tangent.z, -tangent.y);
  float l = glm::length(n);
  return l > 1e-9f ? n / l : Vec3(0, 1, 0);
}

}  // namespace gb
