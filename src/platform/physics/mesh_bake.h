#pragma once
// Prebuilt mesh colliders. The tree and internal-edge table of a solid mesh
// collider take tens of milliseconds for a long road, and a level always
// builds the same road; the content tools build them once into a file beside
// the level, and a mesh that names such a file (Mesh::colliderFile) has its
// collider loaded from it instead. The file is checked first: this format,
// this Bullet build, exactly the triangles the collider sees, intact bytes.
// Otherwise the collider is built as always and one warning names the file.
#include <string>

#include "platform/core/mesh.h"

namespace gb {

// What a prebuilt collider's file is called: its resource path plus this.
inline constexpr const char* kColliderFileExtension = ".collider";

// The file's bytes for `mesh` on a solid mesh collider whose object has this
// world scale: the same tree and table the collider would build.
std::string bakeMeshCollider(const Mesh& mesh, const Vec3& scale);

}  // namespace gb
