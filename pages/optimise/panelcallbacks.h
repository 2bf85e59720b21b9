// The callback interfaces between the parts of the one-click page: the main
// panel, the optimisation page, the skin and the rows of the rich list.
// Plain abstract classes (no reference counting), UI thread only.
#pragma once

#include <windows.h>

#include <map>
#include <set>

#include "platform/atlstr.h"
#include "ui/framework/pageiface.h"

struct IWeaveElement;

// What the sub-panels ask of the page as a whole (the main panel).
class IMainPanelCallback : public IPageHeaderCallback {
 public:
  virtual void ShowNoResultPanel() = 0;
  virtual void RestartScan() = 0;
  virtual void EnterBusyState() = 0;
  virtual void LeaveBusyState(int count, int checkAllEnabled, int checkAllState) = 0;
  virtual void ShowProblemState() = 0;
  virtual void ShowCleanState() = 0;
  virtual void SetCheckAllState(int state) = 0;
  virtual void HideCheckAll() = 0;
  virtual void SetSharedValue(const wchar_t* name, int value) = 0;
  virtual std::map<CString, int> GetSharedValues() = 0;
  // The element is passed with its reference; the callee keeps its own.
  virtual void RetainObject(IWeaveElement* image) = 0;
  virtual void ShowOptimizePage() = 0;
  virtual void DisableHeaderButtons() = 0;
  virtual void NotifyStartPanel() = 0;
  virtual void EnableHeaderButtons(int count, int checkAllEnabled, int checkAllState) = 0;
  virtual void ShowHistoryPage() = 0;
  virtual void BindHeaderElements(IWeaveElement* headerRoot) = 0;
  virtual void StartPendingScan() = 0;
  virtual void HideResultPanels() = 0;
  virtual int IsImeTipConfigured() = 0;
  virtual void StopJumpHint() = 0;

 protected:
  ~IMainPanelCallback() = default;
};

// The optimisation page's side towards the start-scan and result panels.
class IOptPanelCallback {
 public:
  virtual void StartScan() = 0;
  virtual void ResetToStart() = 0;

 protected:
  ~IOptPanelCallback() = default;
};

// The host's skin changed; `skinName` may be NULL.
class IChangeskinCallback {
 public:
  virtual void OnSkinChanged(const wchar_t* skinName) = 0;

 protected:
  ~IChangeskinCallback() = default;
};

struct IOptItem;
struct IOptSoftItem;
class CRichListItemBase;

// What the rows of the rich optimisation list report to the list.
class ListItemEventCallback {
 public:
  virtual void OnIgnoreItem(IOptItem* item) = 0;
  virtual void OnCheckChanged(IOptItem* item, int value) = 0;
  virtual void OnSoftItemCheckChanged(IOptSoftItem* softItem, int value, int resetFlag) = 0;
  virtual void OnToggleDetails(IOptSoftItem* softItem, IWeaveElement* clicked) = 0;
  virtual void OnIgnoreGroup(IOptSoftItem* softItem, CRichListItemBase* row) = 0;
  // 1 when every item of the set has been optimised.
  virtual int AreItemsOptimized(const std::set<IOptItem*>& items) = 0;
  virtual void OnTitleAnimationDone(CRichListItemBase* titleRow) = 0;
  virtual void RefreshLayout(CRichListItemBase* titleRow) = 0;
  // 1 when an open detail row is being closed; *event is then set when that
  // is done.
  virtual int CloseOpenDetails(HANDLE* event) = 0;

 protected:
  ~ListItemEventCallback() = default;
};
