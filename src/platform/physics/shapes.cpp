// Bullet shapes from collider fields. Sizes are baked with the object's world
// scale, so a shape is rebuilt when the scale changes (rare), never rescaled.
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/template.h"
#include "platform/physics/mesh_bake.h"
#include "platform/physics/mesh_leaves.h"
#include "platform/physics/physics_internal.h"

namespace gb::physics_detail {
namespace {
// Meshes keep a thin margin: enough for stable triangle contacts, small enough
// that a body rests visibly on the surface.
constexpr float kMeshMargin = 0.01f;
constexpr float kMinSize = 1e-4f;

float maxAbs(const Vec3& v) {
  return std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)});
}


// A triangle mesh that builds its internal-edge table quickly. Bullet's
// builder asks the mesh, triangle by triangle in index order, for every
// triangle whose tree box meets the asking one's box, and only those sharing
// two corners with it (an edge) write to the table. While building, this
// shape passes on just the triangles with at least two corners close to the
// asking one's, in the order Bullet's own tree walk meets them, so the table
// comes out exactly as Bullet's own. Once built, its box queries go through
// a leaf index (mesh_leaves.h) that reports what the tree walk would.
class EdgeTableMesh : public btBvhTriangleMeshShape {
 public:
  explicit EdgeTableMesh(btTriangleIndexVertexArray* array)
      : btBvhTriangleMeshShape(array, true, true) {}
  // Over a tree and edge table built before (a prebuilt collider's file):
  // nothing is built, the leaf index aside.
  EdgeTableMesh(btTriangleIndexVertexArray* array, btOptimizedBvh* tree, btTriangleInfoMap* map)
      : btBvhTriangleMeshShape(array, true, false) {
    setOptimizedBvh(tree);
    setTriangleInfoMap(map);
    leaves_ = MeshLeaves::index(*this);
  }

  // data: the arrays behind `array`.
  void buildEdgeTable(btTriangleInfoMap* map, const MeshData& data) {
    data_ = &data;
    bvh_ = getOptimizedBvh();
    // Closeness is tested with some slack: a triangle that shares an edge
    // by Bullet's own test is never left out; extra ones change nothing.
    closeSqr_ = map->m_equalVertexThreshold * 4;
    nextTriangle_ = 0;
    if (bvh_->isQuantized()) indexNeighbours();
    btGenerateInternalEdgeInfo(this, map);
    data_ = nullptr;
    neighbourStart_ = {};
    neighbours_ = {};
    leaves_ = MeshLeaves::index(*this);
  }

  const MeshLeaves* leaves() const { return leaves_.get(); }

  void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                           const btVector3& aabbMax) const override {
    btVector3 a[3];
    if (!data_ && leaves_ && leaves_->boxQuery(*callback, aabbMin, aabbMax)) return;
    const int asking = data_ ? nextTriangle_++ : -1;
    if (!data_ || !corners(asking, a) || !boxOf(a, aabbMin, aabbMax)) {
      btBvhTriangleMeshShape::processAllTriangles(callback, aabbMin, aabbMax);
      return;
    }
    if (!neighbourStart_.empty()) {
      // The walk meets the leaves whose boxes meet the query's, in node order:
      // the asking triangle's close ones are already in that order.
      unsigned short qmin[3], qmax[3];
      bvh_->quantizeWithClamp(qmin, aabbMin, 0);
      bvh_->quantizeWithClamp(qmax, aabbMax, 1);
      const auto& nodes = bvh_->getQuantizedNodeArray();
      for (int k = neighbourStart_[asking]; k < neighbourStart_[asking + 1]; ++k) {
        const btQuantizedBvhNode& leaf = nodes[neighbours_[k]];
        btVector3 b[3];
        if (testQuantizedAabbAgainstQuantizedAabb(qmin, qmax, leaf.m_quantizedAabbMin,
                                                  leaf.m_quantizedAabbMax) &&
            corners(leaf.getTriangleIndex(), b))
          callback->processTriangle(b, 0, leaf.getTriangleIndex());
      }
      return;
    }
    struct Near : btNodeOverlapCallback {
      const EdgeTableMesh* mesh;
      btTriangleCallback* callback;
      const btVector3* a;
      void processNode(int part, int triangle) override {
        btVector3 b[3];
        if (part != 0 || !mesh->corners(triangle, b)) return;
        int close = 0;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) close += (a[i] - b[j]).length2() < mesh->closeSqr_;
        if (close >= 2) callback->processTriangle(b, part, triangle);
      }
    } near;
    near.mesh = this;
    near.callback = callback;
    near.a = a;
    bvh_->reportAabbOverlappingNodex(&near, aabbMin, aabbMax);
  }

 private:
  // A triangle's corners as Bullet's own tree walk reads them.
  bool corners(int triangle, btVector3* out) const {
    if (triangle < 0 || static_cast<size_t>(triangle) * 3 + 2 >= data_->indices.size())
      return false;
    const btVector3& s = getMeshInterface()->getScaling();
    for (int j = 2; j >= 0; --j) {
      const float* v = &data_->vertices[static_cast<size_t>(data_->indices[triangle * 3 + j]) * 3];
      out[j] = btVector3(v[0] * s.getX(), v[1] * s.getY(), v[2] * s.getZ());
    }
    return true;
  }
  // True when the query box is the one the builder makes for these corners,
  // i.e. the query is the builder's for that triangle.
  static bool boxOf(const btVector3* c, const btVector3& aabbMin, const btVector3& aabbMax) {
    btVector3 lo(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
    btVector3 hi(-BT_LARGE_FLOAT, -BT_LARGE_FLOAT, -BT_LARGE_FLOAT);
    for (int i = 0; i < 3; ++i) {
      lo.setMin(c[i]);
      hi.setMax(c[i]);
    }
    return lo == aabbMin && hi == aabbMax;
  }

  // For every triangle, the tree leaves of the triangles with two or more
  // corner pairs close to its corners (itself included), in node order. Corners go into
  // cells of a grid much coarser than the closeness, so that a corner's
  // near ones are in its own cell or, near a cell's side, the next one.
  void indexNeighbours() {
    const int n = static_cast<int>(data_->indices.size() / 3);
    const auto& nodes = bvh_->getQuantizedNodeArray();
    const int end = std::min(TreeAccess::nodeCount(*bvh_), nodes.size());
    std::vector<int> leafOf(static_cast<size_t>(n), -1);
    for (int i = 0; i < end; ++i) {
      if (!nodes[i].isLeafNode() || nodes[i].getPartId() != 0) continue;
      int t = nodes[i].getTriangleIndex();
      if (t < 0 || t >= n || leafOf[static_cast<size_t>(t)] >= 0) return;  // not a plain tree
      leafOf[static_cast<size_t>(t)] = i;
    }
    for (int l : leafOf)
      if (l < 0) return;

    const btScalar reach = std::sqrt(closeSqr_);
    const btScalar cell = reach * 16;
    if (!(cell > 0)) return;
    auto cellOf = [&](btScalar x) { return static_cast<int64_t>(std::floor(x / cell)); };
    auto key = [](int64_t x, int64_t y, int64_t z) {
      // Cells far apart may share a key: that only adds candidates.
      auto m = [](int64_t v) { return static_cast<uint64_t>(v) & 0x1fffffu; };
      return m(x) | m(y) << 21 | m(z) << 42;
    };
    std::vector<btVector3> at(static_cast<size_t>(n) * 3);
    for (int t = 0; t < n; ++t) corners(t, &at[static_cast<size_t>(t) * 3]);
    // Corners grouped by cell: cellIds numbers the cells met, members
    // holds each cell's corners from cellStart[id] to cellStart[id + 1].
    std::unordered_map<uint64_t, int> cellIds;
    cellIds.reserve(at.size());
    std::vector<int> cellOfCorner(at.size());
    for (size_t c = 0; c < at.size(); ++c)
      cellOfCorner[c] =
          cellIds
              .try_emplace(key(cellOf(at[c].getX()), cellOf(at[c].getY()), cellOf(at[c].getZ())),
                           static_cast<int>(cellIds.size()))
              .first->second;
    std::vector<int> cellStart(cellIds.size() + 1, 0), members(at.size());
    for (int id : cellOfCorner) ++cellStart[static_cast<size_t>(id) + 1];
    for (size_t i = 1; i < cellStart.size(); ++i) cellStart[i] += cellStart[i - 1];
    {
      std::vector<int> fill(cellStart.begin(), cellStart.end() - 1);
      for (size_t c = 0; c < at.size(); ++c)
        members[static_cast<size_t>(fill[static_cast<size_t>(cellOfCorner[c])]++)] =
            static_cast<int>(c);
    }

    neighbourStart_.assign(static_cast<size_t>(n) + 1, 0);
    // close[o]: how many corner pairs of t and o are close (Near's count).
    std::vector<int> stamp(static_cast<size_t>(n), -1), close(static_cast<size_t>(n), 0);
    std::vector<int> met, leaves;
    const btScalar margin = reach * 1.5f;  // cell ranges with room for rounding
    for (int t = 0; t < n; ++t) {
      met.clear();
      for (int i = 0; i < 3; ++i) {
        const btVector3& p = at[static_cast<size_t>(t) * 3 + i];
        int64_t lo[3], hi[3];
        for (int d = 0; d < 3; ++d) {
          lo[d] = cellOf(p[d] - margin);
          hi[d] = cellOf(p[d] + margin);
        }
        for (int64_t x = lo[0]; x <= hi[0]; ++x)
          for (int64_t y = lo[1]; y <= hi[1]; ++y)
            for (int64_t z = lo[2]; z <= hi[2]; ++z) {
              auto it = cellIds.find(key(x, y, z));
              if (it == cellIds.end()) continue;
              size_t id = static_cast<size_t>(it->second);
              for (int e = cellStart[id]; e < cellStart[id + 1]; ++e) {
                int c = members[static_cast<size_t>(e)];
                if (!((p - at[static_cast<size_t>(c)]).length2() < closeSqr_)) continue;
                size_t o = static_cast<size_t>(c / 3);
                if (stamp[o] != t) {
                  stamp[o] = t;
                  close[o] = 0;
                  met.push_back(static_cast<int>(o));
                }
                ++close[o];
              }
            }
      }
      leaves.clear();
      for (int o : met)
        if (close[static_cast<size_t>(o)] >= 2) leaves.push_back(leafOf[static_cast<size_t>(o)]);
      std::sort(leaves.begin(), leaves.end());
      neighbours_.insert(neighbours_.end(), leaves.begin(), leaves.end());
      neighbourStart_[static_cast<size_t>(t) + 1] = static_cast<int>(neighbours_.size());
    }
  }

  std::unique_ptr<MeshLeaves> leaves_;  // once built: the queries' shortcut
  const MeshData* data_ = nullptr;      // while building the table
  btOptimizedBvh* bvh_ = nullptr;
  btScalar closeSqr_ = 0;
  mutable int nextTriangle_ = 0;
  // While building: the leaves of triangle t's close ones are
  // neighbours_[neighbourStart_[t] .. neighbourStart_[t + 1]).
  std::vector<int> neighbourStart_, neighbours_;
};
}  // namespace

const MeshLeaves* meshLeaves(const btCollisionShape& shape) {
  const auto* mesh = dynamic_cast<const EdgeTableMesh*>(&shape);
  return mesh ? mesh->leaves() : nullptr;
}

std::unique_ptr<btBvhTriangleMeshShape> triangleMeshShape(MeshData& data) {
  auto tri = std::make_unique<EdgeTableMesh>(data.array.get());
  tri->setMargin(kMeshMargin);
  // Which edges are internal, for the contact adjustment in contacts.cpp.
  data.edgeInfo = std::make_unique<btTriangleInfoMap>();
  tri->buildEdgeTable(data.edgeInfo.get(), data);
  return tri;
}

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
// Prebuilt colliders. The file holds everything a query reads: the shape's
// box, the tree's nodes, quantization and subtrees, and the edge table's
// entries in their order, so the loaded shape answers exactly as the built
// one. Numbers are stored as this machine holds them; the header says which
// build wrote them, and a checksum over the triangles says for which mesh.
// ---------------------------------------------------------------------------
namespace {
constexpr char kBakeMagic[4] = {'G', 'B', 'M', 'C'};
constexpr uint32_t kBakeVersion = 1;

uint64_t hashBytes(const void* p, size_t n, uint64_t h) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (; n >= 8; b += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, b, 8);
    h = (h ^ w) * 0x9e3779b97f4a7c15ull;
    h ^= h >> 31;
  }
  for (; n > 0; ++b, --n) h = (h ^ *b) * 0x100000001b3ull;
  return h ^ (h >> 29);
}

uint64_t meshHash(const MeshData& d) {
  uint64_t h =
      hashBytes(d.vertices.data(), d.vertices.size() * sizeof(float), 0xcbf29ce484222325ull);
  return hashBytes(d.indices.data(), d.indices.size() * sizeof(int), h);
}

struct BakeWriter {
  std::string out;
  void raw(const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }
  template <class T>
  void put(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    raw(&v, sizeof v);
  }
  void vec(const btVector3& v) { raw(v.m_floats, sizeof v.m_floats); }  // w included
};

struct BakeReader {
  const std::string& in;
  size_t at = 0;
  bool ok = true;
  bool raw(void* p, size_t n) {
    if (!ok || in.size() - at < n) return ok = false;
    std::memcpy(p, in.data() + at, n);
    at += n;
    return true;
  }
  template <class T>
  T get() {
    T v{};
    raw(&v, sizeof v);
    return v;
  }
  btVector3 vec() {
    btVector3 v(0, 0, 0);
    raw(v.m_floats, sizeof v.m_floats);
    return v;
  }
  // A count of items of `size` bytes that the rest of the input can hold.
  bool count(int n, size_t size) const {
    return ok && n >= 0 && static_cast<size_t>(n) <= (in.size() - at) / size;
  }
};

// The edge table's entries are kept in its own insertion order.
constexpr size_t kEdgeEntryBytes = sizeof(int) * 2 + sizeof(btScalar) * 3;
constexpr size_t kNodeBytes = sizeof(unsigned short) * 6 + sizeof(int);
// Nodes go as Bullet lays them out: two boxes of three shorts, then the index.
static_assert(sizeof(btQuantizedBvhNode) == kNodeBytes &&
              offsetof(btQuantizedBvhNode, m_escapeIndexOrTriangleIndex) == 12);
constexpr size_t kSubtreeBytes = sizeof(unsigned short) * 6 + sizeof(int) * 2;
}  // namespace

std::string bakeTriangleMesh(MeshData& data) {
  auto shape = triangleMeshShape(data);
  btOptimizedBvh& tree = *shape->getOptimizedBvh();
  const btTriangleInfoMap& edges = *data.edgeInfo;
  BakeWriter w;
  w.raw(kBakeMagic, sizeof kBakeMagic);
  w.put(kBakeVersion);
  w.put(static_cast<uint32_t>(btGetVersion()));
  w.put(static_cast<uint32_t>(sizeof(btScalar)));
  w.put(static_cast<uint64_t>(data.vertices.size()));
  w.put(static_cast<uint64_t>(data.indices.size()));
  w.put(meshHash(data));
  w.vec(shape->getLocalAabbMin());
  w.vec(shape->getLocalAabbMax());

  const int nodes = TreeAccess::nodeCount(tree);
  w.put(static_cast<int32_t>(TreeAccess::quantized(tree)));
  w.put(static_cast<int32_t>(TreeAccess::mode(tree)));
  w.vec(TreeAccess::aabbMin(tree));
  w.vec(TreeAccess::aabbMax(tree));
  w.vec(TreeAccess::quantization(tree));
  w.put(static_cast<int32_t>(nodes));
  const QuantizedNodeArray& nodeArray = TreeAccess::nodes(tree);
  if (nodes > 0) w.raw(&nodeArray[0], static_cast<size_t>(nodes) * kNodeBytes);
  const BvhSubtreeInfoArray& subtrees = tree.getSubtreeInfoArray();
  w.put(static_cast<int32_t>(TreeAccess::subtreeCount(tree)));
  w.put(static_cast<int32_t>(subtrees.size()));
  for (int i = 0; i < subtrees.size(); ++i) {
    const btBvhSubtreeInfo& t = subtrees[i];
    w.raw(t.m_quantizedAabbMin, sizeof t.m_quantizedAabbMin);
    w.raw(t.m_quantizedAabbMax, sizeof t.m_quantizedAabbMax);
    w.put(t.m_rootNodeIndex);
    w.put(t.m_subtreeSize);
  }

  for (btScalar v :
       {edges.m_convexEpsilon, edges.m_planarEpsilon, edges.m_equalVertexThreshold,
        edges.m_edgeDistanceThreshold, edges.m_maxEdgeAngleThreshold, edges.m_zeroAreaThreshold})
    w.put(v);
  w.put(static_cast<int32_t>(edges.size()));
  for (int i = 0; i < edges.size(); ++i) {
    const btTriangleInfo& e = *edges.getAtIndex(i);
    w.put(static_cast<int32_t>(edges.getKeyAtIndex(i).getUid1()));
    w.put(static_cast<int32_t>(e.m_flags));
    w.put(e.m_edgeV0V1Angle);
    w.put(e.m_edgeV1V2Angle);
    w.put(e.m_edgeV2V0Angle);
  }
  w.put(hashBytes(w.out.data(), w.out.size(), 0x84222325cbf29ce4ull));
  return std::move(w.out);
}

std::unique_ptr<btBvhTriangleMeshShape> loadTriangleMesh(MeshData& data, const std::string& bytes,
                                                         std::string& problem) {
  problem.clear();
  auto fail = [&problem](const char* why) {
    problem = why;
    return nullptr;
  };
  if (bytes.size() < sizeof kBakeMagic + sizeof(uint64_t) ||
      std::memcmp(bytes.data(), kBakeMagic, sizeof kBakeMagic) != 0)
    return fail("not a prebuilt collider");
  {
    uint64_t stored;
    std::memcpy(&stored, bytes.data() + bytes.size() - sizeof stored, sizeof stored);
    if (hashBytes(bytes.data(), bytes.size() - sizeof stored, 0x84222325cbf29ce4ull) != stored)
      return fail("damaged (its checksum does not match)");
  }
  BakeReader r{bytes};
  r.at = sizeof kBakeMagic;
  if (r.get<uint32_t>() != kBakeVersion ||
      r.get<uint32_t>() != static_cast<uint32_t>(btGetVersion()) ||
      r.get<uint32_t>() != sizeof(btScalar))
    return fail("written by another version of the game or of Bullet");
  if (r.get<uint64_t>() != data.vertices.size() || r.get<uint64_t>() != data.indices.size() ||
      r.get<uint64_t>() != meshHash(data))
    return fail("made for other triangles than the road has now");
  const btVector3 localMin = r.vec(), localMax = r.vec();

  // The tree, as Bullet's own builder leaves it for queries.
  const bool quantized = r.get<int32_t>() != 0;
  const auto mode = static_cast<btQuantizedBvh::btTraversalMode>(r.get<int32_t>());
  const btVector3 treeMin = r.vec(), treeMax = r.vec(), quantization = r.vec();
  const int nodes = r.get<int32_t>();
  if (!quantized || !r.count(nodes, kNodeBytes)) return fail("damaged (its tree)");
  auto tree = std::unique_ptr<btOptimizedBvh>(new btOptimizedBvh());
  TreeAccess::quantized(*tree) = true;
  TreeAccess::mode(*tree) = mode;
  TreeAccess::aabbMin(*tree) = treeMin;
  TreeAccess::aabbMax(*tree) = treeMax;
  TreeAccess::quantization(*tree) = quantization;
  TreeAccess::nodeCount(*tree) = nodes;
  QuantizedNodeArray& nodeArray = TreeAccess::nodes(*tree);
  nodeArray.resize(nodes);
  const int triangles = static_cast<int>(data.indices.size() / 3);
  if (nodes > 0) r.raw(&nodeArray[0], static_cast<size_t>(nodes) * kNodeBytes);
  for (int i = 0; i < nodes; ++i) {
    const btQuantizedBvhNode& n = nodeArray[i];
    // A walk must stay inside the nodes and the triangles.
    if (n.isLeafNode() ? n.getTriangleIndex() >= triangles || n.getPartId() != 0
                       : n.getEscapeIndex() < 1 || n.getEscapeIndex() > nodes - i)
      return fail("damaged (its tree)");
  }
  const int subtreeCount = r.get<int32_t>();
  const int subtrees = r.get<int32_t>();
  if (subtreeCount != subtrees || !r.count(subtrees, kSubtreeBytes))
    return fail("damaged (its subtrees)");
  TreeAccess::subtreeCount(*tree) = subtreeCount;
  BvhSubtreeInfoArray& subtreeArray = tree->getSubtreeInfoArray();
  btBvhSubtreeInfo blank;  // its constructor leaves every member unset
  std::fill(std::begin(blank.m_quantizedAabbMin), std::end(blank.m_quantizedAabbMin), 0);
  std::fill(std::begin(blank.m_quantizedAabbMax), std::end(blank.m_quantizedAabbMax), 0);
  std::fill(std::begin(blank.m_padding), std::end(blank.m_padding), 0);
  blank.m_rootNodeIndex = blank.m_subtreeSize = 0;
  subtreeArray.resize(subtrees, blank);
  for (int i = 0; i < subtrees; ++i) {
    btBvhSubtreeInfo& t = subtreeArray[i];
    r.raw(t.m_quantizedAabbMin, sizeof t.m_quantizedAabbMin);
    r.raw(t.m_quantizedAabbMax, sizeof t.m_quantizedAabbMax);
    t.m_rootNodeIndex = r.get<int>();
    t.m_subtreeSize = r.get<int>();
    if (t.m_rootNodeIndex < 0 || t.m_subtreeSize < 1 || t.m_subtreeSize > nodes - t.m_rootNodeIndex)
      return fail("damaged (its subtrees)");
  }

  auto edges = std::make_unique<btTriangleInfoMap>();
  for (btScalar* v : {&edges->m_convexEpsilon, &edges->m_planarEpsilon,
                      &edges->m_equalVertexThreshold, &edges->m_edgeDistanceThreshold,
                      &edges->m_maxEdgeAngleThreshold, &edges->m_zeroAreaThreshold})
    *v = r.get<btScalar>();
  const int entries = r.get<int32_t>();
  if (!r.count(entries, kEdgeEntryBytes)) return fail("damaged (its edge table)");
  for (int i = 0; i < entries; ++i) {
    const int key = r.get<int32_t>();
    btTriangleInfo e;
    e.m_flags = r.get<int32_t>();
    e.m_edgeV0V1Angle = r.get<btScalar>();
    e.m_edgeV1V2Angle = r.get<btScalar>();
    e.m_edgeV2V0Angle = r.get<btScalar>();
    if (key < 0 || key >= triangles) return fail("damaged (its edge table)");
    edges->insert(btHashInt(key), e);
  }
  if (!r.ok || r.at + sizeof(uint64_t) != bytes.size() || edges->size() != entries)
    return fail("damaged (its length)");

  // The box the built shape measured, so the constructor need not.
  data.array->setPremadeAabb(localMin, localMax);
  auto shape = std::make_unique<EdgeTableMesh>(data.array.get(), tree.get(), edges.get());
  shape->setMargin(kMeshMargin);
  data.tree = std::move(tree);
  data.edgeInfo = std::move(edges);
  return shape;
}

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
      k.direction = std::clamp(c->direction, 0, 2);
      break;
    }
    case ShapeKind::Mesh: {
      auto* c = static_cast<const MeshCollider*>(r.collider);
      MeshPtr m = c->currentMesh();
      k.mesh = m.get();
      k.meshVersion = m ? m->version() : 0;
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

std::unique_ptr<btCollisionShape> WorldImpl::buildShape(ColliderRec& r, const ShapeKey& k) {
  r.mesh.reset();
  r.shapeOffset.setIdentity();
  r.shapeOffset.setOrigin(bt(k.center * k.scale));
  std::unique_ptr<btCollisionShape> shape;
  switch (k.kind) {
    case ShapeKind::Box: {
      Vec3 half = glm::max(glm::abs(k.size * k.scale) * 0.5f, Vec3(kMinSize));
      auto box = std::make_unique<btBoxShape>(bt(half));
      // The default margin (0.04) is taken from inside the box; keep it below
      // a third of the thinnest side so thin boxes stay boxes.
      float m = std::min(0.04f, std::min({half.x, half.y, half.z}) * 0.3f);
      box->setMargin(m);
      shape = std::move(box);
      break;
    }
    case ShapeKind::Sphere: {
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
      r.shapeOffset.setIdentity();
      auto* mc = static_cast<MeshCollider*>(r.collider);
      MeshPtr mesh = mc->currentMesh();
      if (!mesh || mesh->triangles.size() < 3) return nullptr;
      const size_t nv = mesh->vertices.size();
      if (mesh->triangles.size() % 3 != 0 ||
          std::any_of(mesh->triangles.begin(), mesh->triangles.end(),
                      [nv](uint32_t i) { return i >= nv; })) {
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
        data->array.reset();
        auto hull = std::make_unique<btConvexHullShape>(data->vertices.data(), static_cast<int>(nv),
                                                        static_cast<int>(3 * sizeof(float)));
        hull->optimizeConvexHull();
        shape = std::move(hull);
        break;
      }
      shape = takeSpareMesh(data);
      if (!shape && !mesh->colliderFile.empty())
        shape = loadPrebuilt(*data, mesh->colliderFile, r.collider->sceneObject().path());
      if (!shape) {
        shape = triangleMeshShape(*data);
        ++meshShapesBuilt;
      }
      r.mesh = std::move(data);
      break;
    }
    case ShapeKind::Wheel:
      return nullptr;
  }
  shape->setUserPointer(&r);
  return shape;
}

void WorldImpl::releaseShape(ColliderRec& r) {
  if (r.shape && r.mesh && r.mesh->array && r.kind == ShapeKind::Mesh) {
    r.shape->setUserPointer(nullptr);
    spareMeshes.push_front({std::move(r.mesh), std::move(r.shape)});
    if (spareMeshes.size() > kSpareMeshes) spareMeshes.pop_back();
  }
  r.shape.reset();
  r.mesh.reset();
}

std::unique_ptr<btCollisionShape> WorldImpl::takeSpareMesh(std::unique_ptr<MeshData>& data) {
  for (auto it = spareMeshes.begin(); it != spareMeshes.end(); ++it) {
    if (it->data->indices != data->indices || it->data->vertices != data->vertices) continue;
    // The spare's arrays back its shape: keep them, not the fresh copies.
    std::unique_ptr<btCollisionShape> shape = std::move(it->shape);
    data = std::move(it->data);
    spareMeshes.erase(it);
    return shape;
  }
  return nullptr;
}

}  // namespace gb::physics_detail

namespace gb {

std::string bakeMeshCollider(const Mesh& mesh, const Vec3& scale) {
  physics_detail::MeshData data;
  physics_detail::fillMeshData(data, mesh, scale);
  return physics_detail::bakeTriangleMesh(data);
}

}  // namespace gb
