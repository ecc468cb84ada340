#pragma once
// Built-in meshes, made once per process and shared (never modify them; copy
// first). Sizes: "box" 1x1x1; "sphere" diameter 1; "capsule" and "cylinder"
// diameter 1, height 2 along y; "plane" 10x10 in xz facing +y; "quad" 1x1 in
// xy facing -z (towards a camera looking along +z). All centred on the origin,
// front faces wound clockwise as seen from outside.
#include <string>
#include <vector>

#include "platform/core/mesh.h"

namespace gb {

// nullptr for an unknown name.
MeshPtr primitiveMesh(const std::string& name);
const std::vector<std::string>& primitiveNames();

// World-space box of `local` under `m` (the box around the eight corners).
Bounds transformBounds(const Bounds& local, const Mat4& m);

}  // namespace gb
