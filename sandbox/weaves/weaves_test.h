// Test-only exports of the stand-in engine ("Sandbox*"), apart from what the
// module calls. All __stdcall. `scope` is any element view or a window host;
// elements are found by id in its subtree (the scope itself included).
// Text results: the full length in characters is returned, at most
// capacity - 1 of them are copied with a terminating NUL.
#pragma once

#include <windows.h>

#include "iface/weave/weaveiface.h"

// Events as real input raises them: pressed on, pressed off, WM_COMMAND.
typedef BOOL(__stdcall* PFN_SandboxWeaveClick)(IUnknown* scope, WORD id);
// WM_COMMAND with the label's id in wParam and the link number in lParam.
typedef BOOL(__stdcall* PFN_SandboxWeaveClickLink)(IUnknown* scope, WORD id, LONG link);
// State event 0x4 on (enter) or off.
typedef BOOL(__stdcall* PFN_SandboxWeaveHover)(IUnknown* scope, WORD id, BOOL enter);
// WM_NOTIFY from list `listId` about its row at `row` (or none when -1).
typedef BOOL(__stdcall* PFN_SandboxWeaveListNotify)(IUnknown* scope, WORD listId, LONG row, LONG code);
// One line per element: kind, id, rectangle, then what differs from the defaults.
typedef int(__stdcall* PFN_SandboxWeaveDumpTree)(IUnknown* scope, wchar_t* buffer, int capacity);
// "theme=<colour theme>;bktheme=<background theme>;bkimage=<picture>" of
// one element (each empty when unset).
typedef int(__stdcall* PFN_SandboxWeaveLooks)(IUnknown* element, wchar_t* buffer, int capacity);
// Turns the call log on (cleared) or off; lines "<id> SetRect l,t,r,b <redraw>",
// "<id> SetAlpha <a>", "<id> Redraw <flag>", "<id> Show", "<id> Hide".
typedef void(__stdcall* PFN_SandboxWeaveLogCalls)(BOOL on);
typedef int(__stdcall* PFN_SandboxWeaveCallLog)(wchar_t* buffer, int capacity);
// Calls every club registration once; the number called.
typedef int(__stdcall* PFN_SandboxWeaveTickClub)();
// While held, the club's timers call nothing (manual ticks still do).
typedef void(__stdcall* PFN_SandboxWeaveHoldClub)(BOOL hold);
typedef int(__stdcall* PFN_SandboxWeaveClubCount)();
// While set, the class object refuses to make resource objects.
typedef void(__stdcall* PFN_SandboxWeaveRefuseResources)(BOOL refuse);
// Element and link rectangles in client coordinates of the host window.
typedef BOOL(__stdcall* PFN_SandboxWeaveElementRect)(IUnknown* scope, WORD id, RECT* rect);
typedef BOOL(__stdcall* PFN_SandboxWeaveLinkRect)(IUnknown* scope, WORD id, LONG link, RECT* rect);
// Event sinks advised on the element.
typedef LONG(__stdcall* PFN_SandboxWeaveSinkCount)(IUnknown* scope, WORD id);
// Live engine objects (all kinds) and live elements.
typedef LONG(__stdcall* PFN_SandboxWeaveLiveObjects)();
typedef LONG(__stdcall* PFN_SandboxWeaveLiveElements)();
// Forgets registered resources, themes and theme packages.
typedef void(__stdcall* PFN_SandboxWeaveReset)();
// Entries and styles of the loaded themes.
typedef LONG(__stdcall* PFN_SandboxWeaveThemeEntries)();

// "WeaveUIProxy.dll": the message box answers `answer` without showing
// anything while it is not 0 (0: a real modal box).
typedef void(__stdcall* PFN_SandboxProxySetAnswer)(LONG answer);
typedef LONG(__stdcall* PFN_SandboxProxyCallCount)();
// "owner=<hex> type=<hex> caption=<...> text=<...>" of the last call.
typedef int(__stdcall* PFN_SandboxProxyLastCall)(wchar_t* buffer, int capacity);
typedef IUnknown*(__stdcall* PFN_SandboxProxyApplication)();  // no reference
typedef void(__stdcall* PFN_SandboxProxySetSkinName)(const wchar_t* name);
