// The internal-edge table of a triangle mesh collider is built by a quicker
// path than Bullet's own builder; it must come out exactly the same, or
// racers would ride over the road's seams differently.
#include <gtest/gtest.h>

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "bake_forge.h"
#include "platform/core/bake_io.h"
#include "platform/physics/mesh_bake.h"
#include "platform/physics/physics_internal.h"

namespace gb::testing {
namespace {

using physics_detail::MeshData;

// A list of triangles in which tri() never shares a corner: each call adds three new vertices,
// even where positions coincide. Only code that fills the vectors itself, as strip() and bar() do,
// gives triangles common indices.
struct Soup {
  std::vector<Vec3> vertices;
  std::vector<int> indices;
  void tri(Vec3 a, Vec3 b, Vec3 c) {
    for (const Vec3& v : {a, b, c}) {
      // The index is taken before the vertex is pushed, so it names the slot that the next line
      // fills. Swapped, the index would point one past the corner.
      indices.push_back(static_cast<int>(vertices.size()));
      vertices.push_back(v);
    }
  }
};

// A wavy strip of quads, shared corners or each triangle with its own copies.
Soup strip(int segments, bool shared, float jitter) {
  // Both layouts give 2 * segments triangles, all facing up, but shared corners need 2 * (segments
  // + 1) vertices and own copies 6 * segments. For 200 segments that is 402 against 1,200
  // vertices.
  Soup s;
  // The wobble depends on how many indices exist at the time of the call. The three corners of one
  // tri() call are computed before it appends, so they see the same count; the next triangle sees
  // three more and gets slightly different copies of the corners it has in common.
  auto at = [&](int i, int side) {
    float z = static_cast<float>(i);
    // Copies of one corner land up to `jitter` apart.
    float j = jitter * std::sin(static_cast<float>(i * 7 + side * 3 + s.indices.size()));
    return Vec3(side ? 2.0f : -2.0f, -0.2f * z + 2.0f * std::sin(z / 5.0f) + j, z);
  };
  if (shared) {
    // Row i puts its left corner at index 2i and its right one at 2i + 1. The loop includes i ==
    // segments because the last quad needs a closing row.
    for (int i = 0; i <= segments; ++i) {
      s.vertices.push_back(at(i, 0));
      s.vertices.push_back(at(i, 1));
    }
    for (int i = 0; i < segments; ++i) {
      // Segment 0 has a=0, b=1, c=2, d=3, giving triangles 0,2,1 and 1,2,3. They run along their
      // common edge 1-2 in opposite directions, so both face the same way.
      int a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
      s.indices.insert(s.indices.end(), {a, c, b, b, c, d});
    }
  } else {
    for (int i = 0; i < segments; ++i) {
      // Same corner order as the shared layout, so the two layouts differ in indexing and jitter
      // but not in winding.
      s.tri(at(i, 0), at(i + 1, 0), at(i, 1));
      s.tri(at(i, 1), at(i + 1, 0), at(i + 1, 1));
    }
  }
  return s;
}

// A drawn bar's layout: per segment four corners on each face of the bar
// (its own copies), faces, sides, the joints between segments and the caps.
Soup bar(const std::vector<Vec3>& line, float width, float depth) {
  Soup s;
  // f is the vertex count of one face of the bar, and so the offset from a corner to its twin on
  // the other face. Three points make two segments: f = 8, 16 vertices in all, the second face
  // starting at 8. The line needs at least two points, or the cap indices at the end go negative.
  const int n = static_cast<int>(line.size()), f = 4 * (n - 1);
  s.vertices.resize(static_cast<size_t>(2 * f));
  for (int k = 0; k + 1 < n; ++k) {
    const Vec3 p = line[k], q = line[k + 1];
    // A point drawn twice gives atan2(0, 0), which is 0, so the segment without length is laid out
    // as if it ran along +x.
    const float theta = std::atan2(q.y - p.y, q.x - p.x);
    // The two angles are three quarters and one quarter of a turn, so a points to the right of the
    // drawing direction and b to the left. With theta 0 and width 0.32, a is about (0, -0.16) and
    // b about (0, 0.16).
    const Vec3 a(width * 0.5f * std::cos(theta + 4.712389f),
                 width * 0.5f * std::sin(theta + 4.712389f), 0);
    const Vec3 b(width * 0.5f * std::cos(theta + 1.5707964f),
                 width * 0.5f * std::sin(theta + 1.5707964f), 0);
    for (int layer = 0; layer < 2; ++layer) {
      const Vec3 z(0, 0, layer ? depth * 0.5f : -depth * 0.5f);
      Vec3* v = &s.vertices[static_cast<size_t>(layer * f + 4 * k)];
      // Corners 0 and 1 lie at the segment's start, 2 and 3 at its end; even ones on the a side,
      // odd ones on the b side. All index sums below rely on this order.
      v[0] = p + a + z, v[1] = p + b + z, v[2] = q + a + z, v[3] = q + b + z;
    }
  }
  auto tri = [&](int a, int b, int c) { s.indices.insert(s.indices.end(), {a, b, c}); };
  for (int k = 0; k + 1 < n; ++k) {
    // m is the segment's first corner on the face at -depth/2 and h its twin at +depth/2. The two
    // faces are wound in opposite order so that both look outward.
    const int m = 4 * k, h = f + m;
    tri(m, m + 1, m + 2), tri(m + 2, m + 1, m + 3);
    tri(h, h + 2, h + 1), tri(h + 1, h + 2, h + 3);
    tri(m + 1, h + 1, m + 3), tri(m + 3, h + 1, h + 3);
    tri(m, m + 2, h), tri(h, m + 2, h + 2);
  }
  // A joint ties the end corners m+2 and m+3 of one segment to the start corners m+4 and m+5 of
  // the next. There are n - 2 joints, so a line of two points has none. Where the direction does
  // not change, these corners coincide and the joint's triangles have no area.
  for (int k = 0; k + 2 < n; ++k) {
    const int m = 4 * k, h = f + m;
    tri(m + 2, m + 3, m + 5), tri(m + 5, m + 4, m + 2);
    tri(h + 2, h + 4, h + 5), tri(h + 5, h + 3, h + 2);
    tri(m + 2, m + 4, h + 4), tri(h + 4, h + 2, m + 2);
    tri(m + 3, h + 3, m + 5), tri(m + 5, h + 3, h + 5);
  }
  // The start cap uses the first two corners of each face, the end cap the last two.
  tri(0, f + 1, 1), tri(f + 1, 0, f);
  tri(f - 2, f - 1, 2 * f - 2), tri(2 * f - 2, f - 1, 2 * f - 1);
  return s;
}

// The points advance 0.12 in x and stay at z = 0. With 1,000 of them bar() makes 999 segments and
// 998 joints of 8 triangles each plus 4 for the caps: 15,980 triangles.
std::vector<Vec3> wavyLine(int points) {
  std::vector<Vec3> p;
  for (int i = 0; i < points; ++i)
    p.push_back({i * 0.12f, 2.0f * std::sin(i * 0.12f * 0.3f) + 1.37f, 0});
  return p;
}

MeshData dataOf(const Soup& s) {
  MeshData d;
  for (const Vec3& v : s.vertices) d.vertices.insert(d.vertices.end(), {v.x, v.y, v.z});
  d.indices = s.indices;
  // Bullet's array keeps pointers to the vertices and indices instead of copying them. Both
  // vectors must therefore be full before it is made, and must not grow or be freed while a shape
  // uses it. The strides are 12 bytes: three ints per triangle, three floats per vertex.
  d.array = std::make_unique<btTriangleIndexVertexArray>(
      static_cast<int>(d.indices.size() / 3), d.indices.data(), static_cast<int>(3 * sizeof(int)),
      static_cast<int>(s.vertices.size()), d.vertices.data(), static_cast<int>(3 * sizeof(float)));
  return d;
}

// Holds a recipe, not a mesh: each test calls make() for a fresh soup, so nothing one test does to
// its triangles reaches another.
struct Case {
  std::string name;
  std::function<Soup()> make;
};
const std::vector<Case>& soups() {
  // Bullet by default counts two corners as one when they are less than 1e-4 apart. On the
  // 200-segment strip a jitter of 4e-5 keeps copies within about 8e-5, under that limit, while
  // 3e-4 can put them well over it.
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
         // The strip's first edge runs from (-2, 0, 0) to (2, 0, 0), which is exactly a to b, so
         // the added triangles pile onto an edge already in use. They become triangles 40 to 44;
         // the fourth repeats the first, and the last has its third corner on the edge itself, so
         // its area is zero.
         Soup s = strip(20, true, 0);
         Vec3 a(-2, 0, 0), b(2, 0, 0);
         s.tri(a, b, {0, 1, 0.5f});
         s.tri(b, a, {0, -1, 0.5f});
         s.tri(a, b, {0, 0.3f, -1});
         s.tri(a, b, {0, 1, 0.5f});
         s.tri(a, b, {0, 0, 0});
         return s;
       }},
      // Drawn bars: a long wavy stroke (deep tree, many subtrees), straight
      // runs whose joints close up to nothing, a point drawn twice, a stroke
      // that turns back over itself and one straight up.
      {"a bar of 1,000 points", [] { return bar(wavyLine(1000), 0.32f, 0.6f); }},
      {"a straight bar with a point drawn twice",
       [] {
         std::vector<Vec3> p;
         for (int i = 0; i < 40; ++i) p.push_back({i * 0.25f, 0.5f, 0});
         // Makes points 20 and 21 equal, so segment 20 has no length and its faces no area.
         p.insert(p.begin() + 20, p[20]);
         return bar(p, 0.32f, 0.6f);
       }},
      {"a bar that turns back over itself",
       [] {
         std::vector<Vec3> p;
         for (int i = 0; i < 30; ++i) p.push_back({i * 0.1f, 0, 0});
         // Starts at 28 so that the turning point, 29, is not doubled. Past it theta jumps by half
         // a turn, so a and b change sides and the joint there is twisted.
         for (int i = 28; i >= 0; --i) p.push_back({i * 0.1f, 0, 0});
         // The way back ended at the origin and this run starts there, so this stroke also holds a
         // point drawn twice.
         for (int i = 0; i < 30; ++i) p.push_back({i * 0.1f, 0.05f * i, 0});
         return bar(p, 0.32f, 0.6f);
       }},
      {"a bar straight up",
       [] {
         std::vector<Vec3> p;
         for (int i = 0; i < 60; ++i) p.push_back({-3.0f, i * 0.12f, 0});
         return bar(p, 0.2f, 0.4f);
       }},
  };
  return cases;
}

// One mesh's shape made both ways: ours (quick) and Bullet's own builders
// (plain, reference, expected).
struct BothBuilds {
  // The order of the members matters: they are initialised from top to bottom, so soup must come
  // before the data copied from it, and each MeshData before the shape that points into it.
  // Destruction runs in reverse, so the shapes go first.
  Soup soup;
  MeshData quick = dataOf(soup);
  std::unique_ptr<btBvhTriangleMeshShape> shape = physics_detail::triangleMeshShape(quick);
  MeshData plain = dataOf(soup);
  std::unique_ptr<btBvhTriangleMeshShape> reference =
      std::make_unique<btBvhTriangleMeshShape>(plain.array.get(), true, true);
  btTriangleInfoMap expected;
  explicit BothBuilds(Soup s) : soup(std::move(s)) {
    // This also makes the reference shape point at expected, so the map has to live as long as the
    // shape is used.
    btGenerateInternalEdgeInfo(reference.get(), &expected);
  }
};

TEST(MeshEdgeTable, MatchesBulletsOwnBuilder) {
  for (const Case& c : soups()) {
    SCOPED_TRACE(c.name);
    BothBuilds b(c.make());
    const btTriangleInfoMap& expected = b.expected;
    const btTriangleInfoMap& got = *b.quick.edgeInfo;
    // Guards against a hollow pass, in which two empty tables would agree.
    EXPECT_GT(expected.size(), 0);
    ASSERT_EQ(got.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
      btHashInt key = expected.getKeyAtIndex(i);
      const btTriangleInfo* want = expected.getAtIndex(i);
      // Looked up by key, so this test does not depend on the order of entries. As keys are unique
      // and the sizes match, finding every expected key proves that both tables hold the same
      // triangles.
      const btTriangleInfo* have = got.find(key);
      ASSERT_NE(have, nullptr) << "triangle " << key.getUid1();
      EXPECT_EQ(have->m_flags, want->m_flags) << "triangle " << key.getUid1();
      // The angles are compared as raw bytes, which is stricter than ==: 0.0 and -0.0 count as
      // different, and a NaN matches only the same NaN.
      for (auto angle : {&btTriangleInfo::m_edgeV0V1Angle, &btTriangleInfo::m_edgeV1V2Angle,
                         &btTriangleInfo::m_edgeV2V0Angle})
        EXPECT_EQ(std::memcmp(&(have->*angle), &(want->*angle), sizeof(btScalar)), 0)
            << "triangle " << key.getUid1() << ": " << have->*angle << " vs " << want->*angle;
    }
  }
}

std::string tableBytes(const btTriangleInfoMap& m);
std::string boxBytes(const btBvhTriangleMeshShape& s);

// The whole shape (its box, tree and edge table, as a prebuilt file holds
// them) is the one Bullet's own builders make from the same triangles.
TEST(MeshShape, IsExactlyWhatBulletBuilds) {
  for (const Case& c : soups()) {
    SCOPED_TRACE(c.name);
    BothBuilds b(c.make());
    MeshData& quick = b.quick;
    auto& shape = b.shape;
    MeshData& plain = b.plain;
    btBvhTriangleMeshShape& reference = *b.reference;
    const btTriangleInfoMap& expected = b.expected;
    EXPECT_EQ(boxBytes(*shape), boxBytes(reference));
    EXPECT_EQ(tableBytes(*quick.edgeInfo), tableBytes(expected));
    // Compared inside EXPECT_TRUE, so a mismatch reports false instead of printing two large
    // binary strings.
    EXPECT_TRUE(physics_detail::serializeTriangleMesh(*shape, quick) ==
                physics_detail::serializeTriangleMesh(reference, plain));
    // The shape refers to the table that the MeshData owns, so the MeshData must outlive it.
    EXPECT_EQ(shape->getTriangleInfoMap(), quick.edgeInfo.get());
  }
}

// Flattens each reported triangle to 11 floats: part, index and three corners. Comparing two of
// these lists therefore checks the triangles, their number and the order in which they were
// visited.
struct Record : btTriangleCallback {
  std::vector<float> seen;
  void processTriangle(btVector3* t, int part, int index) override {
    seen.insert(seen.end(), {float(part), float(index)});
    for (int j = 0; j < 3; ++j) seen.insert(seen.end(), {t[j].x(), t[j].y(), t[j].z()});
  }
};

// The edge table's entries in its own order, key and value bytes.
std::string tableBytes(const btTriangleInfoMap& m) {
  std::string out;
  for (int i = 0; i < m.size(); ++i) {
    // Each entry adds 20 bytes: 4 for the key, 4 for the flags and 12 for the three edge angles.
    // Walking by position keeps insertion order in the result, so the same entries added in
    // another order give other bytes.
    int key = m.getKeyAtIndex(i).getUid1();
    out.append(reinterpret_cast<const char*>(&key), sizeof key);
    out.append(reinterpret_cast<const char*>(m.getAtIndex(i)), sizeof(btTriangleInfo));
    // Every entry is found again through the hash table.
    if (m.find(m.getKeyAtIndex(i)) != m.getAtIndex(i)) out += "<lost>";
  }
  for (btScalar v : {m.m_convexEpsilon, m.m_planarEpsilon, m.m_equalVertexThreshold,
                     m.m_edgeDistanceThreshold, m.m_maxEdgeAngleThreshold, m.m_zeroAreaThreshold})
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  return out;
}

// x, y and z: the fourth float is padding.
std::string boxBytes(const btBvhTriangleMeshShape& s) {
  std::string out(reinterpret_cast<const char*>(s.getLocalAabbMin().m_floats), 12);
  return out.append(reinterpret_cast<const char*>(s.getLocalAabbMax().m_floats), 12);
}

// A prebuilt collider loads as exactly the tree, box and edge table the
// collider builds (Bullet serializes both the same), and answers box queries
// and rays with the same triangles in the same order, so a race over it
// cannot differ.
TEST(PrebuiltCollider, LoadsExactlyWhatTheColliderBuilds) {
  for (const Case& c : soups()) {
    SCOPED_TRACE(c.name);
    Soup soup = c.make();
    MeshData built = dataOf(soup);
    auto fresh = physics_detail::triangleMeshShape(built);
    // Building, baking and loading each get their own copy of the data, so no edge table left by
    // one can help another to pass.
    MeshData baking = dataOf(soup);
    const std::string bytes = physics_detail::bakeTriangleMesh(baking);

    MeshData loaded = dataOf(soup);
    std::string problem;
    auto shape = physics_detail::loadTriangleMesh(loaded, bytes, problem);
    ASSERT_TRUE(shape) << problem;
    // Writing the loaded shape out again must give back the bytes it came from; the next check
    // asks the same of the shape built directly.
    EXPECT_EQ(physics_detail::serializeTriangleMesh(*shape, loaded), bytes);
    EXPECT_EQ(physics_detail::serializeTriangleMesh(*fresh, built), bytes);
    EXPECT_EQ(tableBytes(*loaded.edgeInfo), tableBytes(*built.edgeInfo));
    EXPECT_EQ(shape->getTriangleInfoMap(), loaded.edgeInfo.get());
    EXPECT_EQ(boxBytes(*shape), boxBytes(*fresh));
    EXPECT_EQ(shape->getMargin(), fresh->getMargin());

    // The fixed seed restarts for each soup, so a failing query number can be found again on the
    // next run.
    std::mt19937 random(7);
    auto uniform = [&](float a, float b) {
      return std::uniform_real_distribution<float>(a, b)(random);
    };
    // A strip's last vertex lies at its far end, so the 6,000-segment road is probed from z -5 to
    // 6005. A bar's last vertex is at half its depth, 0.3, so there the probes stay around the
    // origin.
    const float length = soup.vertices.back().z;
    for (int k = 0; k < 300; ++k) {
      // Follows the strip's own height formula, so that the boxes land near the surface instead of
      // in empty air.
      const float z = uniform(-5, length + 5), y = -0.2f * z + 2 * std::sin(z / 5);
      const btVector3 at(uniform(-3, 3), y + uniform(-1, 1), z);
      const btVector3 half(uniform(0.01f, 3), uniform(0.01f, 2), uniform(0.01f, 3));
      Record got, want;
      shape->processAllTriangles(&got, at - half, at + half);
      fresh->processAllTriangles(&want, at - half, at + half);
      ASSERT_EQ(got.seen, want.seen) << "box query " << k;
      // Rays go down by 0.1 to 40 with a slight sideways lean, so some stop short of the surface
      // and others cross it.
      const btVector3 to = at + btVector3(uniform(-0.5f, 0.5f), -uniform(0.1f, 40), 0);
      Record hit, walk;
      shape->performRaycast(&hit, at, to);
      fresh->performRaycast(&walk, at, to);
      ASSERT_EQ(hit.seen, walk.seen) << "ray " << k;
    }
  }
}

// Where the fields of a collider file lie (shapes.cpp writes them in this
// order), for forging files with a good checksum.
struct Layout {
  // Byte offsets of the fixed header. Between kLocalMin and kTreeMin, and between kTreeMin and
  // kQuantization, lie 24 bytes, room for six floats; the quantization takes 12 more. The last two
  // values are the sizes of one node and one subtree record.
  static constexpr size_t kBulletVersion = 8, kFloatSize = 12, kVertices = 16, kIndices = 24,
                          kLocalMin = 40, kTreeMin = 64, kQuantization = 88, kQuantized = 100,
                          kMode = 104, kNodes = 108, kNodeBytes = 16, kSubtreeBytes = 20;
  uint32_t nodes = 0, subtrees = 0;
  size_t subtreeCount = 0, thresholds = 0, entryCount = 0;
  // The offsets after the nodes depend on counts in the file, so they are worked out in file
  // order. With 3 nodes and 1 subtree: subtreeCount = 108 + 4 + 48 = 160, thresholds = 160 + 4 +
  // 20 = 184, entryCount = 184 + 20 = 204. The reads are unchecked, so b must be a well-formed
  // file.
  explicit Layout(const std::string& b) {
    std::memcpy(&nodes, b.data() + kNodes, 4);
    subtreeCount = kNodes + 4 + nodes * kNodeBytes;
    std::memcpy(&subtrees, b.data() + subtreeCount, 4);
    thresholds = subtreeCount + 4 + subtrees * kSubtreeBytes;
    entryCount = thresholds + 5 * 4;
  }
  // Each of these three skips the 4-byte count in front of its list. The index is not checked
  // against that count.
  size_t node(uint32_t i) const { return kNodes + 4 + i * kNodeBytes; }
  size_t subtree(uint32_t i) const { return subtreeCount + 4 + i * kSubtreeBytes; }
  size_t entry(uint32_t i) const { return entryCount + 4 + i * 20; }
};

using gbtest::resealed;
using gbtest::with;

// Bytes that cannot serve the triangles are refused, with the reason; forged
// files with a good checksum too: nothing Bullet trusts is taken unchecked.
TEST(PrebuiltCollider, RefusesBytesMadeForOtherTrianglesOrDamaged) {
  Soup soup = strip(6000, false, 4e-5f);
  MeshData baking = dataOf(soup);
  const std::string good = physics_detail::bakeTriangleMesh(baking);
  const Layout at(good);
  // The subtree cases below patch subtree(1), which exists only if the tree was split; hence the
  // long road.
  ASSERT_GT(at.subtrees, 1u);
  Soup moved = soup;
  // Vertex 7 has y near 0.38, where neighbouring floats are about 3e-8 apart, so adding 1e-6
  // really changes its bits. Even so small a move must make the file stale.
  moved.vertices[7].y += 1e-6f;
  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x10;
  const float nan = std::nanf("");
  int32_t firstEscape, leaf = -1;
  // The last 4 bytes of a node are negative for an inner node, whose value is minus the number of
  // nodes beneath and including it, and otherwise name a leaf's triangle. For the root, one less
  // therefore reaches past the end and one more stops short.
  std::memcpy(&firstEscape, good.data() + at.node(0) + 12, 4);
  // Finds the first leaf. The loop has no other end, so it relies on the good file containing one.
  for (uint32_t i = 0; leaf < 0; ++i) {
    int32_t v;
    std::memcpy(&v, good.data() + at.node(i) + 12, 4);
    if (v >= 0) leaf = static_cast<int32_t>(i);
  }
  // 12,000 here, the first triangle index that is out of range.
  const int32_t triangles = static_cast<int32_t>(soup.indices.size() / 3);
  uint32_t entries;
  std::memcpy(&entries, good.data() + at.entryCount, 4);
  int32_t firstKey;
  std::memcpy(&firstKey, good.data() + at.entry(0), 4);
  float quantization;
  std::memcpy(&quantization, good.data() + Layout::kQuantization, 4);

  // One refused load: the bytes, the triangles they are offered for, and words the error message
  // must contain, so that a case cannot pass by being refused for another reason.
  struct Bad {
    const char* name;
    std::string bytes;
    const Soup* for_;
    const char* reason;
  };
  // Cases without resealed() are to stop at the header, the checksum or the comparison of
  // triangles. The resealed ones carry a matching checksum, so they reach the check behind it. The
  // extended file drops the 8 checksum bytes, adds 4 stray ones and then 8 placeholders for the
  // new checksum.
  const Bad cases[] = {
      {"empty", "", &soup, "not a baked file"},
      {"another kind of file", "{\"name\": \"level8\"}" + std::string(40, ' '), &soup,
       "not a baked file"},
      {"cut short", good.substr(0, good.size() - 100), &soup, "checksum"},
      {"cut short, resealed", resealed(good.substr(0, good.size() - 100)), &soup, "damaged"},
      {"extended, resealed", resealed(good.substr(0, good.size() - 8) + "abcd" + "12345678"), &soup,
       "after its end"},
      {"one bit changed", flipped, &soup, "checksum"},
      {"one corner moved since", good, &moved, "made for other triangles"},
      {"another format", resealed(with<uint32_t>(good, 4, 1)), &soup, "another version"},
      {"another Bullet", resealed(with<uint32_t>(good, Layout::kBulletVersion, 1)), &soup,
       "another version"},
      {"double floats", resealed(with<uint32_t>(good, Layout::kFloatSize, 8)), &soup,
       "another version"},
      {"vertex count", resealed(with<uint64_t>(good, Layout::kVertices, 3)), &soup,
       "other triangles"},
      {"index count", resealed(with<uint64_t>(good, Layout::kIndices, 3)), &soup,
       "other triangles"},
      {"box not finite", resealed(with(good, Layout::kLocalMin, nan)), &soup, "not finite"},
      {"box inside the road", resealed(with(good, Layout::kLocalMin, 1.0f)), &soup, "its box"},
      {"tree box not finite", resealed(with(good, Layout::kTreeMin + 4, nan)), &soup, "not finite"},
      {"tree box inside the road", resealed(with(good, Layout::kTreeMin + 8, 100.0f)), &soup,
       "quantization"},
      {"quantization doubled", resealed(with(good, Layout::kQuantization, quantization * 2)), &soup,
       "quantization"},
      {"quantization negative", resealed(with(good, Layout::kQuantization, -quantization)), &soup,
       "quantization"},
      {"not quantized", resealed(with<int32_t>(good, Layout::kQuantized, 0)), &soup,
       "not quantized"},
      {"traversal mode 3", resealed(with<int32_t>(good, Layout::kMode, 3)), &soup,
       "traversal mode"},
      {"traversal mode -1", resealed(with<int32_t>(good, Layout::kMode, -1)), &soup,
       "traversal mode"},
      {"node count beyond the file", resealed(with<uint32_t>(good, Layout::kNodes, 0xffffffffu)),
       &soup, "more than the file holds"},
      {"node count one short", resealed(with<uint32_t>(good, Layout::kNodes, at.nodes - 1)), &soup,
       "damaged"},
      {"root escape INT_MIN", resealed(with<int32_t>(good, at.node(0) + 12, INT32_MIN)), &soup,
       "its tree"},
      {"root escape past the end", resealed(with<int32_t>(good, at.node(0) + 12, firstEscape - 1)),
       &soup, "its tree"},
      {"root escape short", resealed(with<int32_t>(good, at.node(0) + 12, firstEscape + 1)), &soup,
       "its tree"},
      {"leaf past the triangles",
       resealed(with<int32_t>(good, at.node(static_cast<uint32_t>(leaf)) + 12, triangles)), &soup,
       "its tree"},
      {"leaf of part 1",
       resealed(with<int32_t>(good, at.node(static_cast<uint32_t>(leaf)) + 12, 1 << 21)), &soup,
       "its tree"},
      {"subtree count beyond the file",
       resealed(with<uint32_t>(good, at.subtreeCount, 0x7fffffffu)), &soup,
       "more than the file holds"},
      {"subtree root past the nodes",
       resealed(with<int32_t>(good, at.subtree(1) + 12, static_cast<int32_t>(at.nodes))), &soup,
       "its subtrees"},
      {"subtree root negative", resealed(with<int32_t>(good, at.subtree(1) + 12, -1)), &soup,
       "its subtrees"},
      {"subtree size 0", resealed(with<int32_t>(good, at.subtree(1) + 16, 0)), &soup,
       "its subtrees"},
      {"subtree size past the nodes",
       resealed(with<int32_t>(good, at.subtree(0) + 16, static_cast<int32_t>(at.nodes) + 1)), &soup,
       "its subtrees"},
      {"threshold negative", resealed(with(good, at.thresholds, -1.0f)), &soup, "edge table"},
      {"threshold not finite", resealed(with(good, at.thresholds + 8, nan)), &soup, "not finite"},
      {"entry count beyond the file", resealed(with<uint32_t>(good, at.entryCount, entries * 2)),
       &soup, "more than the file holds"},
      {"entry past the triangles", resealed(with<int32_t>(good, at.entry(3), triangles)), &soup,
       "edge table"},
      {"entry negative", resealed(with<int32_t>(good, at.entry(3), -1)), &soup, "edge table"},
      {"entry twice", resealed(with<int32_t>(good, at.entry(1), firstKey)), &soup, "twice"},
      {"edge angle not finite", resealed(with(good, at.entry(2) + 8, nan)), &soup, "not finite"},
      {"edge angle out of range", resealed(with(good, at.entry(2) + 12, 7.0f)), &soup,
       "out of range"},
  };
  for (const Bad& b : cases) {
    SCOPED_TRACE(b.name);
    // Fresh data for every case, so the final check sees only what this load left behind.
    MeshData d = dataOf(*b.for_);
    std::string problem;
    EXPECT_FALSE(physics_detail::loadTriangleMesh(d, b.bytes, problem));
    EXPECT_NE(problem.find(b.reason), std::string::npos) << problem;
    // A refused file must leave no edge table in the data, or a caller that then builds the shape
    // would start from half-loaded state.
    EXPECT_FALSE(d.edgeInfo);
  }
}

}  // namespace
}  // namespace gb::testing
