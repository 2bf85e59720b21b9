// The page host windows the module has made, so that a notice can reach
// every page of this process (a forced refresh, say). Kept low in the tree:
// the engine's helpers post to these windows too.
#pragma once

#include <windows.h>

#include <set>
#include <vector>

#include "platform/atlsync.h"

// Handles of the page host windows that are alive; a window leaves the set
// when it is destroyed, so a recycled handle is never mistaken for one.
class PageWindowSet {
 public:
  void Add(HWND window);
  void Remove(HWND window);
  bool Contains(HWND window) const;
  // The members that are still windows, in handle order.
  std::vector<HWND> Windows() const;

 private:
  mutable CComAutoCriticalSection m_lock;
  std::set<HWND> m_windows;
};
PageWindowSet& GetPageWindowSet();
