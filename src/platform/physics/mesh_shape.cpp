// A solid triangle mesh's Bullet shape, built in one pass over its triangles
// and one over their shared edges: its box, its tree and its internal-edge
// table come out bit for bit as Bullet's own builders make them (a test
// holds them to it, and the prebuilt road colliders are the same bytes), for
// a fraction of the work. A freshly drawn bar is 16,000 triangles, built in
// the frame after the stroke.
//
// Why the same bits: racers ride the roads through this tree and table, so
// any difference (a tree split one leaf further, an edge angle one ulp off)
// would change races. Every value below is therefore made by the same
// arithmetic, in the same order, on the same floats as Bullet's builders:
// what is faster is only how often it is made and how neighbours are found.
//
// [SECTION] Corners and the shape's box
// [SECTION] The tree
// [SECTION] The internal-edge table
// [SECTION] The shape
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/physics/physics_internal.h"

namespace gb::physics_detail {
namespace {

// ---------------------------------------------------------------------------
// [SECTION] Corners and the shape's box
// ---------------------------------------------------------------------------
// Every triangle's three corners, scaled, as Bullet reads them: corners[3t + j].
std::vector<btVector3> cornersOf(const MeshData& data) {
  const btVector3& s = data.array->getScaling();
  std::vector<btVector3> out(data.indices.size());
  for (size_t c = 0; c < data.indices.size(); ++c) {
    const float* v = &data.vertices[static_cast<size_t>(data.indices[c]) * 3];
    out[c] = btVector3(v[0] * s.getX(), v[1] * s.getY(), v[2] * s.getZ());
  }
  return out;
}

// The box a triangle mesh shape measures for itself: along each axis both
// ways, the first corner furthest out, found by its dot product with the
// axis, over the triangles inside the largest box.
void shapeBox(const std::vector<btVector3>& at, btVector3& lo, btVector3& hi) {
  // Finite corners well inside the largest box: every triangle counts, and
  // a corner's dot product with an axis is its coordinate there (in value,
  // so the same corner comes first), so the coordinates are compared
  // directly.
  const btScalar inside = btScalar(BT_LARGE_FLOAT) * btScalar(0.1);
  bool plain = true;
  for (const btVector3& c : at)
    for (int i = 0; i < 3; ++i) plain &= std::abs(c[i]) < inside;
  if (plain && !at.empty()) {
    btScalar most[3], least[3];
    for (int i = 0; i < 3; ++i) most[i] = least[i] = at[0][i];
    for (const btVector3& c : at)
      for (int i = 0; i < 3; ++i) {
        most[i] = std::max(most[i], c[i]);
        least[i] = std::min(least[i], c[i]);
      }
    // A new shape's margin is 0 until it is set. Adding it makes a zero +0
    // whichever zero came first; taking it away keeps the first one's sign.
    for (int i = 0; i < 3; ++i) {
      hi[i] = most[i] + btScalar(0.);
      if (least[i] == 0)
        for (const btVector3& c : at)
          if (c[i] == 0) {
            least[i] = c[i];
            break;
          }
      lo[i] = least[i] - btScalar(0.);
    }
    return;
  }
  btVector3 directions[6];
  btScalar best[6];
  btVector3 support[6];
  const btMatrix3x3 identity = btMatrix3x3::getIdentity();
  for (int k = 0; k < 6; ++k) {
    btVector3 axis(0, 0, 0);
    axis[k / 2] = (k % 2) ? btScalar(-1.) : btScalar(1.);
    directions[k] = axis * identity;
    best[k] = btScalar(-BT_LARGE_FLOAT);
    support[k] = btVector3(0, 0, 0);
  }
  const btVector3 far(btScalar(BT_LARGE_FLOAT), btScalar(BT_LARGE_FLOAT), btScalar(BT_LARGE_FLOAT));
  const btVector3 nearFar = -far;
  for (size_t t = 0; t + 2 < at.size(); t += 3) {
    if (!TestTriangleAgainstAabb2(&at[t], nearFar, far)) continue;
    for (int k = 0; k < 6; ++k)
      for (int j = 0; j < 3; ++j) {
        const btScalar d = directions[k].dot(at[t + j]);
        if (d > best[k]) {
          best[k] = d;
          support[k] = at[t + j];
        }
      }
  }
  // A new shape's margin is 0 until it is set.
  for (int i = 0; i < 3; ++i) {
    hi[i] = support[2 * i][i] + btScalar(0.);
    lo[i] = support[2 * i + 1][i] - btScalar(0.);
  }
}

// ---------------------------------------------------------------------------
// [SECTION] The tree
// ---------------------------------------------------------------------------
// Bullet's quantized tree over the triangles, built as its own builder does:
// each range split at the mean centre along the axis of greatest spread, the
// larger centres first, ranges falling within a third of an end split in
// half. Its builder unpacks every leaf's box from 16 bits again at every
// level; a leaf here carries what those unpackings give, made once.
class BuiltTree : public btOptimizedBvh {
 public:
  // A leaf: its node, and what Bullet's builder reads from it at every
  // level, made once.
  struct Leaf {
    btQuantizedBvhNode node;
    unsigned short again[6];  // its box unpacked and packed again (min 0..2, max 3..5)
  };

  void build(const std::vector<btVector3>& at, const btVector3& lo, const btVector3& hi) {
    setQuantizationValues(lo, hi);
    const int n = static_cast<int>(at.size() / 3);
    leaves_.resize(static_cast<size_t>(n));
    centres_.resize(static_cast<size_t>(n));
    order_.resize(static_cast<size_t>(n));
    const btScalar minSize = btScalar(0.002), minHalf = btScalar(0.001);
    for (int t = 0; t < n; ++t) {
      btVector3 mn(btScalar(BT_LARGE_FLOAT), btScalar(BT_LARGE_FLOAT), btScalar(BT_LARGE_FLOAT));
      btVector3 mx(btScalar(-BT_LARGE_FLOAT), btScalar(-BT_LARGE_FLOAT), btScalar(-BT_LARGE_FLOAT));
      for (int j = 0; j < 3; ++j) {
        mn.setMin(at[static_cast<size_t>(t) * 3 + j]);
        mx.setMax(at[static_cast<size_t>(t) * 3 + j]);
      }
      // A flat box gets some thickness, as Bullet gives it.
      for (int d = 0; d < 3; ++d)
        if (mx[d] - mn[d] < minSize) {
          mx[d] = mx[d] + minHalf;
          mn[d] = mn[d] - minHalf;
        }
      Leaf& leaf = leaves_[static_cast<size_t>(t)];
      quantize(leaf.node.m_quantizedAabbMin, mn, 0);
      quantize(leaf.node.m_quantizedAabbMax, mx, 1);
      leaf.node.m_escapeIndexOrTriangleIndex = t;
      const btVector3 unMin = unQuantize(leaf.node.m_quantizedAabbMin);
      const btVector3 unMax = unQuantize(leaf.node.m_quantizedAabbMax);
      // The centre of the box the 16 bits unpack to.
      centres_[static_cast<size_t>(t)] = btScalar(0.5) * (unMax + unMin);
      order_[static_cast<size_t>(t)] = t;
      quantize(leaf.again, unMin, 0);
      quantize(leaf.again + 3, unMax, 1);
    }
    // An inner node's box starts from the tree's far corners, packed.
    quantize(start_, m_bvhAabbMax, 0);
    quantize(start_ + 3, m_bvhAabbMin, 1);
    m_quantizedContiguousNodes.resize(2 * n);
    m_curNodeIndex = 0;
    if (n > 0) {
      unsigned short box[6];
      buildRange(0, n, box);
    }
    if (m_SubtreeHeaders.size() == 0 && n > 0) {
      btBvhSubtreeInfo& whole = m_SubtreeHeaders.expand();
      whole.setAabbFromQuantizeNode(m_quantizedContiguousNodes[0]);
      whole.m_rootNodeIndex = 0;
      whole.m_subtreeSize = m_quantizedContiguousNodes[0].isLeafNode()
                                ? 1
                                : m_quantizedContiguousNodes[0].getEscapeIndex();
    }
    m_subtreeHeaderCount = m_SubtreeHeaders.size();
    leaves_ = {};
    centres_ = {};
    order_ = {};
  }

  int nodesInUse() const { return m_curNodeIndex; }
  const btQuantizedBvhNode& node(int i) const { return m_quantizedContiguousNodes[i]; }

 private:
  // The mean and the spread of a range's centres, each summed in order.
  struct Spread {
    btVector3 means, variance;
  };
  // Two ranges' spreads at once: each sum is a chain of dependent additions,
  // and two chains side by side take the time of one.
  void spreads(int first1, int end1, Spread& s1, int first2, int end2, Spread& s2) const {
    const btVector3* c = centres_.data();
    const int n1 = end1 - first1, n2 = end2 - first2, both = std::min(n1, n2);
    btVector3 m1(btScalar(0.), btScalar(0.), btScalar(0.)), m2 = m1;
    for (int k = 0; k < both; ++k) {
      m1 += c[first1 + k];
      m2 += c[first2 + k];
    }
    for (int k = both; k < n1; ++k) m1 += c[first1 + k];
    for (int k = both; k < n2; ++k) m2 += c[first2 + k];
    // An empty second range (one range asked for) is left alone.
    if (n1 > 1) m1 *= (btScalar(1.) / static_cast<btScalar>(n1));
    if (n2 > 1) m2 *= (btScalar(1.) / static_cast<btScalar>(n2));
    btVector3 v1(btScalar(0.), btScalar(0.), btScalar(0.)), v2 = v1;
    auto add = [](btVector3& v, const btVector3& centre, const btVector3& means) {
      btVector3 diff = centre - means;
      diff = diff * diff;
      v += diff;
    };
    for (int k = 0; k < both; ++k) {
      add(v1, c[first1 + k], m1);
      add(v2, c[first2 + k], m2);
    }
    for (int k = both; k < n1; ++k) add(v1, c[first1 + k], m1);
    for (int k = both; k < n2; ++k) add(v2, c[first2 + k], m2);
    if (n1 > 1) v1 *= (btScalar(1.) / (static_cast<btScalar>(n1) - 1));
    if (n2 > 1) v2 *= (btScalar(1.) / (static_cast<btScalar>(n2) - 1));
    s1 = {m1, v1};
    s2 = {m2, v2};
  }

  // Builds the nodes of leaves [first, end) from m_curNodeIndex on; `box`
  // gets the range's packed-again leaf boxes merged with the start corners
  // (what its inner node holds). `given`: the range's spread, if made.
  void buildRange(int first, int end, unsigned short* box, const Spread* given = nullptr) {
    const int count = end - first;
    const int self = m_curNodeIndex;
    if (count == 1) {
      const Leaf& leaf = leaves_[static_cast<size_t>(order_[static_cast<size_t>(first)])];
      m_quantizedContiguousNodes[self] = leaf.node;
      ++m_curNodeIndex;
      for (int i = 0; i < 3; ++i) {
        box[i] = std::min(start_[i], leaf.again[i]);
        box[i + 3] = std::max(start_[i + 3], leaf.again[i + 3]);
      }
      return;
    }
    Spread own;
    if (!given) {
      Spread unused;
      spreads(first, end, own, first, first, unused);
      given = &own;
    }
    const int axis = given->variance.maxAxis();
    const btScalar splitValue = given->means[axis];
    int split = first;
    for (int i = first; i < end; ++i)
      if (centres_[static_cast<size_t>(i)][axis] > splitValue) {
        std::swap(centres_[static_cast<size_t>(i)], centres_[static_cast<size_t>(split)]);
        std::swap(order_[static_cast<size_t>(i)], order_[static_cast<size_t>(split)]);
        ++split;
      }
    const int third = count / 3;
    if (split <= first + third || split >= end - 1 - third) split = first + (count >> 1);

    ++m_curNodeIndex;
    const int left = m_curNodeIndex;
    // Both halves' spreads now, side by side (a single leaf needs none).
    Spread leftSpread, rightSpread;
    const bool leftSplits = split - first > 1, rightSplits = end - split > 1;
    if (leftSplits && rightSplits)
      spreads(first, split, leftSpread, split, end, rightSpread);
    else if (leftSplits)
      spreads(first, split, leftSpread, split, split, rightSpread);
    else if (rightSplits)
      spreads(split, end, rightSpread, first, first, leftSpread);
    unsigned short leftBox[6], rightBox[6];
    buildRange(first, split, leftBox, leftSplits ? &leftSpread : nullptr);
    const int right = m_curNodeIndex;
    buildRange(split, end, rightBox, rightSplits ? &rightSpread : nullptr);
    btQuantizedBvhNode& node = m_quantizedContiguousNodes[self];
    for (int i = 0; i < 3; ++i) {
      box[i] = std::min(leftBox[i], rightBox[i]);
      box[i + 3] = std::max(leftBox[i + 3], rightBox[i + 3]);
      node.m_quantizedAabbMin[i] = box[i];
      node.m_quantizedAabbMax[i] = box[i + 3];
    }
    const int escape = m_curNodeIndex - self;
    if (escape * static_cast<int>(sizeof(btQuantizedBvhNode)) > MAX_SUBTREE_SIZE_IN_BYTES)
      for (int child : {left, right}) {
        const btQuantizedBvhNode& c = m_quantizedContiguousNodes[child];
        const int size = c.isLeafNode() ? 1 : c.getEscapeIndex();
        if (size * static_cast<int>(sizeof(btQuantizedBvhNode)) > MAX_SUBTREE_SIZE_IN_BYTES)
          continue;
        btBvhSubtreeInfo& header = m_SubtreeHeaders.expand();
        header.setAabbFromQuantizeNode(c);
        header.m_rootNodeIndex = child;
        header.m_subtreeSize = size;
      }
    node.m_escapeIndexOrTriangleIndex = -escape;
  }

  // While building: the leaves by triangle, and in the builder's order
  // (which the splits shuffle) their triangles and centres.
  std::vector<Leaf> leaves_;
  std::vector<int> order_;
  std::vector<btVector3> centres_;
  unsigned short start_[6] = {};
};

// ---------------------------------------------------------------------------
// [SECTION] The internal-edge table
// ---------------------------------------------------------------------------
// Bullet's builder asks the tree, triangle by triangle in index order, for
// every triangle whose leaf box meets the asking one's box (in leaf order),
// and only those sharing exactly two corners with it write to the table.
// Here each triangle's near ones come from its corners' vertices (and any
// vertices lying on them), so only those are looked at, in the same order.

// For each vertex in use, the vertices within `reach` of it (itself
// included): near[nearStart[v] .. nearStart[v + 1]).
struct NearVertices {
  std::vector<int> nearStart, near;
};

NearVertices nearVertices(const MeshData& data, const btVector3& scale, btScalar reachSqr) {
  const int nv = static_cast<int>(data.vertices.size() / 3);
  std::vector<char> used(static_cast<size_t>(nv), 0);
  for (int i : data.indices) used[static_cast<size_t>(i)] = 1;
  auto at = [&](int v) {
    const float* p = &data.vertices[static_cast<size_t>(v) * 3];
    return btVector3(p[0] * scale.getX(), p[1] * scale.getY(), p[2] * scale.getZ());
  };
  const btScalar reach = std::sqrt(reachSqr);
  // Cells far wider than the reach: a vertex's near ones lie in its own cell
  // or, close to a side (rarely), the next.
  const btScalar cell = reach * 64;
  auto cellOf = [&](btScalar x) { return static_cast<int64_t>(std::floor(x / cell)); };
  auto key = [](int64_t x, int64_t y, int64_t z) {
    // Cells far apart may share a key: that only adds candidates.
    auto m = [](int64_t v) { return static_cast<uint64_t>(v) & 0x1fffffu; };
    return m(x) | m(y) << 21 | m(z) << 42;
  };
  // The vertices chained by their cell's key in a hash table: a chain may
  // also hold vertices of other cells, which only adds candidates.
  size_t buckets = 1;
  while (buckets < 2 * static_cast<size_t>(nv)) buckets <<= 1;
  std::vector<int> head(buckets, -1), next(static_cast<size_t>(nv), -1);
  auto bucketOf = [&](uint64_t k) {
    return static_cast<size_t>((k * 0x9E3779B97F4A7C15ull) >> 20) & (buckets - 1);
  };
  std::vector<btVector3> pos(static_cast<size_t>(nv));
  std::vector<size_t> ownBucket(static_cast<size_t>(nv));
  for (int v = 0; v < nv; ++v) {
    if (!used[static_cast<size_t>(v)]) continue;
    pos[static_cast<size_t>(v)] = at(v);
    const btVector3& p = pos[static_cast<size_t>(v)];
    const size_t h = bucketOf(key(cellOf(p.getX()), cellOf(p.getY()), cellOf(p.getZ())));
    ownBucket[static_cast<size_t>(v)] = h;
    next[static_cast<size_t>(v)] = head[h];
    head[h] = v;
  }

  NearVertices out;
  out.nearStart.assign(static_cast<size_t>(nv) + 1, 0);
  out.near.reserve(static_cast<size_t>(nv));
  const btScalar margin = reach * 1.5f;  // cell ranges with room for rounding
  auto take = [&](const btVector3& p, size_t bucket) {
    for (int u = head[bucket]; u >= 0; u = next[static_cast<size_t>(u)])
      if ((p - pos[static_cast<size_t>(u)]).length2() < reachSqr) out.near.push_back(u);
  };
  for (int v = 0; v < nv; ++v) {
    if (used[static_cast<size_t>(v)]) {
      const btVector3& p = pos[static_cast<size_t>(v)];
      take(p, ownBucket[static_cast<size_t>(v)]);
      int64_t at[3], lo[3], hi[3];
      bool alone = true;
      for (int d = 0; d < 3; ++d) {
        at[d] = cellOf(p[d]);
        lo[d] = cellOf(p[d] - margin);
        hi[d] = cellOf(p[d] + margin);
        alone &= lo[d] == at[d] && hi[d] == at[d];
      }
      // A near one met twice (two cells in one chain) sets the same corner
      // pair twice: no harm.
      if (!alone)
        for (int64_t x = lo[0]; x <= hi[0]; ++x)
          for (int64_t y = lo[1]; y <= hi[1]; ++y)
            for (int64_t z = lo[2]; z <= hi[2]; ++z)
              if (x != at[0] || y != at[1] || z != at[2]) take(p, bucketOf(key(x, y, z)));
    }
    out.nearStart[static_cast<size_t>(v) + 1] = static_cast<int>(out.near.size());
  }
  return out;
}

// Triangle b, met by a, writes to a's entry when they share exactly two
// corners: the angle between their faces across that edge, whether it is
// convex, and whether b's normal turns over there. `info` is a's entry, made
// on its first shared edge. The arithmetic is Bullet's, step for step.
// `close`: bit 3i + j set for the corner pairs (a's i, b's j) that may be
// one corner; the others are too far apart.
void meetAcrossEdge(const btVector3* a, const btVector3& normalA, int aIndex, const btVector3* b,
                    unsigned close, btTriangleInfoMap& map, btTriangleInfo*& info) {
  const btScalar same = map.m_equalVertexThreshold;
  int shared = 0, onA[3] = {-1, -1, -1}, onB[3] = {-1, -1, -1};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if ((close >> (3 * i + j) & 1u) && (a[i] - b[j]).length2() < same) {
        onA[shared] = i;
        onB[shared] = j;
        if (++shared >= 3) return;  // the same triangle again
      }
  if (shared != 2) return;
  // The edge runs V2 to V0, not V0 to V2, so that the signs come out right.
  if (onA[0] == 0 && onA[1] == 2) {
    onA[0] = 2;
    onA[1] = 0;
    std::swap(onB[0], onB[1]);
  }
  if (!info) {
    map.insert(btHashInt(aIndex), btTriangleInfo());
    info = map.find(btHashInt(aIndex));
  }
  const int sumA = onA[0] + onA[1];
  const int otherA = 3 - sumA;
  const int otherB = 3 - (onB[0] + onB[1]);
  btVector3 edge(a[onA[1]] - a[onA[0]]);
  const btVector3 b0 = b[onB[1]], b1 = b[onB[0]], b2 = b[otherB];
  btVector3 normalB = (b1 - b0).cross(b2 - b0);
  normalB.normalize();
  edge.normalize();
  btVector3 acrossA = edge.cross(normalA).normalize();
  if (acrossA.dot(a[otherA] - a[onA[0]]) < 0) acrossA *= -1;
  btVector3 acrossB = edge.cross(normalB).normalize();
  if (acrossB.dot(b[otherB] - b[onB[0]]) < 0) acrossB *= -1;

  btVector3 hinge = acrossA.cross(acrossB);
  btScalar corrected(0);
  bool convex = false;
  if (!(hinge.length2() < map.m_planarEpsilon)) {
    hinge.normalize();
    btVector3 up = hinge.cross(acrossA);
    up.normalize();
    const btScalar angle = btAtan2(acrossB.dot(up), acrossB.dot(acrossA));
    const btScalar rest = SIMD_PI - angle;
    convex = normalA.dot(acrossB) < 0.;
    corrected = convex ? rest : -rest;
  }
  // Which of a's edges: 1 is V0V1, 2 is V2V0, 3 is V1V2.
  btVector3 along;
  btScalar* angle;
  int convexFlag, swapFlag;
  if (sumA == 1) {
    along = a[0] - a[1];
    angle = &info->m_edgeV0V1Angle;
    convexFlag = TRI_INFO_V0V1_CONVEX;
    swapFlag = TRI_INFO_V0V1_SWAP_NORMALB;
  } else if (sumA == 2) {
    along = a[2] - a[0];
    angle = &info->m_edgeV2V0Angle;
    convexFlag = TRI_INFO_V2V0_CONVEX;
    swapFlag = TRI_INFO_V2V0_SWAP_NORMALB;
  } else {
    along = a[1] - a[2];
    angle = &info->m_edgeV1V2Angle;
    convexFlag = TRI_INFO_V1V2_CONVEX;
    swapFlag = TRI_INFO_V1V2_SWAP_NORMALB;
  }
  // Turned by no angle, a's normal stays itself in value (only zeros may
  // change sign), and so does its dot product's sign.
  const btVector3 turned =
      corrected == 0 ? normalA : quatRotate(btQuaternion(along, -corrected), normalA);
  if (turned.dot(normalB) < 0) info->m_flags |= swapFlag;
  *angle = -corrected;
  if (convex) info->m_flags |= convexFlag;
}

void buildEdgeTable(const MeshData& data, const std::vector<btVector3>& at, const BuiltTree& tree,
                    btTriangleInfoMap& map) {
  const int n = static_cast<int>(at.size() / 3);
  const btScalar same = map.m_equalVertexThreshold;
  // Triangles too thin to have a face meet nothing, either way round; the
  // others' normals, as a meeting makes them for its first triangle.
  std::vector<char> flat(static_cast<size_t>(n));
  std::vector<btVector3> normals(static_cast<size_t>(n));
  for (int t = 0; t < n; ++t) {
    const btVector3* c = &at[static_cast<size_t>(t) * 3];
    const btVector3 normal = (c[1] - c[0]).cross(c[2] - c[0]);
    flat[static_cast<size_t>(t)] = normal.length2() < same;
    if (!flat[static_cast<size_t>(t)]) {
      normals[static_cast<size_t>(t)] = normal;
      normals[static_cast<size_t>(t)].normalize();
    }
  }
  // Where each triangle's leaf is in the tree: the builder meets them in
  // that order.
  std::vector<int> leafOf(static_cast<size_t>(n), -1);
  for (int i = 0; i < tree.nodesInUse(); ++i)
    if (tree.node(i).isLeafNode()) leafOf[static_cast<size_t>(tree.node(i).getTriangleIndex())] = i;

  // The corners each vertex is (triangle * 3 + corner), of the triangles
  // with a face.
  const int nv = static_cast<int>(data.vertices.size() / 3);
  std::vector<int> cornerStart(static_cast<size_t>(nv) + 1, 0), cornersAt(at.size());
  for (size_t c = 0; c < at.size(); ++c)
    if (!flat[c / 3]) ++cornerStart[static_cast<size_t>(data.indices[c]) + 1];
  for (size_t v = 1; v < cornerStart.size(); ++v) cornerStart[v] += cornerStart[v - 1];
  {
    std::vector<int> fill(cornerStart.begin(), cornerStart.end() - 1);
    for (size_t c = 0; c < at.size(); ++c)
      if (!flat[c / 3])
        cornersAt[static_cast<size_t>(fill[static_cast<size_t>(data.indices[c])]++)] =
            static_cast<int>(c);
  }
  // Closeness with slack: a pair Bullet takes for one corner is never left
  // out; extra ones change nothing.
  const NearVertices near = nearVertices(data, data.array->getScaling(), same * 4);

  // For each triangle met: which corner pairs may be one corner (as above).
  std::vector<int> stamp(static_cast<size_t>(n), -1);
  std::vector<uint16_t> pairs(static_cast<size_t>(n), 0);
  std::vector<int> met;
  std::vector<std::pair<int, int>> order;  // (leaf, triangle)
  for (int t = 0; t < n; ++t) {
    if (flat[static_cast<size_t>(t)]) continue;
    met.clear();
    for (int i = 0; i < 3; ++i) {
      const int v = data.indices[static_cast<size_t>(t) * 3 + i];
      for (int k = near.nearStart[static_cast<size_t>(v)];
           k < near.nearStart[static_cast<size_t>(v) + 1]; ++k) {
        const int u = near.near[static_cast<size_t>(k)];
        for (int e = cornerStart[static_cast<size_t>(u)];
             e < cornerStart[static_cast<size_t>(u) + 1]; ++e) {
          const int corner = cornersAt[static_cast<size_t>(e)];
          const int o = corner / 3;
          if (o == t) continue;
          if (stamp[static_cast<size_t>(o)] != t) {
            stamp[static_cast<size_t>(o)] = t;
            pairs[static_cast<size_t>(o)] = 0;
            met.push_back(o);
          }
          pairs[static_cast<size_t>(o)] |= static_cast<uint16_t>(1u << (3 * i + corner % 3));
        }
      }
    }
    order.clear();
    for (int o : met)
      if (const unsigned m = pairs[static_cast<size_t>(o)]; (m & (m - 1)) != 0)  // two or more
        order.emplace_back(leafOf[static_cast<size_t>(o)], o);
    if (order.empty()) continue;
    std::sort(order.begin(), order.end());
    // The builder's query: the triangle's own box, packed as a query is.
    const btVector3* a = &at[static_cast<size_t>(t) * 3];
    btVector3 mn(btScalar(BT_LARGE_FLOAT), btScalar(BT_LARGE_FLOAT), btScalar(BT_LARGE_FLOAT));
    btVector3 mx(btScalar(-BT_LARGE_FLOAT), btScalar(-BT_LARGE_FLOAT), btScalar(-BT_LARGE_FLOAT));
    for (int j = 0; j < 3; ++j) {
      mn.setMin(a[j]);
      mx.setMax(a[j]);
    }
    unsigned short qmin[3], qmax[3];
    tree.quantizeWithClamp(qmin, mn, 0);
    tree.quantizeWithClamp(qmax, mx, 1);
    btTriangleInfo* info = nullptr;
    for (const auto& [leaf, o] : order) {
      const btQuantizedBvhNode& node = tree.node(leaf);
      if (!testQuantizedAabbAgainstQuantizedAabb(qmin, qmax, node.m_quantizedAabbMin,
                                                 node.m_quantizedAabbMax))
        continue;
      meetAcrossEdge(a, normals[static_cast<size_t>(t)], t, &at[static_cast<size_t>(o) * 3],
                     pairs[static_cast<size_t>(o)], map, info);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] The shape
// ---------------------------------------------------------------------------
std::unique_ptr<btBvhTriangleMeshShape> triangleMeshShape(MeshData& data) {
  const std::vector<btVector3> at = cornersOf(data);
  btVector3 lo, hi;
  shapeBox(at, lo, hi);
  auto tree = std::make_unique<BuiltTree>();
  tree->build(at, lo, hi);
  // Which edges are internal, for the contact adjustment in contacts.cpp.
  auto edges = std::make_unique<btTriangleInfoMap>();
  buildEdgeTable(data, at, *tree, *edges);
  return assembleMeshShape(data, std::move(tree), std::move(edges), lo, hi);
}

std::unique_ptr<btBvhTriangleMeshShape> assembleMeshShape(MeshData& data,
                                                          std::unique_ptr<btOptimizedBvh> tree,
                                                          std::unique_ptr<btTriangleInfoMap> edges,
                                                          const btVector3& lo,
                                                          const btVector3& hi) {
  // The box is known, so the constructor need not measure it.
  data.array->setPremadeAabb(lo, hi);
  auto shape = std::make_unique<btBvhTriangleMeshShape>(data.array.get(), true, false);
  shape->setOptimizedBvh(tree.get());
  shape->setTriangleInfoMap(edges.get());
  shape->setMargin(kMeshMargin);
  data.tree = std::move(tree);
  data.edgeInfo = std::move(edges);
  return shape;
}

}  // namespace gb::physics_detail
