/*
 * Builds a canonical text of a PointList for comparing lists in tests and logs. Each closed ring
 * is printed in its own direction from the rotation whose vertex sequence is smallest. Each open
 * chain is printed from its start node as an "open:" line. Both groups are sorted, so neither
 * chain order nor starting node changes the result. A local set of seen nodes stands in for the
 * kVisited flag, so Text stays const and leaves every flag as it was.
 */
#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "geometry/PointList.h"

namespace {

std::string Vertex(const PointNode* n)
{
    return "(" + std::to_string(n->x) + "," + std::to_string(n->y) + ")";
}

// The ring's vertices in its own direction, from the start that gives the
// smallest sequence, so equal rings print alike whatever node they start at.
std::string RingText(const PointNode* any)
{
    std::vector<const PointNode*> ring;
    const PointNode* n = any;
    do {
        ring.push_back(n);
        n = n->succ;
    } while (n != any);
    auto less = [](const PointNode* a, const PointNode* b) { return a->x < b->x || (a->x == b->x && a->y < b->y); };
    const size_t size = ring.size();
    size_t best = 0;
    // Each candidate start is compared with the current best element by element, and the first
    // differing vertex decides. Example: for the ring (1,0) (0,0) (0,1), start 1 beats start 0 at
    // once, because (0,0) precedes (1,0).
    for (size_t start = 1; start < size; ++start) {
        for (size_t k = 0; k < size; ++k) {
            const PointNode* a = ring[(start + k) % size];
            const PointNode* b = ring[(best + k) % size];
            if (less(a, b)) {
                best = start;
                break;
            }
            if (less(b, a)) break;
        }
    }
    std::string text;
    for (size_t k = 0; k < size; ++k) text += (k ? " " : "") + Vertex(ring[(best + k) % size]);
    return text;
}

}  // namespace

std::string PointList::Text() const
{
    std::vector<std::string> rings, chains;
    std::unordered_set<const PointNode*> seen;
    auto visited = [&seen](const PointNode* n) { return seen.count(n) != 0; };
    for (const PointNode* n = head; n; n = n->next) {
        if (visited(n)) continue;
        // Stepping back at most count nodes bounds the search even on a damaged chain. A start
        // without pred means n lies on an open chain, which is printed from its first node to the
        // node without succ.
        const PointNode* start = ChainStart(n, count);
        if (!start->pred) {
            std::string text = "open:";
            for (const PointNode* m = start; m; m = m->succ) {
                text += " " + Vertex(m);
                seen.insert(m);
            }
            chains.push_back(text);
            continue;
        }
        // All nodes of the ring are marked seen, so later chain nodes of the same ring are
        // skipped.
        const PointNode* m = n;
        do {
            seen.insert(m);
            m = m->succ;
        } while (m != n);
        rings.push_back(RingText(n));
    }
    // Sorting makes the text independent of the order in which the chain holds the rings.
    std::sort(rings.begin(), rings.end());
    std::sort(chains.begin(), chains.end());
    std::string out;
    for (const std::string& r : rings) out += r + "\n";
    for (const std::string& c : chains) out += c + "\n";
    return out;
}
