// Stand-in for the suite's user-data module: "CreateInterface" hands out the
// user-data object, which records the events reported to it.
//
// Test exports (not part of the module): SandboxUDataEvents copies the
// reported event numbers in order, SandboxUDataLiveObjects counts the
// objects not yet released, SandboxUDataClear forgets the events.
#include <windows.h>

#include <new>
#include <vector>

#include "iface/suite/vantaludata.h"
#include "sandbox/common/comobject.h"

namespace {

CRITICAL_SECTION g_lock;
std::vector<LONG>* g_events;
volatile LONG g_liveObjects = 0;

class CUserData final : public CRefCounted<IVantalUserData> {
 public:
  CUserData() : CRefCounted<IVantalUserData>(IID_IVantalUserData) { InterlockedIncrement(&g_liveObjects); }
  ~CUserData() override { InterlockedDecrement(&g_liveObjects); }
  HRESULT __stdcall ReportEvent(LONG eventId) override {
    EnterCriticalSection(&g_lock);
    g_events->push_back(eventId);
    LeaveCriticalSection(&g_lock);
    return S_OK;
  }

 private:
};

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT __stdcall CreateInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IID_IVantalUserData) return E_NOINTERFACE;
  auto* object = new (std::nothrow) CUserData;
  if (!object) return E_OUTOFMEMORY;
  *out = static_cast<IVantalUserData*>(object);
  return S_OK;
}

__declspec(dllexport) int __stdcall SandboxUDataEvents(LONG* buffer, int capacity) {
  EnterCriticalSection(&g_lock);
  int n = static_cast<int>(g_events->size());
  for (int i = 0; buffer && i < n && i < capacity; ++i) buffer[i] = (*g_events)[i];
  LeaveCriticalSection(&g_lock);
  return n;
}

__declspec(dllexport) LONG __stdcall SandboxUDataLiveObjects() { return g_liveObjects; }

__declspec(dllexport) void __stdcall SandboxUDataClear() {
  EnterCriticalSection(&g_lock);
  g_events->clear();
  LeaveCriticalSection(&g_lock);
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    InitializeCriticalSection(&g_lock);
    g_events = new std::vector<LONG>;
  }
  return TRUE;
}
