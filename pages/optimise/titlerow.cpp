/*
 * Drives one category's title row: it looks up the row's parts, turns a state number into text,
 * icon, animation and button changes, and opens or closes the lines below it. Build comes first,
 * as it binds the parts and loads the texts that SetState shows later. Expand and CollapseStart
 * queue the lines in m_growth, a start timer sets their fades going, and GrowStep or ShrinkStep
 * then works the queue off from its front. When it is empty, that step restores buttons, hover and
 * spacer. ExpandNow and CollapseNow set the heights at once, without the queue.
 */
#include "pages/optimise/titlerow.h"

#include <algorithm>

#include "engine/themeformat.h"
#include "module/system/osinfo.h"
#include "pages/optimise/iconcell.h"
#include "pages/optimise/iconrow.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"
#include "ui/weave/rowresources.h"

namespace {

// A null root, an id that is not found or an interface the element lacks ends in a null pointer,
// so callers test the result and see no error code. This lets Build search for the tip's text
// under a tip that may itself be missing.
template <class T>
CComPtr<T> FindPart(IWeaveElement* root, WORD id, LONG deep, REFIID iid) {
  CComPtr<IWeaveElement> e;
  CComPtr<T> view;
  if (root) root->FindChildById(id, deep, &e);
  if (e) e->QueryInterface(iid, reinterpret_cast<void**>(&view));
  return view;
}

bool IsVisible(IWeaveElement* e) { return e && (GetWeaveElementStyle(CComPtr<IWeaveElement>(e)) & kWeaveStyleVisible); }
bool IsEnabled(IWeaveElement* e) {
  return e && !(GetWeaveElementStyle(CComPtr<IWeaveElement>(e)) & kWeaveStyleDisabled);
}

LONG HeightOf(const RECT& r) { return r.bottom - r.top; }

// The element's place among its parent's children, by COM identity.
bool ChildIndex(IWeaveElement* parent, IUnknown* child, ULONG* index, ULONG* count) {
  CComPtr<IWeaveElement> wanted = AsWeaveElement(child);
  ULONG n = 0;
  if (!parent || !wanted || FAILED(parent->GetChildCount(&n))) return false;
  // The count is handed out before the search and can be set even when the result is false. The
  // index is written only on a match.
  if (count) *count = n;
  for (ULONG i = 0; i < n; ++i) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = LONG(i);
    CComPtr<IWeaveElement> c;
    if (SUCCEEDED(parent->GetChildAt(v, &c)) && c && AsWeaveElement(c) == wanted.p) {
      *index = i;
      return true;
    }
  }
  return false;
}

CComPtr<IWeaveElement> ChildAt(IWeaveElement* parent, ULONG index) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = LONG(index);
  CComPtr<IWeaveElement> c;
  if (parent) parent->GetChildAt(v, &c);
  return c;
}

}  // namespace

// The message-only window exists for its timers: the growth steps, the tip's fade and the wait for
// the list arrive as its WM_TIMER messages. The row's parts stay null until Build looks them up.
CListOptTitleItem::CListOptTitleItem(IWeaveElement* templ, int noBootTime, IWeaveElement* listElement)
    : CWeaveEventSink(true), m_noBootTime(noBootTime) {
  m_listElement = AsWeaveElement(listElement);
  CreateElementFromTemplate(templ, this, FALSE);
  CreateMessageOnly();
}

CListOptTitleItem::~CListOptTitleItem() {
  // ATL expects the window to be gone before the CWindowImpl base is destroyed, so it goes here,
  // while the object is still whole and can take the messages this sends.
  if (IsWindow()) {
    for (UINT_PTR id : {kExpandStartTimer, kCollapseStartTimer, kGrowTimer, kShrinkTimer}) KillTimer(id);
    DestroyWindow();
  }
  m_itemSummary.clear();
  ClearPositions();
  m_growth.clear();
}

void CListOptTitleItem::ClearPositions() {
  // The keys are plain pointers on which CollapseStart took one reference each. Erasing a plain
  // pointer releases nothing, so clearing the map without this loop would leak the elements.
  for (auto& entry : m_positions) entry.first->Release();
  m_positions.clear();
}

LRESULT CListOptTitleItem::OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
  OnTimer(wParam);
  return 0;
}

// The first item of the first subcategory speaks for the whole category: its flags decide the line
// height, the step size and whether a clean row can be opened. A missing category, subcategory or
// item gives null, which callers treat as a flag that is not set.
IOptSoftItem* CListOptTitleItem::FirstSoftItem() const {
  IOptCategory* category = Category();
  IOptSubCategory* sub = category ? category->GetSubCategory(0) : nullptr;
  return sub ? sub->GetSoftItem(0) : nullptr;
}

BOOL CListOptTitleItem::HasShowEmptyItem() const {
  IOptSoftItem* soft = FirstSoftItem();
  return soft && soft->GetShowEmpty() ? TRUE : FALSE;
}

BOOL CListOptTitleItem::HasBigItem() const {
  IOptSoftItem* soft = FirstSoftItem();
  return soft && soft->GetBigTp() ? TRUE : FALSE;
}

// --- Build ----------------------------------------------------------------------

void CListOptTitleItem::PrepareAnimation(IWeaveImage* element, int frames, HWEAVEIMAGE strip) {
  if (!element) return;
  element->SetImage(strip);
  // Delays the element brings from its layout are kept.
  LONG count = 0;
  // A failed read and a count of zero both lead to the default of one delay of 60 per frame, which
  // makes six entries for the scanning strip and twelve for the optimising one.
  if (element->GetProperty(kWeavePropFrameDelays, &count, sizeof(count)) != S_OK || count <= 0) {
    std::vector<LONG> delays(size_t(frames), 60);
    element->SetFrameDelays(LONG(delays.size()), delays.data());
  }
  element->ModifyStyle(0, kWeaveStyleVisible);
  element->Stop();
}

void CListOptTitleItem::Build(IOptCategory* category, const wchar_t* name, const wchar_t* description,
                              int32_t problemImageId, int32_t cleanImageId, int32_t noCheckImageId) {
  // A model that is already set is kept, so a later call with another category still shows the
  // texts of the first: SetTexts reads them from the model, not from this argument.
  if (!m_model) m_model = category;
  if (m_element) {
    // The row, both buttons and the scanning animation report to this one sink, which is why
    // OnWeaveStateChange has to check where an event came from.
    AdviseWeaveSink(this, m_sinks, m_element);
    m_element->ModifyStyleEx(0xFF00, 0);
  }
  m_icon = FindPart<IWeaveImage>(m_element, kIconId, 1, IID_IWeaveImage);
  m_optimisingAnimation = FindPart<IWeaveImage>(m_element, kOptimisingAnimationId, 0, IID_IWeaveImage);
  m_statusText = FindPart<IWeaveControl>(m_element, kStatusTextId, 0, IID_IWeaveControl);
  m_description = FindPart<IWeaveControl>(m_element, kDescriptionId, 0, IID_IWeaveControl);
  m_scanningAnimation = FindPart<IWeaveImage>(m_element, kScanningAnimationId, 0, IID_IWeaveImage);
  m_expandButton = FindPart<IWeaveElement>(m_element, kExpandButtonId, 0, IID_IWeaveElement);
  m_collapseButton = FindPart<IWeaveElement>(m_element, kCollapseButtonId, 0, IID_IWeaveElement);
  m_hoverTarget = FindPart<IWeaveControl>(m_element, kHoverTargetId, 0, IID_IWeaveControl);
  m_tip = FindPart<IWeaveElement>(m_element, kTipId, 0, IID_IWeaveElement);
  m_tipText = FindPart<IWeaveControl>(m_tip, kTipTextId, 0, IID_IWeaveControl);
  // TipFadeStep raises the alpha from its present value, so the fade-in needs this zero as its
  // start.
  if (m_tip) m_tip->SetAlpha(0);
  if (m_scanningAnimation) AdviseWeaveSink(this, m_sinks, m_scanningAnimation);
  if (m_expandButton) AdviseWeaveSink(this, m_sinks, m_expandButton);
  if (m_collapseButton) AdviseWeaveSink(this, m_sinks, m_collapseButton);
  // The expand button is visible from the start, but neither button reacts until SetState enables
  // one.
  DisableButtons();
  ShowExpandButton();

  const ListItemIcons& icons = GetListItemIcons();
  ListImageCache& cache = GetListImageCache();
  m_problemImage = cache.GetImage(problemImageId);
  m_cleanImage = cache.GetImage(cleanImageId);
  m_noCheckImage = cache.GetImage(noCheckImageId);
  if (m_icon) {
    m_icon->SetImage(m_problemImage);
    m_icon->Redraw(TRUE);
  }
  PrepareAnimation(m_scanningAnimation, 6, icons.images[kListIconLoadingCircle]);
  PrepareAnimation(m_optimisingAnimation, 12, icons.images[kListIconLoading]);
  if (m_description) SetWeaveControlText(m_description, description ? description : L"");
  SetStatus(name ? name : L"");
  // The spinner stands in for the icon until the scan reaches the category.
  if (icons.images[kListIconLoadingCircle] && m_icon) m_icon->ModifyStyle(0, kWeaveStyleVisible);
  SetTexts(name);
}

// Stores the texts that UpdateStatusText picks from. Without the loading circle strip or a
// category they are left as they were, at first empty, and an empty text makes UpdateStatusText
// keep what the status shows, at first the name set by Build.
void CListOptTitleItem::SetTexts(const wchar_t* name) {
  m_name = name ? name : L"";
  IOptCategory* category = Category();
  if (!GetListItemIcons().images[kListIconLoadingCircle] || !category) return;
  m_scanningText = LoadUiText(category->GetScanDes());
  m_gainFormat = LoadUiText(category->GetBoostDes());
  m_cleanText = LoadUiText(category->GetScanOk());
  m_optimisingText = LoadUiText(category->GetOptDesc());
  m_cancelledText = LoadUiText(category->GetCancelDesc());
  m_noCheckText = LoadUiText(category->GetNoCheckDesc());
}

void CListOptTitleItem::SetStatus(const wchar_t* text) {
  if (!m_statusText) return;
  m_statusText->Redraw(TRUE);
  m_statusText->SetTextUpdate(1);
  SetWeaveControlText(m_statusText, text);
  m_statusText->Redraw(TRUE);
}

// --- States ---------------------------------------------------------------------

void CListOptTitleItem::Animate(IWeaveImage* image, bool play, bool show) {
  if (!image) return;
  if (play)
    image->Play();
  else
    image->Stop();
  image->ModifyStyle(show ? DWORD(kWeaveStyleVisible) : 0u, show ? 0u : DWORD(kWeaveStyleVisible));
  image->Redraw(TRUE);
}

// A state without a text of its own, such as kStateWaiting, leaves the string empty, and the
// status on screen stays as it was. For kStateProblems the numbers are read from m_time and
// m_boost at this moment, so the totals must be current before SetState is called.
void CListOptTitleItem::UpdateStatusText() {
  IOptCategory* category = Category();
  const bool byTime = category && category->GetBt() == 1;
  CString text;
  switch (m_state) {
    case kStateScanning:
      text = m_scanningText;
      break;
    case kStateClean:
      text = m_cleanText;
      break;
    case kStateOptimising:
      text = m_optimisingText;
      break;
    case kStateStopped:
      text = m_cancelledText;
      break;
    case kStateNoCheck:
      text = m_noCheckText;
      break;
    case kStateProblems:
      // The formats come from theme data: each runs only with its one
      // conversion of a double.
      if (byTime) {
        // With m_noBootTime clear and m_time not zero the category's own format gets the seconds.
        // Otherwise the percent text is used with a fixed 0.1. Without the loading circle strip
        // the old status stays.
        if (GetListItemIcons().images[kListIconLoadingCircle]) {
          if (!m_noBootTime && m_time != 0)
            text = FormatWithOneDouble(m_gainFormat, SecondsOneDecimal(m_time)).c_str();
          else
            text = FormatWithOneDouble(LoadUiText(L"IDS_CAT_BOOST_STARTUP_PERCENT"), 0.1).c_str();
        }
      } else {
        text = FormatWithOneDouble(m_gainFormat, double(m_boost)).c_str();
      }
      break;
    default:
      break;
  }
  if (!text.IsEmpty()) SetStatus(text);
}

// Stores the state first, because UpdateStatusText reads it from m_state. A number without a case
// below still changes m_state, can stop the scanning animation and can hide the tip, but leaves
// icon and buttons alone.
void CListOptTitleItem::SetState(int state) {
  m_state = state;
  UpdateStatusText();
  if (m_scanningAnimation) {
    // Integer property 1 is read as the playing flag. For kStateWaiting this is where the scanning
    // animation stops, since that case only shows the icon; kStateScanning starts it again further
    // down.
    CComPtr<IWeaveProperties> props = QueryPropertyInterface(m_scanningAnimation);
    LONG_PTR playing = 0;
    if (props && SUCCEEDED(props->GetIntProperty(1, &playing)) && playing) Animate(m_scanningAnimation, false, false);
  }
  auto showIcon = [&](HWEAVEIMAGE image, bool setImage) {
    if (!m_icon) return;
    if (setImage) m_icon->SetImage(image);
    m_icon->ModifyStyle(kWeaveStyleVisible, 0);
    m_icon->Redraw(TRUE);
  };
  // A row at rest: neither animation plays and the icon shows its state.
  auto settle = [&](HWEAVEIMAGE image) {
    Animate(m_optimisingAnimation, false, false);
    Animate(m_scanningAnimation, false, false);
    showIcon(image, true);
  };
  auto offerCollapse = [&] {
    EnableCollapseButton();
    ShowCollapseButton();
  };
  auto offerExpand = [&] {
    EnableExpandButton();
    ShowExpandButton();
  };
  auto offerNothing = [&] {
    DisableButtons();
    ShowExpandButton();
  };
  switch (state) {
    case kStateScanning:
      Animate(m_scanningAnimation, true, true);
      break;
    case kStateClean: {
      IOptSoftItem* soft = FirstSoftItem();
      // A clean row normally has nothing to open and gets two disabled buttons. If its first item
      // asks to be shown even when empty, the row stays usable and offers the button that fits
      // m_expanded.
      if (!soft || !soft->GetShowEmpty())
        offerNothing();
      else if (m_expanded)
        offerCollapse();
      else
        offerExpand();
      settle(m_cleanImage);
      break;
    }
    case kStateProblems:
      // The second offer overrides the first, because each enable call disables the other button
      // and each show call hides it. A closed row thus ends with the expand button and an open one
      // with the collapse button.
      offerCollapse();
      if (!m_expanded) offerExpand();
      settle(m_problemImage);
      break;
    case kStateOptimising:
      // With both buttons disabled ButtonEnabled is false, so a click on the row itself is ignored
      // too and the lines can't be opened or closed by hand during the run.
      DisableButtons();
      Animate(m_optimisingAnimation, true, true);
      Animate(m_scanningAnimation, false, false);
      showIcon(m_problemImage, true);
      break;
    case kStateStopped:
      if (!ChildRows().empty())
        offerCollapse();
      else
        offerNothing();
      settle(m_problemImage);
      break;
    case kStateNoCheck:
      settle(m_noCheckImage);
      break;
    case kStateWaiting:
      // The icon becomes visible with whatever image it already has. Like kStateNoCheck, this
      // state leaves the buttons untouched.
      showIcon(nullptr, false);
      break;
    default:
      break;
  }
  if (state != kStateProblems && IsVisible(m_tip)) ShowWeaveElement(m_tip, FALSE);
}

// One line with an active item is enough, and the search stops there; a row without lines counts
// as clean. The kind is tested before the cast, since only a kRowIconLine row may be treated as a
// CListOptIconItem.
int CListOptTitleItem::ComputeScanResultState(const OptItemSet* excluded) const {
  for (auto& entry : ChildRows()) {
    CRichListItemBase* row = entry.second;
    if (row && row->m_kind == kRowIconLine && static_cast<CListOptIconItem*>(row)->HasActiveItems(excluded) == 1)
      return kStateProblems;
  }
  return kStateClean;
}

// Gathers the items of the icon lines first and totals them by group, keeping the groups in
// m_itemSummary. The time is added up as float and cut to a whole number once at the end.
// AddChildTotals differs: it adds the lines' own totals, can leave items out and does not touch
// the summary.
void CListOptTitleItem::RecalcTotals() {
  m_time = 0;
  m_boost = 0.0f;
  std::vector<IOptItem*> items;
  for (auto& entry : ChildRows())
    if (entry.second && entry.second->m_kind == kRowIconLine)
      static_cast<CListOptIconItem*>(entry.second)->CollectItems(items);
  m_itemSummary.clear();
  BuildItemGroupSummary(items, m_itemSummary);
  float time = 0.0f;
  for (const ItemGroupSummary& s : m_itemSummary) {
    m_boost += s.boost;
    time += float(s.time);
  }
  m_time = uint32_t(time);
}

// Despite the name, the old totals are replaced, not added to, so repeated calls don't pile up.
// Each line recalculates itself with the same excluded set before its numbers are read.
void CListOptTitleItem::AddChildTotals(const OptItemSet* excluded) {
  uint32_t time = 0;
  float boost = 0.0f;
  for (auto& entry : ChildRows()) {
    if (!entry.second || entry.second->m_kind != kRowIconLine) continue;
    CListOptIconItem* line = static_cast<CListOptIconItem*>(entry.second);
    line->RecalcTotals(excluded);
    time += line->m_time;
    boost += line->m_boost;
  }
  m_time = time;
  m_boost = boost;
}

// --- Buttons and hover ---------------------------------------------------------------

void CListOptTitleItem::DisableButtons() {
  if (m_expandButton) m_expandButton->ModifyStyle(kWeaveStyleDisabled, 0);
  if (m_collapseButton) m_collapseButton->ModifyStyle(kWeaveStyleDisabled, 0);
}

// Enabling one button disables the other, so at most one reacts at a time. ButtonEnabled takes
// either one as the sign that the row may be opened or closed.
void CListOptTitleItem::EnableExpandButton() {
  if (m_expandButton) m_expandButton->ModifyStyle(0, kWeaveStyleDisabled);
  if (m_collapseButton) m_collapseButton->ModifyStyle(kWeaveStyleDisabled, 0);
}

void CListOptTitleItem::EnableCollapseButton() {
  if (m_collapseButton) m_collapseButton->ModifyStyle(0, kWeaveStyleDisabled);
  if (m_expandButton) m_expandButton->ModifyStyle(kWeaveStyleDisabled, 0);
}

void CListOptTitleItem::ShowButton(IWeaveElement* show, IWeaveElement* hide) {
  if (hide) hide->ModifyStyle(0, kWeaveStyleVisible);
  if (!show) return;
  show->ModifyStyle(kWeaveStyleVisible, 0);
  show->Redraw(TRUE);
  HWND host = GetWeaveElementHostWindow(m_element);
  POINT p = {0, 0};
  // A button that appears under a resting mouse gets no mouse move of its own, so one is posted
  // with the cursor's client position to let the host work out the hover state again. If the
  // cursor is elsewhere, a hover state left from an earlier showing is cleared.
  if (host && IsCursorOverWeaveElement(CComPtr<IWeaveElement>(show)) && GetCursorPos(&p) && ::ScreenToClient(host, &p))
    ::PostMessageW(host, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
  else
    show->ModifyState(0, kWeaveStateHover, TRUE);
}

void CListOptTitleItem::ShowExpandButton() { ShowButton(m_expandButton, m_collapseButton); }
void CListOptTitleItem::ShowCollapseButton() { ShowButton(m_collapseButton, m_expandButton); }

bool CListOptTitleItem::ButtonEnabled() const { return IsEnabled(m_expandButton) || IsEnabled(m_collapseButton); }

LONG CListOptTitleItem::OnWeaveMessage(UINT message, UINT wParam, UINT, IDispatch*) {
  // Brings back the icon that Build hid. A row still in kStateScanning also swaps the scanning
  // animation for the optimising one, while m_state stays the same.
  if (message == kMessageShowIcon) {
    if (m_icon) m_icon->ModifyStyle(kWeaveStyleVisible, 0);
    if (m_state == kStateScanning) {
      Animate(m_scanningAnimation, false, false);
      if (m_icon) m_icon->SetImage(m_problemImage);
      Animate(m_optimisingAnimation, true, true);
    }
    return 0;
  }
  if (message != WM_COMMAND) return 0;
  if (wParam == kExpandButtonId) {
    Expand();
  } else if (wParam == kCollapseButtonId) {
    Collapse();
  } else if (wParam == kTemplateId && ButtonEnabled()) {
    // A click on the row does what the enabled button would do. The row stays disabled until
    // GrowStep, ShrinkStep, ExpandNow or CollapseNow lifts the style again, so a new way of
    // finishing must do the same or the row stops reacting.
    if (m_element) m_element->ModifyStyle(kWeaveStyleDisabled, 0);
    if (m_expanded)
      Collapse();
    else
      Expand();
  }
  return 0;
}

LONG CListOptTitleItem::OnWeaveStateChange(UINT newState, UINT oldState, IDispatch* element) {
  if (!ButtonEnabled() || !m_element) return 0;
  // COM promises a stable pointer only for IUnknown, so both sides are asked for it before they
  // are compared. Events from the buttons and the scanning animation end at this test.
  CComPtr<IUnknown> a, b;
  if (element) element->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
  m_element->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
  if (!a || a != b.p) return 0;
  IWeaveElement* active = m_expanded ? m_collapseButton.p : m_expandButton.p;
  IWeaveElement* other = m_expanded ? m_expandButton.p : m_collapseButton.p;
  if (newState & kWeaveStateHover) {
    if (m_hoverTarget) m_hoverTarget->SetCursor(LoadCursorW(nullptr, IDC_HAND));
    // Hovering anywhere on the row lights the button that a click would trigger, and clears the
    // hidden one so that it does not come back lit after a swap.
    if (active) active->ModifyState(kWeaveStateHover, 0, TRUE);
    if (other) other->ModifyState(0, kWeaveStateHover, TRUE);
    HWND host = GetWeaveElementHostWindow(m_element);
    POINT p = {0, 0};
    if (host && IsCursorOverWeaveElement(m_element) && GetCursorPos(&p) && ::ScreenToClient(host, &p))
      ::PostMessageW(host, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
  } else if (oldState & kWeaveStateHover) {
    if (m_hoverTarget) m_hoverTarget->SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    if (m_expandButton) m_expandButton->ModifyState(0, kWeaveStateHover, TRUE);
    if (m_collapseButton) m_collapseButton->ModifyState(0, kWeaveStateHover, TRUE);
  }
  return 0;
}

// Replays the entry into the hover state after the lines have moved or the button has changed
// under a mouse that did not move. Callers enable the right button and the row first, since the
// handler does nothing while both buttons are disabled.
void CListOptTitleItem::HoverRecheck() {
  if (m_element && IsCursorOverWeaveElement(m_element)) OnWeaveStateChange(kWeaveStateHover, 0, m_element);
}

// --- Expand and collapse ------------------------------------------------------------

std::vector<CComPtr<IWeaveElement>> CListOptTitleItem::SortedChildElements(bool useCache) const {
  struct Keyed {
    CComPtr<IWeaveElement> element;
    LONG top;
    ULONG index;
  };
  // The children's places, read in one walk (a category may have hundreds
  // of lines).
  std::map<IWeaveElement*, ULONG> places;
  // The map's keys carry no references: they are compared with the keys of the child rows and not
  // dereferenced.
  for (ULONG i = 0, n = GetWeaveChildCount(m_element); i < n; ++i)
    if (CComPtr<IWeaveElement> c = AsWeaveElement(ChildAt(m_element, i))) places[c.p] = i;
  std::vector<Keyed> keyed;
  for (auto& entry : ChildRows()) {
    Keyed k = {CComPtr<IWeaveElement>(entry.first), WeaveRectOf(entry.first).top, 0};
    // Closed lines have lost their distinct tops, so Expand asks for those saved by CollapseStart.
    // Saved tops of 10, 136 and 262 sort as 262, 136, 10. A line without a saved entry keeps its
    // present top.
    if (useCache) {
      auto it = m_positions.find(entry.first);
      if (it != m_positions.end()) k.top = it->second.top;
    }
    auto place = places.find(entry.first);
    if (place != places.end()) k.index = place->second;
    keyed.push_back(k);
  }
  // Bottom line first. Lines closed to no height share one top: their order
  // among the title's children decides, so a first expansion that has no
  // saved places still opens them from the top down.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.top != b.top) return a.top > b.top;
    return a.index > b.index;
  });
  std::vector<CComPtr<IWeaveElement>> out;
  for (Keyed& k : keyed) out.push_back(k.element);
  return out;
}

// Both buttons go off first, so a click can't start a second run during this one. The sorted list
// is reversed to open the lines from the top down. With nothing queued, the first GrowStep goes
// straight to its finishing part.
void CListOptTitleItem::Expand() {
  DisableButtons();
  std::vector<CComPtr<IWeaveElement>> rows = SortedChildElements(true);
  std::reverse(rows.begin(), rows.end());
  for (auto& e : rows) {
    m_growth.push_back({e, WeaveRectOf(e)});
    if (CComPtr<IWeaveProperties> props = QueryPropertyInterface(e)) props->SetPropertyBlock(2, 1, 0, 1, 0);
  }
  m_animating = TRUE;
  SetTimer(kExpandStartTimer, m_stepPeriod);
}

// Gives the list a chance to close its open details first. If CloseOpenDetails returns true, the
// collapse waits until the returned event is signalled, so the callback must then supply a handle:
// a null one would never end the wait. Killing the timer first drops an earlier wait.
void CListOptTitleItem::Collapse() {
  KillTimer(kCollapseWaitTimer);
  m_collapseEvent = nullptr;
  if (m_collapseCallback && m_collapseCallback->CloseOpenDetails(&m_collapseEvent)) {
    SetTimer(kCollapseWaitTimer, 100);
    return;
  }
  CollapseStart();
}

void CListOptTitleItem::CollapseSlowly() {
  // Just the pause before the movement grows, from 50 to 500 ms. The start timer puts the period
  // back to 50, and the shrink steps run at their usual pace.
  m_stepPeriod = 500;
  Collapse();
}

void CListOptTitleItem::CollapseStart() {
  DisableButtons();
  ClearPositions();
  for (auto& e : SortedChildElements(false)) {
    RECT r = WeaveRectOf(e);
    // The open rectangle is stored twice: in m_growth as the working copy that shrinks, and in
    // m_positions as the place Expand later sorts by. It has to be read before the first step
    // changes it.
    m_growth.push_back({e, r});
    m_positions[e.p] = r;
    e.p->AddRef();
    if (CComPtr<IWeaveProperties> props = QueryPropertyInterface(e)) props->SetPropertyBlock(2, 1, 0, 1, 0);
  }
  m_animating = TRUE;
  SetTimer(kCollapseStartTimer, m_stepPeriod);
}

LONG CListOptTitleItem::StepFor(LONG height, bool growing) const {
  const bool big = HasBigItem() != FALSE;
  const LONG full = LineHeight();
  // Several lines move in big steps, so each takes three: 3 x 42 = 126, or 3 x 63 = 189 for big
  // lines.
  if (ChildRows().size() >= 2) return big ? 63 : 42;
  // A single line slows down near the end of its way. Growing to 126 it goes 20, 40, 60, 80, 100,
  // 120, and from 120 (1200 >= 1008) takes the small step of 7, capped at 126. Shrinking goes 106,
  // 86, 66, 46, 26, 6, then 0.
  const bool fine = growing ? height * 10 >= full * 8 : height * 10 < full * 2;
  if (fine && m_growth.size() == 1) return big ? 11 : 7;
  return big ? 30 : 20;
}

// The list's content height is adjusted by the difference, not set, so each change of a line's
// height must be passed on exactly once or the total drifts. Growing passes a positive number,
// shrinking a negative one.
void CListOptTitleItem::PassHeightChange(LONG change, bool relayout) {
  if (!m_listElement) return;
  CComPtr<IWeaveContainer> container;
  m_listElement->QueryInterface(IID_IWeaveContainer, reinterpret_cast<void**>(&container));
  if (container) container->OffsetContentHeight(change);
  if (relayout) {
    m_listElement->UpdateLayout();
    m_listElement->Redraw(TRUE);
  }
}

void CListOptTitleItem::GrowStep() {
  const LONG full = LineHeight();
  while (!m_growth.empty() && HeightOf(m_growth.front().rect) >= full) m_growth.pop_front();
  // Reached one tick after the last line is full. Two normal lines starting from zero take six
  // growing ticks, and the seventh lands here.
  if (m_growth.empty()) {
    m_animateChildren = TRUE;
    KillTimer(kGrowTimer);
    m_expanded = TRUE;
    EnableCollapseButton();
    ShowCollapseButton();
    m_animating = FALSE;
    // If the single steps skipped the list's layout, it is caught up once here. The flag then
    // returns to TRUE, so skipping holds for one expansion.
    if (!m_redrawEachStep && m_listCallback) m_listCallback->RefreshLayout(this);
    m_redrawEachStep = TRUE;
    if (m_element) m_element->ModifyStyle(0, kWeaveStyleDisabled);
    HoverRecheck();
    PlaceSpacer();
    return;
  }
  Growth& g = m_growth.front();
  const LONG before = HeightOf(g.rect);
  // The cap makes the line end exactly at full height, and the change passed on below is the part
  // really gained, not the nominal step.
  LONG after = std::min(before + StepFor(before, true), full);
  g.rect.bottom = g.rect.top + after;
  if (g.element) g.element->SetRect(&g.rect, FALSE);
  PassHeightChange(after - before, m_redrawEachStep != FALSE);
}

void CListOptTitleItem::ShrinkStep() {
  while (!m_growth.empty() && m_growth.front().rect.bottom <= m_growth.front().rect.top) m_growth.pop_front();
  if (m_growth.empty()) {
    KillTimer(kShrinkTimer);
    m_expanded = FALSE;
    // With the flag cleared the buttons stay as CollapseStart left them, both disabled, so the
    // closed row can't be opened by a click.
    if (m_showExpandAfterCollapse) {
      EnableExpandButton();
      ShowExpandButton();
    }
    m_animating = FALSE;
    m_redrawEachStep = TRUE;
    if (m_listCallback) m_listCallback->OnTitleAnimationDone(this);
    if (m_element) m_element->ModifyStyle(0, kWeaveStyleDisabled);
    HoverRecheck();
    PlaceSpacer();
    return;
  }
  Growth& g = m_growth.front();
  const LONG before = HeightOf(g.rect);
  LONG after = std::max(before - StepFor(before, false), 0L);
  g.rect.bottom = g.rect.top + after;
  if (g.element) g.element->SetRect(&g.rect, FALSE);
  PassHeightChange(after - before, true);
}

// Opens the lines without fades or timers. A line already at full height passes on a change of
// zero, so a partly open row ends with the right content height too.
void CListOptTitleItem::ExpandNow() {
  const LONG full = LineHeight();
  for (auto& entry : ChildRows()) {
    if (entry.second && entry.second->m_kind == kRowIconLine) static_cast<CListOptIconItem*>(entry.second)->ShowNow();
    RECT r = WeaveRectOf(entry.first);
    const LONG before = HeightOf(r);
    r.bottom = r.top + full;
    entry.first->SetRect(&r, TRUE);
    PassHeightChange(full - before, true);
  }
  m_expanded = TRUE;
  if (m_expandButton) m_expandButton->ModifyStyle(kWeaveStyleDisabled, 0);
  if (m_collapseButton) m_collapseButton->ModifyStyle(0, kWeaveStyleDisabled);
  ShowCollapseButton();
  m_animating = FALSE;
  if (!m_redrawEachStep && m_listCallback) m_listCallback->RefreshLayout(this);
  m_redrawEachStep = TRUE;
  if (m_element) m_element->ModifyStyle(0, kWeaveStyleDisabled);
  HoverRecheck();
  PlaceSpacer();
}

// Unlike CollapseStart this saves no places and does not ask the list to close its details. A
// later Expand uses the places of an earlier collapse, or else the order of the children.
// OnTitleAnimationDone is not called either.
void CListOptTitleItem::CollapseNow() {
  for (auto& entry : ChildRows()) {
    RECT r = WeaveRectOf(entry.first);
    const LONG before = HeightOf(r);
    r.bottom = r.top;
    entry.first->SetRect(&r, TRUE);
    PassHeightChange(-before, true);
  }
  m_expanded = FALSE;
  if (m_showExpandAfterCollapse) {
    if (m_collapseButton) m_collapseButton->ModifyStyle(kWeaveStyleDisabled, 0);
    if (m_expandButton) m_expandButton->ModifyStyle(0, kWeaveStyleDisabled);
    ShowExpandButton();
  }
  m_animating = FALSE;
  m_redrawEachStep = TRUE;
  if (m_element) m_element->ModifyStyle(0, kWeaveStyleDisabled);
  HoverRecheck();
  PlaceSpacer();
}

// --- Timers ----------------------------------------------------------------------------

void CListOptTitleItem::OnTimer(UINT_PTR id) {
  switch (id) {
    case kExpandStartTimer:
      // Runs once per expansion. A line with a window fades in on its own timer; one without a
      // window, or with m_animateChildren cleared, is shown at once. Both fade timers are killed
      // first, so a fade-out still under way does not work against the fade-in.
      for (auto& entry : ChildRows()) {
        if (!entry.second || entry.second->m_kind != kRowIconLine) continue;
        CListOptIconItem* line = static_cast<CListOptIconItem*>(entry.second);
        if (m_animateChildren && line->IsWindow()) {
          line->KillTimer(CListOptIconItem::kFadeOutTimer);
          line->KillTimer(CListOptIconItem::kFadeInTimer);
          line->SetTimer(CListOptIconItem::kFadeInTimer, CListOptIconItem::kFadePeriod);
        } else {
          line->ShowNow();
        }
      }
      m_stepPeriod = 50;
      KillTimer(kExpandStartTimer);
      SetTimer(kGrowTimer, 50);
      break;
    case kCollapseStartTimer:
      m_stepPeriod = 50;
      KillTimer(kCollapseStartTimer);
      for (auto& entry : ChildRows()) {
        if (!entry.second || entry.second->m_kind != kRowIconLine) continue;
        CListOptIconItem* line = static_cast<CListOptIconItem*>(entry.second);
        if (!line->IsWindow()) continue;
        // The fade-out runs on the line's own timer, side by side with the shrinking that starts
        // below.
        line->KillTimer(CListOptIconItem::kFadeInTimer);
        line->KillTimer(CListOptIconItem::kFadeOutTimer);
        line->SetTimer(CListOptIconItem::kFadeOutTimer, CListOptIconItem::kFadePeriod);
      }
      SetTimer(kShrinkTimer, 50);
      break;
    case kGrowTimer:
      GrowStep();
      break;
    case kShrinkTimer:
      ShrinkStep();
      break;
    case kCollapseWaitTimer:
      // Only polled: the list sets the event once its detail row is closed.
      if (m_collapseEvent && WaitForSingleObject(m_collapseEvent, 0) == WAIT_OBJECT_0) {
        // The handle is forgotten but not closed, since it belongs to the list.
        KillTimer(kCollapseWaitTimer);
        m_collapseEvent = nullptr;
        CollapseStart();
      }
      break;
    case kTipFadeTimer:
      TipFadeStep();
      break;
    default:
      break;
  }
}

void CListOptTitleItem::TipFadeStep() {
  if (!m_tip) {
    KillTimer(kTipFadeTimer);
    return;
  }
  if (!IsVisible(m_tip)) ShowWeaveElement(m_tip, TRUE);
  WORD alpha = GetElementAlpha(m_tip);
  if (alpha < 255) {
    // From 0 the alpha goes 40, 80, 120, 160, 200, 240, then 280 is capped to 255. The eighth tick
    // finds 255 and stops the timer.
    alpha = WORD(std::min(255, alpha + 40));
    m_tip->SetAlpha(alpha);
    m_tip->Redraw(TRUE);
  } else {
    KillTimer(kTipFadeTimer);
  }
}

// --- Spacer, tip, removal ---------------------------------------------------------------

void CListOptTitleItem::PlaceSpacer() {
  if (!m_listElement) return;
  // The old spacer must go before positions are read, because it takes up an index in the list
  // itself.
  if (m_spacer) {
    m_listElement->RemoveChild(m_spacer);
    m_spacer.Release();
  }
  ULONG index = 0, highest = 0, count = 0;
  bool found = false;
  // Looks for the highest index that the title or one of its lines holds in the list. Lines that
  // are not direct children of the list are not found there and don't count.
  if (ChildIndex(m_listElement, m_element, &index, &count)) {
    highest = index;
    found = true;
  }
  for (auto& entry : ChildRows()) {
    if (ChildIndex(m_listElement, entry.first, &index, &count) && (!found || index > highest)) {
      highest = index;
      found = true;
    }
  }
  if (!found) highest = 0;
  CComPtr<IWeaveElement> templ = GetTitleTipTemplate();
  CComPtr<IWeaveLayoutBuilder> builder;
  GetSharedWeaveLoader().CreateInstance(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder,
                                        reinterpret_cast<void**>(&builder));
  CComPtr<IWeaveElement> spacer;
  if (FAILED(CloneWeaveTemplate(builder, &spacer, templ)) || !spacer) return;
  m_spacer = spacer;
  m_listElement->GetChildCount(&count);
  // The spacer goes in only when something follows: with the highest index 4 of 10 children it
  // lands at 5, but with 5 children nothing is inserted.
  if (highest + 1 < count) {
    m_spacer->ModifyStyle(kWeaveStyleVisible, 0);
    m_listElement->InsertChild(LONG(highest + 1), m_spacer);
    m_listElement->UpdateLayout();
  }
}

// Places the tip beside the status text and starts its fade. A category without a note, or with an
// empty one, shows no tip.
void CListOptTitleItem::ShowTip() {
  IOptCategory* category = Category();
  const wchar_t* note = category ? category->GetFirstItemNote() : nullptr;
  if (!m_tip || !m_tipText || !m_statusText || !note || !*note) return;
  CComPtr<IWeaveImage> background = FindPart<IWeaveImage>(m_tip, kTipBackgroundId, 0, IID_IWeaveImage);
  if (background) background->SetImage(GetWeaveResourceImage(GetSharedListResources(), L"IDI_VOK_TIP_BK"));
  SetWeaveControlText(m_tipText, note);
  m_tipText->SetTextUpdate(1);
  // The rectangles are read after the note has been set, so that the width is that of the new
  // text.
  RECT s = WeaveRectOf(m_statusText), t = WeaveRectOf(m_tip), x = WeaveRectOf(m_tipText);
  const LONG textWidth = x.right - x.left;
  t.left = s.right + 7;
  // The extra 43 are the margins around the text: a note 100 wide gives a tip of 143, with the
  // text from 24 to 124 and 19 left on the right.
  t.right = t.left + 43 + textWidth;
  m_tip->SetRect(&t, TRUE);
  // Children's rectangles are their parent's coordinates: the background
  // fills the tip from its corner, the text starts 24 px in.
  RECT b = {0, 0, t.right - t.left, t.bottom - t.top};
  if (background) background->SetRect(&b, TRUE);
  x.left = 24;
  x.right = x.left + textWidth;
  const OsInfo* os = GetOsInfo();
  if (os && os->osClass < kOsVista) OffsetRect(&x, 0, 1);
  m_tipText->SetMode(1);
  m_tipText->SetRect(&x, TRUE);
  m_tip->UpdateLayout();
  KillTimer(kTipFadeTimer);
  SetTimer(kTipFadeTimer, 50);
}

// Closes the gap a removed cell leaves by moving the first cell of the next line to the end of
// this one. Lines of A B C and D E become A C D and E when B goes. One call moves one cell from
// the line directly below.
void CListOptTitleItem::ReflowAfterRemoval(IWeaveElement* removedCell, IWeaveElement* iconRow) {
  if (!removedCell || !iconRow || !m_element) return;
  CRichListItemBase* s = GetChildRow(iconRow);
  if (!s) return;
  ULONG index = 0, count = 0;
  if (!ChildIndex(m_element, iconRow, &index, &count)) return;
  // The last line has no line below to borrow from, so the cell is just taken out of its parent.
  if (index + 1 >= count) {
    CComPtr<IWeaveElement> parent;
    removedCell->GetParentElement(&parent);
    if (parent) {
      parent->RemoveChild(removedCell);
      parent->UpdateLayout();
    }
    return;
  }
  CComPtr<IWeaveElement> nextElement = ChildAt(m_element, index + 1);
  CRichListItemBase* n = nextElement ? GetChildRow(nextElement) : nullptr;
  if (!n || n->m_kind != kRowIconLine) return;
  CRichListItemBase* f = static_cast<CListOptIconItem*>(n)->TakeFirstIcon();
  if (f && s->m_element && f->m_element) {
    // This reference keeps the cell's element alive between its removal from the next line and its
    // insertion into this one. Elements and child rows are changed in pairs, so that the tree and
    // the row maps agree.
    CComPtr<IWeaveElement> fe = f->m_element;
    s->m_element->RemoveChild(removedCell);
    s->RemoveChildRow(removedCell);
    n->m_element->RemoveChild(fe);
    n->RemoveChildRow(fe);
    n->m_element->UpdateLayout();
    n->m_element->Redraw(TRUE);
    s->m_element->AppendChild(fe);
    s->AddChildRow(fe, f);
    f->m_parent = s;
    fe->SetOwnerElement(s->m_element);
    s->m_element->UpdateLayout();
  }
  if (n->m_element && GetWeaveChildCount(n->m_element) == 0) {
    // The emptied line's element is kept referenced here before it leaves the tree, so that
    // removal does not destroy it.
    m_emptiedRows.push_back(n->m_element);
    m_element->RemoveChild(n->m_element);
    m_element->UpdateLayout();
  }
}
