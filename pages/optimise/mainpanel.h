// The one-click optimisation page that CreateWeaveUIPage builds inside the
// host's element.
#pragma once

#include <windows.h>

#include "iface/host/weaveuipage.h"

struct IWeaveApplication;

class CMainPanel final : public CWeaveUIPageBase {
 public:
  CMainPanel() = default;

  // Builds the panel inside `parent` (non-zero on success). On failure the
  // caller releases the panel through its IWeaveUIPage.
  int Create(IUnknown* parent, IWeaveApplication* host, IWeaveHostEvents* hostEvents);

  void* WEAVE_PAGE_CALL DeletingDestructor(unsigned int flags) override;

 private:
  ~CMainPanel() = default;

  IWeaveApplication* m_host = nullptr;       // not owned
  IWeaveHostEvents* m_hostEvents = nullptr;  // not owned, never released
};

// A new panel without windows, or NULL when memory runs out.
CMainPanel* CreateMainPanel();

// The export CreateWeaveUIPage: keeps the host object for the module
// (g_pWeaveHost) and builds a panel inside `parent`. NULL when the host or
// the parent is missing (the host object is then not kept) or when the panel
// cannot be built (it is released again).
IWeaveUIPage* CreateOneClickPage(IWeaveApplication* host, IUnknown* parent, IWeaveHostEvents* hostEvents);
