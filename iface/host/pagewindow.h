// The page object every page kind implements: what the page factory makes,
// what the page host window and the tab dialog hold. Plain C++ inside this
// module (virtual destructor, the compiler's own calling convention); hosts
// never see it, they get the page's window.
#pragma once

#include <windows.h>

enum PageKind {
  kPageKindOptimize = 1,  // no page content
  kPageKindBoottime = 6,
};

// A page window class that creates its own window when asked.
class CPageWindowObject {
 public:
  virtual ~CPageWindowObject() = default;
  // The page's window as a visible child (WS_CHILD | WS_VISIBLE |
  // WS_CLIPSIBLINGS | WS_CLIPCHILDREN) over `rc`, which may be empty.
  virtual HWND CreateChild(HWND parent, const RECT& rc) = 0;
  virtual HWND PageWindow() const = 0;
  // The two values an owner (the tab dialog) hands the page before its
  // window is made.
  void SetPageValues(DWORD first, DWORD second) {
    m_firstValue = first;
    m_secondValue = second;
  }
  DWORD firstValue() const { return m_firstValue; }
  DWORD secondValue() const { return m_secondValue; }

 private:
  DWORD m_firstValue = 0;
  DWORD m_secondValue = 0;
};
