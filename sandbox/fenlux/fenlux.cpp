// Stand-in for the suite's small UI library "Fenlux.dll": what the module
// calls of it (iface/suite/fenlux.h) and nothing more. Every call is
// recorded, one line each, for the tests ("Fenlux*ForTesting" exports).
//
// The XML objects sit on the configuration stand-in's reader; the skin
// storage serves files that a test put into it; skins and window objects only
// remember what they were given.
#include <windows.h>

#include <oleauto.h>

#include <map>
#include <new>
#include <string>
#include <vector>

#include "iface/suite/fenlux.h"
#include "sandbox/common/comobject.h"
#include "sandbox/common/xmlnodelist.h"
#include "sandbox/common/xmltree.h"

namespace {

// Entries stand in call order and stay until FenluxResetForTesting; reading them does not remove
// them.
std::vector<std::wstring> g_log;
std::map<std::wstring, std::string> g_files;  // upper-cased path -> bytes
// Set by LoadSkin. GetSkinFile hands out a pointer into this string, so that pointer is good only
// until the next LoadSkin or reset.
std::wstring g_skinFile;
volatile LONG g_liveXmlObjects = 0;

// A line that cannot be stored is dropped, so that an allocation failure here does not change the
// result of the call being recorded.
void Record(const std::wstring& line) {
  try {
    g_log.push_back(line);
  } catch (...) {
  }
}

// Makes a null argument printable. It also serves the name searches, where a null name becomes
// `(null)` and matches no element, since a parenthesis cannot occur in a parsed name.
std::wstring Text(const wchar_t* s) { return s ? s : L"(null)"; }

// Logs the low 32 bits in lower-case hex without a prefix; a null handle appears as 0.
std::wstring Hex(const void* p) {
  wchar_t buf[24];
  wsprintfW(buf, L"%lx", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(p)));
  return buf;
}

// Signed decimal, so VARIANT_TRUE is logged as -1.
std::wstring Number(long n) {
  wchar_t buf[24];
  wsprintfW(buf, L"%ld", n);
  return buf;
}

// Storing and looking up both go through this key, which makes letter case irrelevant. Slashes are
// left alone: `a/b` and `a\b` are different files.
std::wstring StorageKey(const wchar_t* path) {
  std::wstring key = Text(path);
  if (!key.empty()) CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
  return key;
}

// Counts the live XML objects so that tests see every reference returned.
template <class Interface>
class CCounted : public CRefCounted<Interface> {
 public:
  // The base starts with one reference, so a new object counts as live until its creator has
  // released it.
  explicit CCounted(REFIID iid) : CRefCounted<Interface>(iid) { InterlockedIncrement(&g_liveXmlObjects); }
  ~CCounted() override { InterlockedDecrement(&g_liveXmlObjects); }
};

// Declared early because lists and elements need each other: MakeList passes this function on, and
// the elements it makes call MakeList.
HRESULT MakeElement(xml::Tree* tree, int index, IUnknown** out);

using CNodeList = xml::NodeList<CCounted<IFenluxXmlNodeList>, IUnknown>;

// The list takes its own reference on the tree and takes over the indices. The caller owns the
// single reference of the returned list.
HRESULT MakeList(xml::Tree* tree, std::vector<int>&& items, IFenluxXmlNodeList** out) {
  *out = new (std::nothrow) CNodeList(IID_IFenluxXmlNodeList, tree, std::move(items), MakeElement);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Held by the caller only; keeps the tree alive like every other object.
class CAttributeMap final : public CCounted<IUnknown> {
 public:
  // Passing IID_IUnknown as the object's own interface means that QueryInterface answers to
  // nothing else.
  explicit CAttributeMap(xml::Tree* tree) : CCounted<IUnknown>(IID_IUnknown), m_tree(tree) {}

 private:
  xml::TreeRef m_tree;
};

class CElement final : public CCounted<IFenluxXmlElement> {
 public:
  // `index` must name an element of `tree`. It stays valid for the object's life because a loaded
  // tree is not refilled: a new Load builds another one.
  CElement(xml::Tree* tree, int index)
      : CCounted<IFenluxXmlElement>(IID_IFenluxXmlElement), m_tree(tree), m_index(index) {}

  HRESULT __stdcall GetAttributeMap(IUnknown** map) override {
    if (!map) return E_POINTER;
    *map = new (std::nothrow) CAttributeMap(m_tree.get());
    return *map ? S_OK : E_OUTOFMEMORY;
  }
  // Looks at direct children only and compares names exactly, case included. No match is a success
  // with an empty list, so callers must check the count.
  HRESULT __stdcall GetChildElementsByName(BSTR name, IFenluxXmlNodeList** list) override {
    if (!list) return E_POINTER;
    *list = nullptr;
    // Building the name and the index vector can throw. The exception is turned into a result code
    // here, with `*list` already null.
    try {
      const std::wstring wanted = Text(name);
      const xml::Tree& tree = *m_tree.get();
      std::vector<int> items;
      for (int child : tree.nodes[m_index].children) {
        if (tree.nodes[child].kind == xml::Kind::Element && tree.nodes[child].name == wanted) items.push_back(child);
      }
      return MakeList(m_tree.get(), std::move(items), list);
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  // A found attribute gives S_OK and a string, a missing one S_FALSE and VT_NULL. An attribute
  // written as `x=""` is found and gives an empty string.
  HRESULT __stdcall GetAttribute(BSTR name, VARIANT* value) override {
    if (!value) return E_POINTER;
    // VariantInit does not free earlier contents, so a caller that reuses a VARIANT must clear it
    // first.
    VariantInit(value);
    value->vt = VT_NULL;
    if (!name) return E_INVALIDARG;
    const xml::Tree& tree = *m_tree.get();
    for (int attribute : tree.nodes[m_index].attributes) {
      const xml::Node& node = tree.nodes[attribute];
      if (node.name != name) continue;
      BSTR text = SysAllocStringLen(node.value.data(), static_cast<UINT>(node.value.size()));
      if (!text) return E_OUTOFMEMORY;
      // The type changes only after the allocation succeeded, so a failure leaves VT_NULL and
      // nothing to free. On success the caller owns the string.
      value->vt = VT_BSTR;
      value->bstrVal = text;
      return S_OK;
    }
    return S_FALSE;
  }

 private:
  xml::TreeRef m_tree;
  int m_index;
};

HRESULT MakeElement(xml::Tree* tree, int index, IUnknown** out) {
  *out = new (std::nothrow) CElement(tree, index);
  return *out ? S_OK : E_OUTOFMEMORY;
}

class CDocument final : public CCounted<IFenluxXmlDocument> {
 public:
  CDocument() : CCounted<IFenluxXmlDocument>(IID_IFenluxXmlDocument) {}
  ~CDocument() override {
    // Gives up only the document's own reference; lists and elements still alive keep the tree.
    if (m_tree) m_tree->Release();
  }

  // Scans the whole array, so it finds elements at any depth, the root included, in document
  // order. Before a successful Load it returns E_FAIL.
  HRESULT __stdcall GetElementsByName(BSTR name, IFenluxXmlNodeList** list) override {
    if (!list) return E_POINTER;
    *list = nullptr;
    if (!m_tree) return E_FAIL;
    try {
      const std::wstring wanted = Text(name);
      std::vector<int> items;
      for (size_t i = 0; i < m_tree->nodes.size(); ++i) {
        const xml::Node& node = m_tree->nodes[i];
        if (node.kind == xml::Kind::Element && node.name == wanted) items.push_back(static_cast<int>(i));
      }
      return MakeList(m_tree, std::move(items), list);
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  // Missing, unreadable and malformed files all give S_FALSE with `*loaded` false; `loaded` itself
  // may be null. The path must be a BSTR, which stays the caller's.
  HRESULT __stdcall Load(VARIANT path, VARIANT_BOOL* loaded) override {
    if (loaded) *loaded = VARIANT_FALSE;
    if (path.vt != VT_BSTR || !path.bstrVal) return E_INVALIDARG;
    Record(L"XmlLoad|" + std::wstring(path.bstrVal));
    try {
      std::string bytes;
      if (!ReadFile(path.bstrVal, bytes)) return S_FALSE;
      // Parsing goes into a separate tree, so a failed Load leaves the earlier document in place,
      // and objects handed out from it go on using the old tree.
      xml::Tree* tree = xml::Tree::CreateEmpty();
      if (!xml::Parse(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), *tree)) {
        tree->Release();
        return S_FALSE;
      }
      if (m_tree) m_tree->Release();
      // Takes over the reference from CreateEmpty, so no AddRef is needed.
      m_tree = tree;
      if (loaded) *loaded = VARIANT_TRUE;
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  // Only recorded; the value has no effect on how Load parses.
  HRESULT __stdcall SetFirstLoadOption(VARIANT_BOOL value) override {
    Record(L"XmlFirstOption|" + Number(value));
    return S_OK;
  }
  HRESULT __stdcall SetSecondLoadOption(VARIANT_BOOL value) override {
    Record(L"XmlSecondOption|" + Number(value));
    return S_OK;
  }

 private:
  // Reads the whole file or fails: sizes of 67108864 bytes and above are refused, and so is a
  // short read. An empty file succeeds here and is then rejected by Parse. This name hides the
  // system's function, hence the `::` in the call.
  static bool ReadFile(const wchar_t* path, std::string& bytes) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size = {};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart < (64 << 20);
    if (ok) {
      bytes.resize(static_cast<size_t>(size.QuadPart));
      DWORD read = 0;
      ok = bytes.empty() ||
           (::ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size());
    }
    CloseHandle(file);
    return ok;
  }

  xml::Tree* m_tree = nullptr;
};

// Holds no state of its own: contents come from g_files. `module` is logged but plays no part in
// the lookup, so a stored file is found for any module.
class CSkinStorage final : public IFenluxSkinStorage {
 public:
  int __stdcall AddStorage(HMODULE module, const wchar_t* path) override {
    Record(L"AddStorage|" + Hex(module) + L"|" + Text(path));
    return 1;
  }
  // A result of 0 means either a missing file or an empty one.
  long __stdcall GetFileLength(HMODULE module, const wchar_t* path) override {
    Record(L"GetFileLength|" + Hex(module) + L"|" + Text(path));
    try {
      auto it = g_files.find(StorageKey(path));
      return it == g_files.end() ? 0 : static_cast<long>(it->second.size());
    } catch (...) {
      return 0;
    }
  }
  int __stdcall GetFileData(HMODULE module, const wchar_t* path, BYTE* buffer, long length) override {
    Record(L"GetFileData|" + Hex(module) + L"|" + Text(path) + L"|" + Number(length));
    try {
      auto it = g_files.find(StorageKey(path));
      if (it == g_files.end() || !buffer || length < 0) return 0;
      // Copies the smaller of file size and buffer length and still returns 1 when the file is
      // cut: 10 stored bytes with a length of 4 give the first 4. Callers get the full size from
      // GetFileLength.
      size_t n = it->second.size() < static_cast<size_t>(length) ? it->second.size() : static_cast<size_t>(length);
      memcpy(buffer, it->second.data(), n);
      return 1;
    } catch (...) {
      return 0;
    }
  }
  int __stdcall SetDefaultStorage(HMODULE module, const wchar_t* relativePath) override {
    Record(L"SetDefaultStorage|" + Hex(module) + L"|" + Text(relativePath));
    return 1;
  }
};

// Distinct non-NULL objects per kind; nothing calls into them.
int g_kindObjects[3];

class CObjectFactory final : public IFenluxObjectFactory {
 public:
  // Hands out addresses inside a static array, so callers can compare them but have nothing to
  // free. Other kinds give null and E_INVALIDARG.
  HRESULT __stdcall CreateObject(int kind, void** object) override {
    Record(L"CreateObject|" + Number(kind));
    if (!object) return E_POINTER;
    *object = kind == kFenluxKindShadow ? &g_kindObjects[0] : kind == kFenluxKindFrame ? &g_kindObjects[1] : nullptr;
    return *object ? S_OK : E_INVALIDARG;
  }
};
CObjectFactory g_factory;

class CWindowObject final : public IFenluxWindowObject {
 public:
  IFenluxObjectFactory* __stdcall GetObjectFactory() override {
    Record(L"GetObjectFactory");
    return &g_factory;
  }
  void __stdcall SetFlags(int first, int second) override {
    Record(L"SetFlags|" + Number(first) + L"|" + Number(second));
  }
  void __stdcall SetMode(int mode) override { Record(L"SetMode|" + Number(mode)); }
};
// One object serves each window, so the log tells windows apart only in the CreateWindowObject and
// AttachWindow lines.
CWindowObject g_windowObject;
CSkinStorage g_storage;

// One static object behind both exported getters. The two interfaces are separate bases, so a
// pointer to one must not be cast blindly to the other.
class CFenlux final : public IFenlux, public IFenlux4 {
 public:
  // Keeps `description` as the answer for GetSkinFile; `folder` is only logged. No file is opened,
  // and the result is 1 in any case.
  int __stdcall LoadSkin(HMODULE module, const wchar_t* description, const wchar_t* folder) override {
    Record(L"LoadSkin|" + Hex(module) + L"|" + Text(description) + L"|" + Text(folder));
    try {
      g_skinFile = Text(description);
    } catch (...) {
    }
    return 1;
  }
  int __stdcall AttachWindow(HWND window) override {
    Record(L"AttachWindow|" + Hex(window));
    return 1;
  }
  HRESULT __stdcall CreateWindowObject(HWND window, int kind, IFenluxWindowObject** object) override {
    Record(L"CreateWindowObject|" + Hex(window) + L"|" + Number(kind));
    if (!object) return E_POINTER;
    *object = kind == kFenluxKindWindow ? &g_windowObject : nullptr;
    return *object ? S_OK : E_INVALIDARG;
  }
  IFenluxSkinStorage* __stdcall GetSkinStorage() override {
    Record(L"GetSkinStorage");
    return &g_storage;
  }
  // The document arrives empty, with one reference owned by the caller, and needs a Load before it
  // can be searched.
  HRESULT __stdcall CreateXmlDocument(IFenluxXmlDocument** document) override {
    Record(L"CreateXmlDocument");
    if (!document) return E_POINTER;
    *document = new (std::nothrow) CDocument;
    return *document ? S_OK : E_OUTOFMEMORY;
  }
  const wchar_t* __stdcall GetSkinFile() override {
    Record(L"GetSkinFile");
    return g_skinFile.c_str();
  }
};
CFenlux g_fenlux;

}  // namespace

#ifndef FENLUX_NO_GETFENLUX
// Left out of the build when FENLUX_NO_GETFENLUX is defined. The object is static, so callers have
// nothing to release.
extern "C" __declspec(dllexport) IFenlux* __stdcall GetFenlux() { return &g_fenlux; }
#endif
#ifndef FENLUX_NO_GETFENLUX4
extern "C" __declspec(dllexport) IFenlux4* __stdcall GetFenlux4() { return &g_fenlux; }
#endif

// --- test-only exports -----------------------------------------------------

// The calls so far, one per line ("Name|argument|..."), into `buffer`;
// returns the characters needed without the terminator.
extern "C" __declspec(dllexport) int __stdcall FenluxGetCallsForTesting(wchar_t* buffer, int size) {
  try {
    std::wstring all;
    for (const std::wstring& line : g_log) all += line + L"\n";
    // Copies at most `size - 1` characters and terminates them. With the entries A and BC the text
    // has 5 characters; a buffer of 4 receives A, a line feed and B, and the result is still 5. A
    // null buffer just asks for the length.
    if (buffer && size > 0) lstrcpynW(buffer, all.c_str(), size);
    return static_cast<int>(all.size());
  } catch (...) {
    return 0;
  }
}

// Forgets the calls, the stored files and the skin file.
extern "C" __declspec(dllexport) void __stdcall FenluxResetForTesting() {
  // The live object count is deliberately not among these: it falls only when objects are
  // released.
  g_log.clear();
  g_files.clear();
  g_skinFile.clear();
}

// A file of the skin storage, found by GetFileLength / GetFileData under
// `path` in any letter case.
extern "C" __declspec(dllexport) int __stdcall FenluxPutFileForTesting(const wchar_t* path, const BYTE* data,
                                                                       long size) {
  try {
    // Copies the bytes, so the caller may free its buffer. The same path in another letter case
    // replaces the earlier file, and a size of zero or less stores an empty one.
    g_files[StorageKey(path)] = std::string(reinterpret_cast<const char*>(data), size > 0 ? size : 0);
    return 1;
  } catch (...) {
    return 0;
  }
}

// XML documents, lists, elements and attribute maps still alive.
extern "C" __declspec(dllexport) long __stdcall FenluxLiveObjectsForTesting() { return g_liveXmlObjects; }
