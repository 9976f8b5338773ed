#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "containers/MemMgr.h"
#include "foundation/GeomTypes.h"

// Vertex marks.
enum PointFlag : uint16_t {
    kVisited = 0x0001,       // set while walking rings; cleared again before an operation returns
    kOutputMarks = 0x001E,   // edge output marks of the scan-line engine
    kReversedEdge = 0x0002,  // in sizing output only: the edge runs opposite to its source edge
    kHoleStart = 0x2000,     // leftmost, topmost vertex of a clockwise ring awaiting joining
    kOperandB = 0x4000,      // the vertex belongs to the second operand of a boolean operation
    kInvalid = 0x8000,       // to be removed by the next RemoveInvalid or Compress
};

#pragma pack(push, 1)
// One vertex. Pooled in _plMem; released nodes go to the spare list _spl
// through next and are handed out again by the next allocation, so a node
// must not be used after its list released it.
struct PointNode {
    int32_t x;
    int32_t y;
    PointNode* next;  // chain of the owning list (no geometric order)
    PointNode* succ;  // ring successor: the end of the edge starting here
    PointNode* pred;  // ring predecessor
    uint16_t flags;

    static void* operator new(size_t);
    static void operator delete(void* p);

    // True if from this node to the chain's end no node sorts after its next.
    bool Sorted(int (*compare)(const void*, const void*)) const;
};
#pragma pack(pop)

class Circle;

// Any number of polygons of one layer as vertex rings over pooled nodes. Two
// link structures run through the nodes: the chain (head -> next -> tail)
// holds every node once in no geometric order; the rings (succ/pred) are the
// polygons, counter-clockwise, holes joined to their outline by pairs of
// coincident vertical cut edges. A node without succ or pred ends an open
// chain of edges, which exists only while a polygon is being built.
//
// Operations that walk rings need closed rings unless they say otherwise.
// The list owns its nodes; Clear() releases them in constant time.
class PointList {
public:
    PointNode* head = nullptr;
    PointNode* tail = nullptr;
    int32_t count = 0;
    int32_t polygons = 0;

    constexpr PointList() = default;

    // --- Building and copying
    // New unlinked nodes at the front or the end of the chain.
    PointNode* PushFront(int32_t x, int32_t y, uint16_t flags = 0);
    PointNode* PushBack(int32_t x, int32_t y, uint16_t flags = 0);
    // Adds the box as a counter-clockwise ring; nonzero markB sets kOperandB.
    void Insert(const Rect& box, int markB);
    // Adds a closed ring through the points in order, its nodes at the end of
    // the chain (or the front); the polygon count is left to the caller.
    // Returns the first point's node, or null for no points.
    PointNode* AddRing(const std::vector<Point>& points, bool atFront = false, uint16_t flags = 0);
    static void Connect(PointNode* a, PointNode* b);
    // The first node of the open chain through v (the node without pred);
    // when v lies on a ring, a node of that ring (whose pred is set). At most
    // limit steps back, so that a damaged chain cannot hold it forever.
    static const PointNode* ChainStart(const PointNode* v, int limit);
    static PointNode* ChainStart(PointNode* v, int limit)
    {
        return const_cast<PointNode*>(ChainStart(static_cast<const PointNode*>(v), limit));
    }
    // Appends a copy of the ring through start (front of out's chain); out's
    // polygon count grows by one.
    void Copy(PointList& out, PointNode* start) const;
    // The same copy, but marks the source ring visited (left set) and leaves
    // out's polygon count alone.
    void GetPolygon(PointList& out, PointNode* start);
    // Copies every ring and every open chain; returns this list's polygon count.
    int Copy(PointList& out);
    // Takes over all of other's nodes in constant time; other ends empty.
    void Append(PointList& other);
    // Releases all nodes in constant time. On the spare list object it gives
    // the whole pool back.
    void Clear();
    // Moves every node lacking succ or pred to the front of out's chain.
    void CollectDisconnected(PointList& out);

    // --- Measuring and classifying
    static int GetCount(const PointNode* v);
    // Recounts nodes and rings; returns the vertex count of the largest ring.
    int ResetCount();
    Rect GetBbox() const;
    // Twice the signed area of v's ring; positive when counter-clockwise.
    static double GetAreaDouble(const PointNode* v);
    // Twice the signed area of all rings together, exact: the parts are
    // summed before anything is halved or rounded.
    __int128 TwiceArea() const;
    // Calls f once for every ring (and open chain), with one of its nodes;
    // afterwards every node is marked kVisited (nodes marked before count
    // as visited: their rings are passed).
    void ForEachRing(const std::function<void(PointNode*)>& f);
    // Appends the vertices of v's ring, from v, to out (up to an open end).
    static void AppendRing(const PointNode* v, std::vector<Point>& out);
    static PointNode* GetLeftBottom(PointNode* v);
    static bool Manhattan(const PointNode* v);
    bool Manhattan() const;
    static bool Is45(const PointNode* v);

    // --- Orienting and cleaning
    static void Invert(PointNode* v);
    void Invert();
    // Makes every ring of non-zero area counter-clockwise and recounts rings.
    void Legalize();
    void SetProperty(int mask);
    void ResetProperty(int mask);
    static void InvalidatePolygon(PointNode* v);
    // Unlinks and releases every node marked kInvalid; returns how many.
    int RemoveInvalid();
    // Removes collinear vertices following v (see the .cpp); a negative result
    // means v's ring is down to one or two vertices.
    int Compress(PointNode* v, int tolerance);
    // Collinear-vertex removal over the whole list; rings of fewer than three
    // vertices disappear. Returns the number of vertices removed.
    int Compress(int tolerance);
    // Removes exactly collinear vertices that have both neighbours; ends of
    // open chains stay.
    int CompressPartial();
    // Rounds coordinates to multiples of grid (halves up); a grid below 2
    // leaves the list as it is.
    void Snapping(int grid);
    // One coordinate so rounded; near the 32-bit limits the nearest multiple
    // that is still representable.
    static int32_t Snap(int32_t c, int grid);

    // --- Checking and sorting
    // Throws Error (DRC) when a ring is broken.
    void CheckConnectivity();
    // Stable sort of the chain; ring links are untouched.
    void MergeSort(int (*compare)(const void*, const void*));

    // --- Circles (built by Circle)
    // Appends the full circle (from 0, to = 0 modulo the count) or the sector
    // from..to plus the centre. Indices are taken modulo the count.
    void ConvertFrom(const Circle& circle, int from, int to);
    // Appends the ring between the outer and the inner circle from..to.
    // Returns false (appending nothing) when the counts differ.
    bool CreateRing(const Circle& outer, const Circle& inner, int from, int to);

    // --- Clipping
    // Clips every ring to the box in place.
    void Chop(const Rect& box, int clean);
    // Splits parts of a clipped outline joined by zero-width bridges along the
    // box border: axis 0 the vertical sides, 1 the horizontal ones.
    void BoundaryClean(const Rect& box, int axis);

    // --- Boolean operations (type: 0 union, 5 intersection, 6 A - B, 25 join
    // holes). Vertices with kOperandB belong to operand B. Crossing points
    // become vertices of this list's rings. Result rings, counter-clockwise
    // with clockwise holes, are appended to out (the selected edges as
    // two-node pieces with keepEdges); type 25 changes this list in place.
    // Errors (DRC): "Wrong segment ordering", "Polygon connection failed".
    int Boolean(PointList* out, int type, int keepEdges);
    // A ring read from a file may cross or touch itself; it covers every
    // region it winds around, either way. Each such ring of the list is
    // replaced by counter-clockwise rings of that region (holes joined by
    // cut lines), so that a union, which keeps positive winding, loses none
    // of its lobes. Simple rings, holes joined by cut lines included, stay
    // as they are.
    void FillNonZero();
    void CreateIntersections(PointList* edges, int type, bool checkCrossings);
    // Assembles two-node pieces into rings.
    void ConnectEdges(int check);
    void ConnectPolygon();
    // Marks the leftmost, topmost vertex of every clockwise ring (kHoleStart)
    // and returns how many there are.
    // (Only this in-place form exists: the list and flag arguments are unused.)
    int FindHoles(PointList* holes, int);
    // Marks v's ring visited; its leftmost, topmost vertex when the ring is
    // clockwise, else null.
    static PointNode* IsInverted(PointNode* v);

    // --- Sizing and cutting
    // Offsets every ring by d toward the right of its edges (d > 0 grows a
    // counter-clockwise ring) and appends the offset rings to out; the caller
    // merges them. With squareCorners, sharp corners pointing outward are cut
    // by the square of half-width |d| around their vertex.
    // Error (DRC): "Coordinate out of range".
    void Sizing(PointList& out, int d, int squareCorners);
    // Straightens sharp corners with an arm shorter than |d|; returns how many
    // vertices moved.
    int RemoveSharpAngle(int d);
    // Removes isolated reversed edges of an offset ring; returns how many.
    int RemoveReverse(int d);
    // Appends every ring cut into pieces no larger than size x size.
    void Chopping(PointList& out, int size);
    // Appends the polygons of the list cut into pieces of at most maxVertices
    // vertices and without holes whose union is exactly the list's region
    // (no crossing of their edges rounded); the list stays. False, with
    // nothing appended, when some part cannot be cut so (its edges cross
    // one another, or no cut line near its middle avoids rounding).
    bool CutExactly(PointList& out, int maxVertices);

    // --- Polygon files
    // Appends every polygon of the text file; nonzero markB sets kOperandB.
    // A record announcing more than maxVertices vertices ends reading as a
    // malformed number does. False only when the file cannot be opened.
    bool Load(const char* path, int markB, int32_t maxVertices = INT32_MAX);
    // Writes every ring of more than two vertices. False when the file cannot
    // be opened or written.
    bool Save(const char* path, bool append);

    // Canonical text: one line per ring "(x,y) (x,y) ...", each ring in its own
    // direction from its smallest vertex (x, then y), rings sorted; open
    // chains follow as "open: ..." lines. For tests and debug logs.
    std::string Text() const;

private:
    void Unlink(PointNode* prev, PointNode* node);
    // Unlinks and releases every chain node for which drop(node) is true
    // (drop may relink the ring around it first); returns how many.
    template <class Drop>
    int ReleaseIf(Drop drop);
};

// Comparators over nodes or points (both start with x, y).
int PointLess(const void* a, const void* b);          // -1 if a precedes b by x, then y; else 0
int PointCompare(const void* a, const void* b);       // -1, 0 or 1 by x, then y
int PointNodeCompare0(const void* a, const void* b);  // by x, y; then a node with a successor first

extern thread_local MemMgr _plMem;
extern thread_local PointList _spl;

void PointListClear();
int PointListReportMemory(bool quiet);
