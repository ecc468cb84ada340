/*
 * Rebuilds the road mesh when the component is created, then on start gives that mesh and the
 * surface material to the collider on the creator's holder child and turns the holder.
 */
#include "lines/generate_road.h"

#include "foundation/extensions.h"
#include "platform/core/errors.h"
#include "platform/core/registry.h"
#include "platform/roads/road_mesh_creator.h"

namespace gb {

GB_COMPONENT(GenerateRoad, "GenerateRoad", [](Fields<GenerateRoad>& f) {
  f.add("material", &GenerateRoad::material);
  f.add("isUpdate", &GenerateRoad::isUpdate);
});

RoadMeshCreator& GenerateRoad::creator() const {
  // Depth first, starting with this object itself.
  RoadMeshCreator* c = sceneObject().getComponentInChildren<RoadMeshCreator>();
  if (!c)
    throw MissingObjectError(sceneObject().path() + ": no RoadMeshCreator in the road's tree");
  return *c;
}

void GenerateRoad::onCreate() {
  // If content already sets isUpdate, nothing is rebuilt and onStart takes the mesh the creator
  // holds by then.
  if (isUpdate) return;
  isUpdate = true;
  creator().rebuild();
}

void GenerateRoad::onStart() {
  Transform* holder = GetChildByName(transform(), RoadMeshCreator::kHolderName);
  RoadMeshCreator& c = creator();
  if (!holder)
    throw MissingObjectError(sceneObject().path() + ": no child named \"" +
                             RoadMeshCreator::kHolderName + "\"");
  auto* collider = holder->sceneObject().getComponent<MeshCollider>();
  if (!collider) throw MissingObjectError(holder->sceneObject().path() + ": no MeshCollider");
  collider->sharedMesh = c.roadMesh();
  collider->material = material;
  // An absolute local rotation, so whatever angles the holder had are replaced rather than added
  // to.
  holder->setLocalEulerAngles({0, -90, 0});
}

}  // namespace gb
