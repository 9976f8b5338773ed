/*
 * Keeps a layer's geometry as distinct shapes, each a DBPolygon stored once with every location
 * where it is placed. ConvertFrom encodes each ring of a PointList at its left-bottom origin,
 * sorts the nodes by shape and merges equal neighbours in Compress. Add keeps the same order one
 * shape at a time through Find. ConvertTo, Write and Read carry the shapes back out. Nodes come
 * from a thread-local pool whose spare chain is the head of _cpgonl.
 */
#include "store/CPgonList.h"

#include "foundation/BIO.h"
#include "foundation/Error.h"
#include "geometry/PointList.h"

constinit thread_local MemMgr _cpgonlMem{sizeof(CPgonNode), 50000};
// Per thread, _cpgonl holds no shapes: its head is the spare chain that operator new takes from
// and operator delete gives back to.
constinit thread_local CPgonList _cpgonl;

void* CPgonNode::operator new(size_t)
{
    return PoolTake<CPgonNode>(_cpgonl.head, _cpgonlMem);
}
void CPgonNode::operator delete(void* p)
{
    PoolGive<CPgonNode>(_cpgonl.head, p);
}
CPgonNode*& CPgonNode::SpareHead()
{
    return _cpgonl.head;
}
void CPgonNode::ClearPool()
{
    CPgonListClear();
}

// Three-way, not a plain inequality: negative, zero or positive as this shape orders before, equal
// to or after the other, which lets CompareCPgon sort with it.
int CPgonNode::operator!=(const CPgonNode& other) const
{
    return *polygon != *other.polygon;
}

int CompareCPgon(const void* a, const void* b)
{
    return *static_cast<const CPgonNode*>(a) != *static_cast<const CPgonNode*>(b);
}

void CPgonNode::Write(BIO& out) const
{
    polygon->Write(out);
    out.WriteCUInt(unsigned(locations.count));
    // Locations go out as deltas from the previous one, starting from (0, 0): (10, 5) then (12, 5)
    // are written as 10, 5, 2, 0.
    int32_t px = 0, py = 0;
    for (const LocNode* l = locations.head; l; l = l->next) {
        out.WriteCInt(WrappedDelta(l->x, px));
        out.WriteCInt(WrappedDelta(l->y, py));
        px = l->x;
        py = l->y;
    }
}

CPgonNode* CPgonList::Append(DBPolygon* polygon)
{
    return InsertBefore(nullptr, polygon);
}

CPgonNode* CPgonList::InsertBefore(CPgonNode* before, DBPolygon* polygon)
{
    CPgonNode* node = new CPgonNode;
    node->polygon = polygon;
    node->next = nullptr;
    if (!before) return PushBack(node);
    node->next = before;
    node->prev = before->prev;
    if (before->prev) {
        before->prev->next = node;
    } else {
        head = node;
    }
    before->prev = node;
    ++count;
    return node;
}

CPgonNode* CPgonList::Remove(CPgonNode* node)
{
    node->locations.Clear();
    return DListOf<CPgonNode>::Remove(node);
}

void CPgonList::DeleteAll()
{
    for (CPgonNode* n = head; n; n = n->next) {
        n->locations.Clear();
        DBPolygon::Destroy(n->polygon);
        n->polygon = nullptr;
    }
    Clear();
}

CPgonNode* CPgonList::Find(const DBPolygon* polygon) const
{
    // A linear scan that relies on the ascending order: the first node not below polygon is either
    // its equal or the place to insert it.
    for (CPgonNode* n = head; n; n = n->next)
        if ((*n->polygon != *polygon) >= 0) return n;
    return nullptr;
}

CPgonNode* CPgonList::Add(DBPolygon* polygon, int32_t x, int32_t y)
{
    CPgonNode* node = Find(polygon);
    // An equal shape is already stored, so only the location is added and the incoming polygon is
    // destroyed. Otherwise inserting before the larger node, or at the end when none was found,
    // keeps the list sorted.
    if (node && (*node->polygon != *polygon) == 0) {
        DBPolygon::Destroy(polygon);
    } else {
        node = InsertBefore(node, polygon);
    }
    node->locations.Append(node, x, y);
    return node;
}

void CPgonList::Copy(CPgonList& target) const
{
    for (const CPgonNode* n = head; n; n = n->next) {
        CPgonNode* copy = target.Append(DBPolygon::Copy(*n->polygon));
        for (const LocNode* l = n->locations.head; l; l = l->next) copy->locations.Append(copy, l->x, l->y);
    }
}

int CPgonList::ConvertFrom(PointList& source)
{
    for (PointNode* n = source.head; n; n = n->next) {
        // PointList2DBPolygon marks every node of the ring it encodes as visited, so each ring is
        // taken once.
        if (n->flags & kVisited) continue;
        PointNode* origin = PointList::GetLeftBottom(n);
        DBPolygon* polygon = PointList2DBPolygon(source, origin);
        CPgonNode* node = Append(polygon);
        // origin is passed by reference and the encoder may move it to the ring's vertex 0, so the
        // recorded location is the point the decoded shape starts from.
        node->locations.Append(node, origin->x, origin->y);
    }
    // Append ignores order; sorting puts equal shapes next to each other, which is what Compress
    // needs.
    MergeSort(head, tail, CompareCPgon);
    return Compress();
}

void CPgonList::ConvertTo(PointList& target) const
{
    PointList scratch;
    for (const CPgonNode* n = head; n; n = n->next) {
        n->polygon->Convert(scratch);
        int32_t px = 0, py = 0;
        for (const LocNode* l = n->locations.head; l; l = l->next) {
            // scratch already stands at the previous location, so it moves by the difference:
            // locations (10, 0) then (15, 0) shift it by (10, 0) and then by (5, 0).
            const int32_t dx = WrappedDelta(l->x, px), dy = WrappedDelta(l->y, py);
            for (PointNode* v = scratch.head; v; v = v->next) {
                v->x = WrappedAdd(v->x, dx);
                v->y = WrappedAdd(v->y, dy);
            }
            px = l->x;
            py = l->y;
            scratch.Copy(target, scratch.head);
        }
        scratch.Clear();
    }
}

int CPgonList::Compress()
{
    int removed = 0;
    for (CPgonNode* current = head; current; current = current->next) {
        // The twin's locations move over before its polygon is destroyed and the node is removed;
        // merged nodes are not counted in the result.
        while (current->next && (*current->next != *current) == 0) {
            CPgonNode* twin = current->next;
            current->locations.TakeAll(twin->locations, current);
            DBPolygon::Destroy(twin->polygon);
            twin->polygon = nullptr;
            Remove(twin);
        }
        LocList& locations = current->locations;
        if (locations.count < 2) continue;
        locations.Sort();
        for (LocNode* l = locations.head->next; l;) {
            if ((*l != *l->prev) == 0) {
                l = locations.Remove(l);
                ++removed;
            } else {
                l = l->next;
            }
        }
    }
    return removed;
}

void CPgonList::Write(BIO& out) const
{
    out.WriteCUInt(unsigned(count));
    for (const CPgonNode* n = head; n; n = n->next) n->Write(out);
}

void CPgonList::Read(BIO& in)
{
    const unsigned shapes = in.ReadCUInt();
    // Eof is tested after each read, so a count cut short by the end of input raises an error and
    // is never used.
    if (in.Eof()) throw Error("Insufficient Cell Data", "LIBIN", 0);
    for (unsigned s = 0; s < shapes; ++s) {
        CPgonNode* node = Append(DBPolygon::Read(in));
        const unsigned locations = in.ReadCUInt();
        if (in.Eof()) throw Error("Insufficient Cell Data", "LIBIN", 0);
        if (locations < 1) throw Error("Wrong format", "LIBIN", 0);
        int32_t x = 0, y = 0;
        for (unsigned k = 0; k < locations; ++k) {
            const int32_t dx = in.ReadCInt();
            const int32_t dy = in.ReadCInt();
            if (in.Eof()) throw Error("Insufficient Cell Data", "LIBIN", 0);
            x = WrappedAdd(x, dx);
            y = WrappedAdd(y, dy);
            node->locations.Append(node, x, y);
        }
    }
}

void CPgonListClear()
{
    // The spare chain is reset before the pool memory is freed, so no spare pointer into that
    // memory is left behind.
    _cpgonl.head = _cpgonl.tail = nullptr;
    _cpgonl.count = 0;
    _cpgonlMem.Free();
}

int CPgonListReportMemory(bool quiet)
{
    return PoolReport(_cpgonlMem, "%d kbytes allocated for CPgonList\n", quiet);
}
