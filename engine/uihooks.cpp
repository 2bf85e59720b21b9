#include "engine/uihooks.h"

namespace {

int QuietMessageBox(const wchar_t*, UINT) { return IDOK; }

EngineMessageBoxHandler volatile g_messageBox = nullptr;

SRWLOCK g_folderLock = SRWLOCK_INIT;
FolderOpenHooks g_folderHooks = {nullptr, nullptr};

}  // namespace

EngineMessageBoxHandler SetEngineMessageBoxHandler(EngineMessageBoxHandler handler) {
  return reinterpret_cast<EngineMessageBoxHandler>(
      InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&g_messageBox), reinterpret_cast<void*>(handler)));
}

int EngineMessageBox(const wchar_t* text, UINT type) {
  EngineMessageBoxHandler handler = g_messageBox;
  return (handler ? handler : QuietMessageBox)(text, type);
}

void SetFolderOpenHooks(const FolderOpenHooks* hooks) {
  AcquireSRWLockExclusive(&g_folderLock);
  g_folderHooks = hooks ? *hooks : FolderOpenHooks{nullptr, nullptr};
  ReleaseSRWLockExclusive(&g_folderLock);
}

FolderOpenHooks GetFolderOpenHooks() {
  AcquireSRWLockShared(&g_folderLock);
  FolderOpenHooks hooks = g_folderHooks;
  ReleaseSRWLockShared(&g_folderLock);
  return hooks;
}
