#pragma once
// A world-space polyline drawn as a ribbon that faces the camera: width and
// colour run from the start values to the end values along the line's length;
// corners and ends are rounded with the given numbers of extra vertices (0:
// mitred corners and square ends).
#include <vector>

#include "platform/render/mesh_renderer.h"

namespace gb {

class LineRenderer : public Renderable {
 public:
  LineRenderer() { material = Material::lines(); }

  std::vector<Vec3> positions;  // world space
  float startWidth = 0.1f;
  float endWidth = 0.1f;
  Color startColor{1.0f};
  Color endColor{1.0f};
  int numCapVertices = 0;
  int numCornerVertices = 0;
  Material material;  // colours multiply material.color; unlit by default

  int positionCount() const { return static_cast<int>(positions.size()); }
  // Grows with copies of the last point (or the origin), or cuts.
  void setPositionCount(int n);
  void setPosition(int index, const Vec3& p);  // throws std::out_of_range
  Vec3 getPosition(int index) const;           // throws std::out_of_range
  void setPositions(const std::vector<Vec3>& points) { positions = points; }

  bool worldBounds(Bounds& out) const override;
  // Appends the ribbon's triangles for a camera at `eye`, in world space.
  // Exposed for tests; the renderer calls it every frame the line is seen.
  void buildRibbon(const Vec3& eye, std::vector<Vec3>& verts, std::vector<Color>& colors,
                   std::vector<uint32_t>& tris) const;
};

}  // namespace gb
