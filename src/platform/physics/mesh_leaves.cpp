#include "platform/physics/mesh_leaves.h"

#include <LinearMath/btAabbUtil2.h>

#include <algorithm>

#include "platform/physics/physics_internal.h"

namespace gb::physics_detail {
namespace {
// The largest query, in metres from its centre along and across, answered
// from one cell; bigger ones walk the tree. Boxes: a racer's capsule leaning
// on a slope, with room. Rays: the ground rays straight down, for which
// smaller cells hold fewer leaves.
constexpr btScalar kBoxReach[2] = {1.0f, 0.5f};
constexpr btScalar kRayReach[2] = {0.25f, 0.25f};

constexpr size_t kMostCells = size_t{1} << 22;
constexpr size_t kMostFiled = 64;  // cells a leaf is filed in, on average
}  // namespace

std::unique_ptr<MeshLeaves> MeshLeaves::index(const btBvhTriangleMeshShape& shape) {
  const btOptimizedBvh* bvh = const_cast<btBvhTriangleMeshShape&>(shape).getOptimizedBvh();
  const btStridingMeshInterface* mesh = shape.getMeshInterface();
  if (!bvh || !mesh || !const_cast<btOptimizedBvh*>(bvh)->isQuantized() ||
      mesh->getNumSubParts() != 1)
    return nullptr;
  auto out = std::unique_ptr<MeshLeaves>(new MeshLeaves());
  out->bvh_ = bvh;
  out->scaling_ = mesh->getScaling();
  int numVerts = 0, numFaces = 0;
  PHY_ScalarType type, indexType;
  mesh->getLockedReadOnlyVertexIndexBase(&out->vertices_, numVerts, type, out->vertexStride_,
                                         &out->indices_, out->indexStride_, numFaces, indexType, 0);
  mesh->unLockReadOnlyVertexBase(0);
  if (type != PHY_FLOAT || indexType != PHY_INTEGER) return nullptr;

  const auto& nodes = const_cast<btOptimizedBvh*>(bvh)->getQuantizedNodeArray();
  const int end = std::min(TreeAccess::nodeCount(*bvh), nodes.size());
  if (end <= 0) return nullptr;
  std::vector<int> leaves;
  for (int i = 0; i < end; ++i) {
    const btQuantizedBvhNode& n = nodes[i];
    if (!n.isLeafNode()) continue;
    if (n.getPartId() != 0) return nullptr;
    leaves.push_back(i);
  }
  if (leaves.empty()) return nullptr;
  if (!out->boxes_.build(*bvh, nodes, leaves, kBoxReach)) return nullptr;
  if (!out->rays_.build(*bvh, nodes, leaves, kRayReach)) out->rays_ = out->boxes_;
  return out;
}

bool MeshLeaves::Grid::build(const btQuantizedBvh& bvh,
                             const btAlignedObjectArray<btQuantizedBvhNode>& nodes,
                             const std::vector<int>& leaves, const btScalar* reach) {
  // The grid lies along the root box's longest side and across its shortest
  // (a road: along its course and across its width). Each leaf is filed in
  // every cell its box, grown by the reach, meets: then a query no bigger
  // than the reach finds all its leaves in the one cell under its centre,
  // already in node order.
  const btQuantizedBvhNode& root = nodes[0];
  const btVector3 size =
      bvh.unQuantize(root.m_quantizedAabbMax) - bvh.unQuantize(root.m_quantizedAabbMin);
  const int sides[2] = {size.maxAxis(), size.minAxis()};
  if (sides[0] == sides[1]) return false;
  const btVector3 lo = bvh.unQuantize(root.m_quantizedAabbMin);
  unsigned short q0[3], q1[3];
  bvh.quantizeWithClamp(q0, lo, 0);
  for (int g = 0; g < 2; ++g) {
    const int a = sides[g];
    btVector3 step = lo;
    step[a] += reach[g];
    bvh.quantizeWithClamp(q1, step, 0);
    side_[g] = a;
    reach_[g] = std::max(2, q1[a] - q0[a]);
    cell_[g] = 2 * reach_[g];  // cells twice the reach
  }
  rows_ = static_cast<size_t>(65535 / cell_[1]) + 1;
  const size_t cells = static_cast<size_t>(65535 / cell_[0] + 1) * rows_;
  // A mesh so big that the reach is a few quantized steps would want more
  // cells than it is worth: such a mesh keeps the tree walk.
  if (cells > kMostCells) return false;
  auto span = [&](const btQuantizedBvhNode& n, int g, int& first, int& last) {
    const int a = side_[g];
    first = std::max(0, n.m_quantizedAabbMin[a] - reach_[g]) / cell_[g];
    last = std::min(65535, n.m_quantizedAabbMax[a] + reach_[g]) / cell_[g];
  };
  cellStart_.assign(cells + 1, 0);
  std::vector<int> fill;
  size_t filed = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      if (filed > kMostFiled * leaves.size()) return false;
      for (size_t c = 1; c <= cells; ++c) cellStart_[c] += cellStart_[c - 1];
      cellLeaves_.resize(static_cast<size_t>(cellStart_[cells]));
      fill.assign(cellStart_.begin(), cellStart_.end() - 1);
    }
    for (int i : leaves) {
      int x0, x1, y0, y1;
      span(nodes[i], 0, x0, x1);
      span(nodes[i], 1, y0, y1);
      if (pass == 0) filed += static_cast<size_t>(x1 - x0 + 1) * static_cast<size_t>(y1 - y0 + 1);
      if (filed > kMostFiled * leaves.size()) return false;
      for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y) {
          const size_t c = static_cast<size_t>(x) * rows_ + static_cast<size_t>(y);
          if (pass == 0)
            ++cellStart_[c + 1];
          else
            cellLeaves_[static_cast<size_t>(fill[c]++)] = i;
        }
    }
  }
  return true;
}

const int* MeshLeaves::Grid::candidates(const unsigned short* qmin, const unsigned short* qmax,
                                  size_t& count) const {
  size_t at[2];
  for (int g = 0; g < 2; ++g) {
    const int a = side_[g];
    // The centre, rounded down: the query then reaches at most half its
    // size, rounded up, beyond it.
    const int centre = (qmin[a] + qmax[a]) / 2;
    if (qmax[a] - centre > reach_[g] || centre - qmin[a] > reach_[g]) return nullptr;
    at[g] = static_cast<size_t>(centre / cell_[g]);
  }
  const size_t c = at[0] * rows_ + at[1];
  count = static_cast<size_t>(cellStart_[c + 1] - cellStart_[c]);
  return cellLeaves_.data() + cellStart_[c];
}

// The corners as the tree walk's node callback reads them.
void MeshLeaves::report(btTriangleCallback& callback, const btQuantizedBvhNode& leaf) const {
  const int triangle = leaf.getTriangleIndex();
  const auto* corner = reinterpret_cast<const unsigned int*>(indices_ + triangle * indexStride_);
  btVector3 t[3];
  for (int j = 2; j >= 0; --j) {
    const auto* v = reinterpret_cast<const float*>(vertices_ + static_cast<int>(corner[j]) * vertexStride_);
    t[j] = btVector3(v[0] * scaling_.getX(), v[1] * scaling_.getY(), v[2] * scaling_.getZ());
  }
  callback.processTriangle(t, leaf.getPartId(), triangle);
}

template <class Test>
bool MeshLeaves::reportMeeting(const Grid& grid, const btVector3& lo, const btVector3& hi,
                               btTriangleCallback& callback, Test&& test) const {
  unsigned short qmin[3], qmax[3];
  bvh_->quantizeWithClamp(qmin, lo, 0);
  bvh_->quantizeWithClamp(qmax, hi, 1);
  const auto& nodes = const_cast<btQuantizedBvh*>(bvh_)->getQuantizedNodeArray();
  size_t count = 0;
  const int* leaves = grid.candidates(qmin, qmax, count);
  if (!leaves) return false;
  for (size_t k = 0; k < count; ++k) {
    const btQuantizedBvhNode& leaf = nodes[leaves[k]];
    if (testQuantizedAabbAgainstQuantizedAabb(qmin, qmax, leaf.m_quantizedAabbMin,
                                              leaf.m_quantizedAabbMax) &&
        test(leaf))
      report(callback, leaf);
  }
  return true;
}

bool MeshLeaves::boxQuery(btTriangleCallback& callback, const btVector3& aabbMin,
                          const btVector3& aabbMax) const {
  return reportMeeting(boxes_, aabbMin, aabbMax, callback,
                       [](const btQuantizedBvhNode&) { return true; });
}

bool MeshLeaves::rayQuery(btTriangleCallback& callback, const btVector3& from,
                          const btVector3& to) const {
  // The ray walk's own set-up: unit direction, its inverse and signs, length.
  btVector3 dir = to - from;
  dir.normalize();
  const btScalar lambdaMax = dir.dot(to - from);
  for (int i = 0; i < 3; ++i) dir[i] = dir[i] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : 1 / dir[i];
  const unsigned sign[3] = {dir[0] < 0, dir[1] < 0, dir[2] < 0};
  btVector3 lo = from, hi = from;
  lo.setMin(to);
  hi.setMax(to);
  return reportMeeting(rays_, lo, hi, callback, [&](const btQuantizedBvhNode& leaf) {
    const btVector3 bounds[2] = {bvh_->unQuantize(leaf.m_quantizedAabbMin),
                                 bvh_->unQuantize(leaf.m_quantizedAabbMax)};
    btScalar param = 1;
    return btRayAabb2(from, dir, sign, bounds, param, 0, lambdaMax);
  });
}

}  // namespace gb::physics_detail
