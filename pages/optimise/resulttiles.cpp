/*
 * Carries a set of category tiles from hidden to shown and reacts to what the user does with them.
 * BuildSections finds the header and content, AddTile puts transparent tiles into m_tiles and
 * m_queue, and OnMoveDone hands one queued tile at a time to the animation. When the last one is
 * handed over, the tips are scheduled on timers, and OnTimer builds them over tiles whose top and
 * bottom come from m_band. Clicks and hover arrive as element events; a toggled tile reports its
 * new choice to m_owner under the category's name. StartSlide comes after the tiles are added, and
 * ClearTiles returns tiles, queue, band and animation to empty together.
 */
#include "pages/optimise/resulttiles.h"

#include <shlwapi.h>

#include "engine/engsession.h"
#include "extras/fandrel.h"
#include "extras/tipsettings.h"
#include "iface/engine/optitem.h"
#include "module/system/knownpath.h"
#include "pages/optimise/startpanel.h"
#include "platform/dialog.h"
#include "ui/weave/elements.h"
#include "ui/weave/tabdialog.h"
#include "module/errors/VNTL.h"

namespace {

constexpr UINT kSafetyMonitorMsg = 0x905;
constexpr UINT kMonitorTimeout = 200;
constexpr UINT kTipDelay = 1000;
constexpr UINT kDiskPollPeriod = 100;

// Any kind other than the browser tip reads the input-method flags here and in WasDeclined, so a
// third kind would share them until it gets its own branch.
bool WasInstalled(int kind) {
  return kind == kVantalseTipBrowser ? SeTipInstallClicked != 0 : ImeTipInstallClicked != 0;
}
bool WasDeclined(int kind) { return kind == kVantalseTipBrowser ? SeTipDeclined != 0 : ImeTipDeclined != 0; }

}  // namespace

// The category is a bare pointer kept in the tile's user data. It is not counted, so the category
// must outlive the tile; a null tile, a failed read or unset data of zero gives null, which
// callers test.
IOptCategory* TileCategory(IWeaveElement* tile) {
  DWORD_PTR data = 0;
  if (!tile || FAILED(tile->GetUserData(&data))) return nullptr;
  return reinterpret_cast<IOptCategory*>(data);
}

// Runs on the UI thread, so each send is bounded: with three sends of at most 200 ms, monitors
// that hang hold the panel up for about 600 ms in total. The results of the first two sends are
// not used.
LRESULT NotifyMonitorWindows() {
  HWND safety = FindWindowW(L"VantalMorvaneClass", nullptr);
  if (!safety) return 0;
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(safety, kSafetyMonitorMsg, 1, 0x205, SMTO_BLOCK, kMonitorTimeout, &ignored);
  SendMessageTimeoutW(safety, kSafetyMonitorMsg, 3, 0x205, SMTO_BLOCK, kMonitorTimeout, &ignored);
  HWND network = FindWindowW(L"VantalNetmonMainWndClass", nullptr);
  if (!network) return 0;
  wchar_t text[16];
  static_assert(sizeof(text) == 32, "the monitor reads exactly 32 bytes");
  // The text has 15 characters and its terminator, 16 in all, which at two bytes each fill the 32
  // bytes exactly. A longer text would be cut without its terminator, a shorter one would be read
  // past its end.
  memcpy(text, kMonitorNoticeText, sizeof(text));
  COPYDATASTRUCT data = {};
  data.dwData = kMonitorNoticeKind;
  data.cbData = sizeof(text);
  data.lpData = text;
  DWORD_PTR reply = 0;
  // A timeout and a real reply of zero look the same to the caller.
  if (!SendMessageTimeoutW(network, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK, kMonitorTimeout,
                           &reply))
    return 0;
  return LRESULT(reply);
}

// A skin name that cannot be read counts as the default skin, just as a missing proxy does.
bool IsDefaultWeaveSkin() {
  IWeaveUIProxy* proxy = GetSharedWeaveLoader().proxy;
  if (!proxy) return true;
  wchar_t name[1024] = {};
  if (FAILED(proxy->GetSkinName(name, 1024))) return true;
  // Ends the string even when the name fills all 1024 characters, so the comparison stays inside
  // the buffer.
  name[1023] = 0;
  return _wcsicmp(name, L"default") == 0;
}

CResultTilePanel::CResultTilePanel(const ResultTileLayout& layout) : CWeaveEventSink(true), m_ids(layout) {
  m_imeTip.m_kind = kVantalseTipInputMethod;
}

CResultTilePanel::~CResultTilePanel() {
  // The window first: no timer of ours runs into a half-destroyed panel.
  if (m_hWnd && IsWindow()) DestroyWindow();
  DeleteAnimation();
  // The sink list does not keep its sources alive, so it is emptied while m_tiles still holds the
  // tiles.
  UnadviseAllWeaveSinks(m_sinks);
  m_queue.clear();
  m_tiles.clear();
}

// An m_survey that is set replaces the shared instance for the ready event, the advice kind and
// the stat tags alike.
CFandrelInfo& CResultTilePanel::SurveyInUse() { return m_survey ? *m_survey : CFandrelInfo::GetInstance(); }

// The window is made on first need, for timers and posted messages. Callers test m_hWnd again
// afterwards, because creation can fail.
void CResultTilePanel::EnsureWindow() {
  if (!m_hWnd || !IsWindow()) CreateBaseWindow();
}

bool CResultTilePanel::BuildSections(IWeaveElement* parent, const wchar_t* layoutFile, WORD headerId, WORD contentId) {
  if (!parent) return false;
  WeavePageRecipe recipe;
  recipe.layoutFile = layoutFile;
  recipe.parent = parent;
  if (!InitAndBuildWeavePage(m_loader, GetSuiteFolderCached(), recipe, m_parts) || !m_parts.root) return false;
  m_root = m_parts.root;
  // Released first because the next call writes straight into the pointer, and a reference left
  // from an earlier build would be lost.
  m_parent.Release();
  m_root->GetParentElement(&m_parent);
  if (!m_parent) return false;
  m_header = FindWeaveDescendant(m_parent, headerId);
  m_content = FindWeaveDescendant(m_parent, contentId);
  if (!m_header || !m_content) return false;
  m_tipHost = m_content;
  // The sections are detached before they are added elsewhere, and m_parent stays the layout's own
  // parent. From then on a section's rectangle is no longer relative to m_parent, which is why
  // placing goes through ParentOriginWithin.
  if (m_startPanel) {
    DetachWeaveElement(m_header);
    m_startPanel->AddHeaderSection(m_header);
    DetachWeaveElement(m_content);
    m_startPanel->AddBodySection(m_content);
    ShowWeave(m_root, false);
  }
  return true;
}

// An area from 50 to 600 gives a header band of 50 to 160 and a rest of 160 to 600. If the body's
// own parent starts at 160 within m_parent, the body is set to 0 to 440.
void CResultTilePanel::PlaceSections(const RECT& area, IWeaveElement* top, IWeaveElement* body) {
  if (!top || !body) return;
  RECT band = {area.left, area.top, area.right, area.top + kHeaderBandHeight};
  RECT rest = {area.left, area.top + kHeaderBandHeight, area.right, area.bottom};
  // One after the other: the body may stand inside the top element.
  POINT at = ParentOriginWithin(top, m_parent);
  OffsetRect(&band, -at.x, -at.y);
  top->SetRect(&band, TRUE);
  at = ParentOriginWithin(body, m_parent);
  OffsetRect(&rest, -at.x, -at.y);
  body->SetRect(&rest, TRUE);
}

// Without a category or a session the answer is no, and such a tile then shows no hover reaction.
bool CResultTilePanel::IsExcluded(IOptCategory* category) const {
  if (!category || !m_session) return false;
  return m_session->IsExcluded(category) != 0;
}

HWEAVEIMAGE CResultTilePanel::CategoryImage(IOptCategory* category, bool ticked) const {
  if (!category) return nullptr;
  const wchar_t* name = ticked ? category->GetCheckImg() : category->GetUncheckImg();
  if (!name || !*name) return nullptr;
  return GetWeaveResourceImage(GetSharedListResources(), name);
}

// The tile must not be null. It goes into both lists: m_tiles keeps it for good, m_queue gives it
// up once it slides. The band takes left and right from the first tile and its top and bottom from
// the layout, since the tile may stand elsewhere before its slide.
void CResultTilePanel::AddTile(CComPtr<IWeaveElement> tile) {
  tile->SetAlpha(0);
  m_tiles.push_back(tile);
  m_queue.push_back(tile);
  if (m_tiles.size() == 1) {
    m_band = WeaveRectOf(tile);
    m_band.top = m_ids.bandTop;
    m_band.bottom = m_ids.bandBottom;
  }
}

// An existing animation is kept and the slot count is then ignored, so a different count needs
// DeleteAnimation first.
void CResultTilePanel::StartSlide(size_t slots) {
  if (!m_animation) {
    m_animation.reset(new CMovePanelAnimation(slots));
    m_animation->Init(this);
  }
  if (m_tipElement) ShowWeave(m_tipElement, false);
  if (m_animation->IsIdle() && m_animation->m_enabled && m_animation->m_callback) m_animation->CheckFinished();
}

void CResultTilePanel::DeleteAnimation() {
  if (!m_animation) return;
  m_animation->Reset();
  m_animation.reset();
}

void CResultTilePanel::ClearTiles(IWeaveElement* container) {
  if (m_root && container)
    for (auto& tile : m_tiles) {
      // The list does not count its sources: a removed tile takes none along.
      if (CComPtr<IWeaveElement> box = WeaveChild(tile, m_ids.box)) UnadviseWeaveSink(m_sinks, box);
      UnadviseWeaveSink(m_sinks, tile);
      container->RemoveChild(tile);
    }
  // The lists are emptied even without a container to remove the tiles from. With m_tiles empty,
  // the next AddTile is a first tile again and sets a new band.
  m_tiles.clear();
  SetRectEmpty(&m_band);
  DeleteAnimation();
  m_queue.clear();
}

// Hands over one tile per call. With the queue already empty the last slide has ended and the
// animation is reset; without an animation one is made and the front tile waits for the next call.
void CResultTilePanel::OnMoveDone(CComPtr<IWeaveElement>, int) {
  if (m_queue.empty()) {
    if (m_animation) m_animation->Reset();
    return;
  }
  if (!m_animation) {
    m_animation.reset(new CMovePanelAnimation(m_tiles.size()));
    m_animation->Init(this);
    return;
  }
  CComPtr<IWeaveElement> front = m_queue.front();
  // A refused tile stays at the front of the queue and is tried again on the next call.
  if (!m_animation->AddPanel(front)) return;
  m_queue.pop_front();
  if (!m_queue.empty()) return;
  // Reached once the last tile was handed over. The browser tip goes first, since the input-method
  // tip below is scheduled just when the browser tip was not.
  ScheduleBrowserTip();
  if (m_tipElement && !HasWeaveVisibleBit(m_tipElement) && m_hWnd) PostMessage(GetVeloxFandrelInfoDoneMsg(), 0, 0);
  HANDLE ready = SurveyInUse().adviceReadyEvent();
  // A wait of zero polls the event without blocking the UI thread.
  if (!m_browserScheduled && ready && WaitForSingleObject(ready, 0) == WAIT_OBJECT_0) ScheduleImeTip();
}

// Three tiles are needed because the tip stands over the tile with index 2.
void CResultTilePanel::ScheduleBrowserTip() {
  if (WasDeclined(kVantalseTipBrowser) || WasInstalled(kVantalseTipBrowser) || !ShouldShowSeTip() || m_tiles.size() < 3)
    return;
  m_browserScheduled = 1;
  EnsureWindow();
  if (m_hWnd) SetTimer(m_ids.browserTimer, kTipDelay);
}

// The program file must exist, the tip must be neither declined nor installed, and the owner must
// have it configured; without an owner there is no tip. A set m_imeProgramFolder takes precedence
// over the module's folder.
void CResultTilePanel::ScheduleImeTip() {
  CString program = m_imeProgramFolder;
  if (program.IsEmpty() && !GetKnownPath(kPathModuleFolder, program)) return;
  AppendPath(program, L"WrenBox.exe");
  if (GetFileAttributesW(program) == INVALID_FILE_ATTRIBUTES) return;
  if (WasDeclined(kVantalseTipInputMethod) || WasInstalled(kVantalseTipInputMethod)) return;
  if (!m_owner || !m_owner->IsImeTipConfigured() || IsImeTipSuppressed()) return;
  m_imeScheduled = 1;
  EnsureWindow();
  if (m_hWnd) SetTimer(m_ids.imeTimer, kTipDelay);
}

// The tip is built once and kept in element, so a later call just slides it in again. The tile's
// left and right are used, but top and bottom come from the band, so the card lands at the final
// place even if the tile is still moving.
void CResultTilePanel::BuildTip(CVantalseTip& tip, CComPtr<IWeaveElement>& element, size_t tileIndex, bool saveTime) {
  if (!element && m_tiles.size() > tileIndex) {
    RECT r = WeaveRectOf(m_tiles[tileIndex]);
    r.top = m_band.top;
    r.bottom = m_band.bottom;
    // Rectangles are relative to the element's parent; the card is built in
    // the panel's parent element, so the band is carried up to it.
    POINT shift = ParentOriginWithin(m_tiles[tileIndex], m_parent);
    OffsetRect(&r, shift.x, shift.y);
    CComPtr<IWeaveElement> built;
    tip.Create(m_parent, &r, &built);
    element = built;
    if (saveTime) SaveTipLastTime();
  }
  if (element) tip.SlideIn();
}

void CResultTilePanel::OnTimer(UINT_PTR id) {
  if (id != m_ids.browserTimer && id != m_ids.imeTimer && id != m_ids.diskTimer) return;
  // SetTimer repeats, so the timer is stopped first and each of the three acts once. The disk
  // timer builds nothing; it starts the ready poll every 100 ms.
  if (m_hWnd) KillTimer(id);
  if (id == m_ids.browserTimer) {
    BuildTip(m_browserTip, m_browserTipElement, 2, false);
  } else if (id == m_ids.imeTimer) {
    m_imeTip.m_kind = kVantalseTipInputMethod;
    BuildTip(m_imeTip, m_imeTipElement, 1, true);
  } else if (m_hWnd) {
    SetTimer(kReadyPollTimer, kDiskPollPeriod);
  }
}

// A browser tip that may come takes precedence: neither the disk timer nor the survey is started
// then. Otherwise finished advice starts the disk timer, and missing advice starts the survey.
void CResultTilePanel::TipOrSurveyStep() {
  if (!WasInstalled(kVantalseTipBrowser) && ShouldShowSeTip()) {
    m_browserWanted = 1;
    return;
  }
  HANDLE ready = SurveyInUse().adviceReadyEvent();
  if (ready && WaitForSingleObject(ready, 0) == WAIT_OBJECT_0) {
    EnsureWindow();
    if (m_hWnd) SetTimer(m_ids.diskTimer, kTipDelay);
  } else {
    EnsureWindow();
    StartHardwareSurvey();
  }
}

void CResultTilePanel::OnBootTimeLink() {
  // Counted before the dialog opens, because DoModal returns only after it closes.
  ++m_bootTimeClicks;
  CDlgWeavesTab dialog(m_hostApplication, 6);
  InMemoryDialogTemplate tmpl(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 280, 200, L"");
  dialog.DoModal(m_hostWindow, tmpl.Get());
}

// Cuts the slide short: without the animation nothing moves the tiles on, so they are put on the
// band and made opaque here. A tile that already shares its top or its bottom with the band is not
// moved.
void CResultTilePanel::FinishSlide() {
  DeleteAnimation();
  for (auto& tile : m_tiles) {
    RECT r = WeaveRectOf(tile);
    bool moved = false;
    if (r.top != m_band.top && r.bottom != m_band.bottom) {
      r.top = m_band.top;
      r.bottom = m_band.bottom;
      tile->SetRect(&r, TRUE);
      moved = true;
    }
    WORD alpha = 0;
    tile->GetAlpha(&alpha);
    if (alpha != 255) {
      tile->SetAlpha(255);
      tile->Redraw(TRUE);
    }
    if (moved) tile->Redraw(TRUE);
  }
}

void CResultTilePanel::HideRecommendTips() {
  ShowWeave(m_browserTipElement, false);
  ShowWeave(m_imeTipElement, false);
}

void CResultTilePanel::ResetForHide() {
  if (m_hWnd) {
    for (UINT_PTR id : {m_ids.browserTimer, UINT_PTR(kReadyPollTimer), m_ids.diskTimer, m_ids.imeTimer}) KillTimer(id);
  }
  HideRecommendTips();
  ShowWeave(m_diskArea, false);
  if (m_diskPanelElement && HasWeaveVisibleBit(m_diskPanelElement) && m_slideContent) {
    // The content takes the rectangle the disk panel stands in before the two swap visibility, so
    // it appears where the disk panel was.
    RECT r = WeaveRectOf(m_diskPanelElement);
    m_slideContent->SetRect(&r, TRUE);
    ShowWeave(m_diskPanelElement, false);
    ShowWeave(m_slideContent, true);
    m_slideContent->Redraw(TRUE);
  }
}

// COM promises equal pointers for one object only through IUnknown, so both sides are queried for
// it before they are compared.
int CResultTilePanel::IsTile(IUnknown* element) const {
  if (!element) return 0;
  CComPtr<IUnknown> self = QueryWeave<IUnknown>(element, IID_IUnknown);
  for (auto& tile : m_tiles) {
    CComPtr<IUnknown> other = QueryWeave<IUnknown>(tile, IID_IUnknown);
    if (self && self == other) return 1;
  }
  return 0;
}

void CResultTilePanel::OnTileClicked(IDispatch* element) {
  CComPtr<IWeaveElement> tile = QueryWeave<IWeaveElement>(element, IID_IWeaveElement);
  if (!tile) return;
  IOptCategory* category = TileCategory(tile);
  CComPtr<IWeaveTabElement> box = QueryWeave<IWeaveTabElement>(WeaveChild(tile, m_ids.box), IID_IWeaveTabElement);
  CComPtr<IWeaveImage> image = QueryWeave<IWeaveImage>(WeaveChild(tile, m_ids.image), IID_IWeaveImage);
  CComPtr<IWeaveElement> ticked = WeaveChild(tile, m_ids.tickedMark), unticked = WeaveChild(tile, m_ids.untickedMark);
  if (!box || !image || !category) return;
  // An unchecked box gives 1 and a checked one 0; image, box, marks and stored choice all follow
  // this value. For 1 the unticked mark is hidden before the ticked one is shown. A tile lacking
  // its box, image or category is left as it was.
  SHORT state = WeaveCheckOf(box) == 0 ? 1 : 0;
  image->SetImage(CategoryImage(category, state == 1));
  image->Redraw(TRUE);
  box->SetCheck(state);
  box->Redraw(TRUE);
  if (ticked && unticked) {
    ShowWeave(state ? unticked : ticked, false);
    ShowWeave(state ? ticked : unticked, true);
  }
  // Selections stand under the category's name, as the start boxes keep them.
  if (m_owner) m_owner->SetSharedValue(category->GetName(), state);
}

LONG CResultTilePanel::OnWeaveMessage(UINT message, UINT wParam, UINT, IDispatch* element) {
  if (!IsWeaveButtonClick(message, wParam)) return S_OK;
  // Exceptions end here, since the caller is a COM event source that cannot take a C++ exception.
  try {
    const WORD id = LOWORD(wParam);
    if (id == m_ids.rescanLink) {
      m_rescanClicked = 1;
      OnRescanLink();
    } else if (id == m_ids.monitorLink) {
      m_monitorClicked = 1;
      NotifyMonitorWindows();
    } else if (id == m_ids.bootTimeLink || id == m_ids.bootTimeButton) {
      OnBootTimeLink();
    } else if (id == m_ids.box) {
      if (element) OnTileCheckClicked(element);
    } else if (id == m_ids.tileTemplate) {
      if (element) OnTileClicked(element);
    }
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return S_OK;
}

LONG CResultTilePanel::OnWeaveStateChange(UINT newState, UINT oldState, IDispatch* element) {
  try {
    CComPtr<IWeaveElement> tile = QueryWeave<IWeaveElement>(element, IID_IWeaveElement);
    if (!tile) return S_OK;
    CComPtr<IWeaveElement> cursorPart = WeaveChild(tile, m_ids.cursorPart);
    CComPtr<IWeaveTabElement> box = QueryWeave<IWeaveTabElement>(WeaveChild(tile, m_ids.box), IID_IWeaveTabElement);
    CComPtr<IWeaveElement> ticked = WeaveChild(tile, m_ids.tickedMark), unticked = WeaveChild(tile, m_ids.untickedMark);
    IOptCategory* category = TileCategory(tile);
    // Hover matters just for excluded categories, the ones the user can choose here; other tiles
    // keep cursor and marks as they are.
    if (!box || !category || !m_session || !IsExcluded(category)) return S_OK;
    if ((newState & kWeaveStateHover) && IsTile(tile)) {
      if (cursorPart) cursorPart->SetCursor(LoadCursorW(nullptr, IDC_HAND));
      bool isTicked = WeaveCheckOf(box) != 0;
      // The mark shown under the cursor is the current choice, and leaving the tile hides both
      // marks.
      ShowWeave(isTicked ? ticked : unticked, true);
      ShowWeave(isTicked ? unticked : ticked, false);
      box->ModifyState(kWeaveStateHover, 0, TRUE);
    }
    if ((oldState & kWeaveStateHover) && IsTile(tile)) {
      if (cursorPart) cursorPart->SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      ShowWeave(ticked, false);
      ShowWeave(unticked, false);
      box->ModifyState(0, kWeaveStateHover, TRUE);
    }
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return S_OK;
}

// With fewer than four tiles the rectangle stays empty. Top and bottom come from the band, so the
// anchor is the tile's final place.
void CResultTilePanel::GetTipAnchorRect(RECT* rect) {
  if (!rect) return;
  SetRectEmpty(rect);
  if (m_tiles.size() < 4) return;
  *rect = WeaveRectOf(m_tiles[3]);
  rect->top = m_band.top;
  rect->bottom = m_band.bottom;
  // The tip is built in the tip host, which need not be the tiles' parent.
  POINT shift = ParentOriginWithin(m_tiles[3], m_tipHost);
  OffsetRect(rect, shift.x, shift.y);
}

CComPtr<IWeaveElement> CResultTilePanel::GetDiskPanelParentElement() {
  CComPtr<IWeaveElement> parent;
  if (m_slideContent) m_slideContent->GetParentElement(&parent);
  return parent ? parent : m_parent;
}

void CResultTilePanel::GetDiskPanelRect(RECT* rect) {
  if (rect) *rect = WeaveRectOf(m_slideContent);
}

// The fourth tile must stand exactly on the band: for a band of 190 to 454, a tile still at 200 to
// 464 is not ready.
BOOL CResultTilePanel::IsReadyForTip() {
  if (m_tiles.size() < 4) return FALSE;
  RECT r = WeaveRectOf(m_tiles[3]);
  return r.top == m_ids.bandTop && r.bottom == m_ids.bandBottom ? TRUE : FALSE;
}

void CResultTilePanel::OnDiskPanelShown() { ShowWeave(m_diskArea, false); }

CString CResultTilePanel::TipAndDiskTags() const {
  CString out, tag;
  const wchar_t* p = m_ids.tagPrefix;
  tag.Format(L"<%ssetip=%d_%d>", p, m_browserScheduled, SeTipInstallClicked);
  out += tag;
  tag.Format(L"<chckse=%d>", m_browserWanted);
  out += tag;
  if (m_imeScheduled) {
    tag.Format(L"<imetip=%d_%d>", 1, ImeTipInstallClicked);
    out += tag;
  }
  CFandrelInfo& survey = const_cast<CResultTilePanel*>(this)->SurveyInUse();
  if (m_tipShown) {
    int kind = survey.adviceKind();
    // Chassis kind 1 wins and gives 1. Otherwise advice kinds 1 to 3 become 2 to 4, so kind 2 is
    // reported as 3, and anything else is 0.
    int type = survey.chassisKind() == 1 ? 1 : (kind >= 1 && kind <= 3) ? kind + 1 : 0;
    tag.Format(L"<%sshowdisk=1><%sclickdisk=%d><%sdisktype=%d>", p, p, m_diskShown, p, type);
    out += tag;
  } else if (!m_browserWanted) {
    out += survey.FormatAdviceStatTags().c_str();
  }
  return out;
}

// Toggles the box the click came from and finds the category through the box's parent, the tile.
// Unlike OnTileClicked it leaves the tile's image and marks alone.
void CResultTilePanel::OnTileCheckClicked(IDispatch* element) {
  CComPtr<IWeaveTabElement> box = QueryWeave<IWeaveTabElement>(element, IID_IWeaveTabElement);
  if (!box) return;
  SHORT state = 0;
  box->GetCheck(&state);
  state = state == 0 ? 1 : 0;
  box->SetCheck(state);
  CComPtr<IWeaveElement> tile;
  box->GetParentElement(&tile);
  IOptCategory* category = TileCategory(tile);
  if (category && m_owner) m_owner->SetSharedValue(category->GetName(), state);
}
