// The startup-item manager: a tab of the start-scan panel with five category
// tabs over two list pages (the startup-item list for four categories, the
// explorer plug-in page for the fifth), the option box that hides disabled
// items, and the relays between the pages and the start-scan panel.
// Not a window of its own; UI thread only.
#pragma once

#include <windows.h>

#include <utility>
#include <vector>

#include "pages/startup/startpage.h"
#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "ui/framework/pageiface.h"
#include "ui/weave/loader.h"
#include "ui/weave/sinks.h"

class IStartupRuns;

// Selection highlighting of the category tabs.
struct StartupTabStrip {
  std::vector<CComPtr<IWeaveControl>> tabs;  // in id order
  CComPtr<IWeaveControl> selected;
  CComPtr<IUnknown> normalTheme;    // "ignore_linkbutton"
  CComPtr<IUnknown> selectedTheme;  // "starttab_linkbutton"

  void Select(IWeaveControl* tab);
};

class CStartupPanel : public CWeaveEventSink, public ITabNumberCallback, public ITabSelChangeCallback {
 public:
  enum : WORD {
    kHideDisabledBoxId = 0xbbb,
    kTabBarId = 0x916,
    kRunsTabId = 0x917,
    kTasksTabId = 0x918,
    kPluginsTabId = 0x919,
    kAppServicesTabId = 0x91a,
    kSystemServicesTabId = 0x91b,
  };
  // The control property that carries a tab's category text.
  static constexpr LONG kDataTextProperty = 0x91C;
  static constexpr LONG kPageTopOffset = 50;

  CStartupPanel() = default;
  // Un-advises the panel's sinks, deletes the pages and releases the
  // elements, so that nothing calls into a deleted panel.
  ~CStartupPanel() override;
  CStartupPanel(const CStartupPanel&) = delete;
  CStartupPanel& operator=(const CStartupPanel&) = delete;

  // Set by the creator before Create; not owned.
  IPageHeaderCallback* owner = nullptr;
  IStartPanelCallback* startPanel = nullptr;

  // TRUE when the layout, the tab bar and all five tabs were found (a page
  // that failed is skipped). `rect` may be NULL.
  BOOL Create(IWeaveElement* parent, const RECT* rect);
  // The layout root with a reference for the caller, or NULL.
  IWeaveElement* GetRootElement();
  CString CollectStatistics();

  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) override;

  // ITabNumberCallback
  void UpdateTabNumbers() override;
  void NotifyItemsChanged(IStartPage* sender) override;
  // ITabSelChangeCallback
  void OnDataChanged() override;
  void ResetView() override;
  int GetCurrentTab() override;

  // Read by tests.
  const std::vector<IStartPage*>& pages() const { return m_pages; }
  const std::vector<std::pair<CComPtr<IWeaveControl>, IStartPage*>>& tabPages() const { return m_tabPages; }
  IWeaveControl* selectedTab() const { return m_tabStrip.selected; }
  IWeaveElement* tabBar() const { return m_tabBar; }

 protected:
  // The two pages; tests hand in their own. The explorer page gets the run
  // page's collection (NULL when that page failed).
  virtual IStartPage* NewRunsPage();
  virtual IStartPage* NewExplorerPage(IStartupRuns* runs);
  virtual IStartupRuns* CollectionOf(IStartPage* runsPage);
  virtual void DeletePage(IStartPage* page);

 private:
  void OnTabClicked(IUnknown* element);
  void OnHideDisabledClicked();
  IStartPage* PageOfTab(IUnknown* tab);

  CWeaveUILoader m_loader;
  WeavePageParts m_parts;
  CComPtr<IWeaveElement> m_rootContainer;
  CComPtr<IWeaveTabElement> m_hideDisabledBox;
  CComPtr<IWeaveElement> m_tabBar;
  CComPtr<IWeaveControl> m_tabs[5];
  CComPtr<IWeaveElement> m_root;
  WeaveSinkList m_sinks;
  StartupTabStrip m_tabStrip;
  std::vector<std::pair<CComPtr<IWeaveControl>, IStartPage*>> m_tabPages;
  std::vector<IStartPage*> m_pages;
  std::vector<IStartPage*> m_made;  // every page made, for the tear-down
};

// The category text a tab carries; empty when it has none.
CString GetStartupTabDataText(IWeaveControl* tab);
