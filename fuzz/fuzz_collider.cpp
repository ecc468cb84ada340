// Prebuilt colliders: any bytes, given the header of the triangles they are
// loaded for and a good checksum (a fuzzer cannot forge those, a forger
// can), are refused or load a tree that Bullet walks without leaving its
// nodes, triangles or 16-bit boxes.
#include <cmath>
#include <cstring>

#include "fuzz_target.h"
#include "platform/core/bake_io.h"
#include "platform/core/log.h"
#include "platform/physics/physics_internal.h"

namespace {
using gb::physics_detail::MeshData;

// A wavy strip of 60 quads with shared corners.
MeshData strip() {
  MeshData d;
  for (int i = 0; i <= 60; ++i)
    for (float x : {-2.0f, 2.0f}) {
      const float z = static_cast<float>(i);
      d.vertices.insert(d.vertices.end(), {x, -0.2f * z + 2.0f * std::sin(z / 5.0f), z});
    }
  for (int i = 0; i < 60; ++i) {
    const int a = 2 * i;
    d.indices.insert(d.indices.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
  }
  d.array = std::make_unique<btTriangleIndexVertexArray>(
      static_cast<int>(d.indices.size() / 3), d.indices.data(), static_cast<int>(3 * sizeof(int)),
      static_cast<int>(d.vertices.size() / 3), d.vertices.data(),
      static_cast<int>(3 * sizeof(float)));
  return d;
}

struct Count : btTriangleCallback {
  int seen = 0;
  void processTriangle(btVector3*, int, int) override { ++seen; }
};
}  // namespace

GB_FUZZ_TARGET(collider) {
  static const std::string header = [] {
    MeshData d = strip();
    return gb::physics_detail::bakeTriangleMesh(d).substr(0, 40);
  }();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() >= header.size() + 8) {
    // The file's frame made good: magic, version, the mesh's counts and
    // checksum, the checksum of the whole.
    bytes.replace(0, 8, header, 0, 8);
    bytes.replace(16, 24, header, 16, 24);
    const uint64_t sum = gb::bakeChecksum(bytes.data(), bytes.size() - 8);
    for (int i = 0; i < 8; ++i) bytes[bytes.size() - 8 + i] = static_cast<char>(sum >> (8 * i));
  }
  MeshData d = strip();
  std::string problem;
  auto shape = gb::physics_detail::loadTriangleMesh(d, bytes, problem);
  if (!shape) return 0;
  for (int k = 0; k < 3; ++k) {
    shape->getOptimizedBvh()->setTraversalMode(static_cast<btQuantizedBvh::btTraversalMode>(k));
    for (float z = -5; z < 70; z += 7.5f) {
      Count c;
      const btVector3 at(0.5f, -0.2f * z, z);
      shape->processAllTriangles(&c, at - btVector3(1, 3, 1), at + btVector3(1, 3, 1));
      shape->performRaycast(&c, at + btVector3(0, 5, 0), at - btVector3(0, 10, 0));
      shape->performConvexcast(&c, at, at - btVector3(0, 10, 0), btVector3(-1, -1, -1),
                               btVector3(1, 1, 1));
    }
  }
  return 0;
}
