// What the engine layer asks of the user interface above it. The framework's
// skinned message box lives in ui/, which engine/ may not reach: the upper
// layer installs its box here, and until it does the engine's messages are
// answered quietly (IDOK, nothing shown).
//
// Folder opening goes through a second pair of hooks, so that tests watch
// what would be opened instead of starting the shell.
#pragma once

#include <windows.h>

#include "platform/hookslot.h"

// (text, MB_ type) -> the pressed button's id (IDOK, IDYES, ...). The text is
// the system's own message; the box takes the active window as its parent.
typedef int (*EngineMessageBoxHandler)(const wchar_t* text, UINT type);

// The installed box (NULL: the quiet default). Any thread may install; the
// box itself runs on the caller's.
HookSlot<EngineMessageBoxHandler>& EngineMessageBoxHook();
int EngineMessageBox(const wchar_t* text, UINT type);

struct FolderOpenHooks {
  // Opens the folder of `path` with the file selected; false when it could
  // not. NULL: the shell's SHOpenFolderAndSelectItems.
  bool (*openFolderAndSelect)(const wchar_t* path);
  // Starts explorer.exe with `arguments`. NULL: ShellExecuteW.
  void (*runExplorer)(const wchar_t* arguments);
};
// NULL: the shell's own calls. The installed hooks must outlive their use.
HookSlot<const FolderOpenHooks*>& FolderOpenHooksHook();
FolderOpenHooks GetFolderOpenHooks();
