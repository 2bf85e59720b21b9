// The boot-time page as the page host window of kind 6 makes it. Its panels
// are not built yet: the page is an empty window that fills its host.
#pragma once

#include <windows.h>

#include "iface/host/pagewindow.h"
#include "platform/atlwin.h"

class CPageZorbBoottime : public CWindowImpl<CPageZorbBoottime>, public CPageWindowObject {
 public:
  CPageZorbBoottime() = default;
  CPageZorbBoottime(const CPageZorbBoottime&) = delete;
  CPageZorbBoottime& operator=(const CPageZorbBoottime&) = delete;

  DECLARE_WND_CLASS_EX(L"VeloxZorbBoottimePage", CS_HREDRAW | CS_VREDRAW, COLOR_WINDOW)

  BEGIN_MSG_MAP(CPageZorbBoottime)
  END_MSG_MAP()

  HWND CreateChild(HWND parent, const RECT& rc) override;
  HWND PageWindow() const override { return m_hWnd; }
};
