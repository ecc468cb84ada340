// The internal-edge table of a triangle mesh collider is built by a quicker
// path than Bullet's own builder; it must come out exactly the same, or
// racers would ride over the road's seams differently.
#include <gtest/gtest.h>

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "platform/physics/mesh_bake.h"
#include "platform/physics/mesh_leaves.h"
#include "platform/physics/physics_internal.h"

namespace gb::testing {
namespace {

using physics_detail::MeshData;

struct Soup {
  std::vector<Vec3> vertices;
  std::vector<int> indices;
  void tri(Vec3 a, Vec3 b, Vec3 c) {
    for (const Vec3& v : {a, b, c}) {
      indices.push_back(static_cast<int>(vertices.size()));
      vertices.push_back(v);
    }
  }
};

// A wavy strip of quads, shared corners or each triangle with its own copies.
Soup strip(int segments, bool shared, float jitter) {
  Soup s;
  auto at = [&](int i, int side) {
    float z = static_cast<float>(i);
    // Copies of one corner land up to `jitter` apart.
    float j = jitter * std::sin(static_cast<float>(i * 7 + side * 3 + s.indices.size()));
    return Vec3(side ? 2.0f : -2.0f, -0.2f * z + 2.0f * std::sin(z / 5.0f) + j, z);
  };
  if (shared) {
    for (int i = 0; i <= segments; ++i) {
      s.vertices.push_back(at(i, 0));
      s.vertices.push_back(at(i, 1));
    }
    for (int i = 0; i < segments; ++i) {
      int a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
      s.indices.insert(s.indices.end(), {a, c, b, b, c, d});
    }
  } else {
    for (int i = 0; i < segments; ++i) {
      s.tri(at(i, 0), at(i + 1, 0), at(i, 1));
      s.tri(at(i, 1), at(i + 1, 0), at(i + 1, 1));
    }
  }
  return s;
}

MeshData dataOf(const Soup& s) {
  MeshData d;
  for (const Vec3& v : s.vertices) d.vertices.insert(d.vertices.end(), {v.x, v.y, v.z});
  d.indices = s.indices;
  d.array = std::make_unique<btTriangleIndexVertexArray>(
      static_cast<int>(d.indices.size() / 3), d.indices.data(), static_cast<int>(3 * sizeof(int)),
      static_cast<int>(s.vertices.size()), d.vertices.data(), static_cast<int>(3 * sizeof(float)));
  return d;
}

struct Case {
  std::string name;
  std::function<Soup()> make;
};
const std::vector<Case>& soups() {
  static const std::vector<Case> cases = {
      {"shared corners", [] { return strip(200, true, 0); }},
      {"own copies of each corner", [] { return strip(200, false, 0); }},
      {"copies a hair apart", [] { return strip(200, false, 4e-5f); }},
      {"copies too far apart to be one corner", [] { return strip(120, false, 3e-4f); }},
      // Deep enough for the tree to split into subtrees, and corners near
      // the sides of the quicker path's grid cells.
      {"a long road of copies a hair apart", [] { return strip(6000, false, 4e-5f); }},
      {"three faces on one edge, a duplicate and a sliver",
       [] {
         Soup s = strip(20, true, 0);
         Vec3 a(-2, 0, 0), b(2, 0, 0);
         s.tri(a, b, {0, 1, 0.5f});
         s.tri(b, a, {0, -1, 0.5f});
         s.tri(a, b, {0, 0.3f, -1});
         s.tri(a, b, {0, 1, 0.5f});
         s.tri(a, b, {0, 0, 0});
         return s;
       }},
  };
  return cases;
}

TEST(MeshEdgeTable, MatchesBulletsOwnBuilder) {
  for (const Case& c : soups()) {
    SCOPED_TRACE(c.name);
    Soup soup = c.make();
    MeshData quick = dataOf(soup);
    auto shape = physics_detail::triangleMeshShape(quick);
    MeshData plain = dataOf(soup);
    btBvhTriangleMeshShape reference(plain.array.get(), true, true);
    btTriangleInfoMap expected;
    btGenerateInternalEdgeInfo(&reference, &expected);

    const btTriangleInfoMap& got = *quick.edgeInfo;
    EXPECT_GT(expected.size(), 0);
    ASSERT_EQ(got.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
      btHashInt key = expected.getKeyAtIndex(i);
      const btTriangleInfo* want = expected.getAtIndex(i);
      const btTriangleInfo* have = got.find(key);
      ASSERT_NE(have, nullptr) << "triangle " << key.getUid1();
      EXPECT_EQ(have->m_flags, want->m_flags) << "triangle " << key.getUid1();
      for (auto angle : {&btTriangleInfo::m_edgeV0V1Angle, &btTriangleInfo::m_edgeV1V2Angle,
                         &btTriangleInfo::m_edgeV2V0Angle})
        EXPECT_EQ(std::memcmp(&(have->*angle), &(want->*angle), sizeof(btScalar)), 0)
            << "triangle " << key.getUid1() << ": " << have->*angle << " vs " << want->*angle;
    }
  }
}

// The leaf index that answers the road's box queries and rays must report
// what Bullet's tree walk reports: the same triangles, corners and order (a
// manifold's points depend on the order). A road of strips with a floor
// below it and walls along its sides, so that leaves overlap as on the
// courses, queried at random places and sizes.
TEST(MeshLeaves, ReportTheTreeWalksTrianglesInItsOrder) {
  Soup soup = strip(3000, false, 4e-5f);
  for (int i = 0; i < 3000; i += 3) {
    const float z = static_cast<float>(i), y = -0.2f * z;
    soup.tri({-2, y - 40, z}, {2, y - 40, z + 3}, {2, y - 40, z});
    for (float x : {-2.0f, 2.0f}) soup.tri({x, y + 2, z}, {x, y - 40, z}, {x, y + 2, z + 3});
  }
  MeshData data = dataOf(soup);
  auto shape = physics_detail::triangleMeshShape(data);
  const physics_detail::MeshLeaves* leaves = physics_detail::meshLeaves(*shape);
  ASSERT_NE(leaves, nullptr);
  MeshData plain = dataOf(soup);
  btBvhTriangleMeshShape reference(plain.array.get(), true, true);

  struct Record : btTriangleCallback {
    std::vector<float> seen;
    void processTriangle(btVector3* t, int part, int index) override {
      seen.insert(seen.end(), {float(part), float(index)});
      for (int j = 0; j < 3; ++j) seen.insert(seen.end(), {t[j].x(), t[j].y(), t[j].z()});
    }
  };
  std::mt19937 random(7);
  auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
  int boxes = 0, rays = 0, reported = 0;
  for (int k = 0; k < 3000; ++k) {
    const float z = uniform(-5, 3005), y = -0.2f * z + 2 * std::sin(z / 5) + uniform(-3, 1);
    const btVector3 at(uniform(-3, 3), y, z);
    // Mostly racer-sized, some too big for the index (those walk the tree).
    const bool small = k % 5 != 0;
    const btVector3 half(uniform(0.01f, small ? 0.45f : 3), uniform(0.01f, 2),
                         uniform(0.01f, small ? 0.9f : 3));
    Record got, want;
    shape->processAllTriangles(&got, at - half, at + half);
    reference.processAllTriangles(&want, at - half, at + half);
    ASSERT_EQ(got.seen, want.seen) << "box query " << k;
    reported += !want.seen.empty();

    // Mostly the game's own: straight down, short or long; some slanted.
    const float slant = k % 4 ? 0 : 0.5f;
    const btVector3 to = at + btVector3(uniform(-slant, slant), -uniform(0.1f, k % 7 ? 4 : 1000),
                                        uniform(-slant, slant));
    Record hit, walk;
    if (leaves->rayQuery(hit, at, to)) {
      reference.performRaycast(&walk, at, to);
      ASSERT_EQ(hit.seen, walk.seen) << "ray " << k;
      ++rays;
    }
    boxes += leaves->boxQuery(got, at - half, at + half);
  }
  EXPECT_GT(reported, 1000);  // the queries meet the road
  EXPECT_GT(boxes, 2000);     // and most go through the index
  EXPECT_GT(rays, 2000);
}

// What Bullet keeps protected in a tree.
struct TreeView : btOptimizedBvh {
  static int nodes(btQuantizedBvh& t) { return t.*(&TreeView::m_curNodeIndex); }
  static std::string bytes(btQuantizedBvh& t) {
    std::string out;
    auto add = [&out](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
    add((t.*(&TreeView::m_bvhAabbMin)).m_floats, 16);
    add((t.*(&TreeView::m_bvhAabbMax)).m_floats, 16);
    add((t.*(&TreeView::m_bvhQuantization)).m_floats, 16);
    add(&(t.*(&TreeView::m_traversalMode)), sizeof(int));
    add(&(t.*(&TreeView::m_useQuantization)), 1);
    add(&(t.*(&TreeView::m_subtreeHeaderCount)), sizeof(int));
    const auto& nodes = t.getQuantizedNodeArray();
    for (int i = 0; i < TreeView::nodes(t); ++i) add(&nodes[i], sizeof nodes[i]);
    const auto& subtrees = t.getSubtreeInfoArray();
    for (int i = 0; i < subtrees.size(); ++i) {
      add(subtrees[i].m_quantizedAabbMin, 12);
      add(&subtrees[i].m_rootNodeIndex, 8);
    }
    return out;
  }
};

// The edge table's entries in its own order, key and value bytes.
std::string tableBytes(const btTriangleInfoMap& m) {
  std::string out;
  for (int i = 0; i < m.size(); ++i) {
    int key = m.getKeyAtIndex(i).getUid1();
    out.append(reinterpret_cast<const char*>(&key), sizeof key);
    out.append(reinterpret_cast<const char*>(m.getAtIndex(i)), sizeof(btTriangleInfo));
  }
  for (btScalar v : {m.m_convexEpsilon, m.m_planarEpsilon, m.m_equalVertexThreshold,
                     m.m_edgeDistanceThreshold, m.m_maxEdgeAngleThreshold, m.m_zeroAreaThreshold})
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  return out;
}

std::string boxBytes(const btBvhTriangleMeshShape& s) {
  std::string out(reinterpret_cast<const char*>(s.getLocalAabbMin().m_floats), 16);
  return out.append(reinterpret_cast<const char*>(s.getLocalAabbMax().m_floats), 16);
}

// A prebuilt collider loads as exactly the tree, box and edge table the
// collider builds, so a race over it cannot differ.
TEST(PrebuiltCollider, LoadsExactlyWhatTheColliderBuilds) {
  for (const Case& c : soups()) {
    SCOPED_TRACE(c.name);
    Soup soup = c.make();
    MeshData built = dataOf(soup);
    auto fresh = physics_detail::triangleMeshShape(built);
    MeshData baking = dataOf(soup);
    const std::string bytes = physics_detail::bakeTriangleMesh(baking);

    MeshData loaded = dataOf(soup);
    std::string problem;
    auto shape = physics_detail::loadTriangleMesh(loaded, bytes, problem);
    ASSERT_TRUE(shape) << problem;
    EXPECT_EQ(TreeView::bytes(*shape->getOptimizedBvh()),
              TreeView::bytes(*fresh->getOptimizedBvh()));
    EXPECT_GT(TreeView::nodes(*shape->getOptimizedBvh()), 0);
    EXPECT_EQ(tableBytes(*loaded.edgeInfo), tableBytes(*built.edgeInfo));
    EXPECT_EQ(shape->getTriangleInfoMap(), loaded.edgeInfo.get());
    EXPECT_EQ(boxBytes(*shape), boxBytes(*fresh));
    EXPECT_EQ(shape->getMargin(), fresh->getMargin());
    // Its queries take the same shortcut as the built one's.
    EXPECT_EQ(physics_detail::meshLeaves(*shape) != nullptr,
              physics_detail::meshLeaves(*fresh) != nullptr);
  }
}

// Bytes that cannot serve the triangles are refused, with the reason.
TEST(PrebuiltCollider, RefusesBytesMadeForOtherTrianglesOrDamaged) {
  Soup soup = strip(200, false, 4e-5f);
  MeshData baking = dataOf(soup);
  const std::string good = physics_detail::bakeTriangleMesh(baking);
  Soup moved = soup;
  moved.vertices[7].y += 1e-6f;
  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x10;
  struct Bad {
    const char* name;
    std::string bytes;
    const Soup* for_;
    const char* reason;
  };
  const Bad cases[] = {
      {"empty", "", &soup, "not a prebuilt collider"},
      {"another kind of file", "{\"name\": \"level8\"}" + std::string(40, ' '), &soup,
       "not a prebuilt collider"},
      {"cut short", good.substr(0, good.size() - 100), &soup, "damaged"},
      {"one bit changed", flipped, &soup, "damaged"},
      {"one corner moved since", good, &moved, "made for other triangles"},
  };
  for (const Bad& b : cases) {
    SCOPED_TRACE(b.name);
    MeshData d = dataOf(*b.for_);
    std::string problem;
    EXPECT_FALSE(physics_detail::loadTriangleMesh(d, b.bytes, problem));
    EXPECT_NE(problem.find(b.reason), std::string::npos) << problem;
    EXPECT_FALSE(d.edgeInfo);
  }
}

}  // namespace
}  // namespace gb::testing
