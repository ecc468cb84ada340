/*
 * Computes where a rectangle sits in its parent and keeps that in step with the object's
 * Transform, which other code may also move. rect() and the setters share one path: parentRect()
 * lays out the ancestors, sync() turns an outside move into anchoredPosition_, and apply() writes
 * the new position and records it. The record is lastLocal_, lastReference_ and syncedParent_; a
 * local position that differs from lastLocal_ is the sign of an outside move. sync() has to run
 * before apply(), which would otherwise overwrite that move.
 */
#include "platform/ui/rect_transform.h"

#include <cmath>

#include "platform/core/registry.h"
#include "platform/ui/canvas.h"

namespace gb {

template <class F>
void RectTransform::describe(F& f) {
  f.template add<Vec2>("anchorMin", [](RectTransform& r) -> Vec2& { return r.anchorMin_; });
  f.template add<Vec2>("anchorMax", [](RectTransform& r) -> Vec2& { return r.anchorMax_; });
  f.template add<Vec2>("pivot", [](RectTransform& r) -> Vec2& { return r.pivot_; });
  // Copying a live object reads this too: a move made by code since the last
  // layout must travel with the copy.
  f.template add<Vec2>("anchoredPosition", [](RectTransform& r) -> Vec2& {
    if (r.attached() && r.synced_) r.sync(r.parentRect());
    return r.anchoredPosition_;
  });
  f.template add<Vec2>("sizeDelta", [](RectTransform& r) -> Vec2& { return r.sizeDelta_; });
  f.template add<Vec4>("insets", [](RectTransform& r) -> Vec4& { return r.insets_; });
}

GB_COMPONENT(RectTransform, "RectTransform",
             [](Fields<RectTransform>& f) { RectTransform::describe(f); });

RectTransform& RectTransform::of(SceneObject& o) {
  if (auto* r = o.getComponent<RectTransform>()) return *r;
  return *o.addComponent<RectTransform>();
}

Canvas* RectTransform::drivingCanvas() const {
  return canvas_.get();
}

void RectTransform::onCreate() {
  // NaN means no insets were given. They are cleared before use, so a copy of the live object
  // takes its anchors and size and is not stretched again on creation.
  if (!std::isnan(insets_.x)) {
    Vec4 in = insets_;
    insets_ = Vec4(std::numeric_limits<float>::quiet_NaN());
    stretchToParent(in.x, in.y, in.z, in.w);
  }
  layout();
}

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------
Vec2 RectTransform::sizeIn(Vec2 parentSize) const {
  // Parent width 800, anchors 0.25 to 0.75 and sizeDelta 20 give 400 + 20 = 420.
  return parentSize * (anchorMax_ - anchorMin_) + sizeDelta_;
}

Rect RectTransform::rectIn(Vec2 parentSize) const {
  Vec2 s = sizeIn(parentSize);
  return {-pivot_ * s, (Vec2(1.0f) - pivot_) * s};
}

Vec2 RectTransform::reference(const Rect& p) const {
  // The pivot picks a point between the anchors: anchors 0 and 1 with pivot 0.5 give the middle of
  // the parent.
  Vec2 a = anchorMin_ + (anchorMax_ - anchorMin_) * pivot_;
  return p.min + p.size() * a;
}

Rect RectTransform::parentRect() {
  Transform* p = transform().parent();
  if (!p) return {};
  auto* prt = p->sceneObject().getComponent<RectTransform>();
  if (!prt) return {};
  // rect() asks for its own parent in turn, so the ancestors are placed from the top down before
  // this returns.
  return prt->rect();
}

void RectTransform::sync(const Rect& p) {
  if (!synced_ || canvas_) return;  // first layout: the content fields are the truth
  // Example: the last reference was 400 and code has since set local x to 430 under the same
  // parent, so anchoredPosition_ becomes 30.
  Vec3 lp = transform().localPosition();
  Vec2 local(lp.x, lp.y);
  if (local == lastLocal_) return;
  Transform* parent = transform().parent();
  ObjectId parentId = parent ? parent->sceneObject().id() : ObjectId{};
  // Same parent: code moved it relative to the parent as last laid out. New
  // parent with a changed local position: it kept its world placement, so the
  // position is relative to the new parent's rectangle. (A new parent with an
  // unchanged local position keeps its anchored placement.)
  anchoredPosition_ = local - (parentId == syncedParent_ ? lastReference_ : reference(p));
}

void RectTransform::apply(const Rect& p) {
  // The canvas goes first, so a change it makes to this rectangle's fields already counts in the
  // reference below.
  if (Canvas* c = canvas_.get()) c->drive(*this);
  Vec2 ref = reference(p);
  Vec2 local = ref + anchoredPosition_;
  Vec3 lp = transform().localPosition();
  transform().setLocalPosition(Vec3(local, lp.z));
  Transform* parent = transform().parent();
  // This must be the very value written above, as sync() compares exactly; a rounded copy would
  // look like an outside move.
  lastLocal_ = local;
  lastReference_ = ref;
  syncedParent_ = parent ? parent->sceneObject().id() : ObjectId{};
  synced_ = true;
}

void RectTransform::layoutIn(const Rect& parentRect) {
  sync(parentRect);
  apply(parentRect);
}

void RectTransform::layout() {
  layoutIn(parentRect());
}

Rect RectTransform::rect() {
  Rect p = parentRect();
  layoutIn(p);
  return rectIn(p.size());
}

std::array<Vec3, 4> RectTransform::worldCorners() {
  // rect() comes before the matrix, because it may still move the Transform.
  Rect r = rect();
  Mat4 m = transform().localToWorld();
  auto w = [&](float x, float y) { return Vec3(m * Vec4(x, y, 0.0f, 1.0f)); };
  return {w(r.min.x, r.min.y), w(r.min.x, r.max.y), w(r.max.x, r.max.y), w(r.max.x, r.min.y)};
}

Rect RectTransform::screenRect() {
  auto c = worldCorners();
  // Starts from a real corner; an empty rectangle at 0, 0 would stretch the result to the origin.
  Rect out{Vec2(c[0]), Vec2(c[0])};
  for (const Vec3& v : c) {
    out.min = glm::min(out.min, Vec2(v));
    out.max = glm::max(out.max, Vec2(v));
  }
  return out;
}

bool RectTransform::containsScreenPoint(Vec2 p) {
  Rect r = rect();
  return rectContainsPoint(transform().localToWorld(), r, p);
}

bool rectContainsPoint(const Mat4& m, const Rect& r, Vec2 p) {
  auto w = [&](float x, float y) { return Vec2(m * Vec4(x, y, 0.0f, 1.0f)); };
  Vec2 q[4] = {w(r.min.x, r.min.y), w(r.min.x, r.max.y), w(r.max.x, r.max.y), w(r.max.x, r.min.y)};
  auto cross = [](Vec2 a, Vec2 b, Vec2 c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  };
  // Twice the signed area of the quad. Without this test a flattened quad would accept points on
  // its line, where the cross products are all zero.
  float area = cross(q[0], q[1], q[2]) + cross(q[0], q[2], q[3]);
  if (std::abs(area) < 1e-6f) return false;
  // Inside a convex quad: on the same side of all four edges (edges count).
  bool neg = false, pos = false;
  // Mirroring turns the corner order round and flips the signs, so only a mix of signs means
  // outside.
  for (int i = 0; i < 4; ++i) {
    float s = cross(q[i], q[(i + 1) % 4], p);
    neg |= s < 0;
    pos |= s > 0;
  }
  return !(neg && pos);
}

// ---------------------------------------------------------------------------
// Setters: adopt pending writes, change, place again.
// ---------------------------------------------------------------------------
Vec2 RectTransform::anchoredPosition() {
  sync(parentRect());
  return anchoredPosition_;
}

Vec2 RectTransform::offsetMin() {
  // Position 20, sizeDelta 100 and pivot 0.5 give offsets of -30 here and 70 in offsetMax().
  return anchoredPosition() - sizeDelta_ * pivot_;
}
Vec2 RectTransform::offsetMax() {
  return anchoredPosition() + sizeDelta_ * (Vec2(1.0f) - pivot_);
}

template <class F>
void RectTransform::edit(F&& change) {
  // sync() runs before the change because it may overwrite anchoredPosition_, which would lose a
  // value just set. The change gets the parent rectangle, so it need not walk the ancestors again.
  Rect p = parentRect();
  sync(p);
  change(p);
  apply(p);
}

void RectTransform::setAnchorMin(Vec2 v) {
  // anchoredPosition_ and sizeDelta_ stay as they are in the anchor setters, so the rectangle
  // itself can move or change size.
  edit([&](const Rect&) { anchorMin_ = v; });
}
void RectTransform::setAnchorMax(Vec2 v) {
  edit([&](const Rect&) { anchorMax_ = v; });
}
void RectTransform::setAnchors(Vec2 mn, Vec2 mx) {
  edit([&](const Rect&) {
    anchorMin_ = mn;
    anchorMax_ = mx;
  });
}
void RectTransform::setAnchorsAndPosition(Vec2 mn, Vec2 mx, Vec2 anchoredPosition) {
  edit([&](const Rect&) {
    anchorMin_ = mn;
    anchorMax_ = mx;
    anchoredPosition_ = anchoredPosition;
  });
}
void RectTransform::setPivot(Vec2 v) {
  edit([&](const Rect&) { pivot_ = v; });
}
void RectTransform::setAnchoredPosition(Vec2 v) {
  edit([&](const Rect&) { anchoredPosition_ = v; });
}
void RectTransform::setSizeDelta(Vec2 v) {
  edit([&](const Rect&) { sizeDelta_ = v; });
}

void RectTransform::setOffsetMin(Vec2 v) {
  edit([&](const Rect&) {
    // Moves the lower-left corner and holds the upper-right one. With position 0, size 100 and
    // pivot 0.5, going from -50 to -70 gives d = -20, size 120 and position -10, so the upper
    // offset stays 50.
    Vec2 d = v - (anchoredPosition_ - sizeDelta_ * pivot_);
    sizeDelta_ -= d;
    anchoredPosition_ += d * (Vec2(1.0f) - pivot_);
  });
}

void RectTransform::setOffsetMax(Vec2 v) {
  edit([&](const Rect&) {
    // The mirror case: going from 50 to 80 gives d = 30, size 130 and position 15, so the lower
    // offset stays -50.
    Vec2 d = v - (anchoredPosition_ + sizeDelta_ * (Vec2(1.0f) - pivot_));
    sizeDelta_ += d;
    anchoredPosition_ += d * pivot_;
  });
}

void RectTransform::stretchToParent(float left, float bottom, float right, float top) {
  edit([&](const Rect&) {
    anchorMin_ = Vec2(0.0f);
    anchorMax_ = Vec2(1.0f);
    Vec2 mn(left, bottom), mx(-right, -top);
    // Insets of 10 on both sides give a sizeDelta of -20, so the rectangle is 780 wide in a parent
    // of 800.
    sizeDelta_ = mx - mn;
    anchoredPosition_ = mn + sizeDelta_ * pivot_;
  });
}

void RectTransform::setInsetAndSizeFromParentEdge(Edge edge, float inset, float size) {
  edit([&](const Rect&) {
    int axis = (edge == Edge::Top || edge == Edge::Bottom) ? 1 : 0;
    bool far = edge == Edge::Top || edge == Edge::Right;
    float a = far ? 1.0f : 0.0f;
    anchorMin_[axis] = a;
    anchorMax_[axis] = a;
    sizeDelta_[axis] = size;
    // Inset 20, size 100 and pivot 0.5 put the pivot 70 inside the edge: -70 from a far edge, +70
    // from a near one.
    anchoredPosition_[axis] =
        far ? -inset - size * (1.0f - pivot_[axis]) : inset + size * pivot_[axis];
  });
}

void RectTransform::setSizeWithCurrentAnchors(int axis, float size) {
  edit([&](const Rect& p) {
    // Removes the share the anchors already give: 300 wanted in a parent of 800 with anchors 0 to
    // 0.5 makes sizeDelta -100.
    sizeDelta_[axis] = size - p.size()[axis] * (anchorMax_[axis] - anchorMin_[axis]);
  });
}

}  // namespace gb
