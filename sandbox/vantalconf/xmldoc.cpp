/*
 * Puts COM-style document, node, list and attribute-map objects over a parsed XML tree.
 * CreateXmlDocument makes a document with an empty tree, LoadFromBuffer replaces that tree, and
 * SelectNodes turns matching node indexes into a list. Lists and nodes make further nodes through
 * MakeNode. Apart from the document, the objects hold the tree they were made from through a
 * TreeRef and name their node by its index, so a later load, which puts another tree into the
 * document, doesn't redirect them.
 */
#include "sandbox/vantalconf/xmldoc.h"

#include <new>

#include "sandbox/common/comobject.h"
#include "sandbox/common/xmlnodelist.h"
#include "sandbox/common/xmltree.h"

namespace {

// Empty text gives an allocated empty string, so a null result means only that memory ran out.
HRESULT ToBstr(const std::wstring& text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Declared ahead because lists and attribute maps need it before CXmlNode is defined.
HRESULT MakeNode(xml::Tree* tree, int index, IConfXmlNode** out);

using CXmlNodeList = xml::NodeList<CRefCounted<IConfXmlNodeList>, IConfXmlNode>;

// The list takes over the index vector and gets MakeNode as the function that wraps an index in a
// node object.
HRESULT MakeList(xml::Tree* tree, std::vector<int>&& items, IConfXmlNodeList** out) {
  *out = new (std::nothrow) CXmlNodeList(IID_IConfXmlNodeList, tree, std::move(items), MakeNode);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// A view of one element's attributes. It copies nothing and looks the vector up in the tree at
// each call.
class CXmlAttributeMap final : public CRefCounted<IConfXmlAttributeMap> {
 public:
  CXmlAttributeMap(xml::Tree* tree, int element)
      : CRefCounted<IConfXmlAttributeMap>(IID_IConfXmlAttributeMap), m_tree(tree), m_element(element) {}

  HRESULT __stdcall GetNamedItem(BSTR name, IConfXmlNode** node) override {
    if (!node) return E_POINTER;
    *node = nullptr;
    if (!name) return E_INVALIDARG;
    // Names compare exactly, with case, and the first match in the element's order is returned.
    for (int index : Attributes()) {
      if (m_tree.get()->nodes[index].name == name) return MakeNode(m_tree.get(), index, node);
    }
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  }
  HRESULT __stdcall GetItem(long index, IConfXmlNode** node) override {
    if (!node) return E_POINTER;
    *node = nullptr;
    const std::vector<int>& attributes = Attributes();
    // The negative test comes first, since the cast would turn -1 into a huge index.
    if (index < 0 || static_cast<size_t>(index) >= attributes.size()) return E_INVALIDARG;
    return MakeNode(m_tree.get(), attributes[index], node);
  }
  HRESULT __stdcall GetCount(long* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<long>(Attributes().size());
    return S_OK;
  }

 private:
  const std::vector<int>& Attributes() const { return m_tree.get()->nodes[m_element].attributes; }

  xml::TreeRef m_tree;
  int m_element;
};

// A thin handle on one tree node; text and names are copied out of the tree at each call.
class CXmlNode final : public CRefCounted<IConfXmlNode> {
 public:
  CXmlNode(xml::Tree* tree, int index) : CRefCounted<IConfXmlNode>(IID_IConfXmlNode), m_tree(tree), m_index(index) {}

  HRESULT __stdcall GetNodeName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    const xml::Node& node = Node();
    // Text and CDATA nodes have no name of their own and answer with the fixed DOM names.
    switch (node.kind) {
      case xml::Kind::Text:
        return ToBstr(L"#text", name);
      case xml::Kind::CData:
        return ToBstr(L"#cdata-section", name);
      default:
        return Guard([&] { return ToBstr(node.name, name); });
    }
  }
  HRESULT __stdcall GetChildNodes(IConfXmlNodeList** list) override {
    if (!list) return E_POINTER;
    *list = nullptr;
    return Guard([&] {
      // Copied, because MakeList moves its argument away and the tree must keep its own child
      // list.
      std::vector<int> children(Node().children);
      return MakeList(m_tree.get(), std::move(children), list);
    });
  }
  HRESULT __stdcall GetAttributes(IConfXmlAttributeMap** map) override {
    if (!map) return E_POINTER;
    *map = nullptr;
    // Other node kinds have no attribute map, and *map stays null.
    if (Node().kind != xml::Kind::Element) return E_NOTIMPL;
    *map = new (std::nothrow) CXmlAttributeMap(m_tree.get(), m_index);
    return *map ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT __stdcall GetNodeValue(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    return Guard([&] {
      const xml::Node& node = Node();
      if (node.kind != xml::Kind::Element) return ToBstr(node.value, value);
      std::wstring text;
      // S_FALSE passes a SUCCEEDED test while *value is still null, so callers must check the
      // pointer too.
      if (!xml::TextContent(*m_tree.get(), m_index, text)) return S_FALSE;
      return ToBstr(text, value);
    });
  }

 private:
  const xml::Node& Node() const { return m_tree.get()->nodes[m_index]; }
  template <class F>
  static HRESULT Guard(F f) {
    // Keeps C++ exceptions from crossing the COM interface by turning them into result codes.
    try {
      return f();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
  }

  xml::TreeRef m_tree;
  int m_index;
};

HRESULT MakeNode(xml::Tree* tree, int index, IConfXmlNode** out) {
  *out = new (std::nothrow) CXmlNode(tree, index);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Owns one reference on m_tree, taken over from CreateEmpty and given back in the destructor. The
// pointer is raw, so each replacement must release the old tree itself.
class CXmlDocument final : public CRefCounted<IConfXmlDocument> {
 public:
  explicit CXmlDocument(xml::Tree* tree) : CRefCounted<IConfXmlDocument>(IID_IConfXmlDocument), m_tree(tree) {}
  ~CXmlDocument() override { m_tree->Release(); }

  HRESULT __stdcall SelectNodes(BSTR expression, IConfXmlNodeList** list) override {
    if (!list) return E_POINTER;
    *list = nullptr;
    try {
      std::vector<int> items;
      if (!xml::Select(*m_tree, expression, items)) return E_INVALIDARG;
      return MakeList(m_tree, std::move(items), list);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
  }
  // Builds the new tree completely before touching m_tree, then swaps the two.
  HRESULT __stdcall LoadFromBuffer(const BYTE* data, long size, VARIANT_BOOL* loaded) override {
    if (loaded) *loaded = VARIANT_FALSE;
    // A null pointer is accepted with size 0; the parser then gets no bytes.
    if (size < 0 || (!data && size > 0)) return E_INVALIDARG;
    xml::Tree* tree = nullptr;
    bool ok = false;
    try {
      tree = xml::Tree::CreateEmpty();
      // A parse that returns false still leaves a tree, and that tree becomes the document's; the
      // result is then S_FALSE.
      ok = xml::Parse(data, static_cast<size_t>(size), *tree);
    } catch (...) {
      if (tree) tree->Release();
      tree = nullptr;
    }
    // Whatever happened, the old text is gone, as with any DOM load.
    xml::Tree* empty = nullptr;
    // Reached without a tree only after an exception. An empty one takes its place; if that can't
    // be made either, the function returns before the swap and m_tree stays valid.
    if (!tree) {
      try {
        empty = xml::Tree::CreateEmpty();
      } catch (...) {
        return E_OUTOFMEMORY;
      }
    }
    m_tree->Release();
    m_tree = tree ? tree : empty;
    // An exception during parsing is reported as lack of memory, whatever its type.
    if (!tree) return E_OUTOFMEMORY;
    if (loaded) *loaded = ok ? VARIANT_TRUE : VARIANT_FALSE;
    return ok ? S_OK : S_FALSE;
  }

 private:
  xml::Tree* m_tree;
};

}  // namespace

// Writes *out only on success; CreateObject has set it to null before the call.
HRESULT CreateXmlDocument(void** out) {
  try {
    xml::Tree* tree = xml::Tree::CreateEmpty();
    auto* document = new (std::nothrow) CXmlDocument(tree);
    if (!document) {
      // The constructor didn't run, so the tree's reference still belongs to this function.
      tree->Release();
      return E_OUTOFMEMORY;
    }
    *out = static_cast<IConfXmlDocument*>(document);
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}
