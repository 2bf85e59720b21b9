// The interfaces between the startup-item manager panel and its pages. Plain
// abstract classes (no reference counting, no destructor slot); the slot
// order is the order below and must not change. UI thread only.
#pragma once

#include <windows.h>

#include "platform/atlstr.h"
#include "ui/framework/pageiface.h"

struct IWeaveElement;
struct CWeaveUILoader;
struct WeavePageParts;
class IStartPage;

// What a page tells the panel after it changed item states.
class ITabNumberCallback {
 public:
  virtual void UpdateTabNumbers() = 0;
  // `sender` may be NULL: every page refreshes.
  virtual void NotifyItemsChanged(IStartPage* sender) = 0;

 protected:
  ~ITabNumberCallback() = default;
};

class IStartPage {
 public:
  // `outRoot` (may be NULL) receives the page root with a reference for the
  // caller. FALSE: the page is unusable.
  virtual BOOL Create(IWeaveElement* parent, const RECT* rect, IWeaveElement** outRoot) = 0;
  virtual void SetVisible(BOOL show) = 0;
  virtual void ShowCategory(const wchar_t* category) = 0;
  virtual void SetTabNumberCallback(ITabNumberCallback* callback) = 0;
  // The enabled items (start state 2) of the category.
  virtual int GetItemCount(const wchar_t* category) = 0;
  virtual void Move(RECT rect) = 0;
  // Non-zero: the rows of disabled items collapse to height 0.
  virtual void ShiftRows(int hideDisabled) = 0;
  virtual void RefreshAllRows() = 0;
  virtual void ResetView() = 0;
  virtual CString* GetStatistics(CString* out) = 0;
  virtual void SetTabSelCallback(ITabSelChangeCallback* callback) = 0;

 protected:
  ~IStartPage() = default;
};

// The first steps of a list page's Create: the loader bound to the suite
// folder, the theme, the page's own resources "VeloxOpt\<layoutFile>" (the
// page cannot do without them) and the layout built under `parent`. FALSE
// when a step failed; `parts` keep what was made.
BOOL BuildStartPageLayout(CWeaveUILoader& loader, IWeaveElement* parent, const wchar_t* layoutFile,
                          WeavePageParts& parts);

// The font both list pages measure their cut texts with: the GUI font at
// 12 px, in the system's own face for Chinese text. The caller deletes it.
HFONT CreateStartListFont();

// Texts of the category tabs, also the names of the startup groups.
constexpr wchar_t kCategoryRuns[] = L"启动项";
constexpr wchar_t kCategoryTasks[] = L"计划任务";
constexpr wchar_t kCategoryPlugins[] = L"自启动插件";
constexpr wchar_t kCategoryAppServices[] = L"应用软件服务";
constexpr wchar_t kCategorySystemServices[] = L"系统关键服务";
