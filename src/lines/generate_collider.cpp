// The per-segment box colliders of a drawn bar.
#include "lines/draw_3d_line.h"
#include "platform/core/scene.h"
#include "platform/physics/collider.h"

namespace gb {

void Draw3DLine::GenerateCollider() {
  const size_t f = vertices.size() / 2;
  // Every box on this object goes, the scene's own included; destruction
  // waits for the end of the frame.
  for (BoxCollider* box : sceneObject().getComponents<BoxCollider>()) scene().destroy(box);
  for (int k = 0; k + 1 < static_cast<int>(points.size()); ++k) {
    const size_t corners[8] = {4u * k,     4u * k + 1,     4u * k + 2,     4u * k + 3,
                               f + 4u * k, f + 4u * k + 1, f + 4u * k + 2, f + 4u * k + 3};
    Vec3 sum(0.0f);
    for (size_t i : corners) sum += vertices[i];
    // Boxes keep the object's axes whatever the segment's direction: the
    // bar mesh gives the exact shape, the boxes a solid core.
    auto* box = sceneObject().addComponent<BoxCollider>();
    box->center = sum / 8.0f;
    box->size = {0.1f, Y_width, Z_width};
  }
}

}  // namespace gb
