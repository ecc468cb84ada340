// Drawn bars: sizes, vertex layout, triangle blocks, outward faces, markers,
// box colliders and the mesh collider's shape, on real Bullet.
#include "lines/draw_3d_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "platform/core/core.h"
#include "platform/physics/physics.h"
#include "platform/render/mesh_renderer.h"

namespace gb {
namespace {

struct BarFixture : ::testing::Test {
  Engine engine;
  SceneObject& holder = engine.scene().createObject("Bar");
  Draw3DLine* bar = nullptr;

  void SetUp() override {
    holder.addComponent<MeshRenderer>();
    bar = holder.addComponent<Draw3DLine>();
    bar->Y_width = 1.0f;
    bar->Z_width = 0.4f;
  }
  void draw(std::vector<Vec3> pts) { bar->DrawLine3d(pts); }
  int boxes() const { return static_cast<int>(holder.getComponents<BoxCollider>().size()); }
  std::vector<std::string> childNames() const {
    std::vector<std::string> out;
    for (Transform* c : holder.transform().children()) out.push_back(c->sceneObject().name());
    return out;
  }
};

void expectNear(const Vec3& a, const Vec3& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

// The triangle list exactly as the bar's table gives it, block by block.
std::vector<int> tableTriangles(int n) {
  const int V = 8 * n - 8, f = V / 2;
  std::vector<int> t;
  auto tri = [&](int a, int b, int c) { t.insert(t.end(), {a, b, c}); };
  for (int k = 0; k < n - 1; ++k)
    tri(4 * k, 4 * k + 1, 4 * k + 2), tri(4 * k + 2, 4 * k + 1, 4 * k + 3);
  for (int k = 0; k < n - 1; ++k) {
    int h = f + 4 * k;
    tri(h, h + 2, h + 1), tri(h + 1, h + 2, h + 3);
  }
  for (int k = 0; k < n - 1; ++k)
    tri(4 * k + 1, f + 4 * k + 1, 4 * k + 3), tri(4 * k + 3, f + 4 * k + 1, f + 4 * k + 3);
  for (int k = 0; k < n - 1; ++k)
    tri(4 * k, 4 * k + 2, f + 4 * k), tri(f + 4 * k, 4 * k + 2, f + 4 * k + 2);
  for (int k = 0; k < n - 2; ++k)
    tri(4 * k + 2, 4 * k + 3, 4 * k + 5), tri(4 * k + 5, 4 * k + 4, 4 * k + 2);
  for (int k = 0; k < n - 2; ++k)
    tri(f + 4 * k + 2, f + 4 * k + 4, f + 4 * k + 5),
        tri(f + 4 * k + 5, f + 4 * k + 3, f + 4 * k + 2);
  for (int k = 0; k < n - 2; ++k)
    tri(4 * k + 2, 4 * k + 4, f + 4 * k + 4), tri(f + 4 * k + 4, f + 4 * k + 2, 4 * k + 2);
  for (int k = 0; k < n - 2; ++k)
    tri(4 * k + 3, f + 4 * k + 3, 4 * k + 5), tri(4 * k + 5, f + 4 * k + 3, f + 4 * k + 5);
  tri(0, f + 1, 1), tri(f + 1, 0, f);
  tri(f - 2, f - 1, V - 2), tri(V - 2, f - 1, V - 1);
  return t;
}

TEST_F(BarFixture, TwoPointsMakeOneFlattenedBoxWithItsMarkerAndCollider) {
  std::vector<Vec3> pts = {{0, 0, 5}, {2, 0, 5}};
  bar->DrawLine3d(pts);
  // The caller's array is flattened too.
  for (const Vec3& p : pts) EXPECT_EQ(p.z, 0.0f);
  ASSERT_EQ(bar->vertices.size(), 8u);
  ASSERT_EQ(bar->triangles.size(), 36u);
  EXPECT_EQ(bar->uv.size(), 8u);
  EXPECT_EQ(bar->tangents.size(), 8u);
  const Vec3 front[4] = {{0, -0.5f, -0.2f}, {0, 0.5f, -0.2f}, {2, -0.5f, -0.2f}, {2, 0.5f, -0.2f}};
  for (int m = 0; m < 4; ++m) {
    expectNear(bar->vertices[m], front[m], "front vertex");
    expectNear(bar->vertices[4 + m], front[m] + Vec3(0, 0, 0.4f), "back vertex");
    EXPECT_NEAR(bar->uv[m].x, front[m].x, 1e-5f);
    EXPECT_NEAR(bar->uv[m].y, front[m].y, 1e-5f);
  }
  EXPECT_EQ(bar->triangles, tableTriangles(2));
  // The mesh holds the same arrays; its tangents are recalculated.
  EXPECT_EQ(bar->mesh->vertices.size(), 8u);
  EXPECT_EQ(bar->mesh->triangles.size(), 36u);
  EXPECT_NE(bar->mesh->tangents[0], Vec4(0, 1, 0, -1));
  EXPECT_EQ(holder.getComponent<MeshFilter>()->mesh, bar->mesh);
  EXPECT_EQ(holder.getComponent<MeshCollider>()->sharedMesh, bar->mesh);

  ASSERT_EQ(childNames(), std::vector<std::string>{"pos0"});
  expectNear(holder.transform().child(0)->position(), {0, 0, 0}, "marker");
  auto boxList = holder.getComponents<BoxCollider>();
  ASSERT_EQ(boxList.size(), 1u);
  expectNear(boxList[0]->center, {1, 0, 0}, "box centre");
  expectNear(boxList[0]->size, {0.1f, 1.0f, 0.4f}, "box size");
}

TEST_F(BarFixture, SizesFollowThePointCount) {
  for (int n : {3, 4, 10, 57}) {
    std::vector<Vec3> pts;
    for (int i = 0; i < n; ++i) pts.push_back({i * 0.5f, 0, 0});
    draw(pts);
    EXPECT_EQ(bar->vertices.size(), size_t(8 * n - 8)) << n;
    EXPECT_EQ(bar->triangles.size(), size_t(48 * n - 60)) << n;
    // A straight line turns no joint: the triangle list is the table's.
    EXPECT_EQ(bar->triangles, tableTriangles(n)) << n;
    engine.runFrames(1);
    EXPECT_EQ(boxes(), n - 1) << n;
    EXPECT_EQ(static_cast<int>(childNames().size()), n - 1) << n;
    EXPECT_EQ(childNames().back(), "pos" + std::to_string(n - 2));
  }
}

TEST_F(BarFixture, FewerThanTwoPointsLeaveThePreviousBar) {
  draw({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}});
  engine.runFrames(1);
  auto before = bar->mesh->vertices;
  for (std::vector<Vec3> pts : {std::vector<Vec3>{}, std::vector<Vec3>{{5, 5, 5}}}) {
    bar->DrawLine3d(pts);
    engine.runFrames(1);
    EXPECT_EQ(bar->mesh->vertices, before);
    EXPECT_EQ(boxes(), 2);
    EXPECT_EQ(childNames(), (std::vector<std::string>{"pos0", "pos1"}));
  }
}

TEST_F(BarFixture, BadLinesAreLoggedAndLeaveThePreviousBar) {
  draw({{0, 0, 0}, {1, 0, 0}});
  engine.runFrames(1);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<Vec3> tooMany(Draw3DLine::kMaxPoints + 1);
  for (size_t i = 0; i < tooMany.size(); ++i) tooMany[i] = {i * 0.2f, 0, 1};
  const std::string tooManyMessage = "is more than " + std::to_string(Draw3DLine::kMaxPoints);
  struct Case {
    const char* what;
    std::vector<Vec3> pts;
    std::string message;
  } cases[] = {
      {"nan", {{0, 0, 1}, {nan, 1, 1}, {2, 0, 1}}, "point 1 is not finite"},
      {"inf", {{0, 0, 1}, {3, 0, -inf}}, "point 1 is not finite"},
      {"too many", tooMany, tooManyMessage},
  };
  for (Case& c : cases) {
    LogCapture log;
    auto copy = c.pts;
    bar->DrawLine3d(c.pts);
    engine.runFrames(1);
    EXPECT_EQ(log.count(LogLevel::Warning, c.message), 1) << c.what;
    EXPECT_TRUE(log.contains("'Bar'")) << c.what;
    EXPECT_EQ(bar->vertices.size(), 8u) << c.what;
    EXPECT_EQ(boxes(), 1) << c.what;
    EXPECT_EQ(c.pts.size(), copy.size()) << c.what;
    EXPECT_EQ(c.pts[0].z, 1.0f) << c.what << ": a refused line is not flattened";
  }
}

TEST_F(BarFixture, BoxesKeepTheObjectsAxesAndAreReplacedOnRedraw) {
  // A vertical segment: the box is still 0.1 wide in x and Y_width tall.
  draw({{0, 0, 0}, {0, 2, 0}});
  auto list = holder.getComponents<BoxCollider>();
  ASSERT_EQ(list.size(), 1u);
  expectNear(list[0]->center, {0, 1, 0}, "vertical box centre");
  expectNear(list[0]->size, {0.1f, 1.0f, 0.4f}, "vertical box size");
  // A box the scene put there goes too; so do those of the previous bar.
  holder.addComponent<BoxCollider>();
  draw({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}});
  draw({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});  // twice in one frame
  engine.runFrames(1);
  EXPECT_EQ(boxes(), 2);
  EXPECT_EQ(childNames(), (std::vector<std::string>{"pos0", "pos1"}));
}

TEST_F(BarFixture, TwoEqualPointsGiveAZeroLengthBoxAlongX) {
  draw({{1, 1, 0}, {1, 1, 0}});
  // theta = atan2(0, 0) = 0: side A below, side B above the point.
  expectNear(bar->vertices[0], {1, 0.5f, -0.2f}, "side A");
  expectNear(bar->vertices[1], {1, 1.5f, -0.2f}, "side B");
  expectNear(bar->vertices[2], bar->vertices[0], "zero length");
  EXPECT_EQ(boxes(), 1);
}

// --- Outward faces -----------------------------------------------------------
// The bar's solid, seen from the front: each segment's rectangle and the
// wedges between consecutive segments' corners at each inner point.
struct Outline {
  std::vector<std::vector<Vec2>> convex;  // each counter-clockwise or clockwise
  bool inside(Vec2 p) const {
    for (const auto& poly : convex) {
      float sign = 0;
      bool in = true;
      for (size_t i = 0; i < poly.size() && in; ++i) {
        Vec2 a = poly[i], b = poly[(i + 1) % poly.size()];
        float c = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        if (std::abs(c) < 1e-7f) continue;
        if (sign == 0) sign = c;
        if (c * sign < 0) in = false;
      }
      if (in && sign != 0) return true;
    }
    return false;
  }
};

Vec2 dirOf(const std::vector<Vec3>& p, int k) {
  Vec2 d(p[k + 1].x - p[k].x, p[k + 1].y - p[k].y);
  float l = glm::length(d);
  return l > 0 ? d / l : Vec2(1, 0);  // atan2(0, 0) = 0
}

TEST_F(BarFixture, EveryFacePointsOutOfTheBarOverRandomPolylines) {
  std::mt19937 rng(12);
  std::uniform_real_distribution<float> u(-1, 1);
  int judgedSides = 0;
  for (int trial = 0; trial < 300; ++trial) {
    int n = 2 + static_cast<int>(rng() % 9);
    std::vector<Vec3> pts = {{u(rng) * 3, u(rng) * 3, u(rng)}};
    for (int i = 1; i < n; ++i) {
      Vec3 prev = pts.back();
      switch (rng() % 6) {
        case 0:  // a repeated point
          pts.push_back(prev);
          break;
        case 1:  // straight back where it came from
          pts.push_back(i >= 2 ? pts[i - 2] : prev + Vec3(1, 0, 0));
          break;
        default:
          pts.push_back(prev + Vec3(u(rng) * 2, u(rng) * 2, u(rng)));
      }
    }
    bar->Y_width = 0.2f + (u(rng) + 1) * 0.5f;
    bar->Z_width = 0.2f + (u(rng) + 1) * 0.3f;
    draw(pts);
    const auto& v = bar->vertices;
    const auto& t = bar->triangles;
    const int S = n - 1, f = 4 * S;
    ASSERT_EQ(t.size(), size_t(48 * n - 60));
    // The first vertex of every triangle is the table's; the other two may
    // only be swapped, and only in the joints.
    auto table = tableTriangles(n);
    const size_t jointsStart = 3 * (8 * S), jointsEnd = jointsStart + 3 * 8 * (S - 1);
    for (size_t i = 0; i < t.size(); i += 3) {
      bool same = t[i + 1] == table[i + 1] && t[i + 2] == table[i + 2];
      bool swapped = t[i + 1] == table[i + 2] && t[i + 2] == table[i + 1];
      ASSERT_EQ(t[i], table[i]);
      ASSERT_TRUE(same || (swapped && i >= jointsStart && i < jointsEnd)) << "triangle " << i / 3;
    }

    Outline outline;
    const float b = bar->Y_width / 2;
    for (int k = 0; k < S; ++k) {
      Vec2 d = dirOf(pts, k), r(d.y, -d.x);
      Vec2 P(pts[k]), Q(pts[k + 1]);
      outline.convex.push_back({P + b * r, Q + b * r, Q - b * r, P - b * r});
      if (k + 1 < S) {
        Vec2 d2 = dirOf(pts, k + 1), r2(d2.y, -d2.x);
        outline.convex.push_back({Q, Q + b * r, Q + b * r2});
        outline.convex.push_back({Q, Q - b * r, Q - b * r2});
      }
    }
    auto faceNormal = [&](size_t i) {
      return glm::cross(v[t[i + 1]] - v[t[i]], v[t[i + 2]] - v[t[i]]);
    };
    auto centroid = [&](size_t i) { return (v[t[i]] + v[t[i + 1]] + v[t[i + 2]]) / 3.0f; };
    for (size_t i = 0; i < t.size(); i += 3) {
      Vec3 nrm = faceNormal(i);
      float area = glm::length(nrm);
      if (area < 1e-5f) continue;  // zero-length segments, straight joints
      nrm /= area;
      Vec3 c = centroid(i);
      bool front = c.z<-bar->Z_width / 4, back = c.z> bar->Z_width / 4;
      bool layerFace = std::abs(nrm.z) > 0.5f;
      if (layerFace) {
        // Every face on a layer looks away from the other layer.
        ASSERT_TRUE(front || back);
        EXPECT_LT(nrm.z * (front ? 1 : -1), 0) << "trial " << trial << " triangle " << i / 3;
        continue;
      }
      // A side face: never pointing into the solid from its outside. A cap
      // on a zero-length end segment faces +x (theta = atan2(0, 0) = 0)
      // whatever came before; the cap checks below hold it to that.
      EXPECT_LT(std::abs(nrm.z), 1e-3f);
      bool startCap = i >= t.size() - 12 && i < t.size() - 6, endCap = i >= t.size() - 6;
      auto zeroLength = [&](int k) { return pts[k] == pts[k + 1]; };
      if ((startCap && zeroLength(0)) || (endCap && zeroLength(S - 1))) continue;
      Vec2 n2(nrm), c2(c);
      const float eps = 1e-3f * b;
      bool ahead = outline.inside(c2 + eps * n2), behind = outline.inside(c2 - eps * n2);
      EXPECT_FALSE(ahead && !behind) << "trial " << trial << " triangle " << i / 3;
      judgedSides += !ahead && behind;
    }
    // The long sides and the caps, by their own directions.
    for (int k = 0; k < S; ++k) {
      Vec2 d = dirOf(pts, k);
      if (glm::length(Vec2(pts[k + 1]) - Vec2(pts[k])) < 1e-4f) continue;
      Vec3 sideB = faceNormal(3 * (4 * S + 2 * k)), sideA = faceNormal(3 * (6 * S + 2 * k));
      EXPECT_GT(glm::dot(Vec2(sideB), Vec2(-d.y, d.x)), 0);
      EXPECT_GT(glm::dot(Vec2(sideA), Vec2(d.y, -d.x)), 0);
    }
    size_t caps = t.size() - 12;
    EXPECT_GT(glm::dot(Vec2(faceNormal(caps)), -dirOf(pts, 0)), 0);
    EXPECT_GT(glm::dot(Vec2(faceNormal(caps + 6)), dirOf(pts, S - 1)), 0);
    (void)f;
  }
  // The solid test decided most side faces (it is not vacuous).
  EXPECT_GT(judgedSides, 1500);
}

TEST_F(BarFixture, OnABendTheTablesWindingWouldTurnAJointInwards) {
  // Why joints may be turned over: with the table's winding, one triangle of
  // the front joint at a bend faces into the bar (+z), whichever way it turns.
  for (float turn : {0.5f, -0.5f, 2.5f}) {
    draw({{0, 0, 0}, {2, 0, 0}, {2 + 2 * std::cos(turn), 2 * std::sin(turn), 0}});
    auto table = tableTriangles(3);
    const auto& v = bar->vertices;
    int inward = 0, turned = 0;
    for (size_t i = 3 * 16; i < 3 * 18; i += 3) {  // the front joint
      Vec3 nrm = glm::cross(v[table[i + 1]] - v[table[i]], v[table[i + 2]] - v[table[i]]);
      inward += nrm.z > 0;
      turned += bar->triangles[i + 1] != table[i + 1];
    }
    EXPECT_EQ(inward, 1) << turn;
    EXPECT_EQ(turned, 1) << turn;
  }
}

// --- Physics -----------------------------------------------------------------
TEST_F(BarFixture, ABallComesToRestOnTheBarAndFallsOnceTheBarIsRedrawnElsewhere) {
  bar->Y_width = 0.35f;
  bar->Z_width = 0.6f;
  draw({{-3, 0, 0}, {-1, -0.2f, 0}, {1, -0.2f, 0}, {3, 0, 0}});
  SceneObject& ball = engine.scene().createObject("ball");
  ball.transform().setPosition({0.3f, 3, 0});
  ball.addComponent<SphereCollider>()->radius = 0.3f;
  auto* rb = ball.addComponent<Rigidbody>();
  rb->constraints = RigidbodyConstraints::FreezePositionZ;
  rb->angularDrag = 2.0f;  // as the drawing scene's balls: they roll to a stop
  engine.simulate(5.0);
  Vec3 p = ball.transform().position();
  EXPECT_NEAR(p.y, -0.2f + 0.175f + 0.3f, 0.05f) << "resting on the bar's top face";
  EXPECT_LT(glm::length(rb->velocity()), 0.05f);
  // The shape of the static mesh collider follows the new bar.
  draw({{20, 0, 0}, {22, 0, 0}});
  engine.simulate(1.0);
  EXPECT_LT(ball.transform().position().y, -2.0f);
}

// Which colliders a ball touched.
struct Touches : Component {
  std::vector<Collider*> seen;
  void onCollisionStay(const Collision& c) override {
    if (Collider* other = c.collider.get()) seen.push_back(other);
  }
};

// A bar of hundreds of points: its boxes enter the world in another order
// than the first few dozen, and its mesh shape is built in the frame after
// the stroke. Balls near its start and near its end rest on its top face,
// held by its mesh and by the box under them, and fall once it is redrawn.
TEST_F(BarFixture, BallsRestOnALongBarsMeshAndBoxesAlongItsWholeLength) {
  bar->Y_width = 0.35f;
  bar->Z_width = 0.6f;
  std::vector<Vec3> line;
  for (int i = 0; i <= 300; ++i) line.push_back({-15.0f + 0.1f * i, 0, 0});
  draw(line);
  struct Ball {
    Rigidbody* rb;
    Touches* touches;
  };
  std::vector<Ball> balls;
  for (float x : {-14.02f, 12.03f}) {
    SceneObject& o = engine.scene().createObject("ball");
    o.transform().setPosition({x, 2, 0});
    o.addComponent<SphereCollider>()->radius = 0.3f;
    auto* rb = o.addComponent<Rigidbody>();
    rb->constraints = RigidbodyConstraints::FreezePositionZ;
    rb->angularDrag = 2.0f;
    balls.push_back({rb, o.addComponent<Touches>()});
  }
  engine.simulate(2.5);
  for (const Ball& b : balls) b.touches->seen.clear();
  engine.simulate(0.5);  // at rest: what holds it now
  const auto ownBoxes = holder.getComponents<BoxCollider>();
  for (const Ball& b : balls) {
    const Vec3 p = b.rb->transform().position();
    SCOPED_TRACE(p.x);
    EXPECT_NEAR(p.y, 0.175f + 0.3f, 0.05f) << "on the bar's top face";
    EXPECT_LT(glm::length(b.rb->velocity()), 0.05f);
    bool mesh = false, box = false;
    for (Collider* c : b.touches->seen) {
      mesh |= c == holder.getComponent<MeshCollider>();
      for (BoxCollider* own : ownBoxes)
        if (c == own) {
          box = true;
          EXPECT_NEAR(own->center.x, p.x, 0.3f + 0.05f) << "a box under the ball";
        }
    }
    EXPECT_TRUE(mesh);
    EXPECT_TRUE(box);
  }
  draw({{40, 0, 0}, {42, 0, 0}});
  engine.simulate(1.0);
  for (const Ball& b : balls) EXPECT_LT(b.rb->transform().position().y, -2.0f);
}

}  // namespace
}  // namespace gb
