// The node list both XML stand-ins hand out: some of a tree's nodes by
// index, each handed out as a fresh node object of the stand-in's own kind.
#pragma once

#include <windows.h>

#include <utility>
#include <vector>

#include "sandbox/common/xmltree.h"

namespace xml {

// `Base` is the counted base over the list interface (its constructor takes
// the interface's IID), `Node` the interface GetItem hands out, made by
// `make` for a node index.
template <class Base, class Node>
class NodeList final : public Base {
 public:
  using MakeNode = HRESULT (*)(Tree* tree, int index, Node** out);

  NodeList(REFIID iid, Tree* tree, std::vector<int>&& items, MakeNode make)
      : Base(iid), m_tree(tree), m_items(std::move(items)), m_make(make) {}

  HRESULT __stdcall GetItem(long index, Node** node) override {
    if (!node) return E_POINTER;
    *node = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= m_items.size()) return E_INVALIDARG;
    return m_make(m_tree.get(), m_items[index], node);
  }
  HRESULT __stdcall GetCount(long* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<long>(m_items.size());
    return S_OK;
  }

 private:
  TreeRef m_tree;
  std::vector<int> m_items;
  MakeNode m_make;
};

}  // namespace xml
