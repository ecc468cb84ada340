/*
 * Samples a bezier path, builds a solid band along the samples and hands the mesh to a child
 * object that shows it and collides with it. A rebuild runs in a fixed order: validate the path,
 * sample it, build in path space, rotate into the child's frame, then attach. One Mesh object
 * lives across rebuilds and only its contents are replaced, so pointers to it stay valid. A bad
 * path takes the same route to the child with an empty mesh.
 */
#include "platform/roads/road_mesh_creator.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/physics/collider.h"
#include "platform/physics/mesh_bake.h"
#include "platform/render/mesh_renderer.h"
#include "platform/resources/resources.h"

namespace gb {

GB_COMPONENT(RoadMeshCreator, "RoadMeshCreator", [](Fields<RoadMeshCreator>& f) {
  f.add("points", &RoadMeshCreator::points);
  f.add("autoHandles", &RoadMeshCreator::autoHandles);
  f.add("handleScale", &RoadMeshCreator::handleScale);
  f.add("spacing", &RoadMeshCreator::spacing, 0.01, 1e4);  // samples per unit are counted from it
  auto band = [&f](const char* name, auto RoadBandSettings::*member) {
    using M = std::remove_reference_t<decltype(std::declval<RoadBandSettings&>().*member)>;
    f.template add<M>(name, [member](RoadMeshCreator& r) -> M& { return r.band.*member; });
  };
  band("width", &RoadBandSettings::width);
  band("thickness", &RoadBandSettings::thickness);
  band("fillToBase", &RoadBandSettings::fillToBase);
  band("baseY", &RoadBandSettings::baseY);
  band("lipDepth", &RoadBandSettings::lipDepth);
  band("capStart", &RoadBandSettings::capStart);
  band("capEnd", &RoadBandSettings::capEnd);
  band("uvLength", &RoadBandSettings::uvLength);
  band("topColor", &RoadBandSettings::topColor);
  band("lipColor", &RoadBandSettings::lipColor);
  band("sideTopColor", &RoadBandSettings::sideTopColor);
  band("sideBottomColor", &RoadBandSettings::sideBottomColor);
  f.add("material", &RoadMeshCreator::material);
  f.add("collider", &RoadMeshCreator::collider);
});

// Four points make one segment as anchors and handles, but three segments when autoHandles treats
// them all as anchors.
BezierPath RoadMeshCreator::path() const {
  return autoHandles ? BezierPath::throughAnchors(points, handleScale) : BezierPath(points);
}

// A child that already exists keeps its layer; only a created one gets "ground", or this object's
// layer when the project has none.
SceneObject& RoadMeshCreator::holder() {
  if (Transform* t = transform().find(kHolderName)) return t->sceneObject();
  SceneObject& h = scene().createObject(kHolderName, &transform());
  int ground = engine().project().layerIndex("ground");
  h.setLayer(ground >= 0 ? ground : sceneObject().layer());
  h.transform().setLocalEulerAngles(holderEuler());
  return h;
}

void RoadMeshCreator::onCreate() {
  // Skips the build when roadMesh() or rebuild() already ran before creation.
  if (buildCount_ == 0) rebuild();
}

MeshPtr RoadMeshCreator::roadMesh() {
  if (!mesh_) rebuild();
  return mesh_;
}

void RoadMeshCreator::rebuild() {
  if (!mesh_) {
    mesh_ = std::make_shared<Mesh>();
    mesh_->name = name() + " road";
  }
  // Failed builds count too, so onCreate does not log the same bad path again.
  ++buildCount_;
  BezierPath p = path();
  std::string problem = p.validate();
  if (!problem.empty() || p.segmentCount() < 1) {
    // A single point passes validate() as a path of no segments, so it needs its own message.
    if (problem.empty()) problem = "the path needs at least two anchors";
    logError(sceneObject().path() + " (RoadMeshCreator): " + problem + "; the road is empty");
    samples_.clear();
    mesh_->clear();
    mesh_->recalculateBounds();
    attachToHolder();
    return;
  }
  samples_ = p.sample(spacing);
  Mesh built;
  buildRoadBand(samples_, band, built);

  // Path space to the holder's frame (the inverse of its fixed rotation).
  Quat toHolder = glm::inverse(quatFromEuler(holderEuler()));
  Mesh& m = *mesh_;
  m.vertices = std::move(built.vertices);
  m.normals = std::move(built.normals);
  m.uv = std::move(built.uv);
  m.colors = std::move(built.colors);
  m.triangles = std::move(built.triangles);
  // Path +z becomes holder +x and path +x becomes holder -z: (4, 1, 10) is stored as (10, 1, -4).
  for (Vec3& v : m.vertices) v = toHolder * v;
  for (Vec3& n : m.normals) n = toHolder * n;
  // Bounds must follow the rotation, since those from buildRoadBand are in path space.
  m.recalculateBounds();
  m.recalculateTangents();
  // Cleared first so that an emptied or rejected collider path does not leave the previous file in
  // use.
  m.colliderFile.clear();
  if (!collider.empty()) {
    if (isContainedPath(collider))
      m.colliderFile = engine().contentRoot() + "/" + collider + kColliderFileExtension;
    else
      logError(sceneObject().path() + " (RoadMeshCreator): collider \"" + collider +
               "\" leaves the content folder; the collider is built as the road loads");
  }
  attachToHolder();
}

void RoadMeshCreator::attachToHolder() {
  SceneObject& h = holder();
  // The mesh is stored in this frame; any other pose would misplace it.
  h.transform().setLocalPosition(Vec3(0.0f));
  h.transform().setLocalEulerAngles(holderEuler());
  h.transform().setLocalScale(Vec3(1.0f));
  auto* filter = h.getComponent<MeshFilter>();
  if (!filter) filter = h.addComponent<MeshFilter>();
  filter->mesh = mesh_;
  // The material is applied only on creation, so later changes to it do not reach an existing
  // renderer.
  if (!h.getComponent<MeshRenderer>()) h.addComponent<MeshRenderer>()->material = material;
  // The collider reads the filter's mesh, and rebuilds when its version moves.
  if (!h.getComponent<MeshCollider>()) h.addComponent<MeshCollider>();
}

}  // namespace gb
