// Bullet shapes from collider fields. Sizes are baked with the object's world
// scale, so a shape is rebuilt when the scale changes (rare), never rescaled.
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "platform/core/bake_io.h"
#include "platform/core/log.h"
#include "platform/core/template.h"
#include "platform/physics/mesh_bake.h"
#include "platform/physics/physics_internal.h"

namespace gb::physics_detail {
namespace {
// Lower limit for half extents and radii, so that a zero size or scale still gives a shape with
// some volume.
constexpr float kMinSize = 1e-4f;

// Signs are dropped because a mirrored object has negative scale: (-3, 1, 2) gives 3.
float maxAbs(const Vec3& v) {
  return std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)});
}

}  // namespace

// Writes the scaled vertices as flat x, y, z floats and wraps both vectors for Bullet. The wrapper
// holds raw pointers and copies nothing, so it is made last, and data must outlive a triangle
// shape built on it, with neither vector refilled or resized meanwhile.
void fillMeshData(MeshData& data, const Mesh& mesh, const Vec3& scale) {
  data.vertices.clear();
  data.vertices.reserve(mesh.vertices.size() * 3);
  for (const Vec3& v : mesh.vertices) {
    Vec3 s = v * scale;
    data.vertices.insert(data.vertices.end(), {s.x, s.y, s.z});
  }
  data.indices.assign(mesh.triangles.begin(), mesh.triangles.end());
  data.array = std::make_unique<btTriangleIndexVertexArray>(
      static_cast<int>(data.indices.size() / 3), data.indices.data(),
      static_cast<int>(3 * sizeof(int)), static_cast<int>(mesh.vertices.size()),
      data.vertices.data(), static_cast<int>(3 * sizeof(float)));
}

// ---------------------------------------------------------------------------
// Prebuilt colliders. Bullet writes the tree and the edge table into its own
// data structs (serialize); the file holds those fields, little-endian, in a
// baked file (bake_io.h) with the Bullet version, the float size and a
// checksum of the triangles it was made for. Reading checks every field
// Bullet will trust before the tree is handed to deSerializeFloat: a damaged
// file is refused, never raced on.
// ---------------------------------------------------------------------------
namespace {
constexpr char kColliderMagic[5] = "GBMC";
// Has to change whenever serializeTriangleMesh writes other fields or another order, since
// loadTriangleMesh reads the same sequence back.
constexpr uint32_t kColliderFormat = 2;
static_assert(sizeof(btScalar) == sizeof(float), "the files hold Bullet's float data");

// The data structs point at arrays that Bullet hands to the serializer as
// chunks; this one keeps each chunk, found again by the array it copies.
class ChunkCapture : public btSerializer {
 public:
  // Takes the address found in a serialized struct and returns the captured copy, or null when no
  // chunk was finished for it. The result points into this object and is valid only as long as it
  // lives.
  template <class T>
  const T* find(const void* array) const {
    for (const Chunk& c : chunks_)
      if (c.array == array) return reinterpret_cast<const T*>(c.bytes.data());
    return nullptr;
  }
  // Bullet fills the buffer through m_oldPtr after this returns, so bytes must not be resized
  // later. Size 16 with count 10 reserves 160 bytes.
  btChunk* allocate(size_t size, int count) override {
    chunks_.push_back({});
    Chunk& c = chunks_.back();
    c.bytes.assign(size * static_cast<size_t>(count), 0);
    c.header.m_oldPtr = c.bytes.data();
    c.header.m_length = static_cast<int>(size) * count;
    c.header.m_number = count;
    return &c.header;
  }
  // Only here does Bullet say which array the chunk was copied from; the chunk is recognised by
  // the address of its header.
  void finalizeChunk(btChunk* chunk, const char*, int, void* array) override {
    for (Chunk& c : chunks_)
      if (&c.header == chunk) c.array = array;
  }
  // Addresses go into the data structs unchanged, which is what lets find match them with those
  // given to finalizeChunk.
  void* getUniquePointer(void* p) override { return p; }
  void* findPointer(void* p) override { return p; }
  const unsigned char* getBufferPointer() const override { return nullptr; }
  int getCurrentBufferSize() const override { return 0; }
  void startSerialization() override {}
  void finishSerialization() override {}
  const char* findNameForPointer(const void*) const override { return nullptr; }
  void registerNameForPointer(const void*, const char*) override {}
  void serializeName(const char*) override {}
  int getSerializationFlags() const override { return 0; }
  void setSerializationFlags(int) override {}
  int getNumChunks() const override { return static_cast<int>(chunks_.size()); }
  const btChunk* getChunk(int i) const override { return &chunks_[static_cast<size_t>(i)].header; }

 private:
  struct Chunk {
    btChunk header;
    std::vector<unsigned char> bytes;
    const void* array = nullptr;
  };
  std::deque<Chunk> chunks_;  // stable addresses: Bullet keeps the btChunk*
};

// The first checksum seeds the second, so one value covers both arrays. The vertices are already
// scaled, so a mesh baked at another scale gives another value as well.
uint64_t meshHash(const MeshData& d) {
  uint64_t h =
      bakeChecksum(d.vertices.data(), d.vertices.size() * sizeof(float), 0xcbf29ce484222325ull);
  return bakeChecksum(d.indices.data(), d.indices.size() * sizeof(int), h);
}

// Three coordinates: the fourth is padding nobody reads.
void putVector(BakeWriter& w, const btVector3FloatData& v) {
  for (int i = 0; i < 3; ++i) w.f32(v.m_floats[i]);
}
void putVector(BakeWriter& w, const btVector3& v) {
  for (int i = 0; i < 3; ++i) w.f32(v[i]);
}
void putQuantized(BakeWriter& w, const unsigned short* lo, const unsigned short* hi) {
  for (int i = 0; i < 3; ++i) w.u16(lo[i]);
  for (int i = 0; i < 3; ++i) w.u16(hi[i]);
}
// Reads the low corner before the high one, mirroring putQuantized.
void getQuantized(BakeReader& r, unsigned short* lo, unsigned short* hi) {
  for (int i = 0; i < 3; ++i) lo[i] = r.u16();
  for (int i = 0; i < 3; ++i) hi[i] = r.u16();
}
btVector3FloatData getVector(BakeReader& r) {
  // Value initialisation leaves the unread fourth component at zero.
  btVector3FloatData v{};
  for (int i = 0; i < 3; ++i) v.m_floats[i] = r.finite();
  return v;
}

// Bytes one record takes in the file, passed to the reader along with each count. A node is six
// 16-bit corners and one 32-bit field, 16 bytes; a subtree has two such fields, 20 bytes; an edge
// entry has a key, flags and three angles, also 20. They must follow any change to what is
// written.
constexpr size_t kNodeBytes = 6 * 2 + 4;
constexpr size_t kSubtreeBytes = 6 * 2 + 4 + 4;
constexpr size_t kEdgeBytes = 4 + 4 + 3 * 4;
// Leaves hold a part (always 0 here) above the triangle's bits.
constexpr int kTriangleBits = 31 - MAX_NUM_PARTS_IN_BITS;

// The span of the node at `i` (1 for a leaf), or 0 when its escape index is
// unusable; `raw` is the node's escape-or-triangle field.
int64_t spanOf(int32_t raw) {
  // A raw value of 12 is a leaf for triangle 12 and spans 1, while -7 is an inner node spanning 7.
  // Widening before the negation keeps the smallest 32-bit value from overflowing.
  return raw >= 0 ? 1 : -static_cast<int64_t>(raw);
}

// True when nodes[0 .. count) are one tree: each inner node's span holds
// exactly itself, its left and its right subtree, so every walk Bullet does
// (stackless, by subtrees, recursive) stays inside the nodes.
bool wellFormedTree(const std::vector<btQuantizedBvhNodeData>& nodes, int count, int triangles) {
  if (count < 1) return false;
  // Half-open ranges still to be checked, on a stack of its own so that a deep tree cannot exhaust
  // the call stack. For raw values -3, 0, 1 the root fills [0, 3) and pushes [1, 2) and [2, 3),
  // which are two leaves, and seen ends at 3.
  std::vector<std::pair<int64_t, int64_t>> stack{{0, count}};
  int64_t seen = 0;
  while (!stack.empty()) {
    auto [at, end] = stack.back();
    stack.pop_back();
    const int32_t raw = nodes[static_cast<size_t>(at)].m_escapeIndexOrTriangleIndex;
    const int64_t span = spanOf(raw);
    if (span != end - at) return false;
    ++seen;
    if (raw >= 0) {
      // Bits above the triangle's would be taken as a part number, so they must be zero even if
      // the mesh had that many triangles.
      if (raw >= triangles || (raw >> kTriangleBits) != 0) return false;
      continue;
    }
    // An inner node needs itself and two leaves at the least. This also keeps the read of the left
    // child inside the range.
    if (span < 3) return false;
    const int64_t left = at + 1;
    const int64_t leftSpan = spanOf(nodes[static_cast<size_t>(left)].m_escapeIndexOrTriangleIndex);
    // At least one node must remain for the right subtree: with span 5, the left one may take 3
    // nodes but not 4.
    if (leftSpan < 1 || 1 + leftSpan >= span) return false;
    stack.push_back({left, left + leftSpan});
    stack.push_back({left + leftSpan, end});
  }
  return seen == count;
}
}  // namespace

// Lets Bullet fill the two data structs while chunks catches their arrays, then writes the chosen
// fields in the order loadTriangleMesh expects. The shape needs both a tree and an edge table, as
// both pointers are dereferenced untested. data must be what the shape was built from, or the
// stored checksum belongs to other triangles.
std::string serializeTriangleMesh(btBvhTriangleMeshShape& shape, const MeshData& data) {
  const btOptimizedBvh& tree = *shape.getOptimizedBvh();
  const btTriangleInfoMap& edges = *shape.getTriangleInfoMap();
  ChunkCapture chunks;
  btQuantizedBvhFloatData t{};
  tree.serialize(&t, &chunks);
  btTriangleInfoMapData e{};
  edges.serialize(&e, &chunks);
  const auto* nodes = chunks.find<btQuantizedBvhNodeData>(t.m_quantizedContiguousNodesPtr);
  const auto* subtrees = chunks.find<btBvhSubtreeInfoData>(t.m_subTreeInfoPtr);
  const auto* keys = chunks.find<int>(e.m_keyArrayPtr);
  const auto* values = chunks.find<btTriangleInfoData>(e.m_valueArrayPtr);

  BakeWriter w(kColliderMagic, kColliderFormat);
  // These come ahead of the rest so that the loader can refuse a file from another Bullet version
  // before it reads any tree fields.
  w.u32(static_cast<uint32_t>(btGetVersion()));
  w.u32(static_cast<uint32_t>(sizeof(btScalar)));
  w.u64(data.vertices.size());
  w.u64(data.indices.size());
  w.u64(meshHash(data));
  putVector(w, shape.getLocalAabbMin());
  putVector(w, shape.getLocalAabbMax());

  putVector(w, t.m_bvhAabbMin);
  putVector(w, t.m_bvhAabbMax);
  putVector(w, t.m_bvhQuantization);
  w.i32(t.m_useQuantization);
  w.i32(t.m_traversalMode);
  // Only the nodes in use: a walk never goes past them.
  const int used = nodes ? t.m_curNodeIndex : 0;
  w.u32(static_cast<uint32_t>(used));
  for (int i = 0; i < used; ++i) {
    putQuantized(w, nodes[i].m_quantizedAabbMin, nodes[i].m_quantizedAabbMax);
    w.i32(nodes[i].m_escapeIndexOrTriangleIndex);
  }
  // A list without a captured chunk counts as empty, so the loop never reads through a null
  // pointer.
  const int subtreeCount = subtrees ? t.m_numSubtreeHeaders : 0;
  w.u32(static_cast<uint32_t>(subtreeCount));
  for (int i = 0; i < subtreeCount; ++i) {
    putQuantized(w, subtrees[i].m_quantizedAabbMin, subtrees[i].m_quantizedAabbMax);
    w.i32(subtrees[i].m_rootNodeIndex);
    w.i32(subtrees[i].m_subtreeSize);
  }

  for (float v : {e.m_convexEpsilon, e.m_planarEpsilon, e.m_equalVertexThreshold,
                  e.m_edgeDistanceThreshold, e.m_zeroAreaThreshold})
    w.f32(v);
  // Entries in the table's own order: inserted again in it, they rebuild its
  // hash table exactly.
  const int entries = keys && values ? e.m_numValues : 0;
  w.u32(static_cast<uint32_t>(entries));
  for (int i = 0; i < entries; ++i) {
    w.i32(keys[i]);
    w.i32(values[i].m_flags);
    w.f32(values[i].m_edgeV0V1Angle);
    w.f32(values[i].m_edgeV1V2Angle);
    w.f32(values[i].m_edgeV2V0Angle);
  }
  return w.finish();
}

// The shape is a temporary that lasts until the serialization has returned; only the bytes are
// kept. data has to stay alive during the call because the shape reads its arrays.
std::string bakeTriangleMesh(MeshData& data) {
  return serializeTriangleMesh(*triangleMeshShape(data), data);
}

// Returns null with the reason in problem, or a shape with problem cleared. data is handed on only
// after the last check, so after a failure the caller can still build from it. The returned shape
// uses the arrays in data, which must outlive it.
std::unique_ptr<btBvhTriangleMeshShape> loadTriangleMesh(MeshData& data, const std::string& bytes,
                                                         std::string& problem) {
  BakeReader r(bytes, kColliderMagic, kColliderFormat);
  // An empty reason goes with the reader's own checks, where the text is to come from its
  // problem().
  auto fail = [&](const char* why) {
    r.fail(why);
    problem = r.problem();
    return nullptr;
  };
  if (!r.ok()) return fail("");
  if (r.u32() != static_cast<uint32_t>(btGetVersion()) || r.u32() != sizeof(btScalar))
    return fail("written by another version of the game or of Bullet");
  // The reads run left to right in file order, and a mismatch ends the function, so skipping the
  // later ones does no harm. The checksum is computed only once both counts agree.
  if (r.u64() != data.vertices.size() || r.u64() != data.indices.size() ||
      r.u64() != meshHash(data))
    return fail("made for other triangles than the road has now");
  const int triangles = static_cast<int>(data.indices.size() / 3);

  // The shape's box: around the corners, by at most a margin's worth.
  btVector3 localMin, localMax;
  for (int i = 0; i < 3; ++i) localMin[i] = r.finite();
  for (int i = 0; i < 3; ++i) localMax[i] = r.finite();
  // The box starts inside out, so the first vertex sets both corners.
  btVector3 lo(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), hi = -lo;
  for (size_t v = 0; v + 2 < data.vertices.size(); v += 3) {
    const btVector3 p(data.vertices[v], data.vertices[v + 1], data.vertices[v + 2]);
    lo.setMin(p);
    hi.setMax(p);
  }
  // With the lowest vertex at x = 10, a stored minimum from 9 to 10 passes; 10.2 would leave the
  // vertex outside and 8.5 is too loose. The condition is negated as a whole so that a NaN fails
  // too.
  for (int i = 0; i < 3; ++i)
    if (!(localMin[i] <= lo[i] && localMin[i] >= lo[i] - 1 && localMax[i] >= hi[i] &&
          localMax[i] <= hi[i] + 1))
      return fail("damaged (its box does not hold the road)");

  // The tree's fields as Bullet's data struct carries them.
  btQuantizedBvhFloatData t{};
  t.m_bvhAabbMin = getVector(r);
  t.m_bvhAabbMax = getVector(r);
  t.m_bvhQuantization = getVector(r);
  t.m_useQuantization = r.i32();
  t.m_traversalMode = r.i32();
  if (!r.ok()) return fail("");
  // Only quantized nodes are in the file. Any other setting would send Bullet to the plain nodes,
  // whose pointer stays null below.
  if (t.m_useQuantization != 1) return fail("damaged (its tree is not quantized)");
  if (t.m_traversalMode != btQuantizedBvh::TRAVERSAL_STACKLESS &&
      t.m_traversalMode != btQuantizedBvh::TRAVERSAL_STACKLESS_CACHE_FRIENDLY &&
      t.m_traversalMode != btQuantizedBvh::TRAVERSAL_RECURSIVE)
    return fail("damaged (its traversal mode)");
  // Quantized corners must fit in 16 bits: the tree's box holds the shape's,
  // and the scale maps that box onto 0 .. 65533 as Bullet's builder does.
  for (int i = 0; i < 3; ++i) {
    const float a = t.m_bvhAabbMin.m_floats[i], b = t.m_bvhAabbMax.m_floats[i];
    const float q = t.m_bvhQuantization.m_floats[i];
    // A box from 0 to 100 needs a scale of 655.33, giving 65533. Double precision keeps rounding
    // small against the half-unit tolerance.
    const double range = (static_cast<double>(b) - a) * q;
    if (!(a <= localMin[i] && b >= localMax[i] && b > a && q > 0 && range <= 65533.5 &&
          range >= 65532.5))
      return fail("damaged (its quantization)");
  }

  std::vector<btQuantizedBvhNodeData> nodes(r.count(kNodeBytes, "its tree"));
  for (btQuantizedBvhNodeData& n : nodes) {
    getQuantized(r, n.m_quantizedAabbMin, n.m_quantizedAabbMax);
    n.m_escapeIndexOrTriangleIndex = r.i32();
  }
  if (!r.ok()) return fail("");
  const int nodeCount = static_cast<int>(nodes.size());
  // The nodes are checked before the subtrees are read, because the subtree test looks up spans in
  // them.
  if (!wellFormedTree(nodes, nodeCount, triangles)) return fail("damaged (its tree)");
  std::vector<btBvhSubtreeInfoData> subtrees(r.count(kSubtreeBytes, "its subtrees"));
  for (btBvhSubtreeInfoData& s : subtrees) {
    getQuantized(r, s.m_quantizedAabbMin, s.m_quantizedAabbMax);
    s.m_rootNodeIndex = r.i32();
    s.m_subtreeSize = r.i32();
    // A subtree must cover exactly the span of its root node. With 10 nodes and a root at 4, the
    // size can be 6 at most; subtracting avoids the overflow that root plus size could cause.
    if (r.ok() &&
        !(s.m_rootNodeIndex >= 0 && s.m_rootNodeIndex < nodeCount && s.m_subtreeSize >= 1 &&
          s.m_subtreeSize <= nodeCount - s.m_rootNodeIndex &&
          spanOf(nodes[static_cast<size_t>(s.m_rootNodeIndex)].m_escapeIndexOrTriangleIndex) ==
              s.m_subtreeSize))
      return fail("damaged (its subtrees)");
  }

  auto edges = std::make_unique<btTriangleInfoMap>();
  for (btScalar* v :
       {&edges->m_convexEpsilon, &edges->m_planarEpsilon, &edges->m_equalVertexThreshold,
        &edges->m_edgeDistanceThreshold, &edges->m_zeroAreaThreshold}) {
    *v = r.finite();
    if (*v < 0) return fail("damaged (its edge table)");
  }
  const uint32_t entries = r.count(kEdgeBytes, "its edge table");
  // A failed read ends the loop early, and the check after it then reports the failure.
  for (uint32_t i = 0; i < entries && r.ok(); ++i) {
    const int key = r.i32();
    btTriangleInfo e;
    e.m_flags = r.i32();
    for (btScalar* a : {&e.m_edgeV0V1Angle, &e.m_edgeV1V2Angle, &e.m_edgeV2V0Angle}) {
      *a = r.finite();
      if (!(std::abs(*a) <= SIMD_2_PI)) return fail("damaged (an edge angle out of range)");
    }
    if (key < 0 || key >= triangles) return fail("damaged (its edge table)");
    edges->insert(btHashInt(key), e);
  }
  if (!r.done()) return fail("");
  // Inserting a key a second time replaces its value, so 10 entries with one repeated leave a
  // table of 9.
  if (static_cast<uint32_t>(edges->size()) != entries)
    return fail("damaged (its edge table names a triangle twice)");

  // Checked: Bullet takes the tree from its data struct.
  t.m_curNodeIndex = nodeCount;
  t.m_numQuantizedContiguousNodes = nodeCount;
  t.m_quantizedContiguousNodesPtr = nodes.data();
  t.m_numContiguousLeafNodes = 0;
  t.m_contiguousNodesPtr = nullptr;
  t.m_numSubtreeHeaders = static_cast<int>(subtrees.size());
  t.m_subTreeInfoPtr = subtrees.empty() ? nullptr : subtrees.data();
  auto tree = std::make_unique<btOptimizedBvh>();
  // Bullet copies the nodes and subtrees into arrays of its own, so the local vectors behind the
  // pointers may go away on return.
  tree->deSerializeFloat(t);

  problem.clear();
  // The box the built shape measured.
  return assembleMeshShape(data, std::move(tree), std::move(edges), localMin, localMax);
}

// Gathers the values a shape is built from, so that a change in one of them gives a different key.
// Fields a kind does not use keep their defaults. The casts rely on kind matching the collider's
// real class.
ShapeKey WorldImpl::shapeKey(const ColliderRec& r, bool onDynamicBody) const {
  ShapeKey k;
  k.kind = r.kind;
  k.scale = r.collider->transform().lossyScale();
  switch (r.kind) {
    case ShapeKind::Box: {
      auto* c = static_cast<const BoxCollider*>(r.collider);
      k.center = c->center;
      k.size = c->size;
      break;
    }
    case ShapeKind::Sphere: {
      auto* c = static_cast<const SphereCollider*>(r.collider);
      k.center = c->center;
      k.radius = c->radius;
      break;
    }
    case ShapeKind::Capsule: {
      auto* c = static_cast<const CapsuleCollider*>(r.collider);
      k.center = c->center;
      k.radius = c->radius;
      k.height = c->height;
      // Values outside the range go to the nearest axis, 5 to z and -1 to x, so buildShape sees
      // only 0, 1 or 2.
      k.direction = std::clamp(c->direction, 0, 2);
      break;
    }
    case ShapeKind::Mesh: {
      auto* c = static_cast<const MeshCollider*>(r.collider);
      MeshPtr m = c->currentMesh();
      k.mesh = m.get();
      // A mesh altered in place keeps its address; the version is what reveals the change.
      k.meshVersion = m ? m->version() : 0;
      // Bullet's triangle mesh shape is meant for bodies that do not move, so a dynamic body gets
      // the convex hull whatever the collider asks for.
      k.convex = c->convex || onDynamicBody;
      break;
    }
    case ShapeKind::Wheel: {
      auto* c = static_cast<const WheelCollider*>(r.collider);
      k.center = c->center;
      k.radius = c->radius;
      break;
    }
  }
  return k;
}

namespace {
// The shape from a prebuilt collider's file, or nullptr (and one warning
// naming the file) when the file cannot serve these triangles.
std::unique_ptr<btBvhTriangleMeshShape> loadPrebuilt(MeshData& data, const std::string& file,
                                                     const std::string& object) {
  std::string problem, bytes;
  std::unique_ptr<btBvhTriangleMeshShape> shape;
  if (!readRegularFile(file, bytes))
    problem = "cannot be read";
  else
    shape = loadTriangleMesh(data, bytes, problem);
  if (!shape)
    logWarning(file + ": " + problem + "; the collider of '" + object +
               "' is built while the level loads");
  return shape;
}
}  // namespace

// Makes the shape for a key and sets the record's offset, mesh data and log flag to go with it.
// Null means the collider has no shape, which callers must allow for. Release the old shape first:
// r.mesh is dropped at once, and a triangle shape still held in r.shape would point at freed
// arrays.
std::unique_ptr<btCollisionShape> WorldImpl::buildShape(ColliderRec& r, const ShapeKey& k) {
  r.mesh.reset();
  r.shapeOffset.setIdentity();
  // The centre is scaled like the size: (0, 1, 0) at scale 2 lies 2 units up.
  r.shapeOffset.setOrigin(bt(k.center * k.scale));
  std::unique_ptr<btCollisionShape> shape;
  switch (k.kind) {
    case ShapeKind::Box: {
      // Half extents, without the sign of a mirrored scale. Size (2, 0, 4) at scale 1 gives (1,
      // 0.0001, 2).
      Vec3 half = glm::max(glm::abs(k.size * k.scale) * 0.5f, Vec3(kMinSize));
      auto box = std::make_unique<btBoxShape>(bt(half));
      // The default margin (0.04) is taken from inside the box; keep it below
      // a third of the thinnest side so thin boxes stay boxes.
      float m = std::min(0.04f, std::min({half.x, half.y, half.z}) * 0.3f);
      // btBoxShape adjusts its inner extents when the margin changes, so the outer size stays the
      // same.
      box->setMargin(m);
      shape = std::move(box);
      break;
    }
    case ShapeKind::Sphere: {
      // A sphere cannot be stretched, so the largest axis counts: radius 0.5 at scale (1, 3, 2)
      // becomes 1.5.
      shape = std::make_unique<btSphereShape>(std::max(k.radius * maxAbs(k.scale), kMinSize));
      break;
    }
    case ShapeKind::Capsule: {
      Vec3 s = glm::abs(k.scale);
      float axisScale = k.direction == 0 ? s.x : k.direction == 1 ? s.y : s.z;
      float radiusScale = k.direction == 0   ? std::max(s.y, s.z)
                          : k.direction == 1 ? std::max(s.x, s.z)
                                             : std::max(s.x, s.y);
      float radius = std::max(k.radius * radiusScale, kMinSize);
      // height includes both round ends, while Bullet wants the length between their centres.
      // Height 2 with radius 0.5 leaves 1; height 0.8 would leave less than nothing and is held at
      // 0, which makes a sphere.
      float cyl = std::max(k.height * axisScale - 2 * radius, 0.0f);
      if (k.direction == 0)
        shape = std::make_unique<btCapsuleShapeX>(radius, cyl);
      else if (k.direction == 2)
        shape = std::make_unique<btCapsuleShapeZ>(radius, cyl);
      else
        shape = std::make_unique<btCapsuleShape>(radius, cyl);
      break;
    }
    case ShapeKind::Mesh: {
      // A mesh has no centre field; its vertices already say where it lies in the object.
      r.shapeOffset.setIdentity();
      auto* mc = static_cast<MeshCollider*>(r.collider);
      MeshPtr mesh = mc->currentMesh();
      if (!mesh || mesh->triangles.size() < 3) return nullptr;
      const size_t nv = mesh->vertices.size();
      // Bullet follows the indices into the vertex array without checking them, so a bad one has
      // to be caught before a shape exists.
      if (mesh->triangles.size() % 3 != 0 ||
          std::any_of(mesh->triangles.begin(), mesh->triangles.end(),
                      [nv](uint32_t i) { return i >= nv; })) {
        // The key may be built again and again with the same bad mesh; the flag limits this to one
        // message until a good mesh clears it.
        if (!r.badMeshLogged) {
          logError("MeshCollider on '" + r.collider->sceneObject().path() + "': mesh '" +
                   mesh->name + "' has a triangle index outside its " + std::to_string(nv) +
                   " vertices; the collider has no shape");
          r.badMeshLogged = true;
        }
        return nullptr;
      }
      r.badMeshLogged = false;
      auto data = std::make_unique<MeshData>();
      fillMeshData(*data, *mesh, k.scale);
      if (k.convex) {
        // The hull copies its points, so neither the wrapper nor data is needed afterwards. r.mesh
        // stays empty, which also keeps hulls out of the spares in releaseShape.
        data->array.reset();
        auto hull = std::make_unique<btConvexHullShape>(data->vertices.data(), static_cast<int>(nv),
                                                        static_cast<int>(3 * sizeof(float)));
        hull->optimizeConvexHull();
        shape = std::move(hull);
        break;
      }
      // The cheapest source comes first: a spare with the same triangles, then the prebuilt file,
      // then a full build, the only one that meshShapesBuilt counts. A spare replaces data with
      // its own.
      shape = takeSpareMesh(data);
      if (!shape && !mesh->colliderFile.empty())
        shape = loadPrebuilt(*data, mesh->colliderFile, r.collider->sceneObject().path());
      if (!shape) {
        shape = triangleMeshShape(*data);
        ++meshShapesBuilt;
      }
      // The shape reads the arrays in data, so the record has to own both for the same time.
      r.mesh = std::move(data);
      break;
    }
    case ShapeKind::Wheel:
      // A wheel gets no collision shape here.
      return nullptr;
  }
  // Leads from a Bullet shape back to its collider record, which must therefore stay at this
  // address while the shape is in use. A reused spare gets its new owner here.
  shape->setUserPointer(&r);
  return shape;
}

// Gives up the record's shape, but sets triangle meshes aside with their arrays, since building
// the tree again is the costly part. Nothing in the simulation may still use the shape when this
// is called.
void WorldImpl::releaseShape(ColliderRec& r) {
  if (r.shape && r.mesh && r.mesh->array && r.kind == ShapeKind::Mesh) {
    // A spare can outlast the collider it came from, so it must not keep pointing to that record.
    r.shape->setUserPointer(nullptr);
    spareMeshes.push_front({std::move(r.mesh), std::move(r.shape)});
    // New spares go in at the front, so the one dropped here is the oldest.
    if (spareMeshes.size() > kSpareMeshes) spareMeshes.pop_back();
  }
  r.shape.reset();
  r.mesh.reset();
}

// Compares the triangles themselves, not the mesh they came from, so another collider with equal
// scaled triangles can take the spare too. Without a match data is left as it was.
std::unique_ptr<btCollisionShape> WorldImpl::takeSpareMesh(std::unique_ptr<MeshData>& data) {
  for (auto it = spareMeshes.begin(); it != spareMeshes.end(); ++it) {
    if (it->data->indices != data->indices || it->data->vertices != data->vertices) continue;
    // The spare's arrays back its shape: keep them, not the fresh copies.
    std::unique_ptr<btCollisionShape> shape = std::move(it->shape);
    // Both parts must be moved out before the entry is erased, or they would be destroyed with it.
    data = std::move(it->data);
    spareMeshes.erase(it);
    return shape;
  }
  return nullptr;
}

}  // namespace gb::physics_detail

namespace gb {

// The scale must equal the collider's world scale at load time, otherwise the checksum differs and
// the file is refused. Indices are not checked on this path, so the mesh must come with valid
// ones.
std::string bakeMeshCollider(const Mesh& mesh, const Vec3& scale) {
  physics_detail::MeshData data;
  physics_detail::fillMeshData(data, mesh, scale);
  return physics_detail::bakeTriangleMesh(data);
}

}  // namespace gb
