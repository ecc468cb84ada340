#pragma once
// RoadMeshCreator: builds a solid road band along a bezier path and keeps it
// on the child "Road Mesh Holder": its MeshFilter shows the mesh and its
// MeshCollider takes it (the holder and any of the three components missing
// are created; a created holder is on the layer "ground").
//
// The path's points are in this object's local space (y-z plane; x places
// the band across). The holder sits at this object's origin turned by the
// Euler angles (0, -90, 0), so the mesh is stored in the holder's frame:
// holder-local +x is the path's +z. Rebuilding keeps the same Mesh object, so
// whoever holds the mesh sees the new shape (its version bumps).
#include <string>
#include <vector>

#include "platform/core/mesh.h"
#include "platform/core/scene_object.h"
#include "platform/render/material.h"
#include "platform/roads/bezier_path.h"
#include "platform/roads/road_band.h"

namespace gb {

class RoadMeshCreator : public Component {
 public:
  static constexpr const char* kHolderName = "Road Mesh Holder";
  // The holder's fixed local rotation (Euler degrees).
  static Vec3 holderEuler() { return {0, -90, 0}; }

  // Content fields.
  std::vector<Vec3> points;   // 3n + 1 anchors and handles, or anchors with autoHandles
  bool autoHandles = false;   // points are anchors only; handles are placed automatically
  float handleScale = 0.35f;  // with autoHandles: handle length per neighbour distance
  float spacing = 0.75f;      // greatest distance between samples along the path
  // The band's shape and colours; in content, its members are fields of
  // this component ("width", "topColor", ...).
  RoadBandSettings band;
  // The look of a holder this component creates (a holder in the template
  // keeps its own renderer).
  Material material;
  // Resource path of the road's prebuilt collider (platform/physics/mesh_bake.h),
  // made by the content tools; empty: the collider is built as the road loads.
  std::string collider;

  // Rebuilds the road mesh from the current fields and hands it to the
  // holder's mesh filter and collider. A bad path logs one error naming the
  // object and leaves an empty mesh; it never throws.
  void rebuild();
  // The built mesh in the holder's frame (built on first use).
  MeshPtr roadMesh();
  // How many times the mesh was built.
  int buildCount() const { return buildCount_; }

  // The path as sampled by the last build, in this object's local space.
  const std::vector<PathSample>& samples() const { return samples_; }
  BezierPath path() const;

  // The holder child (found, or created on first need).
  SceneObject& holder();

  void onCreate() override;

 private:
  void attachToHolder();
  MeshPtr mesh_;
  std::vector<PathSample> samples_;
  int buildCount_ = 0;
};

}  // namespace gb
