#pragma once

#include <cstddef>
#include <type_traits>

#include "containers/NodeLinks.h"

// The one list sort of the program: a stable bottom-up merge sort over a stack
// of sorted runs whose lengths at least double from top to bottom, so 64 runs
// cover any list that fits in memory. It allocates nothing.
//
// Sorts the chain first..last linked through Next; unless Prev is NoLink the
// back links are rebuilt too (a PointList chain has none). compare receives
// two node pointers; ties keep their input order.
template <class Node, class Next = NextLink<Node>, class Prev = PrevLink<Node>>
void RunMergeSort(Node*& first, Node*& last, int (*compare)(const void*, const void*))
{
    constexpr bool kBackLinks = !std::is_same_v<Prev, NoLink>;
    if (!first || !Next::Get(first)) return;

    struct Run {
        Node* first;
        Node* last;
        size_t length;
    };
    Run stack[64];
    int top = 0;  // number of runs on the stack
    Node* input = first;

    auto link = [](Node* from, Node* to) {
        Next::Set(from, to);
        if constexpr (kBackLinks) Prev::Set(to, from);
    };

    while (input || top > 1) {
        if (input && (top < 2 || stack[top - 2].length >= 2 * stack[top - 1].length)) {
            Node* n = input;
            input = Next::Get(n);
            Next::Set(n, nullptr);
            if constexpr (kBackLinks) Prev::Set(n, nullptr);
            stack[top++] = {n, n, 1};
            continue;
        }
        Run& earlier = stack[top - 2];
        const Run& later = stack[top - 1];
        Node* a = earlier.first;
        Node* b = later.first;
        Node* head = nullptr;
        Node* tail = nullptr;
        while (a && b) {
            Node* taken;
            if (compare(b, a) < 0) {
                taken = b;
                b = Next::Get(b);
            } else {
                taken = a;
                a = Next::Get(a);
            }
            if (tail) {
                link(tail, taken);
            } else {
                head = taken;
                if constexpr (kBackLinks) Prev::Set(taken, nullptr);
            }
            tail = taken;
        }
        link(tail, a ? a : b);
        tail = a ? earlier.last : later.last;
        earlier = {head, tail, earlier.length + later.length};
        --top;
    }
    first = stack[0].first;
    last = stack[0].last;
    if constexpr (kBackLinks) Prev::Set(first, nullptr);
    Next::Set(last, nullptr);
}
