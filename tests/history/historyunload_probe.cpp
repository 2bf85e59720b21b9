// A module of its own around the history model, so that a test can unload
// it while one of the model's threads still waits inside the engine.
#include <windows.h>

#include "history/historymodel.h"
#include "history/kelbrun.h"

#include <string>

namespace {

CVeloxHistory* g_model;

int TrustAll(const wchar_t*) { return 1; }

// The engine and folder the model reads, installed from open to close; the
// slots point into this copy of the caller's texts.
struct Installed {
  Installed(const wchar_t* engine, const wchar_t* folder) : enginePath(engine), configFolder(folder) {}
  const std::wstring enginePath, configFolder;
  HookSlot<const wchar_t*>::Override engine{KelbrunEnginePathForTesting(), enginePath.c_str()};
  HookSlot<KelbrunTrustCheck>::Override trust{KelbrunTrustForTesting(), &TrustAll};
  HookSlot<const wchar_t*>::Override folder{OptConfigFolderForTesting(), configFolder.c_str()};
};
Installed* g_installed;

bool PumpUntilSignalled(HANDLE h) {
  for (;;) {
    DWORD r = MsgWaitForMultipleObjects(1, &h, FALSE, 20000, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) return true;
    if (r != WAIT_OBJECT_0 + 1) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
}

}  // namespace

extern "C" {

// A model over the engine at `enginePath`, loaded to the end with its
// registry watch armed.
__declspec(dllexport) BOOL ProbeOpenModel(const wchar_t* enginePath, const wchar_t* configFolder) {
  g_installed = new Installed(enginePath, configFolder);
  g_model = new CVeloxHistory;
  g_model->Init(nullptr, 0);
  g_model->StartLoad();
  HANDLE load = g_model->DuplicateThreadHandleForTesting();
  if (!load) return FALSE;
  const bool ended = PumpUntilSignalled(load);
  CloseHandle(load);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  return ended;
}

// Starts the refresh pass; a handle of its thread.
__declspec(dllexport) HANDLE ProbeStartPass() {
  g_model->StartWatch();
  return g_model->DuplicateThreadHandleForTesting();
}

// What the tab does when it goes: uninit, then delete.
__declspec(dllexport) void ProbeCloseModel() {
  g_model->Uninit();
  delete g_model;
  g_model = nullptr;
  delete g_installed;
  g_installed = nullptr;
}

}  // extern "C"
