// The explorer plug-in page of the startup-item manager: the auto-start
// plug-ins of the startup collection sorted into plug-in families by its
// own explorer plug-in collection, in a UI-engine list, with a hidden
// window for the collection's notices and the icon timer. UI thread only.
#pragma once

#include <windows.h>

#include <map>
#include <set>
#include <vector>

#include "engine/explorerruns.h"
#include "module/suite/iconloader.h"
#include "module/system/regmsg.h"
#include "pages/startup/startpage.h"
#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "platform/atlwin.h"
#include "ui/weave/loader.h"
#include "ui/weave/sinks.h"

using CExplorerPageTraits = CWinTraits<WS_POPUP, WS_EX_TOOLWINDOW>;

// Three roles meet in one object: sink for engine events, window for messages, and page for the
// surrounding panel. Items and groups are known by their raw pointers, which serve as map keys and
// as user data of the elements; the page never deletes them, so they must outlive their rows and
// sections.
class CExplorerPage : public CWeaveEventSink,
                      public CWindowImpl<CExplorerPage, CWindow, CExplorerPageTraits>,
                      public IStartPage {
 public:
  // These ids have to match those in the layout, since elements are found by them. Clones are
  // recognised by the id of their template, which is how OnNotify tells a row from a section.
  enum : WORD {
    kListId = 0x938,
    kRowTemplateId = 0x939,
    kGroupTemplateId = 0x942,
    kIconId = 0x93A,
    kNameId = 0x93B,
    kDescriptionId = 0x93C,
    kAdviceId = 0x93D,
    kStateId = 0x93E,
    kActionButtonId = 0x93F,
    kMenuButtonId = 0x940,
    kTitleId = 0x943,
    kExpandButtonId = 3001,
    kCollapseButtonId = 3000,
    kDrawnIconId = 10021,
  };
  enum : UINT_PTR { kIconTimer = 9113 };
  // Height of an open row in pixels. A hidden or collapsed row stays in the list with height 0
  // instead of being removed.
  static constexpr LONG kRowHeight = 56;
  static constexpr DWORD kHoverColor = 0xFFF0F8FF;

  CExplorerPage();
  // Un-advises the page's sinks first, so that no engine event reaches a
  // page being deleted.
  ~CExplorerPage() override;
  CExplorerPage(const CExplorerPage&) = delete;
  CExplorerPage& operator=(const CExplorerPage&) = delete;

  // IStartPage
  BOOL Create(IWeaveElement* parent, const RECT* rect, IWeaveElement** outRoot) override;
  void SetVisible(BOOL show) override;
  // The page has a single list without categories, so there is nothing to switch.
  void ShowCategory(const wchar_t*) override {}
  void SetTabNumberCallback(ITabNumberCallback* callback) override { m_pTabNumbers = callback; }
  int GetItemCount(const wchar_t* category) override;
  void Move(RECT rect) override;
  // Nonzero closes the rows of disabled plug-ins, zero opens them again.
  void ShiftRows(int hideDisabled) override;
  void RefreshAllRows() override;
  void ResetView() override;
  CString* GetStatistics(CString* out) override;
  void SetTabSelCallback(ITabSelChangeCallback* callback) override { m_pTabSel = callback; }

  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) override;

  // The notice number comes from a function call, which works here because the map compares
  // messages with plain ifs and not with a switch. Create passes the same number to the
  // collection.
  BEGIN_MSG_MAP(CExplorerPage)
    MESSAGE_HANDLER(WM_TIMER, OnTimerMessage)
    MESSAGE_HANDLER(GetVeloxExplorerPageListenMsg(), OnPluginsChangedMessage)
  END_MSG_MAP()

  LRESULT OnPluginsChanged();
  void OnTimer(UINT_PTR id);

  // Family sections and plug-in rows.
  void AddOrUpdateGroup(IExplorerGroup* group);
  void AddGroupSection(IExplorerGroup* group);
  void UpdateGroupTitle(IWeaveElement* section, IExplorerGroup* group);
  void UpdateGroupTitleOfItem(IStartupItem* item);
  // The index is the section's place in the list; -1 means it was just appended, so its rows are
  // appended too.
  void RefreshGroup(IExplorerGroup* group, int sectionIndex);
  void AddRow(IStartupItem* item, int sectionIndex);
  void RefreshRowTexts(IStartupItem* item);
  void UpdateRowState(IStartupItem* item);
  void TrackCutText(const wchar_t* text, IWeaveControl* control);
  void ExpandGroup(IExplorerGroup* group);
  void CollapseGroup(IExplorerGroup* group);
  void OnSectionButton(IWeaveElement* button, bool expand);

  // What the user does with a row.
  void OnActionButton(IWeaveElement* button);
  void OnMenuButton(IWeaveElement* button);
  void OnRowDoubleClick(IWeaveElement* row);
  void OnRowRightClick(IWeaveElement* row);
  void HandleMenuCommand(IStartupItem* item, UINT command);
  void ApplyStartState(IStartupItem* item, int32_t newState);

  // Pointer feedback (engine notices with the source element in wParam).
  void OnNotify(WPARAM wParam, LPARAM lParam);
  void OnRowPointerEnter(IWeaveElement* element);
  void ShowRowTip(IWeaveElement* row);
  void OnElementPointerLeave(IWeaveElement* element);

  // Written by the panel before Create; not owned; may be null.
  IStartupRuns* m_pStartupRuns = nullptr;

  // Read by tests.
  IExplorerRuns* explorerRuns() const { return m_pExplorerRuns; }
  IWeaveElement* root() const { return m_spRoot; }
  IWeaveElement* list() const { return m_spList; }
  int pluginNotices() const { return m_pluginNotices; }
  IWeaveElement* RowOf(IStartupItem* item) const;
  IWeaveElement* SectionOf(IExplorerGroup* group) const;
  size_t pendingIconCount() const { return m_pendingIcons.size(); }
  size_t cutTextCount() const { return m_cutTexts.size(); }
  BOOL groupsExpanded() const { return m_bGroupsExpanded; }
  const std::set<IStartupItem*>& hiddenDisabled() const { return m_hiddenDisabled; }

 private:
  LRESULT OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
    OnTimer(wParam);
    return 0;
  }
  LRESULT OnPluginsChangedMessage(UINT, WPARAM, LPARAM, BOOL&) { return OnPluginsChanged(); }

  // An icon still to be loaded. The references keep the row and its placeholder alive while
  // waiting; the rectangle is a fallback for when the placeholder can no longer be found in the
  // row.
  struct PendingIcon {
    CComPtr<IWeaveElement> icon;
    CComPtr<IWeaveElement> row;
    CString path;
    RECT rect;
  };

  IUnknown* NameColor(IStartupItem* item) const;
  IUnknown* StateColor(IStartupItem* item) const;
  HWEAVEIMAGE ActionImage(IStartupItem* item) const;
  // Reports a sum of row height changes to the list and lays it out again.
  void AdjustList(LONG delta);

  // Declared before the element pointers, so it is destroyed after they have been released.
  CWeaveUILoader m_loader;
  CComPtr<IWeaveResource> m_spResources;
  CComPtr<IWeaveLayoutBuilder> m_spBuilder;
  CComPtr<IWeaveElement> m_spRoot;
  CComPtr<IWeaveElement> m_spList;
  CComPtr<IWeaveElement> m_spGroupTemplate;
  CComPtr<IWeaveElement> m_spRowTemplate;
  WeaveSinkList m_sinks;
  // A theme that could not be created stays null, and SetColor then leaves the element's colour
  // alone.
  CComPtr<IUnknown> m_spNameEnabledColor, m_spNameColor, m_spStateEnabledColor, m_spStateDisabledColor;
  CComPtr<IUnknown> m_spHoverBackground, m_spDefaultBackground;
  HWEAVEIMAGE m_hDefaultIcon = nullptr;
  HWEAVEIMAGE m_hDisableImage = nullptr;
  HWEAVEIMAGE m_hRestoreImage = nullptr;
  // Neither callback is owned, and both may be null.
  ITabNumberCallback* m_pTabNumbers = nullptr;
  ITabSelChangeCallback* m_pTabSel = nullptr;
  // Owned: made in Create if there is a source, deleted in the destructor.
  IExplorerRuns* m_pExplorerRuns = nullptr;
  // Filled together with the user data of the elements: the maps lead from item or group to
  // element, the user data leads back.
  std::map<IStartupItem*, CComPtr<IWeaveElement>> m_rowsByItem;
  std::map<IExplorerGroup*, CComPtr<IWeaveElement>> m_sectionsByGroup;
  // Items already handed to AddRow once; a later notice only refreshes their texts.
  std::set<IStartupItem*> m_knownItems;
  // Items whose rows ShiftRows has closed. ExpandGroup leaves these rows shut.
  std::set<IStartupItem*> m_hiddenDisabled;
  // One flag for the whole page, set by the last section that was expanded or collapsed.
  BOOL m_bGroupsExpanded = TRUE;
  FileIconLoader m_iconLoader;
  // Used only to measure texts for TrackCutText; made in the constructor and deleted in the
  // destructor.
  HFONT m_hMeasureFont = nullptr;
  std::vector<PendingIcon> m_pendingIcons;
  // Name and description controls whose text does not fit, each listed once. ShowRowTip reads it
  // to decide on a tip.
  std::vector<CComPtr<IWeaveControl>> m_cutTexts;
  int m_pluginNotices = 0;
};
