// A small non-validating XML reader: the document as a flat array of nodes
// in document order, and location paths of name steps over it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace xml {

enum class Kind : unsigned char { Element, Attribute, Text, CData };

struct Node {
  Kind kind = Kind::Element;
  int parent = -1;  // -1: the document
  int end = 0;      // one past the last node of the subtree
  std::wstring name;
  std::wstring value;
  std::vector<int> children;    // elements, text and CDATA
  std::vector<int> attributes;  // in the order written
};

// Shared by every object that hands out its nodes.
class Tree {
 public:
  static Tree* CreateEmpty();
  void AddRef() { InterlockedIncrement(&m_refs); }
  void Release() {
    if (InterlockedDecrement(&m_refs) == 0) delete this;
  }

  std::vector<Node> nodes;
  int root = -1;

 private:
  Tree() = default;
  ~Tree() = default;
  volatile LONG m_refs = 1;
};

// Fills an empty tree; false when the bytes are not a well-formed document
// (the tree is then left empty).
bool Parse(const BYTE* data, size_t size, Tree& tree);

// Bytes to UTF-16 as described in vantalconf.h; false for an unknown or
// broken encoding.
bool DecodeDocument(const BYTE* data, size_t size, std::wstring& text);

// The elements a location path selects, in document order. False when the
// expression is not a path of name steps.
bool Select(const Tree& tree, const wchar_t* expression, std::vector<int>& result);

// Concatenated text and CDATA below an element; false when there is none.
bool TextContent(const Tree& tree, int element, std::wstring& text);

// Holds one reference on a tree for as long as the holder lives, so that a
// node object keeps its document's tree after the document is released.
class TreeRef {
 public:
  explicit TreeRef(Tree* tree) : m_tree(tree) { m_tree->AddRef(); }
  ~TreeRef() { m_tree->Release(); }
  TreeRef(const TreeRef&) = delete;
  TreeRef& operator=(const TreeRef&) = delete;
  Tree* get() const { return m_tree; }

 private:
  Tree* m_tree;
};

}  // namespace xml
