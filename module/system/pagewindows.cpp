/*
 * Keeps one lock-guarded set of page window handles, where adding a handle twice or removing an
 * absent one changes nothing.
 */
#include "module/system/pagewindows.h"

void PageWindowSet::Add(HWND window) {
  if (!window) return;
  CCritSecLock lock(m_lock);
  m_windows.insert(window);
}

void PageWindowSet::Remove(HWND window) {
  CCritSecLock lock(m_lock);
  m_windows.erase(window);
}

bool PageWindowSet::Contains(HWND window) const {
  CCritSecLock lock(m_lock);
  return m_windows.count(window) != 0;
}

// Returns a copy, so callers work without the lock; a listed window may be destroyed meanwhile.
std::vector<HWND> PageWindowSet::Windows() const {
  CCritSecLock lock(m_lock);
  std::vector<HWND> out;
  for (HWND h : m_windows) {
    if (::IsWindow(h)) out.push_back(h);
  }
  return out;
}

PageWindowSet& GetPageWindowSet() {
  static PageWindowSet set;
  return set;
}
