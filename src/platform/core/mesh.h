#pragma once
// Mesh data shared by rendering (drawn), physics (mesh colliders) and the
// code that builds meshes (road bands, drawn bars). Plain CPU-side data; the
// renderer uploads a mesh again whenever its version changes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/math.h"

namespace gb {

struct Bounds {
  Vec3 center{0.0f};
  Vec3 extents{0.0f};  // half size
  Vec3 min() const { return center - extents; }
  Vec3 max() const { return center + extents; }
  void encapsulate(const Vec3& p);
};

class Mesh {
 public:
  std::string name;
  std::vector<Vec3> vertices;
  std::vector<Vec3> normals;
  std::vector<Vec2> uv;
  std::vector<Vec4> tangents;
  std::vector<Color> colors;        // per vertex; empty: white
  std::vector<uint32_t> triangles;  // three indices per triangle
  // A prebuilt collider for these triangles (platform/physics/mesh_bake.h);
  // empty: a mesh collider builds its own.
  std::string colliderFile;

  // Flat-shading friendly normals from the triangles (area weighted).
  void recalculateNormals();
  void recalculateBounds();
  void recalculateTangents();
  const Bounds& bounds() const { return bounds_; }
  // Bumped by every recalculate and by markChanged(); consumers re-read then.
  uint64_t version() const { return version_; }
  void markChanged() { ++version_; }
  void clear();
  size_t triangleCount() const { return triangles.size() / 3; }

 private:
  Bounds bounds_;
  uint64_t version_ = 1;
};

using MeshPtr = std::shared_ptr<Mesh>;

// Implemented by components that hold a mesh (the renderer's mesh filter), so
// that other modules (mesh colliders) find an object's mesh without
// depending on the renderer.
class MeshProvider {
 public:
  virtual ~MeshProvider() = default;
  virtual MeshPtr providedMesh() const = 0;
};

}  // namespace gb
