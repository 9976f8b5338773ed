#pragma once

// Node records are packed, so their links may sit at any address. Generic
// list code reads and writes a link through member access on the node, which
// the compiler knows may be misaligned; a pointer-to-member or a reference to
// the field would assume natural alignment.
template <class Node>
struct NextLink {
    static Node* Get(const Node* n) { return n->next; }
    static void Set(Node* n, Node* v) { n->next = v; }
};

template <class Node>
struct PrevLink {
    static Node* Get(const Node* n) { return n->prev; }
    static void Set(Node* n, Node* v) { n->prev = v; }
};

// For chains without back links.
struct NoLink {};
