/*
 * Builds the start page from its layout file and runs it: category boxes to tick, a tip that fades
 * in and out, a count text, and tabs that slide in over the main panel. Create finds the page's
 * parts, and BuildCategoryBoxes then clones one box per category. Clicks come in through
 * OnWeaveMessage, timers and posted results through the panel's window. Tab contents are made on
 * first use and kept until the destructor. A switch queues strategies on m_pulser, and OnPulseEnd
 * completes what ShowTab or ShowMainPanel began; m_currentPanel is the state these steps share.
 */
#include "pages/optimise/startpanel.h"

#include <stdio.h>

#include <memory>

#include "engine/engsession.h"
#include "module/config/skinconfig.h"
#include "module/suite/suite.h"
#include "platform/dialog.h"
#include "ui/weave/elements.h"
#include "ui/weave/tabdialog.h"
#include "module/errors/VNTL.h"

namespace {

const wchar_t kTipKey[] = L"SOFTWARE\\RezuveRadi\\Wrenbox\\zodidev";
const wchar_t kTipValue[] = L"showtip";

// Reads back the pointer BuildCategoryBoxes stored as the box's user data. The box does not own
// the category, so the session's groups must outlive the boxes.
IOptCategory* CategoryOf(IWeaveElement* element) {
  DWORD_PTR data = 0;
  if (!element || FAILED(element->GetUserData(&data))) return nullptr;
  return reinterpret_cast<IOptCategory*>(data);
}

CString LoadModuleString(UINT id) {
  CString s;
  if (!s.LoadString(id)) s.Empty();
  return s;
}

}  // namespace

// Answers true unless the value exists, is a DWORD of full size and holds 0. A missing key, a
// failed read or another type all mean the tip is still to be shown.
bool ShouldShowStartTip() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTipKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return true;
  DWORD type = 0, value = 1, size = sizeof(value);
  LSTATUS read = RegQueryValueExW(key, kTipValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return !(read == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(value) && value == 0);
}

// Errors are passed over: a process without write access under HKEY_LOCAL_MACHINE leaves no mark,
// and the tip shows again next time.
void WriteStartTipShown() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTipKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  DWORD zero = 0;
  RegSetValueExW(key, kTipValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), sizeof(zero));
  RegCloseKey(key);
}

CStartscanPanel::CStartscanPanel() : CStartscanPanel(HWND(nullptr)) {}

CStartscanPanel::CStartscanPanel(HWND ownerWindow) : CWeaveEventSink(true), m_tabFactories(GetStartTabFactories()) {
  // A live owner window is borrowed by copying its handle. m_sharesWindow tells the destructor to
  // forget that handle instead of destroying the window.
  if (ownerWindow && ::IsWindow(ownerWindow)) {
    m_hWnd = ownerWindow;
    m_sharesWindow = true;
    return;
  }
  // Timers, its own posts and the count worker's result only.
  CWindowImpl<CStartscanPanel, CWindow, CStartscanPanelTraits>::CreateMessageOnly();
}

CStartscanPanel::~CStartscanPanel() {
  // The window goes first: a count worker still running finds it gone and
  // sends nothing; the record itself stays shared with the worker. A
  // shared window is its owner's to destroy.
  if (m_sharesWindow)
    m_hWnd = nullptr;
  else if (m_hWnd && IsWindow())
    DestroyWindow();
  UnadviseAllWeaveSinks(m_sinks);
  // The owner has dropped the engine connection by now; each content
  // withdraws its own sinks as it goes.
  DeleteTabContents();
}

// Returns 1 only when the parent, both groups, the start header and body, the tab bar and the link
// bar were all found. Otherwise it returns 0, and parts found so far stay in the members. On
// success the caller owns the reference added to *root.
int CStartscanPanel::Create(IWeaveElement* parent, const RECT* rect, IWeaveElement** root) {
  if (!parent || !root) return 0;
  *root = nullptr;
  WeavePageRecipe recipe;
  recipe.layoutFile = L"StartPanel.xml";
  recipe.parent = parent;
  if (!InitAndBuildWeavePage(m_loader, GetSuiteFolderCached(), recipe, m_parts) || !m_parts.root) return 0;
  m_root = m_parts.root;

  m_root->GetParentElement(&m_parentObject);
  if (!m_parentObject) return 0;
  m_upperGroup = WeaveChild(m_root, kUpperGroupId);
  if (!m_upperGroup) return 0;
  m_startHeader = WeaveChild(m_upperGroup, kStartHeaderId);
  m_tabBar = WeaveChild(m_upperGroup, kTabBarId);
  if (!m_startHeader || !m_tabBar) return 0;
  m_lowerGroup = WeaveChild(m_root, kLowerGroupId);
  if (!m_lowerGroup) return 0;
  m_startBody = WeaveChild(m_lowerGroup, kStartBodyId);
  m_linkBar = WeaveChild(m_lowerGroup, kLinkBarId);
  if (!m_startBody || !m_linkBar) return 0;

  if (m_owner) m_owner->BindHeaderElements(m_linkBar);
  RECT lower = {};
  m_lowerGroup->GetRect(&lower);
  // A tab content is 60 taller than the lower group, because opening a tab raises the group's top
  // edge by that much. A group 400 high gives 460.
  m_tabViewHeight = lower.bottom - lower.top + 60;
  // m_currentPanel is what the lower group shows now, m_mainPanel is what ShowMainPanel goes back
  // to; both begin as the start body.
  m_currentPanel = m_startBody;
  m_mainPanel = m_startBody;
  m_currentHeader = m_startHeader;

  CComPtr<IWeaveElement> logo = WeaveChild(m_startHeader, kLogoId);
  if (logo && m_owner) m_owner->RetainObject(logo);

  m_template = WeaveChild(m_startBody, kTemplateId);
  // The template stays in the tree as the source for CloneElement, so it is hidden and its clones
  // are shown instead.
  ShowWeave(m_template, false);
  m_startButton = WeaveChild(m_startHeader, kStartButtonId);
  if (m_startButton) AdviseWeaveSink(this, m_sinks, m_startButton);
  m_rescanButton = WeaveChild(m_startHeader, kRescanButtonId);
  if (m_rescanButton) AdviseWeaveSink(this, m_sinks, m_rescanButton);
  m_title = FindWeaveChildControl(m_startHeader, kTitleId, 0);
  if (m_title) ApplyWeaveImageFont(m_title, GetCommonFontThemeFolder(), 25, 25);
  m_hiddenButton = WeaveChild(m_startBody, kHiddenButtonId);
  ShowWeave(m_hiddenButton, false);
  m_bootTimeButton = WeaveChild(m_startBody, kBootTimeButtonId);
  ShowWeave(m_bootTimeButton, false);
  m_tip = WeaveChild(m_startBody, kTipId);
  m_tipPart = WeaveChild(m_tip, kTipPartId);
  m_tipClose = WeaveChild(m_tip, kTipCloseId);

  CreateTipThemes();
  if (rect) m_root->SetRect(rect, TRUE);
  m_parentObject->GetHostObject(&m_parentHost);
  {
    // The shared row resources have to be loaded before BuildCategoryBoxes runs, since
    // CategoryImage takes the boxes' pictures from them.
    CWeaveUILoader& shared = GetSharedWeaveLoader();
    if (shared.EnsureInit(GetSuiteFolderCached())) {
      CString rows = shared.GetThemeFolder() + L"\\VeloxOpt\\ResouceNew.xml";
      LoadWeaveResources(GetSharedListResources(), rows);
    }
  }
  if (m_session && m_template) BuildCategoryBoxes();
  CComPtr<IWeaveElement> subtitle = WeaveChild(m_startHeader, kSubtitleId);
  if (subtitle) ApplyWeaveSkinColor(subtitle, L"skin_change_9");
  // Posted rather than called, so the count is fetched only after this set-up has returned to the
  // message loop.
  if (m_hWnd) PostMessage(GetVeloxDelayGetItemCountMsg(), 0, 0);
  *root = m_root;
  (*root)->AddRef();
  return 1;
}

void CStartscanPanel::CreateTipThemes() {
  CWeaveUILoader& shared = GetSharedWeaveLoader();
  if (!shared.EnsureInit(GetSuiteFolderCached()) || !shared.application) return;
  CComPtr<IWeaveThemeManager> manager;
  if (FAILED(shared.application->GetThemeManager(&manager)) || !manager) return;
  struct ThemeSpec {
    const wchar_t* name;
    LONG kind;
    COLORREF color;
  };
  // A COLORREF keeps blue in its high byte: 0xC08000 is red 0, green 128, blue 192. The other two
  // values have equal bytes and read the same either way.
  static const ThemeSpec kThemes[3] = {{L"vok_tip_theme", kWeaveThemeColor, 0x686868},
                                       {L"alert_linkbutton", kWeaveThemeColor, 0xC08000},
                                       {L"prompt_se_button", kWeaveThemeText, 0xFFFFFF}};
  for (int i = 0; i < 3; ++i) {
    // Released first because taking the address of a CComPtr expects it to be empty; a second run
    // would otherwise overwrite a held reference.
    m_tipThemes[i].Release();
    const CLSID& clsid = kThemes[i].kind == kWeaveThemeText ? CLSID_WeaveTextTheme : CLSID_WeaveColorTheme;
    manager->CreateThemeObject(clsid, kThemes[i].kind, CComBSTR(kThemes[i].name), &m_tipThemes[i]);
    CComPtr<IWeaveThemeObject> theme = QueryWeave<IWeaveThemeObject>(m_tipThemes[i], IID_IWeaveThemeObject);
    if (!theme) continue;
    theme->SetFont(CComBSTR(L"微软雅黑,宋体,Tahoma"), 9, 0, 0, 0);
    theme->SetColor(kThemes[i].color, 0);
  }
}

// Goes through the children of both groups: the tab bar and link bar are left as they are, the
// section asked for is shown and becomes current, and the rest are hidden. An id that matches no
// child hides all the sections and leaves the current pointer as it was.
void CStartscanPanel::ShowSections(WORD headerId, WORD bodyId) {
  struct Group {
    IWeaveElement* group;
    WORD keep, show;
    CComPtr<IWeaveElement>* current;
    CComPtr<IWeaveElement>* main;
  };
  // std::addressof is needed because CComPtr overloads the & operator to give the address of its
  // inner pointer. The upper group has no main panel to follow, hence its nullptr.
  Group groups[2] = {{m_upperGroup, kTabBarId, headerId, std::addressof(m_currentHeader), nullptr},
                     {m_lowerGroup, kLinkBarId, bodyId, std::addressof(m_currentPanel), std::addressof(m_mainPanel)}};
  for (Group& g : groups) {
    if (!g.group) continue;
    ULONG count = 0;
    g.group->GetChildCount(&count);
    for (ULONG i = 0; i < count; ++i) {
      VARIANT index;
      index.vt = VT_I4;
      index.lVal = LONG(i);
      CComPtr<IWeaveElement> child;
      if (FAILED(g.group->GetChildAt(index, &child)) || !child) continue;
      WORD id = GetWeaveElementId(child);
      if (id == g.keep) continue;
      if (id == g.show) {
        ShowWeave(child, true);
        *g.current = child;
        // The body shown here also becomes the main panel, so closing a tab later returns to this
        // section and not necessarily to the start body.
        if (g.main) *g.main = child;
      } else {
        ShowWeave(child, false);
      }
    }
  }
}

// The section takes the start header's rectangle, so ShowSections can swap one for the other in
// place. It is not hidden here.
void CStartscanPanel::AddHeaderSection(IWeaveElement* element) {
  if (!m_upperGroup || !element) return;
  m_upperGroup->AppendChild(element);
  RECT r = {};
  if (m_startHeader) m_startHeader->GetRect(&r);
  element->SetRect(&r, TRUE);
}

// As AddHeaderSection, but in the lower group and with the start body's rectangle.
void CStartscanPanel::AddBodySection(IWeaveElement* element) {
  if (!m_lowerGroup || !element) return;
  m_lowerGroup->AppendChild(element);
  RECT r = {};
  if (m_startBody) m_startBody->GetRect(&r);
  element->SetRect(&r, TRUE);
}

int CStartscanPanel::IsStartViewVisible() {
  // One hidden element among the three is enough for 0: an open tab leaves the root visible while
  // the start body is not.
  return HasWeaveVisibleBit(m_upperGroup) && HasWeaveVisibleBit(m_root) && HasWeaveVisibleBit(m_startBody) ? 1 : 0;
}

// Swaps the start button for the rescan button; ShowBeginTitle does the reverse, so the two calls
// never leave both showing.
void CStartscanPanel::ShowNoResultTitle() {
  ShowWeave(m_startButton, false);
  ShowWeave(m_rescanButton, true);
  if (m_title) {
    SetWeaveControlText(m_title, GetWeaveResourceString(GetSharedListResources(), L"IDS_START_TITLE_NORESULT"));
    m_title->Redraw(TRUE);
  }
}

void CStartscanPanel::ShowBeginTitle() {
  ShowWeave(m_rescanButton, false);
  ShowWeave(m_startButton, true);
  if (m_title) {
    SetWeaveControlText(m_title, GetWeaveResourceString(GetSharedListResources(), L"IDS_START_TITLE_BEGIN"));
    m_title->Redraw(TRUE);
  }
}

// Joins the usage figures into one string of tags. A category of scan priority 3 that is ticked
// adds catcheck=3_1. The states are keyed by priority, so two categories of equal priority share
// one entry.
CString CStartscanPanel::GetStatistics() {
  CString out, tag;
  for (auto& entry : m_statisticsStates) {
    tag.Format(L"<catcheck=%d_%d>", entry.first, entry.second);
    out += tag;
  }
  tag.Format(L"<clickstartbt=%d>", m_bootTimeClicks);
  out += tag;
  tag.Format(L"<clickscan=%d>", m_scanStarted);
  out += tag;
  if (m_startupContent) out += m_startupContent->UsageTags();
  return out;
}

LONG CStartscanPanel::OnWeaveMessage(UINT message, UINT wParam, UINT, IDispatch* element) {
  if (!IsWeaveButtonClick(message, wParam)) return 0;
  // The engine calls this sink, so an exception is caught here and does not travel through the
  // engine's own frames.
  try {
    switch (LOWORD(wParam)) {
      case kStartButtonId:
        OnStartClicked();
        break;
      // Clones answer to the template's id, so a click on any category box arrives here and the
      // element tells which box it was.
      case kTemplateId:
        OnCategoryClicked(element);
        break;
      case kBoxCheckId:
        if (element) OnCategoryCheckClicked(element);
        break;
      case kRescanButtonId:
        if (m_owner) m_owner->RestartScan();
        ShowBeginTitle();
        ResetUncheckedBoxStates();
        break;
      case kBootTimeButtonId:
        OnBootTimeButtonClicked();
        break;
      case kTipCloseId:
        OnTipClose();
        break;
      default:
        break;
    }
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return 0;
}

LONG CStartscanPanel::OnStartClicked() {
  if (m_owner) m_owner->ShowOptimizePage();
  if (m_scanPage) m_scanPage->StartScan();
  // A flag, not a count: however many scans are started, GetStatistics reports 1. The boot-time
  // button's clicks are really counted.
  m_scanStarted = 1;
  return 0;
}

LONG CStartscanPanel::OnBootTimeButtonClicked() {
  if (m_owner) m_owner->StopJumpHint();
  ++m_bootTimeClicks;
  CDlgWeavesTab dialog(m_loader.application, 6);
  InMemoryDialogTemplate tmpl(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 280, 200, L"");
  // DoModal returns only when the dialog closes, but it runs a message loop, so this panel's
  // timers and posted results are still handled meanwhile.
  dialog.DoModal(m_ownerWindow, tmpl.Get());
  return 0;
}

// --- Count text ----------------------------------------------------------------

LRESULT CStartscanPanel::OnDelayGetItemCount(UINT, WPARAM, LPARAM, BOOL&) {
  // The window, the message and the default count are in place before Start, so the worker finds
  // them ready. A worker already started is not started again.
  m_countFetch.targetWindow = m_hWnd;
  m_countFetch.message = GetVeloxGetItemCountDoneMsg();
  InterlockedExchange(&m_countFetch.count, kDefaultCount);
  m_countArmed = true;
  if (!m_countFetch.Started()) m_countFetch.Start();
  return 0;
}

LRESULT CStartscanPanel::OnGetItemCountDone(UINT, WPARAM, LPARAM, BOOL&) {
  // Exchanging 0 for 0 changes nothing, which makes this an atomic read of a number another thread
  // may write. Before the first delayed request m_countArmed is false, and the count is taken as
  // 0, so the message does nothing.
  LONG count = m_countArmed ? InterlockedCompareExchange(&m_countFetch.count, 0, 0) : 0;
  if (count == 0 || m_boxes.empty()) return 0;
  try {
    CString format = LoadModuleString(kCountTextId), text;
    if (format.IsEmpty()) return 0;
    text.Format(format, int(count));
    // The front box is the one built first. BuildCategoryBoxes walks backwards, so it belongs to
    // the session's last category.
    SetCategoryTip(text, m_boxes.front());
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return 0;
}

// --- Tip -------------------------------------------------------------------------

void CStartscanPanel::ShowTip(bool show) {
  ShowWeave(m_tip, show);
  ShowWeave(m_tipPart, show);
  ShowWeave(m_tipClose, show);
}

// Both the anchor and m_tip must exist; BuildCategoryBoxes checks this before it calls.
void CStartscanPanel::OpenTip(IWeaveElement* anchor) {
  if (!ShouldShowStartTip()) {
    ShowTip(false);
    return;
  }
  // Made fully transparent before it is shown, so the tip does not flash up ahead of its fade-in.
  m_tip->SetAlpha(0);
  ShowTip(true);
  RECT t = {}, a = {};
  m_tip->GetRect(&t);
  anchor->GetRect(&a);
  LONG width = t.right - t.left, height = t.bottom - t.top;
  RECT placed;
  // Centres the tip on the anchor: with an anchor from 100 to 200 and a tip 160 wide, left is 100
  // - (160 - 100) / 2 = 70 and right is 230.
  placed.left = a.left - (width - (a.right - a.left)) / 2;
  placed.right = placed.left + width;
  placed.bottom = a.top + kTipOverlap;
  placed.top = placed.bottom - height;
  m_tip->SetRect(&placed, TRUE);
  if (m_tipClose) AdviseWeaveSink(this, m_sinks, m_tipClose);
  // Recorded on opening and not just on closing, so a program ended while the tip is up still
  // counts it as shown.
  WriteStartTipShown();
  if (m_hWnd) SetTimer(kTipFadeInTimer, 50);
}

void CStartscanPanel::StartTipFadeOut() {
  WriteStartTipShown();
  // A close during the fade-in would leave both fades stepping in turn.
  KillTimer(kTipFadeInTimer);
  KillTimer(kTipShowTimer);
  KillTimer(kTipFadeOutTimer);
  SetTimer(kTipFadeOutTimer, 50);
}

LONG CStartscanPanel::OnTipClose() {
  StartTipFadeOut();
  return 0;
}

LRESULT CStartscanPanel::OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
  try {
    OnTimer(wParam);
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return 0;
}

// Takes the tip through its stages: fade in by kAlphaStep every 50 ms, stay for 10000 ms, fade
// out, hide. The current alpha is read from the element on each tick, so a fade-out that cuts into
// the fade-in goes on from the value reached.
void CStartscanPanel::OnTimer(UINT_PTR id) {
  WORD alpha = 0;
  switch (id) {
    case kTipFadeInTimer:
      if (!m_tip) {
        KillTimer(kTipFadeInTimer);
        return;
      }
      m_tip->GetAlpha(&alpha);
      // The end is noticed on the tick after 255 was set, and that tick starts the waiting time.
      if (alpha >= 255) {
        KillTimer(kTipFadeInTimer);
        SetTimer(kTipShowTimer, 10000);
        return;
      }
      // Capped at 255: if the step were 20, an alpha of 250 would become 255 and not 270.
      m_tip->SetAlpha(WORD(alpha + kAlphaStep > 255 ? 255 : alpha + kAlphaStep));
      m_tip->Redraw(TRUE);
      return;
    case kTipShowTimer:
      WriteStartTipShown();
      // A window timer repeats until it is killed, so this single wait has to end itself.
      KillTimer(kTipShowTimer);
      KillTimer(kTipFadeOutTimer);
      SetTimer(kTipFadeOutTimer, 50);
      return;
    case kTipFadeOutTimer:
      if (!m_tip) {
        KillTimer(kTipFadeOutTimer);
        return;
      }
      m_tip->GetAlpha(&alpha);
      // Read as signed, a value of 0x8000 or more is negative and ends the fade just as 0 does.
      if (SHORT(alpha) <= 0) {
        KillTimer(kTipFadeOutTimer);
        ShowTip(false);
        return;
      }
      m_tip->SetAlpha(WORD(alpha < kAlphaStep ? 0 : alpha - kAlphaStep));
      m_tip->Redraw(TRUE);
      return;
    default:
      return;
  }
}

// --- Category boxes ----------------------------------------------------------------

HWEAVEIMAGE CStartscanPanel::CategoryImage(IOptCategory* category, bool ticked) {
  const wchar_t* name = ticked ? category->GetCheckImg() : category->GetUncheckImg();
  // With no image name for the wanted state the answer is null, and BuildCategoryBoxes then keeps
  // the picture the clone came with.
  if (!name || !*name) return nullptr;
  return GetWeaveResourceImage(GetSharedListResources(), name);
}

void CStartscanPanel::BuildCategoryBoxes() {
  if (!m_session || !m_template || !m_startBody) return;
  RECT r = {};
  m_template->GetRect(&r);
  std::vector<IOptCategory*> categories;
  for (CGroupItem* g : m_session->m_groups)
    if (g) categories.push_back(g);
  // Walked from the end: the session's last group takes the template's own place, and each earlier
  // one stands a further kBoxStep along. With three groups, the first ends up two steps away.
  for (auto it = categories.rbegin(); it != categories.rend(); ++it) {
    IOptCategory* category = *it;
    CComPtr<IWeaveElement> box;
    if (FAILED(m_template->CloneElement(&box)) || !box) continue;
    // Set up while hidden, as the template is, and shown once at the end:
    // each change to a shown box repaints its area.
    ShowWeave(box, false);
    m_startBody->AppendChild(box);
    // Stored as an IOptCategory pointer, the same type CategoryOf casts back to. A CGroupItem
    // pointer put in directly could be a different address.
    box->SetUserData(reinterpret_cast<DWORD_PTR>(category));
    box->SetRect(&r, TRUE);
    // Each part is looked up once: the tip and the box's own set-up share them.
    CComPtr<IWeaveElement> parts[kBoxTipPartCount];
    for (size_t i = 0; i < kBoxTipPartCount; ++i) parts[i] = WeaveChild(box, kBoxTipParts[i]);
    if (const wchar_t* tip = category->GetTip()) SetTipOnParts(tip, box, parts);
    // Moved on only after a clone succeeded, so a failed one leaves no gap in the row.
    r.left += kBoxStep;
    r.right += kBoxStep;
    // The indexes 1 to 4 follow the order of kBoxTipParts. Reordering that table would send the
    // picture and the texts to the wrong parts.
    ShowWeave(parts[1], false);

    const wchar_t* name = category->GetName();
    // States are remembered by category name. A category without one starts ticked: it gets the
    // ticked picture and a check of 1.
    auto remembered = m_rememberedStates.find(CString(name ? name : L""));
    bool known = remembered != m_rememberedStates.end();
    CComPtr<IWeaveImage> picture = QueryWeave<IWeaveImage>(parts[2], IID_IWeaveImage);
    if (picture) {
      HWEAVEIMAGE image = CategoryImage(category, !known || remembered->second != 0);
      if (image) picture->SetImage(image);
    }
    CComPtr<IWeaveTabElement> check = QueryWeave<IWeaveTabElement>(WeaveChild(box, kBoxCheckId), IID_IWeaveTabElement);
    if (check) {
      check->SetCheck(known ? SHORT(remembered->second & 0xFFFF) : SHORT(1));
      AdviseWeaveSink(this, m_sinks, check);
      // Read back from the check element, so the statistics hold the state it really took.
      m_statisticsStates[category->GetScanPriority()] = WeaveCheckOf(check);
    }
    SetWeaveText(parts[3], name);
    SetWeaveText(parts[4], category->GetCatDes());
    m_boxes.push_back(box);
    // Stored even when the box has no check; the loops over this map test the pointer and pass
    // over such a category.
    m_categoryChecks[category] = check;
    box->ModifyFlags(0xff00, 0);
    AdviseWeaveSink(this, m_sinks, box);
    ShowWeave(box, true);
  }
  // The back box was built last and so belongs to the session's first group; the tip is placed at
  // that one.
  if (!m_boxes.empty() && m_tip) OpenTip(m_boxes.back());
  // Also true when there are no boxes at all. UpdateStartButton enables the button again after a
  // tick.
  if (IsNoCategoryChecked() && m_startButton) m_startButton->ModifyStyle(kWeaveStyleDisabled, 0);
  // Gives new boxes the count text if a count was already requested; on the first build nothing is
  // armed yet and the message has no effect.
  if (m_hWnd) PostMessage(GetVeloxGetItemCountDoneMsg(), 0, 0);
}

// Sinks are withdrawn while the containers still hold the elements, because the loops find them
// through those pointers. m_statisticsStates is left alone, so the usage figures survive a
// rebuild.
void CStartscanPanel::ClearCategoryBoxes() {
  if (m_startBody)
    for (auto& box : m_boxes) {
      UnadviseWeaveSink(m_sinks, box);
      m_startBody->RemoveChild(box);
    }
  for (auto& entry : m_categoryChecks)
    if (entry.second) UnadviseWeaveSink(m_sinks, entry.second);
  m_boxes.clear();
  m_categoryChecks.clear();
  // The remembered states go too: they must be filled in after this call and before the next
  // BuildCategoryBoxes.
  m_rememberedStates.clear();
}

void CStartscanPanel::SetCategoryTip(const wchar_t* text, IWeaveElement* box) {
  if (!box) return;
  CComPtr<IWeaveElement> parts[kBoxTipPartCount];
  for (size_t i = 0; i < kBoxTipPartCount; ++i) parts[i] = WeaveChild(box, kBoxTipParts[i]);
  SetTipOnParts(text, box, parts);
}

void CStartscanPanel::SetTipOnParts(const wchar_t* text, IWeaveElement* box,
                                    const CComPtr<IWeaveElement> (&parts)[kBoxTipPartCount]) {
  if (!box) return;
  // The same text goes on the box and on each part that was found; a null text becomes an empty
  // string.
  CComBSTR tip(text ? text : L"");
  box->SetTipText(tip);
  for (const auto& part : parts)
    if (part) part->SetTipText(tip);
}

int CStartscanPanel::IsCategoryBox(IUnknown* element) {
  if (!element) return 0;
  // COM guarantees one stable pointer per object only for IUnknown. Two other interface pointers
  // to the same box may differ, so both sides are queried before they are compared.
  CComPtr<IUnknown> self = QueryWeave<IUnknown>(element, IID_IUnknown);
  for (auto& box : m_boxes) {
    CComPtr<IUnknown> other = QueryWeave<IUnknown>(box, IID_IUnknown);
    if (self && self == other) return 1;
  }
  return 0;
}

// Only a state of exactly 1 counts as ticked, here and in GetUncheckedCategories. With no
// categories the answer is 1.
int CStartscanPanel::IsNoCategoryChecked() {
  for (auto& entry : m_categoryChecks)
    if (entry.second && WeaveCheckOf(entry.second) == 1) return 0;
  return 1;
}

std::vector<IOptCategory*> CStartscanPanel::GetUncheckedCategories() {
  std::vector<IOptCategory*> out;
  for (auto& entry : m_categoryChecks)
    if (entry.second && WeaveCheckOf(entry.second) != 1) out.push_back(entry.first);
  return out;
}

void CStartscanPanel::ResetUncheckedBoxStates() {
  for (auto& entry : m_categoryChecks) {
    if (!entry.second || WeaveCheckOf(entry.second) != 0) continue;
    CComPtr<IWeaveElement> box;
    entry.second->GetParentElement(&box);
    if (!box) continue;
    // The first argument sets bits and the second clears them: 0x10 is set while 0x48 goes, then
    // 0x10 is cleared as well, so the box ends with none of these bits.
    box->ModifyState(0x10, 0x48, TRUE);
    box->ModifyState(0, 0x10, TRUE);
  }
}

void CStartscanPanel::UpdateStartButton() {
  if (!m_startButton) return;
  if (IsNoCategoryChecked())
    m_startButton->ModifyStyle(kWeaveStyleDisabled, 0);
  else
    m_startButton->ModifyStyle(0, kWeaveStyleDisabled);
  m_startButton->Redraw(TRUE);
}

// A click anywhere on the box flips its check: 0 becomes 1, anything else becomes 0. The change is
// made only when the check, the picture and the category are all found, so the picture and the
// check cannot part ways here; the two overlays are optional.
LONG CStartscanPanel::OnCategoryClicked(IDispatch* element) {
  CComPtr<IWeaveElement> box = QueryWeave<IWeaveElement>(element, IID_IWeaveElement);
  if (box) {
    IOptCategory* category = CategoryOf(box);
    CComPtr<IWeaveTabElement> check = QueryWeave<IWeaveTabElement>(WeaveChild(box, kBoxCheckId), IID_IWeaveTabElement);
    CComPtr<IWeaveImage> picture = QueryWeave<IWeaveImage>(WeaveChild(box, kBoxImageId), IID_IWeaveImage);
    CComPtr<IWeaveElement> ticked = WeaveChild(box, kBoxTickedOverlayId),
                           unticked = WeaveChild(box, kBoxUntickedOverlayId);
    if (check && picture && category) {
      SHORT state = WeaveCheckOf(check) == 0 ? 1 : 0;
      picture->SetImage(CategoryImage(category, state == 1));
      picture->Redraw(TRUE);
      check->SetCheck(state);
      check->Redraw(TRUE);
      if (ticked && unticked) {
        // For a new state of 1 the unticked overlay is hidden and then the ticked one shown; for 0
        // the other way round.
        ShowWeave(state ? unticked : ticked, false);
        ShowWeave(state ? ticked : unticked, true);
      }
      if (m_owner) m_owner->SetSharedValue(category->GetName(), state == 1 ? 1 : 0);
      m_statisticsStates[category->GetScanPriority()] = state;
    }
  }
  UpdateStartButton();
  return 0;
}

LONG CStartscanPanel::OnCategoryCheckClicked(IDispatch* element) {
  CComPtr<IWeaveTabElement> check = QueryWeave<IWeaveTabElement>(element, IID_IWeaveTabElement);
  if (!check) return 0;
  SHORT state = WeaveCheckOf(check) == 0 ? 1 : 0;
  check->SetCheck(state);
  CComPtr<IWeaveElement> box;
  // The event's element is the check here, and the category is stored on its parent, the box.
  check->GetParentElement(&box);
  IOptCategory* category = CategoryOf(box);
  if (category && m_owner) m_owner->SetSharedValue(category->GetName(), state == 1 ? 1 : 0);
  // The start button follows here too: otherwise every category could be
  // unticked through its check box and an empty scan started.
  UpdateStartButton();
  return 0;
}

LONG CStartscanPanel::OnWeaveStateChange(UINT newState, UINT oldState, IDispatch* element) {
  try {
    CComPtr<IWeaveElement> box = QueryWeave<IWeaveElement>(element, IID_IWeaveElement);
    if (!box) return 0;
    CComPtr<IWeaveElement> cursorPart = WeaveChild(box, kBoxCursorPartId);
    CComPtr<IWeaveElement> ticked = WeaveChild(box, kBoxTickedOverlayId),
                           unticked = WeaveChild(box, kBoxUntickedOverlayId);
    CComPtr<IWeaveTabElement> check = QueryWeave<IWeaveTabElement>(WeaveChild(box, kBoxCheckId), IID_IWeaveTabElement);
    // A box without a check is treated as ticked.
    bool isTicked = !check || WeaveCheckOf(check) == 1;
    // The same sink is advised on the buttons and the check elements, so their events arrive here
    // too; IsCategoryBox keeps them from being handled as boxes.
    if ((newState & kWeaveStateHover) && IsCategoryBox(box)) {
      if (cursorPart) cursorPart->SetCursor(LoadCursorW(nullptr, IDC_HAND));
      if (ticked && isTicked) {
        ShowWeave(unticked, false);
        ShowWeave(ticked, true);
      }
      if (unticked && !isTicked) {
        ShowWeave(ticked, false);
        ShowWeave(unticked, true);
      }
      // The check gets the box's hover bit, so the two change their look together; it is taken
      // away again when the hover ends.
      if (check) check->ModifyState(kWeaveStateHover, 0, TRUE);
    }
    if ((oldState & kWeaveStateHover) && IsCategoryBox(box)) {
      if (cursorPart) cursorPart->SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      ShowWeave(ticked, false);
      ShowWeave(unticked, false);
      if (check) check->ModifyState(0, kWeaveStateHover, TRUE);
    }
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return 0;
}

// --- Tabs ---------------------------------------------------------------------------

namespace {

// The per-frame deltas of the switch: the groups' edge, the fades, and the
// panels' moves as fractions of their distance.
const LONG kEdgeDeltas[] = {20, 10, 10, 5, 5, 5, 4, 1};
const LONG kFadeOutDeltas[] = {-50, -50, -50, -50, -50, 0};
// Adds up to 255, the whole way from alpha 0 to 255, after a first frame without change.
// kEnterFadeDeltas has the same sum.
const LONG kFadeInDeltas[] = {0, 50, 50, 50, 50, 55};
// The fractions add up to 1. A distance of 400 gives steps of 200, 60, 60, 40, 20 and 20; one of
// 250 gives 125, 37, 37, 25, 12 and 12, which is 2 short because each step is cut to a whole
// number. The exact target is passed separately as the move's end.
const double kMoveFractions[] = {0.5, 0.15, 0.15, 0.1, 0.05, 0.05};
const LONG kLeaveFadeDeltas[] = {-240, 10, 5, 0, 0, 0};
const LONG kEnterFadeDeltas[] = {0, 20, 30, 30, 80, 95};

template <size_t N>
std::vector<LONG> Deltas(const LONG (&values)[N]) {
  return std::vector<LONG>(values, values + N);
}

LONG HeightOf(IWeaveElement* e) {
  RECT r = WeaveRectOf(e);
  return r.bottom - r.top;
}

}  // namespace

// Returns the member itself so that EnsureTabContent can fill it. An unknown id is given the
// boot-time slot but never fills it, as the switch in EnsureTabContent returns first.
IStartTabContent*& CStartscanPanel::ContentSlot(WORD tabId) {
  switch (tabId) {
    case kStartupTabId:
      return m_startupContent;
    case kIgnoreTabId:
      return m_ignoreContent;
    case kHistoryTabId:
      return m_historyContent;
    default:
      return m_bootTimeContent;
  }
}

IStartTabContent* CStartscanPanel::tabContent(WORD tabId) const {
  // The cast lets a const caller share the lookup; the slot is only read.
  return const_cast<CStartscanPanel*>(this)->ContentSlot(tabId);
}

void CStartscanPanel::DeleteTabContents() {
  // The map holds bare callback pointers obtained from the contents, so it is emptied before they
  // are deleted.
  m_tabCallbacks.clear();
  for (IStartTabContent** slot : {&m_startupContent, &m_ignoreContent, &m_historyContent, &m_bootTimeContent}) {
    delete *slot;
    *slot = nullptr;
  }
}

// Out of sight below the lower group, in the group's own coordinates. An
// opening first puts the group's top edge at 150 and then moves it up by
// the tab view's extra 60 pixels, so the content starts one tab view height
// down and, rising by its own height (the same), ends at the group's top.
RECT CStartscanPanel::GetTabContentRect() {
  RECT r = WeaveRectOf(m_lowerGroup);
  // With a group 600 wide and a tab view height of 460, the content lies from 460 to 920 and from
  // 0 to 600.
  return {0, m_tabViewHeight, r.right - r.left, 2 * m_tabViewHeight};
}

// Creates a tab's content on the first request and returns the same one afterwards. A missing
// factory, or one that returns null, leaves the slot empty, so the next request tries again.
IStartTabContent* CStartscanPanel::EnsureTabContent(WORD tabId) {
  IStartTabContent*& slot = ContentSlot(tabId);
  if (slot) return slot;
  RECT r = GetTabContentRect();
  IStartTabContent* content = nullptr;
  switch (tabId) {
    case kStartupTabId:
      if (m_tabFactories.startup) content = m_tabFactories.startup(m_owner, this);
      break;
    case kIgnoreTabId:
      if (m_tabFactories.ignore) content = m_tabFactories.ignore(m_owner);
      break;
    case kHistoryTabId:
      if (m_tabFactories.history) content = m_tabFactories.history(m_owner);
      break;
    case kBootTimeTabId:
      if (m_tabFactories.bootTime) content = m_tabFactories.bootTime(m_owner);
      break;
    default:
      return nullptr;
  }
  if (!content) return nullptr;
  // The slot is filled before Create, so a request for the same tab made during Create finds this
  // content and does not build a second one.
  slot = content;
  content->Create(m_lowerGroup, &r);
  if (CComPtr<IWeaveElement> root = content->Root()) {
    // Hidden until a switch shows it, since AttachTabBar may create contents long before their
    // tabs are opened.
    ShowWeave(root, false);
    if (ITabSelChangeCallback* callback = content->TabCallback()) {
      try {
        m_tabCallbacks[callback] = root;
      } catch (...) {
        // Without its entry the content only misses its reset and data calls.
      }
    }
  }
  return content;
}

// The order counts: the new root is put below the group before AddSwapStrategies measures it, and
// m_currentPanel still names the old panel until the strategies have been built from it. A request
// during a running animation is dropped, as is one for the tab already shown.
void CStartscanPanel::ShowTab(WORD tabId) {
  if (m_pulser.m_running) return;
  IStartTabContent* content = EnsureTabContent(tabId);
  if (!content) return;
  CComPtr<IWeaveElement> root = content->Root();
  if (root && IsCurrentPanel(root)) return;
  BeginElementTransition(m_currentPanel);
  BeginElementTransition(root);
  if (root) {
    RECT r = GetTabContentRect();
    root->SetRect(&r, TRUE);
  }
  // The bar takes no clicks during this switch; OnPulseEnd enables it again.
  if (tabId == kBootTimeTabId) EnableTabBar(false);
  AddFrameStrategies(true);
  AddSwapStrategies(m_currentPanel, root, true);
  // Set before SelectTab, so if the selection leads to OnTabChanging, that finds the panel
  // unchanged and does not ask for its data again.
  m_currentPanel = root;
  SelectTab(tabId);
  StartPulse();
}

// The way back from a tab. The content that slides out is kept in its slot, so the next ShowTab
// reuses it.
void CStartscanPanel::ShowMainPanel() {
  if (m_pulser.m_running) return;
  BeginElementTransition(m_currentPanel);
  BeginElementTransition(m_mainPanel);
  AddFrameStrategies(false);
  AddSwapStrategies(m_currentPanel, m_mainPanel, false);
  m_currentPanel = m_mainPanel;
  StartPulse();
}

void CStartscanPanel::StartPulse() {
  if (m_pulser.Start(m_root, this)) return;
  // Nothing to animate on (or a strategy without frames): nothing may stay
  // queued for the next transition.
  for (CWeaveUIPulseStrategyBase* s : m_pulser.m_strategies)
    if (s) s->Destroy();
  m_pulser.m_strategies.clear();
  EndElementTransitions();
}

// Queues the frame's four effects: the upper group's bottom edge and the lower group's top edge
// travel between the same two positions, while the header and the tab bar cross-fade. Opening
// fades the tab bar in and the header out; closing reverses all of it.
void CStartscanPanel::AddFrameStrategies(bool open) {
  // These steps add up to 60, the same 60 Create adds for m_tabViewHeight. The two must be changed
  // together.
  std::vector<LONG> edge = Deltas(kEdgeDeltas);
  auto zoom = [&](IWeaveElement* group, BOOL topEdge) {
    WeaveZoomYParams p;
    p.topEdge = topEdge;
    p.start = open ? kFrameBottom : kFrameTop;
    p.end = open ? kFrameTop : kFrameBottom;
    p.reverse = open ? TRUE : FALSE;
    p.show = open ? TRUE : FALSE;
    p.deltas = edge;
    return new (std::nothrow) CWeaveUIZoomYStrategy(group, p);
  };
  auto fade = [&](IWeaveElement* e, bool in) {
    WeaveFadeParams p;
    p.startAlpha = in ? 0 : 255;
    p.endAlpha = in ? 255 : 0;
    p.visibleAtBegin = TRUE;
    p.deltas = in ? Deltas(kFadeInDeltas) : Deltas(kFadeOutDeltas);
    return new (std::nothrow) CWeaveUIFadeStrategy(e, p);
  };
  CWeaveUIPulseStrategyBase* strategies[4] = {zoom(m_upperGroup, FALSE), fade(m_currentHeader, !open),
                                              fade(m_tabBar, open), zoom(m_lowerGroup, TRUE)};
  for (CWeaveUIPulseStrategyBase* s : strategies) {
    // The nothrow new gives null when memory runs out; that effect is left out and the others
    // still play.
    if (!s) continue;
    try {
      m_pulser.m_strategies.push_back(s);
    } catch (...) {
      // A strategy that did not get into the list has no other holder, so it is ended here.
      s->Destroy();
    }
  }
}

void CStartscanPanel::AddSwapStrategies(IWeaveElement* from, IWeaveElement* to, bool open) {
  if (!from || !to) return;
  const LONG fromHeight = HeightOf(from), toHeight = HeightOf(to);
  // Panels of equal height get no move, and only the frame effects run.
  if (fromHeight == toHeight) return;
  auto moves = [](LONG d, bool up) {
    std::vector<LONG> out;
    for (double f : kMoveFractions) {
      // The product rounded to a double first (0.15 x 260 must give 39),
      // then cut towards zero.
      const double product = f * static_cast<double>(d);
      LONG step = static_cast<LONG>(product);
      out.push_back(up ? -step : step);
    }
    return out;
  };
  auto make = [&](IWeaveElement* e, LONG d, bool leaving) {
    WeaveMoveYAndFadeParams p;
    const LONG top = WeaveRectOf(e).top;
    p.move.start = top;
    // Opening moves panels up and closing moves them down, so the distance is subtracted or added
    // while d itself stays positive.
    p.move.end = open ? top - d : top + d;
    p.move.visibleAtBegin = leaving ? TRUE : FALSE;
    p.move.visibleAtEnd = leaving ? FALSE : TRUE;
    p.move.deltas = moves(d, open);
    p.fade.startAlpha = leaving ? 255 : 0;
    p.fade.endAlpha = leaving ? 0 : 255;
    p.fade.visibleAtBegin = TRUE;
    p.fade.deltas = leaving ? Deltas(kLeaveFadeDeltas) : Deltas(kEnterFadeDeltas);
    CWeaveUIMoveYAndFadeStrategy* s = new (std::nothrow) CWeaveUIMoveYAndFadeStrategy(e, p);
    if (!s) return;
    // A strategy without frames would make the pulser's Start fail and cancel the whole
    // transition, so it is left out here.
    if (s->FrameCount() == 0) {
      s->Destroy();
      return;
    }
    try {
      m_pulser.m_strategies.push_back(s);
    } catch (...) {
      s->Destroy();
    }
  };
  const LONG shift = kTabViewShift;
  // The extra shift goes to the start body's side in both directions. Opening with a body of 400
  // and a tab content of 460, the body rises by 400 plus the shift, and the content by 460, from
  // top 460 to 0. On closing, the returning panel gets the shift.
  make(from, fromHeight + (open ? shift : 0), true);
  make(to, toHeight + (open ? 0 : shift), false);
}

// Transition mode is switched on while the element is opaque, at the left edge and not above the
// top; then its alpha and rectangle are put back. An element 200 high with its top at -30 stands
// at 0 to 200 in between.
void CStartscanPanel::BeginElementTransition(IWeaveElement* element) {
  if (!element) return;
  RECT r = WeaveRectOf(element);
  RECT atLeft = {0, r.top > 0 ? r.top : 0, r.right - r.left, (r.top > 0 ? r.top : 0) + (r.bottom - r.top)};
  element->SetRect(&atLeft, TRUE);
  WORD alpha = 255;
  if (FAILED(element->GetAlpha(&alpha))) alpha = 255;
  element->SetAlpha(255);
  element->SetTransitionMode(1);
  element->SetAlpha(alpha);
  element->SetRect(&r, TRUE);
  try {
    m_transitions.push_back(element);
  } catch (...) {
    // Without an entry EndElementTransitions would never reach this element, so its mode is taken
    // back at once.
    element->SetTransitionMode(0);
  }
}

void CStartscanPanel::EndElementTransitions() {
  for (auto& e : m_transitions)
    if (e) e->SetTransitionMode(0);
  m_transitions.clear();
}

void CStartscanPanel::OnPulseBegin() {
  if (m_owner) m_owner->HideResultPanels();
}

// Runs when the animation is over: transition modes go off, the panel now shown is reset, and the
// owner may start a scan that was waiting. The tab bar is enabled after every switch, though only
// the boot-time one disables it.
void CStartscanPanel::OnPulseEnd() {
  EndElementTransitions();
  if (m_currentPanel) {
    // The main panel has no entry in m_tabCallbacks, so only tab contents are reset.
    if (ITabSelChangeCallback* callback = FindTabCallback(m_currentPanel)) callback->ResetView();
    if (m_owner) m_owner->StartPendingScan();
  }
  if (m_bootTimeContent) {
    CComPtr<IWeaveElement> root = m_bootTimeContent->Root();
    if (root && IsCurrentPanel(root)) {
      RECT r = WeaveRectOf(m_lowerGroup);
      // The boot-time root is fitted to the group's final size, in the group's own coordinates: a
      // group from 150 to 610 gives a top of 0 and a bottom of 460.
      RECT inGroup = {0, 0, r.right - r.left, r.bottom - r.top};
      root->SetRect(&inGroup, TRUE);
    }
  }
  EnableTabBar(true);
}

ITabSelChangeCallback* CStartscanPanel::FindTabCallback(IUnknown* element) {
  if (!element) return nullptr;
  for (auto& entry : m_tabCallbacks)
    if (entry.second.p == element || IsSameWeaveElement(entry.second, element)) return entry.first;
  return nullptr;
}

// A tab's user data is only ever a root this panel put there; anything
// else is not dereferenced.
IStartTabContent* CStartscanPanel::ContentOfRoot(DWORD_PTR root) {
  if (!root) return nullptr;
  for (IStartTabContent* content : {m_startupContent, m_ignoreContent, m_historyContent, m_bootTimeContent}) {
    if (!content) continue;
    CComPtr<IWeaveElement> r = content->Root();
    // Compares the very pointer Root returns, not the object's identity, so AttachTabBar has to
    // store exactly that pointer on the button.
    if (r && reinterpret_cast<DWORD_PTR>(r.p) == root) return content;
  }
  return nullptr;
}

void CStartscanPanel::EnableTabBar(bool enable) {
  if (!m_tabBar) return;
  // Applied to the bar and to each of its direct children; elements deeper down are not touched.
  auto apply = [enable](IWeaveElement* e) {
    if (e) e->ModifyStyle(enable ? 0 : DWORD(kWeaveStyleDisabled), enable ? DWORD(kWeaveStyleDisabled) : 0);
  };
  apply(m_tabBar);
  ULONG count = GetWeaveChildCount(m_tabBar);
  for (ULONG i = 0; i < count; ++i) {
    VARIANT index;
    index.vt = VT_I4;
    index.lVal = LONG(i);
    CComPtr<IWeaveElement> child;
    if (SUCCEEDED(m_tabBar->GetChildAt(index, &child))) apply(child);
  }
}

void CStartscanPanel::SelectTab(WORD tabId) {
  if (!m_tabBar) return;
  // m_container tells whether the bar is attached yet. The first selection attaches it with this
  // tab, later ones only select.
  if (m_tabs.m_container)
    m_tabs.SelectTabById(tabId);
  else
    AttachTabBar(tabId);
}

// Makes the contents of all the tabs at once, because each button must carry its content's root
// before OnTabChanging can find the content from it. A button whose content cannot be made is
// passed over.
void CStartscanPanel::AttachTabBar(WORD tabId) {
  if (!m_tabBar || m_tabs.m_container) return;
  ULONG count = GetWeaveChildCount(m_tabBar);
  for (ULONG i = 0; i < count; ++i) {
    VARIANT index;
    index.vt = VT_I4;
    index.lVal = LONG(i);
    CComPtr<IWeaveElement> button;
    if (FAILED(m_tabBar->GetChildAt(index, &button)) || !button) continue;
    const WORD id = GetWeaveElementId(button);
    if (id != kStartupTabId && id != kIgnoreTabId && id != kHistoryTabId && id != kBootTimeTabId) continue;
    IStartTabContent* content = EnsureTabContent(id);
    if (!content) continue;
    CComPtr<IWeaveElement> root = content->Root();
    // No reference is added: the number is good only while the content keeps its root.
    if (root) button->SetUserData(reinterpret_cast<DWORD_PTR>(root.p));
  }
  CComPtr<IWeaveElement> indicator = FindWeaveDescendant(m_tabBar, kTabIndicatorId);
  m_tabs.Attach(m_tabBar, indicator, tabId, this);
}

HRESULT CStartscanPanel::OnTabChanging(IWeaveTabElement*, IWeaveTabElement* newTab) {
  try {
    if (!newTab) return S_OK;
    DWORD_PTR data = 0;
    if (FAILED(newTab->GetUserData(&data))) return S_OK;
    // A tab whose user data matches no content leaves the current panel as it is.
    IStartTabContent* content = ContentOfRoot(data);
    if (!content) return S_OK;
    CComPtr<IWeaveElement> root = content->Root();
    // Compared before m_currentPanel is overwritten; afterwards the answer would always be that
    // nothing changed.
    const bool changed = !IsCurrentPanel(root);
    m_currentPanel = root;
    // The boot-time content is told whenever another tab is chosen, even if it was not the one
    // being left.
    if (m_bootTimeContent && content != m_bootTimeContent) m_bootTimeContent->OnTabLeave();
    if (changed)
      if (ITabSelChangeCallback* callback = FindTabCallback(root)) callback->OnDataChanged();
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return S_OK;
}

// Switches through the tab bar without queuing the slide. If the boot-time tab is already current,
// only its own panel is asked to show again.
void CStartscanPanel::OpenBootTimeTabInPlace() {
  if (m_bootTimeContent) {
    CComPtr<IWeaveElement> root = m_bootTimeContent->Root();
    if (root && IsCurrentPanel(root)) {
      m_bootTimeContent->ShowPanel(FALSE);
      return;
    }
  }
  // This call takes an index while SelectTab passes an element id, so kBootTimeTabValue and
  // kBootTimeTabId cannot stand in for each other.
  m_tabs.SelectTabByIndex(kBootTimeTabValue);
}

int CStartscanPanel::IsCurrentPanel(IUnknown* element) {
  if (!m_currentPanel || !element) return 0;
  return m_currentPanel.p == element || IsSameWeaveElement(m_currentPanel, element) ? 1 : 0;
}

// --- IStartPanelCallback --------------------------------------------------------------

void CStartscanPanel::NotifyPagesChanged() {
  // Only contents that already exist are told, and no content is created for a notification.
  if (m_historyContent)
    if (ITabSelChangeCallback* c = m_historyContent->TabCallback()) c->OnDataChanged();
  if (m_startupContent)
    if (ITabSelChangeCallback* c = m_startupContent->TabCallback()) c->OnDataChanged();
}

void CStartscanPanel::RefreshIgnoreList() {
  if (!m_ignoreContent) return;
  HANDLE loader = m_ignoreContent->LoaderThread();
  // Also without a thread (the wait then fails rather than times out).
  if (loader && WaitForSingleObject(loader, 0) == WAIT_TIMEOUT) return;
  m_ignoreContent->RefillRows();
}

void CStartscanPanel::NotifyOtherPages(ITabSelChangeCallback* caller) {
  // The caller is left out so that a page's own report does not make it reload itself. A null
  // caller means both pages are told.
  if (m_startupContent)
    if (ITabSelChangeCallback* c = m_startupContent->TabCallback())
      if (c != caller) c->OnDataChanged();
  if (m_historyContent)
    if (ITabSelChangeCallback* c = m_historyContent->TabCallback())
      if (c != caller) c->OnDataChanged();
}
