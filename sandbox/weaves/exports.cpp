// Exports of the stand-in "weaves.dll": the class objects, the club, the
// storage, the shadow edge, and the test driver.
#include <windows.h>

#include "sandbox/weaves/element.h"
#include "sandbox/weaves/host.h"
#include "sandbox/weaves/objects.h"
#include "sandbox/weaves/services.h"
#include "sandbox/common/comobject.h"

namespace weaves {

// DllMain fills this in on process attach; the host registers its window class and creates its
// windows with it.
HINSTANCE g_weavesModule = nullptr;

namespace {

// Set by the test driver: resource objects cannot be made.
volatile LONG g_refuseResources = 0;

// One factory type serves all the class ids, and CreateInstance picks the object by the stored id.
// It relies on DllGetClassObject having turned away unknown ids, because an id that matches none
// of the tests ends up as a panel element.
class CClassFactory final : public CRefCounted<IClassFactory> {
 public:
  explicit CClassFactory(const CLSID& clsid) : CRefCounted<IClassFactory>(IID_IClassFactory), clsid_(clsid) {}
  HRESULT WEAVE_CALL CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    return Guard([&]() -> HRESULT {
      if (!out) return E_POINTER;
      *out = nullptr;
      if (clsid_ == CLSID_WeaveCustomElement) {
        // COM's rule for aggregation: the outer object gets the inner IUnknown.
        if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        CElement* e = CElement::Create(Kind::Custom, outer);
        if (!e) return E_OUTOFMEMORY;
        // An aggregated element is handed over with its creation reference, so nothing is released
        // here. Otherwise QueryInterface takes the caller's reference and Release gives back the
        // creation one, which also disposes of the element when the interface is not supported.
        if (outer) {
          *out = e->InnerUnknown();  // carries the creation reference
          return S_OK;
        }
        HRESULT hr = e->QueryInterface(iid, out);
        e->Release();
        return hr;
      }
      if (outer) return CLASS_E_NOAGGREGATION;
      if (clsid_ == CLSID_WeaveApplication) return CreateApplication(iid, out);
      if (clsid_ == CLSID_WeaveResource) return g_refuseResources ? E_OUTOFMEMORY : CreateResource(iid, out);
      if (clsid_ == CLSID_WeaveLayoutBuilder) return CreateLayoutBuilder(iid, out);
      Kind kind = clsid_ == CLSID_WeaveWindowElement ? Kind::Window : Kind::Panel;
      CElement* e = CElement::Create(kind);
      if (!e) return E_OUTOFMEMORY;
      HRESULT hr = e->QueryInterface(iid, out);
      e->Release();
      return hr;
    });
  }
  // No lock count is needed, as DllCanUnloadNow never agrees to an unload.
  HRESULT WEAVE_CALL LockServer(BOOL) override { return S_OK; }

 private:
  CLSID clsid_;
};

// Turns what a test passes as scope into an element: a window host stands for its root, anything
// else is tried as an element itself. The result is borrowed, since the reference from GetRoot is
// dropped before returning; it stays valid only while the tree or the caller holds the element.
CElement* Scope(IUnknown* scope) {
  if (!scope) return nullptr;
  IWeaveWindowHost* host = nullptr;
  if (SUCCEEDED(scope->QueryInterface(IID_IWeaveWindowHost, reinterpret_cast<void**>(&host))) && host) {
    IUnknown* root = nullptr;
    host->GetRoot(&root);
    host->Release();
    CElement* e = CElement::From(root);
    if (root) root->Release();
    return e;
  }
  return CElement::From(scope);
}

// The scope element itself is compared before its descendants, so an id that occurs twice finds
// the scope first. The pointer is borrowed, as in Scope.
CElement* Find(IUnknown* scope, WORD id) {
  CElement* s = Scope(scope);
  if (!s) return nullptr;
  return s->id == id ? s : s->FindDeep(id);
}

// Returns the full length without the terminator, even if the text was cut or the buffer is null,
// so a caller can ask for the length first and then pass length + 1. With "abcde" and a capacity
// of 4 the buffer gets "abc" and a terminator, and the result is 5.
int CopyOut(const std::wstring& s, wchar_t* buffer, int capacity) {
  if (buffer && capacity > 0) {
    size_t n = std::min<size_t>(s.size(), size_t(capacity - 1));
    memcpy(buffer, s.data(), n * sizeof(wchar_t));
    buffer[n] = 0;
  }
  return int(s.size());
}

}  // namespace

}  // namespace weaves

using namespace weaves;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_weavesModule = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (clsid != CLSID_WeaveApplication && clsid != CLSID_WeaveResource && clsid != CLSID_WeaveLayoutBuilder &&
        clsid != CLSID_WeaveCustomElement && clsid != CLSID_WeaveElement && clsid != CLSID_WeaveWindowElement)
      return CLASS_E_CLASSNOTAVAILABLE;
    // QueryInterface takes the caller's reference, so the creation reference goes back at once; on
    // failure that disposes of the factory.
    auto* f = new CClassFactory(clsid);
    HRESULT hr = f->QueryInterface(iid, out);
    f->Release();
    return hr;
  });
}

// S_FALSE keeps COM from unloading the module, so the window procedure of the registered class
// stays mapped.
extern "C" __declspec(dllexport) HRESULT __stdcall DllCanUnloadNow() { return S_FALSE; }

// The club is shared and returned without adding a reference for the caller.
extern "C" __declspec(dllexport) IWeaveMainThreadClub* __stdcall GetMainThreadClub() {
  try {
    CClub& club = CClub::Get();
    club.EnsureWindow();
    return &club;
  } catch (...) {
    return nullptr;
  }
}

// Zero means an unknown name, a null name or an empty entry alike.
extern "C" __declspec(dllexport) LONG __stdcall GetFileLengthFromStorage(const wchar_t* name) {
  try {
    std::vector<unsigned char> data;
    if (!name || !Engine::Get().ReadStorage(name, data)) return 0;
    return LONG(data.size());
  } catch (...) {
    return 0;
  }
}

extern "C" __declspec(dllexport) BOOL __stdcall GetFileDataFromStorage(const wchar_t* name, void* buffer, LONG length) {
  try {
    std::vector<unsigned char> data;
    if (!name || !buffer || length <= 0 || !Engine::Get().ReadStorage(name, data)) return FALSE;
    // All or nothing: an entry of 100 bytes fails with a length of 99, and with 120 only the first
    // 100 bytes are written.
    if (size_t(length) < data.size()) return FALSE;
    memcpy(buffer, data.data(), data.size());
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

extern "C" __declspec(dllexport) IWeaveShadowEdge* __stdcall CreateShadowEdgeInstance() { return CreateShadowEdge(); }

// --- Test driver -------------------------------------------------------------------------------

extern "C" __declspec(dllexport) BOOL __stdcall SandboxWeaveClick(IUnknown* scope, WORD id) {
  try {
    CElement* e = Find(scope, id);
    if (!e) return FALSE;
    FireClick(e);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

extern "C" __declspec(dllexport) BOOL __stdcall SandboxWeaveClickLink(IUnknown* scope, WORD id, LONG link) {
  try {
    CElement* e = Find(scope, id);
    // Link number 0 stands for no link, as in the host's hit test.
    if (!e || !link) return FALSE;
    FireLinkClick(e, link);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

extern "C" __declspec(dllexport) BOOL __stdcall SandboxWeaveHover(IUnknown* scope, WORD id, BOOL enter) {
  try {
    CElement* e = Find(scope, id);
    if (!e) return FALSE;
    if (enter)
      FireState(e, kWeaveStateHover, 0);
    else
      FireState(e, 0, kWeaveStateHover);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

extern "C" __declspec(dllexport) BOOL
    __stdcall SandboxWeaveListNotify(IUnknown* scope, WORD listId, LONG row, LONG code) {
  try {
    CElement* list = Find(scope, listId);
    if (!list) return FALSE;
    CElement* r = nullptr;
    // A negative row sends the notice without a row; otherwise the row is the index among the
    // list's children.
    if (row >= 0) {
      if (size_t(row) >= list->children.size()) return FALSE;
      r = list->children[size_t(row)];
    }
    // Handlers may remove the row or the list, so both are held until the notice is done.
    list->AddRef();
    if (r) r->AddRef();
    FireListNotify(list, r, UINT(code));
    if (r) r->Release();
    list->Release();
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

extern "C" __declspec(dllexport) int __stdcall SandboxWeaveDumpTree(IUnknown* scope, wchar_t* buffer, int capacity) {
  try {
    CElement* e = Scope(scope);
    std::wstring s;
    if (e) e->Dump(s, 0);
    return CopyOut(s, buffer, capacity);
  } catch (...) {
    return CopyOut(L"", buffer, capacity);
  }
}

extern "C" __declspec(dllexport) int __stdcall SandboxWeaveLooks(IUnknown* element, wchar_t* buffer, int capacity) {
  try {
    CElement* e = CElement::From(element);
    std::wstring s;
    // An element with none of the three gives "theme=;bktheme=;bkimage=", while something that is
    // no element gives an empty text.
    if (e) {
      s = L"theme=" + (e->colorTheme ? e->colorTheme->name : std::wstring());
      s += L";bktheme=" + (e->background ? e->background->name : std::wstring());
      s += L";bkimage=" + (e->look.bkImage ? e->look.bkImage->source : std::wstring());
    }
    return CopyOut(s, buffer, capacity);
  } catch (...) {
    return CopyOut(L"", buffer, capacity);
  }
}

extern "C" __declspec(dllexport) void __stdcall SandboxWeaveLogCalls(BOOL on) {
  Engine::Get().logging = on != FALSE;
  // Switching off clears the log too, so it has to be read before.
  Engine::Get().callLog.clear();
}

extern "C" __declspec(dllexport) int __stdcall SandboxWeaveCallLog(wchar_t* buffer, int capacity) {
  try {
    std::wstring s;
    for (auto& line : Engine::Get().callLog) s += line + L"\n";
    return CopyOut(s, buffer, capacity);
  } catch (...) {
    return CopyOut(L"", buffer, capacity);
  }
}

extern "C" __declspec(dllexport) int __stdcall SandboxWeaveTickClub() {
  try {
    return CClub::Get().TickAll();
  } catch (...) {
    return 0;
  }
}

extern "C" __declspec(dllexport) void __stdcall SandboxWeaveHoldClub(BOOL hold) { CClub::Get().Hold(hold != FALSE); }

// The flag stays set until a call with FALSE; SandboxWeaveReset does not touch it.
extern "C" __declspec(dllexport) void __stdcall SandboxWeaveRefuseResources(BOOL refuse) {
  InterlockedExchange(&g_refuseResources, refuse ? 1 : 0);
}

extern "C" __declspec(dllexport) int __stdcall SandboxWeaveClubCount() { return int(CClub::Get().Count()); }

extern "C" __declspec(dllexport) BOOL __stdcall SandboxWeaveElementRect(IUnknown* scope, WORD id, RECT* rect) {
  try {
    CElement* e = Find(scope, id);
    if (!e || !rect) return FALSE;
    *rect = e->ClientRect();
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

extern "C" __declspec(dllexport) BOOL __stdcall SandboxWeaveLinkRect(IUnknown* scope, WORD id, LONG link, RECT* rect) {
  try {
    CElement* e = Find(scope, id);
    if (!e || !rect) return FALSE;
    POINT o = e->ClientOrigin();
    // Text in a check element starts 18 pixels further right; the host's LinkLabelAt adds the same
    // offset, and the two must stay equal.
    int left = o.x + e->look.padding.left + (e->kind == Kind::Check ? 18 : 0), top = o.y + e->look.padding.top;
    bool found = false;
    RECT all = {0, 0, 0, 0};
    for (auto& b : e->GetTextLayout().boxes) {
      if (b.link != link) continue;
      // Layout boxes count from the text's corner. A link wrapped over two lines has two boxes:
      // {60,0,100,16} and {0,16,30,32} join to {0,0,100,32}, shifted by left and top.
      RECT r = {left + b.rect.left, top + b.rect.top, left + b.rect.right, top + b.rect.bottom};
      if (found)
        UnionRect(&all, &all, &r);
      else
        all = r;
      found = true;
    }
    if (found) *rect = all;
    return found;
  } catch (...) {
    return FALSE;
  }
}

extern "C" __declspec(dllexport) LONG __stdcall SandboxWeaveSinkCount(IUnknown* scope, WORD id) {
  try {
    CElement* e = Find(scope, id);
    return e && e->events ? LONG(e->events->sinks.size()) : 0;
  } catch (...) {
    return 0;
  }
}

// Counts the objects that report to ObjectCounter, as CHost does in its constructor and
// destructor.
extern "C" __declspec(dllexport) LONG __stdcall SandboxWeaveLiveObjects() { return ObjectCounter::count; }

extern "C" __declspec(dllexport) LONG __stdcall SandboxWeaveLiveElements() { return Engine::Get().liveElements; }

extern "C" __declspec(dllexport) LONG __stdcall SandboxWeaveThemeEntries() {
  return LONG(Engine::Get().ThemeEntryCount());
}

extern "C" __declspec(dllexport) void __stdcall SandboxWeaveReset() {
  try {
    Engine::Get().Reset();
  } catch (...) {
  }
}
