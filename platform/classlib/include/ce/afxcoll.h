#pragma once
// The class library's lists on std::list: CList<TYPE, ARG_TYPE> and the pointer list
// CPtrList. A POSITION names one node and stays valid until that node is removed; the
// block size of the constructors is accepted and not needed.
#include <iterator>
#include <list>

#include "ce/afxobj.h"

struct HU_POSITION_;
using POSITION = HU_POSITION_*;

template <class TYPE, class ARG_TYPE = const TYPE&>
class CList : public CObject {
public:
    explicit CList(INT_PTR block_size = 10) { (void)block_size; }
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;

    INT_PTR GetCount() const { return static_cast<INT_PTR>(m_nodes.size()); }
    INT_PTR GetSize() const { return GetCount(); }
    BOOL IsEmpty() const { return m_nodes.empty(); }

    // The caller makes sure the list is not empty, as with the class library.
    TYPE& GetHead() { return m_nodes.front().value; }
    TYPE& GetTail() { return m_nodes.back().value; }
    TYPE RemoveHead() {
        TYPE v = m_nodes.front().value;
        m_nodes.pop_front();
        return v;
    }
    TYPE RemoveTail() {
        TYPE v = m_nodes.back().value;
        m_nodes.pop_back();
        return v;
    }

    POSITION AddHead(ARG_TYPE v) { return Insert(m_nodes.begin(), v); }
    POSITION AddTail(ARG_TYPE v) { return Insert(m_nodes.end(), v); }
    POSITION InsertBefore(POSITION pos, ARG_TYPE v) {
        return pos ? Insert(node(pos)->self, v) : AddHead(v);
    }
    POSITION InsertAfter(POSITION pos, ARG_TYPE v) {
        return pos ? Insert(std::next(node(pos)->self), v) : AddTail(v);
    }
    void RemoveAll() { m_nodes.clear(); }
    void RemoveAt(POSITION pos) { m_nodes.erase(node(pos)->self); }

    POSITION GetHeadPosition() const { return m_nodes.empty() ? nullptr : at(m_nodes.front()); }
    POSITION GetTailPosition() const { return m_nodes.empty() ? nullptr : at(m_nodes.back()); }
    // Returns the element at pos and moves pos to the next one (null after the tail).
    TYPE& GetNext(POSITION& pos) {
        Node* n = node(pos);
        auto it = std::next(n->self);
        pos = it == m_nodes.end() ? nullptr : at(*it);
        return n->value;
    }
    TYPE& GetPrev(POSITION& pos) {
        Node* n = node(pos);
        pos = n->self == m_nodes.begin() ? nullptr : at(*std::prev(n->self));
        return n->value;
    }
    TYPE& GetAt(POSITION pos) { return node(pos)->value; }
    const TYPE& GetAt(POSITION pos) const { return node(pos)->value; }
    void SetAt(POSITION pos, ARG_TYPE v) { node(pos)->value = v; }

    // The node of index i from the head; null for a negative index or one past the end.
    POSITION FindIndex(INT_PTR index) const {
        if (index < 0 || index >= GetCount()) return nullptr;
        return at(*std::next(m_nodes.begin(), index));
    }
    POSITION Find(ARG_TYPE v, POSITION start_after = nullptr) const {
        auto it = start_after ? std::next(node(start_after)->self) : m_nodes.begin();
        for (; it != m_nodes.end(); ++it)
            if (it->value == v) return at(*it);
        return nullptr;
    }

private:
    struct Node {
        TYPE value;
        typename std::list<Node>::iterator self;
    };
    POSITION Insert(typename std::list<Node>::iterator where, ARG_TYPE v) {
        auto it = m_nodes.insert(where, Node{v, {}});
        it->self = it;
        return at(*it);
    }
    static POSITION at(const Node& n) { return reinterpret_cast<POSITION>(const_cast<Node*>(&n)); }
    static Node* node(POSITION pos) { return reinterpret_cast<Node*>(pos); }

    std::list<Node> m_nodes;
};

class CPtrList : public CList<void*, void*> {
public:
    explicit CPtrList(INT_PTR block_size = 10) : CList(block_size) {}
};
