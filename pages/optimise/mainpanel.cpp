#include "pages/optimise/mainpanel.h"

#include <new>

#include "ui/weave/loader.h"

int CMainPanel::Create(IUnknown* parent, IWeaveApplication* host, IWeaveHostEvents* hostEvents) {
  if (!parent || !host) return 0;
  m_host = host;
  m_hostEvents = hostEvents;
  // The panel's layout and sub-panels are not built yet: there is nothing
  // to show in the host's element, so the page is not handed out.
  return 0;
}

void* CMainPanel::DeletingDestructor(unsigned int flags) {
  this->~CMainPanel();
  if (flags & kWeavePageDeleteFree) ::operator delete(this);
  return this;
}

CMainPanel* CreateMainPanel() { return new (std::nothrow) CMainPanel; }

IWeaveUIPage* CreateOneClickPage(IWeaveApplication* host, IUnknown* parent, IWeaveHostEvents* hostEvents) {
  if (!host || !parent) return nullptr;
  g_pWeaveHost = host;
  CMainPanel* panel = CreateMainPanel();
  if (!panel) return nullptr;
  IWeaveUIPage* page = panel;
  int built = 0;
  try {
    built = panel->Create(parent, host, hostEvents);
  } catch (...) {
    built = 0;
  }
  if (built) return page;
  page->Release();
  return nullptr;
}
