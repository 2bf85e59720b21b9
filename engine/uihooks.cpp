/*
 * Holds the two hook slots and reads them at the moment of use, so a newly installed message box
 * serves the next call; the fallback folder record has both pointers null.
 */
#include "engine/uihooks.h"

namespace {

int QuietMessageBox(const wchar_t*, UINT) { return IDOK; }

HookSlot<EngineMessageBoxHandler> g_messageBox;
HookSlot<const FolderOpenHooks*> g_folderHooks;

}  // namespace

HookSlot<EngineMessageBoxHandler>& EngineMessageBoxHook() { return g_messageBox; }

int EngineMessageBox(const wchar_t* text, UINT type) {
  EngineMessageBoxHandler handler = g_messageBox.Get();
  return (handler ? handler : QuietMessageBox)(text, type);
}

HookSlot<const FolderOpenHooks*>& FolderOpenHooksHook() { return g_folderHooks; }

FolderOpenHooks GetFolderOpenHooks() { return RecordOr(g_folderHooks, FolderOpenHooks{nullptr, nullptr}); }
