#pragma once
// Draw3DLine: turns a polyline into a solid bar with a rectangular
// cross-section, flattened onto the plane z = 0 of its own object: one box
// per segment (Y_width across, Z_width deep), the gaps at inner points
// filled, both ends capped. The bar replaces the mesh shown by the object
// and the shape of its mesh collider; one box collider per segment follows.
//
// Layout for n points (S = n - 1 segments): 8S vertices, front layer
// (z = -Z_width/2) first, then the back layer from f = 4S; segment k owns
// front vertices 4k .. 4k+3 (start side A, start side B, end side A, end side
// B; side A is the right-hand side looking along the segment, y up) and the
// back vertices f + 4k .. f + 4k + 3. Triangles: per segment front and back
// faces, then the blocks side B, side A, front joints, back joints, side A
// joints, side B joints, start cap, end cap (48n - 60 indices).
//
// Content: { "type": "Draw3DLine", "Y_width": 0.35, "Z_width": 0.6 } on an
// object at the world origin that also holds a MeshRenderer; a MeshFilter
// and a MeshCollider are added when missing.
#include <cstdint>
#include <vector>

#include "platform/core/mesh.h"
#include "platform/core/scene_object.h"

namespace gb {

class Draw3DLine : public Component {
 public:
  float Y_width = 0;         // full width across each segment, in the object's xy-plane
  float Z_width = 0;         // full depth along the object's z axis
  std::vector<Vec3> points;  // the last polyline, local space, z set to 0
  MeshPtr mesh;              // owned here and shown by the object's MeshFilter
  std::vector<Vec3> vertices;
  std::vector<int32_t> triangles;
  std::vector<Vec2> uv;
  std::vector<Vec4> tangents;

  // Longer polylines are refused (logged; the previous bar stays): a bar is
  // rebuilt whole on every stroke, and the frame that builds one of this
  // size already takes about 60 ms (most of it in the physics shapes).
  static constexpr int kMaxPoints = 1024;

  void onCreate() override;

  // Stores `points` and builds the bar when there are two or more; the
  // caller's points get z = 0. Fewer than two leave the previous bar as it
  // is. Non-finite points or more than kMaxPoints are logged with this
  // object's path and leave both the previous bar and `points` untouched.
  void DrawLine3d(std::vector<Vec3>& points);

  // The steps of a build, in the order DrawLine3d runs them.
  void GenerateVertices();
  // A marker object "pos" + i at `point`, a child of this object.
  void Generate3dPoint(const Vec3& point, int32_t i);
  // Destroys every child object at the end of the frame.
  void RemoveAllChildren();
  // Replaces the object's box colliders with one per segment.
  void GenerateCollider();

  // Removes the bar: empty mesh, no markers, no box colliders (the drawing
  // scene's reset).
  void Clear();
  // Bars built so far; lets observers notice a rebuild.
  int buildCount() const { return buildCount_; }

 private:
  int buildCount_ = 0;
};

}  // namespace gb
