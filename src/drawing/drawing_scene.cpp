/*
 * Turns the pen's pixel rectangle into world positions and builds the signboard around it, then
 * handles reset and reporting for the scene. DrawingLayout casts rays through the rectangle's
 * corners onto a plane at a chosen depth; the spout and basket are placed from the result at z =
 * 0, the board and label from results at their own depths. The board is one mesh, refilled from
 * boxes and quads at each layout. DrawingScene works apart from this, acting on button clicks and
 * on an end-of-frame callback that watches the bar's build count.
 */
#include "drawing/drawing_scene.h"

#include <algorithm>
#include <cmath>

#include "drawing/balls.h"
#include "lines/draw_3d_line.h"
#include "lines/line_helper.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/primitives.h"
#include "platform/ui/button.h"
#include "platform/ui/text.h"

namespace gb {

GB_COMPONENT(DrawingLayout, "DrawingLayout", [](Fields<DrawingLayout>& f) {
  f.add("pen", &DrawingLayout::pen);
  f.add("board", &DrawingLayout::board);
  f.add("spout", &DrawingLayout::spout);
  f.add("basket", &DrawingLayout::basket);
  f.add("label", &DrawingLayout::label);
  f.add("boardZ", &DrawingLayout::boardZ);
  f.add("margin", &DrawingLayout::margin);
});
GB_COMPONENT(DrawingScene, "DrawingScene", [](Fields<DrawingScene>& f) {
  f.add("bar", &DrawingScene::bar);
  f.add("spout", &DrawingScene::spout);
  f.add("basket", &DrawingScene::basket);
  f.add("resetButton", &DrawingScene::resetButton);
});

// ---------------------------------------------------------------------------
// Board geometry
// ---------------------------------------------------------------------------
namespace {

// Takes 0xRRGGBB and gives an opaque colour: 0xf08a24 splits into 240, 138 and 36, or about 0.94,
// 0.54 and 0.14.
Color hex(uint32_t rgb) {
  return {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, 1.0f};
}

// A flat rectangle at depth z facing the camera (-z), wound as the
// primitives are.
void appendQuad(Mesh& m, Vec2 lo, Vec2 hi, float z, Color c) {
  // Several shapes share one mesh, so indices must start from the vertices already there.
  uint32_t base = static_cast<uint32_t>(m.vertices.size());
  m.vertices.insert(m.vertices.end(),
                    {{lo.x, lo.y, z}, {lo.x, hi.y, z}, {hi.x, lo.y, z}, {hi.x, hi.y, z}});
  m.colors.insert(m.colors.end(), 4, c);
  m.triangles.insert(m.triangles.end(), {base, base + 1, base + 2, base + 2, base + 1, base + 3});
}

void appendBox(Mesh& m, Vec3 lo, Vec3 hi, Color c) {
  static const MeshPtr unit = primitiveMesh("box");
  uint32_t base = static_cast<uint32_t>(m.vertices.size());
  Vec3 size = hi - lo, mid = (lo + hi) * 0.5f;
  // Scales the unit box about the middle: for lo 2 and hi 6 the middle is 4 and the size 4, so
  // -0.5 lands on 2 and 0.5 on 6.
  for (const Vec3& v : unit->vertices) m.vertices.push_back(mid + v * size);
  m.colors.insert(m.colors.end(), unit->vertices.size(), c);
  for (uint32_t i : unit->triangles) m.triangles.push_back(base + i);
}

// A dashed line of quads from a to b (axis-aligned), `w` wide.
void appendDashes(Mesh& m, Vec2 a, Vec2 b, float w, float z, Color c) {
  const float dash = 0.42f, gap = 0.26f;
  Vec2 d = b - a;
  float len = glm::length(d);
  if (len <= 0) return;
  Vec2 u = d / len;
  // Stretches the dashes so that the line starts and ends with a full one. For a length of 5, 5.26
  // / 0.68 rounds to 8 dashes; the step is 0.6575 and each dash 0.3975, so the last ends at 7 x
  // 0.6575 + 0.3975 = 5.
  int count = std::max(1, static_cast<int>(std::round((len + gap) / (dash + gap))));
  float step = (len + gap) / count, on = step - gap;
  for (int i = 0; i < count; ++i) {
    Vec2 s = a + u * (i * step), e = a + u * (i * step + on);
    Vec2 lo = glm::min(s, e) - Vec2(w * 0.5f), hi = glm::max(s, e) + Vec2(w * 0.5f);
    // The width was added on both axes; this takes it back along the line, so dashes keep their
    // length and do not overrun the ends.
    if (u.x != 0) lo.x = glm::min(s, e).x, hi.x = glm::max(s, e).x;
    if (u.y != 0) lo.y = glm::min(s, e).y, hi.y = glm::max(s, e).y;
    appendQuad(m, lo, hi, z, c);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// DrawingLayout
// ---------------------------------------------------------------------------
void DrawingLayout::onStart() {
  Layout();
}

void DrawingLayout::onLateUpdate() {
  if (engine().screenWidth() != laidOutW_ || engine().screenHeight() != laidOutH_) Layout();
}

bool DrawingLayout::AreaOnPlane(float z, Vec2& lo, Vec2& hi) const {
  Camera* cam = Camera::main();
  if (!cam || !pen) return false;
  const Vec2 screen(static_cast<float>(engine().screenWidth()),
                    static_cast<float>(engine().screenHeight()));
  // Fingers only reach the part of the rectangle that is on the screen.
  Vec2 a = glm::clamp(pen->minScreenPoint, Vec2(0.0f), screen);
  Vec2 b = glm::clamp(pen->maxScreenPoint, Vec2(0.0f), screen);
  Vec2 corners[2] = {a, b};
  Vec2 world[2];
  for (int i = 0; i < 2; ++i) {
    Ray r = cam->screenPointToRay({corners[i].x, corners[i].y, 0});
    // A ray almost parallel to the plane has no usable crossing, and the division below would blow
    // up.
    if (std::abs(r.direction.z) < 1e-6f) return false;
    // Steps along the ray until its z matches: from z = -10 with a direction z of 0.8, t is 12.5.
    float t = (z - r.origin.z) / r.direction.z;
    world[i] = Vec2(r.getPoint(t));
  }
  lo = glm::min(world[0], world[1]);
  hi = glm::max(world[0], world[1]);
  return true;
}

void DrawingLayout::Layout() {
  // Noted before anything else, so onLateUpdate calls this once per screen size and not on every
  // frame.
  laidOutW_ = engine().screenWidth();
  laidOutH_ = engine().screenHeight();
  Vec2 lo, hi;
  // Bars are built on z = 0, where the strokes land.
  if (!AreaOnPlane(0, lo, hi)) return;
  const float width = hi.x - lo.x;
  // The inset follows the width on narrow areas and stops growing on wide ones: 1.76 at width 8,
  // but 2.5 at width 12, where 22% would be 2.64.
  if (spout) spout->transform().setPosition({lo.x + std::min(2.5f, width * 0.22f), hi.y + 1.1f, 0});
  if (basket)
    basket->transform().setPosition({hi.x - std::min(1.7f, width * 0.18f), lo.y + 0.1f, 0});
  if (board) {
    Vec2 blo, bhi;
    // Under a perspective camera the same pixels cover more world farther back, so the area is
    // measured again at the board's depth. Reusing the z = 0 corners would draw the marks off the
    // region the pen accepts.
    if (AreaOnPlane(boardZ - 0.01f, blo, bhi)) buildBoard(blo, bhi);
  }
  if (label) {
    Vec2 llo, lhi;
    if (AreaOnPlane(boardZ - 0.02f, llo, lhi))
      label->transform().setPosition({llo.x + 0.35f, lhi.y - 0.3f, boardZ - 0.02f});
  }
  // The basket's walls are static colliders: rays and balls see them now.
  engine().service<PhysicsWorld>().syncNow();
}

void DrawingLayout::buildBoard(const Vec2& lo, const Vec2& hi) {
  if (!mesh_) {
    mesh_ = std::make_shared<Mesh>();
    mesh_->name = "signboard";
  }
  Mesh& m = *mesh_;
  // The same mesh is refilled, so the old board must be emptied or each resize would stack another
  // on top. The caller has checked that board is set.
  m.clear();
  const float z = boardZ;
  const Vec2 plo = lo - Vec2(margin), phi = hi + Vec2(margin);
  const float frame = 0.32f;
  // Legs down out of the picture, the board, its frame, then the marked area.
  const float legW = 0.55f;
  // The legs stand 18% of the board's width in from either side.
  for (float x : {plo.x + (phi.x - plo.x) * 0.18f, phi.x - (phi.x - plo.x) * 0.18f})
    appendBox(m, {x - legW / 2, plo.y - 60, z + 0.35f}, {x + legW / 2, plo.y, z + 0.75f},
              hex(0x7a4a26));
  appendBox(m, {plo.x, plo.y, z}, {phi.x, phi.y, z + 0.3f}, hex(0xf3e6c8));
  const Color wood = hex(0xb8743a);
  appendBox(m, {plo.x - frame, plo.y - frame, z - 0.12f}, {phi.x + frame, plo.y, z + 0.3f}, wood);
  appendBox(m, {plo.x - frame, phi.y, z - 0.12f}, {phi.x + frame, phi.y + frame, z + 0.3f}, wood);
  appendBox(m, {plo.x - frame, plo.y, z - 0.12f}, {plo.x, phi.y, z + 0.3f}, wood);
  appendBox(m, {phi.x, plo.y, z - 0.12f}, {phi.x + frame, phi.y, z + 0.3f}, wood);
  // The area: a paler sheet, a dashed edge and corner brackets.
  appendQuad(m, lo, hi, z - 0.004f, hex(0xfffbf0));
  const Color mark = hex(0xf08a24);
  // The camera is on the -z side, so smaller z is nearer. Sheet, dashes and brackets sit 0.004,
  // 0.008 and 0.012 in front of the face, which keeps them from flickering through one another.
  const float w = 0.09f, zm = z - 0.008f;
  appendDashes(m, {lo.x, lo.y}, {hi.x, lo.y}, w, zm, mark);
  appendDashes(m, {lo.x, hi.y}, {hi.x, hi.y}, w, zm, mark);
  appendDashes(m, {lo.x, lo.y}, {lo.x, hi.y}, w, zm, mark);
  appendDashes(m, {hi.x, lo.y}, {hi.x, hi.y}, w, zm, mark);
  const float arm = std::min(0.9f, (hi.x - lo.x) * 0.2f), t = 0.16f, zc = z - 0.012f;
  for (Vec2 c : {lo, Vec2(hi.x, lo.y), Vec2(lo.x, hi.y), hi}) {
    // Exact comparison works because each corner is copied from lo and hi. The signs point the
    // arms inward: at the lower right sx is -1 and sy is 1, so they run left and up.
    float sx = c.x == lo.x ? 1.0f : -1.0f, sy = c.y == lo.y ? 1.0f : -1.0f;
    Vec2 a0 = c, a1 = c + Vec2(sx * arm, sy * t);
    Vec2 b0 = c, b1 = c + Vec2(sx * t, sy * arm);
    appendQuad(m, glm::min(a0, a1), glm::max(a0, a1), zc, mark);
    appendQuad(m, glm::min(b0, b1), glm::max(b0, b1), zc, mark);
  }
  // Both are worked out from the vertices, so they come after the last shape is added.
  m.recalculateNormals();
  m.recalculateBounds();
  auto* filter = board->getComponent<MeshFilter>();
  if (!filter) filter = board->addComponent<MeshFilter>();
  filter->mesh = mesh_;
}

// ---------------------------------------------------------------------------
// DrawingScene
// ---------------------------------------------------------------------------
void DrawingScene::onStart() {
  if (resetButton) resetButton->clicks().subscribe(*this, [this] { Reset(); });
  // The callback holds this object's pointer, so the id is kept for onDestroy to remove it before
  // the object goes.
  phase_ = engine().addPhase(Phase::EndOfFrame, [this] { report(); });
}

void DrawingScene::onDestroy() {
  if (phase_) engine().removePhase(phase_);
  phase_ = 0;
}

void DrawingScene::Reset() {
  if (spout) spout->Clear();
  if (basket) basket->ResetCount();
  if (bar) bar->Clear();
  logInfo("draw: reset");
}

void DrawingScene::report() {
  // An unchanged build count means nothing new to report, which keeps idle frames silent.
  if (!bar || bar->buildCount() == reported_) return;
  reported_ = bar->buildCount();
  const SceneObject& o = bar->sceneObject();
  // The points of the bar built, not of a later line too short to build.
  const size_t points = bar->vertices.size() / 8 + 1;
  // Eight vertices go to each segment, and there is one more point than segments: 48 vertices make
  // 6 segments, hence 7 points.
  logInfo("draw: bar " + std::to_string(reported_) + " of " + std::to_string(points) +
          " points: " + std::to_string(bar->mesh->vertices.size()) + " vertices, " +
          std::to_string(bar->mesh->triangles.size()) + " indices, " +
          std::to_string(o.getComponents<BoxCollider>().size()) + " box colliders, " +
          std::to_string(o.transform().childCount()) + " markers");
}

}  // namespace gb
