#pragma once
// GenerateRoad: on a road object of a level. Makes sure the road mesh of the
// road-mesh creator in its tree is built, is solid (the holder's mesh
// collider with the road's physics material) and is turned into place.
#include "platform/core/scene_object.h"
#include "platform/physics/collider.h"

namespace gb {

class RoadMeshCreator;

class GenerateRoad : public Component {
 public:
  PhysicMaterial material;  // friction and bounce of the road surface
  bool isUpdate = false;    // the road mesh has been rebuilt once by this component

  void onCreate() override;
  void onStart() override;

 private:
  RoadMeshCreator& creator() const;
};

}  // namespace gb
