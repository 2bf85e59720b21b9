/*
 * Runs the startup panel: it builds the layout, wires five category tabs to two list pages and
 * shows the page whose tab was clicked. Create must come first, since it fills the tabs, the pages
 * and the tab-to-page pairs that the rest walks. Clicks arrive in OnWeaveMessage and go to
 * OnTabClicked, which moves the highlight, swaps the visible page and hands it the tab's category
 * text. Pages call back through the panel to refresh each other and to rewrite the counts in the
 * tab titles.
 */
#include "pages/startup/startuppanel.h"

#include <stdio.h>

#include "pages/startup/explorerpage.h"
#include "pages/startup/runspage.h"
#include "ui/weave/elements.h"

namespace {

// Same order as kTabTexts and m_tabs. Create relies on it, with index 2 the plug-in tab and 0, 1,
// 3 and 4 served by the run page.
const WORD kTabIds[5] = {CStartupPanel::kRunsTabId, CStartupPanel::kTasksTabId, CStartupPanel::kPluginsTabId,
                         CStartupPanel::kAppServicesTabId, CStartupPanel::kSystemServicesTabId};
const wchar_t* const kTabTexts[5] = {kCategoryRuns, kCategoryTasks, kCategoryPlugins, kCategoryAppServices,
                                     kCategorySystemServices};

// COM promises a stable pointer only for IUnknown, so two different interface pointers of one
// element can differ. Both sides are therefore reduced to IUnknown before comparing. A null equals
// only another null.
bool SameObject(IUnknown* a, IUnknown* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  CComPtr<IUnknown> ua = QueryWeave<IUnknown>(a, IID_IUnknown), ub = QueryWeave<IUnknown>(b, IID_IUnknown);
  return ua && ua == ub;
}

void Redraw(IWeaveElementBase* e) {
  if (e) e->Redraw(TRUE);
}

}  // namespace

// Any failure on the way gives an empty text, which callers take as "skip this tab".
CString GetStartupTabDataText(IWeaveControl* tab) {
  CString text;
  CComPtr<IWeaveProperties> props = QueryWeave<IWeaveProperties>(tab, IID_IWeaveProperties);
  CComBSTR value;
  if (props && SUCCEEDED(props->GetStringProperty(CStartupPanel::kDataTextProperty, &value)) && value)
    text = static_cast<const wchar_t*>(value);
  return text;
}

// Recolours the new tab, then puts each other tab back to the normal theme. A theme that could not
// be created leaves its half of the work undone, but `selected` is still updated.
void StartupTabStrip::Select(IWeaveControl* tab) {
  selected = tab;
  if (selectedTheme && tab) {
    tab->AttachColorTheme(selectedTheme);
    tab->Redraw(TRUE);
  }
  if (!normalTheme) return;
  for (auto& other : tabs) {
    if (!other || SameObject(other, tab)) continue;
    other->AttachColorTheme(normalTheme);
    other->Redraw(TRUE);
  }
}

CStartupPanel::~CStartupPanel() {
  // Sinks go first, so no click can reach the panel while its pages are being deleted. The other
  // two lists only borrow their pages; m_made is the one that owns them.
  UnadviseAllWeaveSinks(m_sinks);
  m_tabPages.clear();
  m_pages.clear();
  // The explorer page reads the run page's collection: it goes first.
  for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) DeletePage(*it);
  m_made.clear();
}

IStartPage* CStartupPanel::NewRunsPage() {
  auto* page = new (std::nothrow) CRunsPage;
  if (page) page->owner = owner;
  return page;
}

IStartPage* CStartupPanel::NewExplorerPage(IStartupRuns* runs) {
  auto* page = new (std::nothrow) CExplorerPage;
  if (page) page->m_pStartupRuns = runs;
  return page;
}

// Gives null for a page that is not a CRunsPage, and the explorer page is then made without a
// collection.
IStartupRuns* CStartupPanel::CollectionOf(IStartPage* runsPage) {
  auto* page = dynamic_cast<CRunsPage*>(runsPage);
  return page ? page->model() : nullptr;
}

// Deletes through the concrete class found by the cast. A null page or one of another class
// matches neither branch and is left alone.
void CStartupPanel::DeletePage(IStartPage* page) {
  if (auto* runs = dynamic_cast<CRunsPage*>(page))
    delete runs;
  else if (auto* explorer = dynamic_cast<CExplorerPage*>(page))
    delete explorer;
}

BOOL CStartupPanel::Create(IWeaveElement* parent, const RECT* rect) {
  if (!parent) return FALSE;
  WeavePageRecipe recipe;
  recipe.layoutFile = L"StartupPanel.xml";
  recipe.parent = parent;
  int built = InitAndBuildWeavePage(m_loader, GetSuiteFolderCached(), recipe, m_parts);
  m_root = m_parts.root;
  // A FALSE return here or below may leave some members filled and sinks advised; the destructor
  // clears them.
  if (!built || !m_root) return FALSE;
  static IWeaveResource* shared = nullptr;
  LoadWeaveResources(&shared, CString(m_loader.GetThemeFolder() + L"\\VeloxOpt\\StartupPanel.xml"));

  m_rootContainer = m_root;
  if (!m_rootContainer) return FALSE;
  ShowWeaveElement(m_root, FALSE);

  CComPtr<IWeaveElement> box = FindWeaveChildElement(m_root, kHideDisabledBoxId, 0);
  m_hideDisabledBox = QueryWeave<IWeaveTabElement>(box, IID_IWeaveTabElement);
  if (m_hideDisabledBox) AdviseWeaveSink(this, m_sinks, m_hideDisabledBox);

  m_tabBar = FindWeaveChildElement(m_root, kTabBarId, 0);
  if (!m_tabBar) return FALSE;
  for (int i = 0; i < 5; ++i) {
    m_tabs[i] = FindWeaveChildControl(m_tabBar, kTabIds[i], 0);
    if (!m_tabs[i]) return FALSE;
  }

  CreateWeaveThemeObject11(CLSID_WeaveColorTheme, L"starttab_linkbutton", &m_tabStrip.selectedTheme);
  CreateWeaveThemeObject11(CLSID_WeaveColorTheme, L"ignore_linkbutton", &m_tabStrip.normalTheme);
  for (auto& tab : m_tabs) {
    m_tabStrip.tabs.push_back(tab);
    AdviseWeaveSink(this, m_sinks, tab);
  }

  // The position is set before GetRect below, because both pages take their area from the root's
  // rectangle.
  if (rect) m_root->SetRect(rect, TRUE);
  for (int i = 0; i < 5; ++i) {
    CComPtr<IWeaveProperties> props = QueryWeave<IWeaveProperties>(m_tabs[i], IID_IWeaveProperties);
    // The category goes into a property of its own, because UpdateTabNumbers overwrites the
    // visible title with the count.
    if (props) props->SetStringProperty(kDataTextProperty, CComBSTR(kTabTexts[i]));
  }

  RECT pageRect = {};
  m_root->GetRect(&pageRect);
  // Leaves the strip above the pages to the tabs: a root whose top is 0 gives pages starting at
  // 50.
  pageRect.top += kPageTopOffset;

  // The run page serves four tabs.
  IStartPage* runs = NewRunsPage();
  bool runsUsable = false;
  if (runs) {
    // Recorded before the page's Create is tried, so that a page that fails there is still deleted
    // by the destructor.
    m_made.push_back(runs);
    runs->SetTabNumberCallback(this);
    IWeaveElement* pageRoot = nullptr;
    if (runs->Create(m_rootContainer, &pageRect, &pageRoot)) {
      runsUsable = true;
      m_pages.push_back(runs);
      // Index 2 is left out, as that tab is paired with the explorer page further down.
      for (int i : {0, 1, 3, 4}) m_tabPages.push_back({m_tabs[i], runs});
      runs->SetTabSelCallback(this);
      if (pageRoot) m_rootContainer->AppendChild(pageRoot);
    }
    // Create's out-pointer carries a reference that belongs to this function, so it is dropped
    // whether or not the page was attached.
    if (pageRoot) pageRoot->Release();
  }

  // The collection is passed only when the run page was really created. It belongs to that page,
  // which must therefore outlive the explorer page.
  IStartPage* explorer = NewExplorerPage(runsUsable ? CollectionOf(runs) : nullptr);
  if (explorer) {
    m_made.push_back(explorer);
    explorer->SetTabNumberCallback(this);
    explorer->SetTabSelCallback(this);
    m_tabPages.push_back({m_tabs[2], explorer});
    IWeaveElement* pageRoot = nullptr;
    if (explorer->Create(m_rootContainer, &pageRect, &pageRoot)) {
      explorer->SetVisible(FALSE);
      m_pages.push_back(explorer);
      if (pageRoot) m_rootContainer->AppendChild(pageRoot);
    }
    if (pageRoot) pageRoot->Release();
  }

  // Nothing is selected yet, so this passes the same-tab test and shows the run category through
  // the normal click path.
  OnTabClicked(m_tabs[0]);
  return TRUE;
}

IWeaveElement* CStartupPanel::GetRootElement() {
  if (m_root) m_root.p->AddRef();
  return m_root;
}

// Joins the texts in creation order, with no separator added. Pages whose Create failed are not in
// m_pages and add nothing.
CString CStartupPanel::CollectStatistics() {
  CString all;
  for (IStartPage* page : m_pages) {
    CString part;
    page->GetStatistics(&part);
    all += part;
  }
  return all;
}

LONG STDMETHODCALLTYPE CStartupPanel::OnWeaveMessage(UINT message, UINT wParam, UINT, IDispatch* element) {
  // The high word of a WM_COMMAND wParam is the notification code, and 0 is a plain click. Other
  // notifications are ignored.
  if (message != WM_COMMAND || HIWORD(wParam) != 0) return 0;
  const WORD id = LOWORD(wParam);
  // The range test needs the five tab ids to stay consecutive, 0x917 to 0x91b.
  if (id >= kRunsTabId && id <= kSystemServicesTabId && element)
    OnTabClicked(element);
  else if (id == kHideDisabledBoxId)
    OnHideDisabledClicked();
  return 0;
}

IStartPage* CStartupPanel::PageOfTab(IUnknown* tab) {
  for (auto& pair : m_tabPages)
    if (SameObject(pair.first, tab)) return pair.second;
  return nullptr;
}

void CStartupPanel::OnTabClicked(IUnknown* element) {
  CComPtr<IWeaveControl> tab = QueryWeave<IWeaveControl>(element, IID_IWeaveControl);
  if (!tab) return;
  // Clicking the selected tab again does nothing, so its page is not reloaded.
  if (SameObject(m_tabStrip.selected, tab)) return;
  m_tabStrip.Select(tab);
  IStartPage* page = PageOfTab(tab);
  if (!page) return;
  CString category = GetStartupTabDataText(tab);
  if (category.IsEmpty()) return;
  // Four tabs share one page, so moving between those hides only the other page and then changes
  // the category.
  for (IStartPage* other : m_pages)
    if (other != page) other->SetVisible(FALSE);
  page->SetVisible(TRUE);
  page->ShowCategory(category);
  // The newly shown rows have to follow the current state of the option box.
  if (m_hideDisabledBox) page->ShiftRows(GetCurrentTab());
}

void CStartupPanel::OnHideDisabledClicked() {
  if (!m_hideDisabledBox) return;
  const int hide = GetCurrentTab();
  for (auto& pair : m_tabPages) pair.second->ShiftRows(hide);
}

void CStartupPanel::UpdateTabNumbers() {
  for (auto& pair : m_tabPages) {
    if (!pair.first || !pair.second) continue;
    CString category = GetStartupTabDataText(pair.first);
    if (category.IsEmpty()) continue;
    const int count = pair.second->GetItemCount(category);
    // The buffer is zeroed and one character longer than the limit, so even a cut title stays
    // terminated. Category "Tasks" with 3 items gives "Tasks(3)".
    wchar_t title[128] = {};
    _snwprintf(title, 127, L"%s(%d)", category.GetString(), count);
    SetWeaveControlText(pair.first, title);
    Redraw(pair.first);
    if (m_tabBar) {
      m_tabBar->UpdateLayout();
      Redraw(m_tabBar);
    }
  }
  if (owner) owner->RefreshHeaderCounts();
}

// The sender is skipped because it made the change itself. A null sender matches no page, so all
// of them refresh, which OnDataChanged uses.
void CStartupPanel::NotifyItemsChanged(IStartPage* sender) {
  for (IStartPage* page : m_pages)
    if (page != sender) page->RefreshAllRows();
  if (startPanel) startPanel->NotifyOtherPages(this);
}

void CStartupPanel::OnDataChanged() {
  NotifyItemsChanged(nullptr);
  UpdateTabNumbers();
}

void CStartupPanel::ResetView() {
  for (IStartPage* page : m_pages) page->ResetView();
}

// Returns the check state of the hide-disabled box, not a tab index. A missing box or a failed
// read counts as 0, unchecked.
int CStartupPanel::GetCurrentTab() {
  SHORT state = 0;
  if (!m_hideDisabledBox || FAILED(m_hideDisabledBox->GetCheck(&state))) return 0;
  return static_cast<int>(state);
}
