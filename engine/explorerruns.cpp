/*
 * Sorts startup plug-in items into groups by looking for catalogue keys in each item's note. The
 * CExplorerRuns constructor reads the scrambled catalogue through an XML document object and makes
 * one group for each class id that has keys. Later, the plug-in listener message makes its window
 * procedure call Regroup, which offers each item to the groups in turn and then notifies the
 * listener window. CExplorerRuns deletes its groups, but the groups hold plain item pointers that
 * they do not free.
 */
#include "engine/explorerruns.h"

#include <new>

#include "module/config/config.h"
#include "module/system/knownpath.h"
#include "module/system/regmsg.h"
#include "platform/atlcom.h"

namespace {

const wchar_t kCatalogueName[] = L"explugin.dat";
const wchar_t kUnknownClassTitle[] = L"未知扩展插件项";  // 34234
const int32_t kUnknownClassId = 20000;

HookSlot<const wchar_t*> g_folder;
HookSlot<ExplorerDocumentFactory> g_factory;

struct Bstr {
  BSTR s = nullptr;
  ~Bstr() { SysFreeString(s); }
};

// The document and the module it came from; the module is freed by the
// caller once every object of it is released.
HRESULT CreateConfDocument(IConfXmlDocument** out, HMODULE* module) {
  *out = nullptr;
  *module = nullptr;
  // With a test factory the module stays null, so the caller has no library to free.
  if (ExplorerDocumentFactory test = g_factory.Get()) return test(out);
  CString path;
  if (!GetKnownPath(102, path)) return E_FAIL;
  AppendPath(path, L"..\\VantalConf.dll");
  *module = LoadCheckedSiblingLibrary(path);
  if (!*module) return E_ACCESSDENIED;
  auto create = reinterpret_cast<PFN_CreateObject>(GetProcAddress(*module, "CreateObject"));
  return create ? create(IID_IConfXmlDocument, reinterpret_cast<void**>(out)) : E_NOINTERFACE;
}

bool AttributeText(IConfXmlAttributeMap* map, const wchar_t* name, std::wstring& out) {
  CComPtr<IConfXmlNode> node;
  BSTR key = SysAllocString(name);
  HRESULT hr = map->GetNamedItem(key, &node);
  SysFreeString(key);
  // A success code without a node also counts as a missing attribute; `out` is written only when a
  // value was read.
  if (FAILED(hr) || !node.p) return false;
  Bstr value;
  if (FAILED(node.p->GetNodeValue(&value.s)) || !value.s) return false;
  out = value.s;
  return true;
}

void ReadDocument(IConfXmlDocument* doc, ExplorerCatalogue& c) {
  CComPtr<IConfXmlNodeList> classes;
  BSTR path = SysAllocString(L"//chajian//Class");
  HRESULT hr = doc->SelectNodes(path, &classes);
  SysFreeString(path);
  if (FAILED(hr) || !classes.p) return;
  long count = 0;
  classes.p->GetCount(&count);
  for (long i = 0; i < count; ++i) {
    CComPtr<IConfXmlNode> node;
    CComPtr<IConfXmlAttributeMap> attributes;
    if (FAILED(classes.p->GetItem(i, &node)) || !node.p) continue;
    if (FAILED(node.p->GetAttributes(&attributes)) || !attributes.p) continue;
    std::wstring id, name;
    // A class needs both attributes. One that has them but no child with a text value never
    // reaches AddKey, and so gets no group.
    if (!AttributeText(attributes.p, L"id", id) || !AttributeText(attributes.p, L"name", name)) continue;
    CComPtr<IConfXmlNodeList> children;
    if (FAILED(node.p->GetChildNodes(&children)) || !children.p) continue;
    long n = 0;
    children.p->GetCount(&n);
    for (long j = 0; j < n; ++j) {
      CComPtr<IConfXmlNode> child;
      Bstr value;
      if (FAILED(children.p->GetItem(j, &child)) || !child.p) continue;
      if (FAILED(child.p->GetNodeValue(&value.s)) || !value.s) continue;
      c.AddKey(id, name, value.s);
    }
  }
}

}  // namespace

HookSlot<const wchar_t*>& ExplorerCatalogueFolderForTesting() { return g_folder; }

HookSlot<ExplorerDocumentFactory>& ExplorerDocumentFactoryForTesting() { return g_factory; }

void ExplorerCatalogue::Load(const wchar_t* folder) {
  if (loaded) return;
  // Set before any work, so a failed load is not tried again on this object.
  loaded = true;
  CString path;
  if (folder) {
    path = folder;
  } else if (const wchar_t* testFolder = g_folder.Get()) {
    path = testFolder;
  } else if (!GetKnownPath(102, path)) {
    return;
  }
  AppendPath(path, kCatalogueName);
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER size = {};
  std::vector<uint8_t> buffer;
  bool read = false;
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < kExplorerCatalogueLimit) {
    try {
      // One zero byte is added after the data. It is left out of `length` below, so it is neither
      // unscrambled nor passed to the parser: a 10-byte file gives an 11-byte buffer and a length
      // of 10.
      buffer.resize(static_cast<size_t>(size.QuadPart) + 1, 0);
      DWORD got = 0;
      read = ReadFile(file, buffer.data(), static_cast<DWORD>(size.QuadPart), &got, nullptr) &&
             got == static_cast<DWORD>(size.QuadPart);
    } catch (...) {
      read = false;
    }
  }
  CloseHandle(file);
  if (!read) return;
  size_t length = buffer.size() - 1;
  UnscrambleCatalogue(buffer.data(), length);
  HMODULE module = nullptr;
  {
    // The inner scope releases the document before FreeLibrary, since its code lives in that
    // module and a later Release would call into unloaded memory.
    CComPtr<IConfXmlDocument> doc;
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (SUCCEEDED(CreateConfDocument(&doc, &module)) && doc.p &&
        doc.p->LoadFromBuffer(buffer.data(), static_cast<long>(length), &ok) == S_OK && ok == VARIANT_TRUE)
      ReadDocument(doc.p, *this);
  }
  if (module) FreeLibrary(module);
}

int CExplorerGroup::AddPlugin(IStartupItem* item) {
  if (!item) return 0;
  // Answering 1 for an item already held ends the caller's search at this group and keeps repeated
  // notices from adding it twice.
  if (Contains(item)) return 1;
  std::wstring note = item->GetNote();
  for (const std::wstring& key : m_keys) {
    // The match is a case-sensitive substring search. An empty key is skipped because find would
    // report it at position 0 of every note.
    if (!key.empty() && note.find(key) != std::wstring::npos) {
      m_items.push_back(item);
      return 1;
    }
  }
  return 0;
}

IStartupItem* CExplorerGroup::GetItem(int i) {
  return i >= 0 && i < static_cast<int>(m_items.size()) ? m_items[i] : nullptr;
}

int CExplorerGroup::Contains(IStartupItem* item) {
  for (IStartupItem* p : m_items)
    if (p == item) return 1;
  return 0;
}

CExplorerRuns::CExplorerRuns() {
  CreateMessageOnly();
  try {
    ExplorerCatalogue catalogue;
    catalogue.Load();
    // The map is walked by ascending id, which fixes the group order and so which group wins when
    // keys of several classes fit one note.
    for (const auto& c : catalogue.keys) {
      auto title = catalogue.titles.find(c.first);
      // Id 20000 gets the built-in title even when the catalogue names it otherwise.
      std::wstring name = c.first == kUnknownClassId        ? kUnknownClassTitle
                          : title != catalogue.titles.end() ? title->second
                                                            : std::wstring();
      auto* group = new CExplorerGroup(name, std::vector<std::wstring>(c.second.begin(), c.second.end()));
      m_groups.push_back(group);
    }
  } catch (...) {
    // Out of memory while reading: the groups made so far stay.
  }
}

CExplorerRuns::~CExplorerRuns() {
  // The window goes first, so no message can reach Regroup while the groups are being deleted.
  if (m_hWnd && IsWindow()) DestroyWindow();
  for (IExplorerGroup* g : m_groups) delete g;
}

void CExplorerRuns::GetNotifyTarget(HWND* window, UINT* message) {
  // Both outputs are needed; if either is null, neither is written.
  if (!window || !message) return;
  *window = m_hWnd;
  *message = GetVeloxExploerPluginListenerMsg();
}

IExplorerGroup* CExplorerRuns::GetGroup(int i) {
  return i >= 0 && i < static_cast<int>(m_groups.size()) ? m_groups[i] : nullptr;
}

void CExplorerRuns::Regroup() {
  if (!m_source) return;
  IStartupGroup* plugins = m_source->FindGroup(L"自启动插件");
  if (!plugins) return;
  for (int i = 0; i < plugins->GetCount(); ++i) {
    IStartupItem* item = plugins->GetItem(i);
    // The first group that takes the item ends the search. An item no group takes stays ungrouped
    // and is offered again at the next notice.
    for (IExplorerGroup* g : m_groups)
      if (g->AddPlugin(item)) break;
  }
  // Sent after the whole pass, so the listener sees the finished groups. SendMessageW waits for
  // the listener's answer, and the notice goes out even when no item changed group.
  if (plugins->GetCount() > 0 && m_listener && ::IsWindow(m_listener))
    ::SendMessageW(m_listener, m_listenerMessage, 0, 0);
}

BOOL CExplorerRuns::ProcessWindowMessage(HWND, UINT uMsg, WPARAM, LPARAM, LRESULT& lResult, DWORD) {
  if (uMsg != GetVeloxExploerPluginListenerMsg()) return FALSE;
  // Exceptions are stopped here because they must not pass through the system's window dispatch
  // code.
  try {
    Regroup();
  } catch (...) {
    // Items not sorted this time are sorted by the next notice.
  }
  lResult = 0;
  return TRUE;
}
