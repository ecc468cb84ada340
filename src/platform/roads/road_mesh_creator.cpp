#include "platform/roads/road_mesh_creator.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/physics/collider.h"
#include "platform/render/mesh_renderer.h"

namespace gb {

GB_COMPONENT(RoadMeshCreator, "RoadMeshCreator", [](Fields<RoadMeshCreator>& f) {
  f.add("points", &RoadMeshCreator::points);
  f.add("autoHandles", &RoadMeshCreator::autoHandles);
  f.add("handleScale", &RoadMeshCreator::handleScale);
  f.add("spacing", &RoadMeshCreator::spacing);
  f.add("width", &RoadMeshCreator::width);
  f.add("thickness", &RoadMeshCreator::thickness);
  f.add("fillToBase", &RoadMeshCreator::fillToBase);
  f.add("baseY", &RoadMeshCreator::baseY);
  f.add("lipDepth", &RoadMeshCreator::lipDepth);
  f.add("capStart", &RoadMeshCreator::capStart);
  f.add("capEnd", &RoadMeshCreator::capEnd);
  f.add("uvLength", &RoadMeshCreator::uvLength);
  f.add("topColor", &RoadMeshCreator::topColor);
  f.add("lipColor", &RoadMeshCreator::lipColor);
  f.add("sideTopColor", &RoadMeshCreator::sideTopColor);
  f.add("sideBottomColor", &RoadMeshCreator::sideBottomColor);
  f.add("material", &RoadMeshCreator::material);
});

BezierPath RoadMeshCreator::path() const {
  return autoHandles ? BezierPath::throughAnchors(points, handleScale) : BezierPath(points);
}

RoadBandSettings RoadMeshCreator::bandSettings() const {
  RoadBandSettings s;
  s.width = width;
  s.thickness = thickness;
  s.fillToBase = fillToBase;
  s.baseY = baseY;
  s.lipDepth = lipDepth;
  s.capStart = capStart;
  s.capEnd = capEnd;
  s.uvLength = uvLength;
  s.topColor = topColor;
  s.lipColor = lipColor;
  s.sideTopColor = sideTopColor;
  s.sideBottomColor = sideBottomColor;
  return s;
}

SceneObject& RoadMeshCreator::holder() {
  if (Transform* t = transform().find(kHolderName)) return t->sceneObject();
  SceneObject& h = scene().createObject(kHolderName, &transform());
  int ground = engine().project().layerIndex("ground");
  h.setLayer(ground >= 0 ? ground : sceneObject().layer());
  h.transform().setLocalEulerAngles(holderEuler());
  return h;
}

void RoadMeshCreator::onCreate() {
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
  ++buildCount_;
  BezierPath p = path();
  std::string problem = p.validate();
  if (!problem.empty() || p.segmentCount() < 1) {
    if (problem.empty()) problem = "the path needs at least two anchors";
    logError(sceneObject().path() + " (RoadMeshCreator): " + problem + "; the road is empty");
    samples_.clear();
    mesh_->clear();
    mesh_->recalculateBounds();
    attachToHolder();
    return;
  }
  samples_ = p.sample(spacing);
  Mesh band;
  buildRoadBand(samples_, bandSettings(), band);

  // Path space to the holder's frame (the inverse of its fixed rotation).
  Quat toHolder = glm::inverse(quatFromEuler(holderEuler()));
  Mesh& m = *mesh_;
  m.vertices = std::move(band.vertices);
  m.normals = std::move(band.normals);
  m.uv = std::move(band.uv);
  m.colors = std::move(band.colors);
  m.triangles = std::move(band.triangles);
  for (Vec3& v : m.vertices) v = toHolder * v;
  for (Vec3& n : m.normals) n = toHolder * n;
  m.recalculateBounds();
  m.recalculateTangents();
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
  if (!h.getComponent<MeshRenderer>()) h.addComponent<MeshRenderer>()->material = material;
  // The collider reads the filter's mesh, and rebuilds when its version moves.
  if (!h.getComponent<MeshCollider>()) h.addComponent<MeshCollider>();
}

}  // namespace gb
