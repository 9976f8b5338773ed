/*
 * Keeps a weight-biased leftist min-heap whose nodes come from a per-thread pool; _wleft is not
 * used as a heap, its root heads the spare chain. Weights count the nodes of a subtree, and every
 * node keeps leftWeight >= rightWeight. Insert walks down the right spine, swapping children where
 * needed, and hangs the new node in place; DeleteMin drops the root and merges its two subtrees
 * down the right spine in the same manner.
 */
#include "containers/WLeftist.h"

#include <vector>

constinit thread_local MemMgr _wleftMem{sizeof(WNode), 50000};
constinit thread_local WLeftist _wleft;

namespace {
// Released heap nodes are chained through their left link.
struct SpareLink {
    static WNode* Get(const WNode* n) { return n->left; }
    static void Set(WNode* n, WNode* v) { n->left = v; }
};
}  // namespace

void* WNode::operator new(size_t)
{
    return PoolTake<WNode, SpareLink>(_wleft.root, _wleftMem);
}
void WNode::operator delete(void* p)
{
    PoolGive<WNode, SpareLink>(_wleft.root, p);
}

void WLeftist::Insert(void* data, CompareFn compare)
{
    WNode* fresh = new WNode;
    fresh->left = fresh->right = nullptr;
    fresh->data = data;
    fresh->leftWeight = fresh->rightWeight = 0;

    if (!root) {
        root = fresh;
        return;
    }
    // A new minimum, ties included, takes the whole heap as its left child; its right stays empty,
    // so the weight rule holds.
    if (compare(data, root->data) <= 0) {
        fresh->left = root;
        fresh->leftWeight = root->leftWeight + root->rightWeight + 1;
        root = fresh;
        return;
    }
    WNode* cur = root;
    while (cur->right && compare(cur->right->data, data) < 0) {
        // The new element ends up in cur's right subtree.
        if (cur->leftWeight == cur->rightWeight) {
            ++cur->leftWeight;
            WNode* left = cur->left;  // not std::swap: the fields are packed
            cur->left = cur->right;
            cur->right = left;
            cur = cur->left;
        } else {
            ++cur->rightWeight;
            cur = cur->right;
        }
    }
    // fresh takes cur's right subtree, none of it smaller than data, as its left child. Example:
    // cur at 3 left, 2 right puts fresh, weight 3, on the right; at 2 and 2, fresh becomes the
    // left side at 3 and the old left moves right.
    const int32_t w = cur->rightWeight;
    fresh->left = cur->right;
    fresh->leftWeight = w;
    if (cur->leftWeight != w) {
        cur->right = fresh;
        cur->rightWeight = w + 1;
    } else {
        cur->right = cur->left;
        cur->rightWeight = cur->leftWeight;
        cur->left = fresh;
        cur->leftWeight = w + 1;
    }
}

void WLeftist::DeleteMin(CompareFn compare)
{
    WNode* old = root;
    if (!old->right) {
        root = old->left;
        delete old;
        return;
    }
    WNode* cur;
    WNode* pending;
    int32_t pendingWeight;
    // A right child means a left child too, by the weight rule; the smaller child becomes the root
    // and the other waits as pending.
    if (compare(old->right->data, old->left->data) < 0) {
        cur = old->right;
        pending = old->left;
        pendingWeight = old->leftWeight;
    } else {
        cur = old->left;
        pending = old->right;
        pendingWeight = old->rightWeight;
    }
    delete old;
    root = cur;

    // Merge pending into cur's right spine, keeping left weight >= right weight.
    while (cur->right) {
        WNode* right = cur->right;
        // merged counts the nodes that will hang below cur on the right; the smaller of right and
        // pending moves up there, and the other becomes pending for the next level.
        const int32_t merged = cur->rightWeight + pendingWeight;
        WNode* smaller = right;
        if (compare(pending->data, right->data) < 0) {
            smaller = pending;
            pending = right;
            pendingWeight = cur->rightWeight;
        }
        if (merged > cur->leftWeight) {
            cur->right = cur->left;
            cur->rightWeight = cur->leftWeight;
            cur->left = smaller;
            cur->leftWeight = merged;
        } else {
            cur->right = smaller;
            cur->rightWeight = merged;
        }
        cur = smaller;
    }
    if (pendingWeight > cur->leftWeight) {
        cur->right = cur->left;
        cur->rightWeight = cur->leftWeight;
        cur->left = pending;
        cur->leftWeight = pendingWeight;
    } else {
        cur->right = pending;
        cur->rightWeight = pendingWeight;
    }
}

void WLeftist::Clear()
{
    if (this == &_wleft) {
        WLeftClear();
        return;
    }
    // An explicit stack: a leftist heap's left spine can be as long as the heap.
    std::vector<WNode*> stack;
    if (root) stack.push_back(root);
    root = nullptr;
    while (!stack.empty()) {
        WNode* node = stack.back();
        stack.pop_back();
        // Links are read before delete, because delete chains the node onto the spares through
        // left.
        WNode* left = node->left;
        WNode* right = node->right;
        if (right) stack.push_back(right);
        if (left) stack.push_back(left);
        delete node;
    }
}

void WLeftClear()
{
    _wleft.root = nullptr;
    _wleftMem.Free();
}

int WLeftReportMemory(bool quiet)
{
    return PoolReport(_wleftMem, "%d kbytes allocated for Weight Biased Leftist\n", quiet);
}
