// The page factory and its page host window: one child window per page kind
// and process, handed to the hosts by the page exports, with the set of page
// windows the module has made. Also the small state queries the hosts poll.
// The page object every page kind implements is in iface/host/pagewindow.h.
#pragma once

#include <windows.h>

#include <set>
#include <vector>

#include "iface/host/pagewindow.h"
#include "module/system/pagewindows.h"
#include "platform/atlsync.h"
#include "platform/atlwin.h"
#include "platform/hookslot.h"

// The page of a kind (6: the boot-time page), or NULL for kinds without one.
CPageWindowObject* CreatePageObject(int kind);
HWND CreatePageChildWindow(CPageWindowObject* page, HWND parent, const RECT& rc);

// The page host window of one kind: binds the plug-in kernel and makes its
// page when created, and keeps its direct children over its client area.
class CWndVeloxOpt final : public CWindowImpl<CWndVeloxOpt> {
 public:
  explicit CWndVeloxOpt(int kind) : m_kind(kind) {}
  CWndVeloxOpt(const CWndVeloxOpt&) = delete;
  CWndVeloxOpt& operator=(const CWndVeloxOpt&) = delete;

  int kind() const { return m_kind; }
  CPageWindowObject* page() const { return m_page; }

  BEGIN_MSG_MAP(CWndVeloxOpt)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindow)
  END_MSG_MAP()

  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnShowWindow(UINT, WPARAM, LPARAM, BOOL&);

 private:
  int m_kind;
  CPageWindowObject* m_page = nullptr;
  bool m_comInitialized = false;  // balanced on this (the UI) thread at WM_DESTROY
};

// The page factory: a new host window record of `kind`, its window a child
// of `parent`. The record's window is NULL when it could not be made.
CWndVeloxOpt* CreatePageWindow(HWND parent, int kind);

// The page exports: the window of the kind's record, made on first need. A
// record whose window is gone (its parent was destroyed, or the kernel could
// not be bound) is given a new window under `parent`, so no caller gets a
// dead handle. NULL for kinds other than 1 and 6, or when no window can be
// made.
HWND GetPageWindowOfKind(HWND parent, int kind);

void MoveWindowToRect(const RECT& rc, HWND window);

// --- What the hosts poll ---

// The stored page-open time; since the last wake on Windows 8 and later.
DWORD GetOptimizePageOpenTimeValue();
// The answer for a stored value: its low 32 bits, or on OS class 6 the time
// after the last wake (0 when not later).
typedef bool (*LastWakeTimeQuery)(ULONGLONG* wake100ns);
DWORD OpenTimeSinceWake(ULONGLONG stored, int osClass, LastWakeTimeQuery wake);
// Replaces the power-information query (NULL: the system's).
HookSlot<LastWakeTimeQuery>& LastWakeTimeQueryForTesting();

// 1 when the boot-time program is in front and not minimised.
int IsBramletShowingBoottime();
