// The callback interfaces between the one-click page and the tab contents
// below it: the main panel's header, the start-scan panel and the tabs.
// Plain abstract classes (no reference counting), UI thread only.
#pragma once

#include <windows.h>

// What the tab contents below the one-click page ask of its main panel:
// the header's counts and links, the jump hint, the history tab and the
// built-in system items.
class IPageHeaderCallback {
 public:
  virtual void RefreshHeaderLinks(int count) = 0;
  virtual void RefreshHeaderCounts() = 0;
  virtual void SelectHistoryTab() = 0;
  virtual int IsBuiltInSystemItem(const wchar_t* itemName) = 0;
  virtual void StartJumpHint() = 0;

 protected:
  ~IPageHeaderCallback() = default;
};

// Implemented by every tab content of the start-scan panel.
class ITabSelChangeCallback {
 public:
  virtual void OnDataChanged() = 0;
  virtual void ResetView() = 0;
  virtual int GetCurrentTab() = 0;

 protected:
  ~ITabSelChangeCallback() = default;
};

// The start-scan panel's side towards its tab contents and the main panel.
class IStartPanelCallback {
 public:
  virtual void NotifyBootEntryCount(int count) = 0;
  virtual void NotifyPagesChanged() = 0;
  virtual void RefreshIgnoreList() = 0;
  virtual void NotifyOtherPages(ITabSelChangeCallback* caller) = 0;

 protected:
  ~IStartPanelCallback() = default;
};
