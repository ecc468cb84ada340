#pragma once
// The leaves of a triangle mesh's quantized tree, filed in a grid of cells
// along the mesh's two longest sides, so that a small query finds its few
// leaves directly instead of walking the tree from its root. Each query reports exactly the
// triangles Bullet's own tree walk reports, in the same order, with the same
// corners, so whatever a callback makes of them is unchanged.
#include <btBulletCollisionCommon.h>

#include <memory>
#include <vector>

namespace gb::physics_detail {

class MeshLeaves {
 public:
  // Null when the shape's tree or arrays are not the plain kind indexed here
  // (one part, float corners, int indices, a quantized tree).
  static std::unique_ptr<MeshLeaves> index(const btBvhTriangleMeshShape& shape);

  // As btBvhTriangleMeshShape::processAllTriangles; false, having reported
  // nothing, when the box is too big for the index (walk the tree then).
  bool boxQuery(btTriangleCallback& callback, const btVector3& aabbMin,
                const btVector3& aabbMax) const;
  // As btBvhTriangleMeshShape::performRaycast (mesh space, from != to); false
  // as above.
  bool rayQuery(btTriangleCallback& callback, const btVector3& from, const btVector3& to) const;

 private:
  const btQuantizedBvh* bvh_ = nullptr;
  btVector3 scaling_;
  const unsigned char* vertices_ = nullptr;
  int vertexStride_ = 0;
  const unsigned char* indices_ = nullptr;
  int indexStride_ = 0;
  // Leaves filed in cells along the mesh's longest side and across its
  // shortest, each in every cell its box grown by the reach meets.
  struct Grid {
    // The two sides: which coordinate, the reach and the cell size in
    // quantized units.
    int side_[2] = {0, 1};
    int reach_[2] = {0, 0};
    int cell_[2] = {1, 1};
    size_t rows_ = 1;  // cells across
    // Node indices of the leaves filed in cell c: cellLeaves_[cellStart_[c]
    // .. cellStart_[c + 1]), ascending; cell (x, y) is x * rows_ + y.
    std::vector<int> cellStart_, cellLeaves_;

    // False when the mesh would need more cells or entries than it is worth.
    bool build(const btQuantizedBvh& bvh, const btAlignedObjectArray<btQuantizedBvhNode>& nodes,
               const std::vector<int>& leaves, const btScalar* reach);
    // The leaves filed in the cell under a quantized box's centre, or null
    // when the box reaches beyond what that cell holds.
    const int* candidates(const unsigned short* qmin, const unsigned short* qmax,
                          size_t& count) const;
  };
  Grid boxes_, rays_;

  void report(btTriangleCallback& callback, const btQuantizedBvhNode& leaf) const;
  // Reports, in node order, the leaves of `grid` whose quantized boxes meet
  // [lo, hi] and that pass `test`; false when the grid cannot answer.
  template <class Test>
  bool reportMeeting(const Grid& grid, const btVector3& lo, const btVector3& hi,
                     btTriangleCallback& callback, Test&& test) const;
};

}  // namespace gb::physics_detail
