#include "lines/draw_3d_line.h"

#include <cmath>
#include <string>

#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/core/scene.h"
#include "platform/physics/collider.h"
#include "platform/render/mesh_renderer.h"

namespace gb {

GB_COMPONENT(Draw3DLine, "Draw3DLine", [](Fields<Draw3DLine>& f) {
  f.add("Y_width", &Draw3DLine::Y_width);
  f.add("Z_width", &Draw3DLine::Z_width);
});

namespace {

bool finite(const Vec3& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

std::string describePoint(const Vec3& p) {
  return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ")";
}

}  // namespace

void Draw3DLine::onCreate() {
  // The bar needs somewhere to show its mesh and a shape to give it.
  auto* filter = sceneObject().getComponent<MeshFilter>();
  if (!filter) filter = sceneObject().addComponent<MeshFilter>();
  if (!sceneObject().getComponent<MeshCollider>()) sceneObject().addComponent<MeshCollider>();
  if (!sceneObject().getComponent<MeshRenderer>())
    logWarning("Draw3DLine on '" + sceneObject().path() +
               "': no MeshRenderer, so its bars are solid but never drawn");
  mesh = std::make_shared<Mesh>();
  mesh->name = "bar";
  filter->mesh = mesh;
}

void Draw3DLine::DrawLine3d(std::vector<Vec3>& pts) {
  if (static_cast<int64_t>(pts.size()) > kMaxPoints) {
    logWarning("Draw3DLine on '" + sceneObject().path() + "': a line of " +
               std::to_string(pts.size()) + " points is more than " + std::to_string(kMaxPoints) +
               "; the previous bar stays");
    return;
  }
  for (size_t i = 0; i < pts.size(); ++i)
    if (!finite(pts[i])) {
      logWarning("Draw3DLine on '" + sceneObject().path() + "': point " + std::to_string(i) +
                 " is not finite " + describePoint(pts[i]) + "; the previous bar stays");
      return;
    }
  points = pts;
  if (points.size() > 1) {
    GenerateVertices();
    // The caller sees its points flattened, as the bar was built from them.
    pts = points;
  }
}

void Draw3DLine::GenerateVertices() {
  mesh->clear();
  RemoveAllChildren();

  const int n = static_cast<int>(points.size());
  const int V = 8 * n - 8;
  const int f = V / 2;
  const float b = Y_width * 0.5f;
  const float c = Z_width * 0.5f;
  vertices.assign(V, Vec3(0.0f));
  uv.assign(V, Vec2(0.0f));
  tangents.assign(V, Vec4(0.0f));
  triangles.assign(48 * n - 60, 0);
  int t = 0;  // next index slot
  auto tri = [&](int a, int b2, int c2) {
    triangles[t++] = a;
    triangles[t++] = b2;
    triangles[t++] = c2;
  };
  auto sideAngles = [&](int k, float& alpha, float& beta) {
    float theta = std::atan2(points[k + 1].y - points[k].y, points[k + 1].x - points[k].x);
    alpha = theta + 4.712389f;  // side A: right of the segment
    beta = theta + 1.5707964f;  // side B: left of it
  };
  // Each segment's side offsets, made once for both layers.
  struct Sides {
    float ca, sa, cb, sb;
  };
  std::vector<Sides> sides(static_cast<size_t>(n - 1));
  for (int k = 0; k < n - 1; ++k) {
    float alpha, beta;
    sideAngles(k, alpha, beta);
    sides[static_cast<size_t>(k)] = {b * std::cos(alpha), b * std::sin(alpha), b * std::cos(beta),
                                     b * std::sin(beta)};
  }
  auto layer = [&](int first, int k, float z) {
    const Vec3& P = points[k];
    const Vec3& Q = points[k + 1];
    const auto [ca, sa, cb, sb] = sides[static_cast<size_t>(k)];
    vertices[first] = {P.x + ca, P.y + sa, P.z + z};
    vertices[first + 1] = {P.x + cb, P.y + sb, P.z + z};
    vertices[first + 2] = {Q.x + ca, Q.y + sa, Q.z + z};
    vertices[first + 3] = {Q.x + cb, Q.y + sb, Q.z + z};
    for (int m = 0; m < 4; ++m) {
      tangents[first + m] = {0, 1, 0, -1};
      uv[first + m] = {vertices[first + m].x, vertices[first + m].y};
    }
  };

  // Front layer, with one marker per segment start.
  for (int k = 0; k < static_cast<int>(points.size()) - 1; ++k) {
    points[k].z = 0;
    points[k + 1].z = 0;
    Generate3dPoint(points[k], k);
    layer(4 * k, k, -c);
    tri(4 * k, 4 * k + 1, 4 * k + 2);
    tri(4 * k + 2, 4 * k + 1, 4 * k + 3);
  }
  // Back layer.
  for (int k = 0; k < static_cast<int>(points.size()) - 1; ++k) {
    int h = f + 4 * k;
    layer(h, k, c);
    tri(h, h + 2, h + 1);
    tri(h + 1, h + 2, h + 3);
  }
  for (int k = 0; k < n - 1; ++k) {  // side B
    tri(4 * k + 1, f + 4 * k + 1, 4 * k + 3);
    tri(4 * k + 3, f + 4 * k + 1, f + 4 * k + 3);
  }
  for (int k = 0; k < n - 1; ++k) {  // side A
    tri(4 * k, 4 * k + 2, f + 4 * k);
    tri(f + 4 * k, 4 * k + 2, f + 4 * k + 2);
  }
  // The joints at an inner point span the end corners of one segment and
  // the start corners of the next. On a layer those cross at the point, so
  // of the two triangles one always winds the wrong way round (which one
  // depends on the turn); on the inner side of a turn the side joint faces
  // back towards the line. Such a triangle is turned over (its last two
  // corners swapped), so that every face looks out of the bar as the
  // segments' own faces do: layers away from each other, sides away from the
  // line (at a full turn back, a side joint is the bar's end there and keeps
  // facing along the first segment).
  auto segmentDir = [&](int k) {
    float theta = std::atan2(points[k + 1].y - points[k].y, points[k + 1].x - points[k].x);
    return Vec3(std::cos(theta), std::sin(theta), 0);
  };
  auto jointTri = [&](int a, int b2, int c2, const Vec3& outward) {
    Vec3 nrm = glm::cross(vertices[b2] - vertices[a], vertices[c2] - vertices[a]);
    if (glm::dot(nrm, outward) < 0)
      tri(a, c2, b2);
    else
      tri(a, b2, c2);
  };
  // Away from the line on one side at inner point k + 1: the two segments'
  // unit side directions added (sideA: +1 for side A, -1 for side B).
  auto sideOutward = [&](int k, float sideA) {
    Vec3 r0 = vertices[4 * k] - vertices[4 * k + 1];
    Vec3 r1 = vertices[4 * k + 4] - vertices[4 * k + 5];
    Vec3 sum(0.0f);
    if (glm::length(r0) > 0 && glm::length(r1) > 0)
      sum = sideA * (glm::normalize(r0) + glm::normalize(r1));
    if (glm::length(sum) < 1e-3f) sum = segmentDir(k) - segmentDir(k + 1);
    return sum;
  };
  const Vec3 towardsFront(0, 0, -1), towardsBack(0, 0, 1);
  for (int k = 0; k < n - 2; ++k) {  // front joints
    jointTri(4 * k + 2, 4 * k + 3, 4 * k + 5, towardsFront);
    jointTri(4 * k + 5, 4 * k + 4, 4 * k + 2, towardsFront);
  }
  for (int k = 0; k < n - 2; ++k) {  // back joints
    jointTri(f + 4 * k + 2, f + 4 * k + 4, f + 4 * k + 5, towardsBack);
    jointTri(f + 4 * k + 5, f + 4 * k + 3, f + 4 * k + 2, towardsBack);
  }
  for (int k = 0; k < n - 2; ++k) {  // side A joints
    Vec3 out = sideOutward(k, 1);
    jointTri(4 * k + 2, 4 * k + 4, f + 4 * k + 4, out);
    jointTri(f + 4 * k + 4, f + 4 * k + 2, 4 * k + 2, out);
  }
  for (int k = 0; k < n - 2; ++k) {  // side B joints
    Vec3 out = sideOutward(k, -1);
    jointTri(4 * k + 3, f + 4 * k + 3, 4 * k + 5, out);
    jointTri(4 * k + 5, f + 4 * k + 3, f + 4 * k + 5, out);
  }
  tri(0, f + 1, 1);  // start cap
  tri(f + 1, 0, f);
  tri(f - 2, f - 1, V - 2);  // end cap
  tri(V - 2, f - 1, V - 1);

  mesh->vertices = vertices;
  mesh->triangles.assign(triangles.begin(), triangles.end());
  mesh->tangents = tangents;
  mesh->uv = uv;
  if (auto* collider = sceneObject().getComponent<MeshCollider>()) collider->sharedMesh = mesh;
  mesh->recalculateNormals();
  mesh->recalculateBounds();
  mesh->recalculateTangents();
  GenerateCollider();
  ++buildCount_;
}

void Draw3DLine::Generate3dPoint(const Vec3& point, int32_t i) {
  SceneObject& marker = scene().createObject("pos" + std::to_string(i));
  marker.transform().setLocalPosition(point);
  marker.transform().setParent(&transform(), true);
}

void Draw3DLine::RemoveAllChildren() {
  // Destruction waits for the end of the frame, so the count holds.
  for (int i = 0; i < transform().childCount(); ++i)
    scene().destroy(&transform().child(i)->sceneObject());
}

void Draw3DLine::Clear() {
  mesh->clear();
  RemoveAllChildren();
  for (BoxCollider* box : sceneObject().getComponents<BoxCollider>()) scene().destroy(box);
  points.clear();
  vertices.clear();
  triangles.clear();
  uv.clear();
  tangents.clear();
}

}  // namespace gb
