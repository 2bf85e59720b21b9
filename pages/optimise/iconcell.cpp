/*
 * Drives one software-item cell of the icon list, from finding its elements in the template to
 * answering the pointer. Create collects the child elements, fills in name, check box and picture
 * and picks a first state; the other methods work on those references and skip the ones that were
 * not found. A state change goes through SetState to one of the Show methods, which the disk cell
 * overrides. Hovering fades the highlight and starts a slide of the status panel, whose end comes
 * back through OnMovePanelDone. Clicks are handed to m_listCallback, and a software icon that must
 * be loaded is polled for by a timer.
 */
#include "pages/optimise/iconcell.h"

#include "engine/themeformat.h"
#include "module/config/settings.h"
#include "module/config/skinconfig.h"
#include "module/suite/iconloader.h"
#include "module/system/regmsg.h"
#include "ui/framework/fonts.h"
#include "ui/weave/customdraw.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"
#include "ui/weave/rowresources.h"

namespace {

// The result code is dropped, so a null object and a failed query both give an empty reference.
// The cast is unchecked: T must be the interface that iid names.
template <class T>
CComPtr<T> QueryView(IUnknown* object, REFIID iid) {
  CComPtr<T> view;
  if (object) object->QueryInterface(iid, reinterpret_cast<void**>(&view));
  return view;
}

// Gives an empty reference when the root is null, the id is not found or the element lacks the
// interface, so a template without some part needs no special case here.
template <class T>
CComPtr<T> FindView(IWeaveElement* root, WORD id, REFIID iid) {
  CComPtr<IWeaveElement> e;
  if (root) root->FindChildById(id, 1, &e);
  return QueryView<T>(e, iid);
}

void SetImageOf(IWeaveImage* image, HWEAVEIMAGE picture) {
  if (!image) return;
  image->SetImage(picture);
  image->Redraw(TRUE);
}

}  // namespace

// Failures of the engine's QueryInterface other than E_NOINTERFACE are
// reported by an empty reference too: a broken element disables what needs
// it rather than the whole row.
CComPtr<IWeaveProperties> QueryPropertyInterface(IUnknown* element) {
  return QueryView<IWeaveProperties>(element, IID_IWeaveProperties);
}

// Unlike the other queries this one passes the result code on, so a caller can tell a missing
// interface from another failure. The old reference is released first because the address of a
// CComPtr may be handed out only while it is empty.
HRESULT QueryElementExtraInterface(IUnknown* object, CComPtr<IWeaveExtra>& out) {
  out.Release();
  if (!object) return E_NOINTERFACE;
  return object->QueryInterface(IID_IWeaveExtra, reinterpret_cast<void**>(&out));
}

CComPtr<IWeaveControl> QueryControlInterface(IUnknown* element) {
  return QueryView<IWeaveControl>(element, IID_IWeaveControl);
}

// A null element and a failed call both read as 0, the same as a fully transparent element.
WORD GetElementAlpha(IWeaveElement* element) {
  WORD alpha = 0;
  if (element && FAILED(element->GetAlpha(&alpha))) alpha = 0;
  return alpha;
}

// --- Construction ------------------------------------------------------------

CListIconChildrenItem::CListIconChildrenItem(IWeaveResource* const* resources, int noBootTime)
    : CWeaveEventSink(true), m_resources(resources), m_noBootTime(noBootTime) {}

// Everything that could still call into the cell is ended here: the slide panel holds it as its
// callback, the timer polls for its icon and the sinks deliver element events to it.
CListIconChildrenItem::~CListIconChildrenItem() {
  if (m_movePanel) {
    // The window goes before its object, so that no message reaches a deleted window object.
    if (m_movePanel->IsWindow()) m_movePanel->DestroyWindow();
    m_movePanel.reset();
  }
  // The fades are the list's: only a fade of this row's highlight is ended.
  DWORD_PTR mine = reinterpret_cast<DWORD_PTR>(m_highlight.p);
  if (m_fadeIn && mine && m_fadeIn->Query(kAnimateQueryCurrentElement, mine)) m_fadeIn->Clear();
  if (m_fadeOut && mine && m_fadeOut->Query(kAnimateQueryCurrentElement, mine)) m_fadeOut->Clear();
  Stop();
  UnadviseAllWeaveSinks(m_sinks);
}

CString CListIconChildrenItem::ResourceText(const wchar_t* name) const {
  return m_resources ? GetWeaveResourceString(m_resources, name) : CString();
}

HWEAVEIMAGE CListIconChildrenItem::ResourceImage(const wchar_t* name) const {
  return m_resources ? GetWeaveResourceImage(m_resources, name) : nullptr;
}

// COM promises equal pointers for one object only when both were queried for IUnknown, so
// comparing the interface pointers as given could miss a match. Two nulls do not count as the same
// element, because x must be set.
bool CListIconChildrenItem::IsSameElement(IUnknown* a, IUnknown* b) const {
  CComPtr<IUnknown> x, y;
  if (a) a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&x));
  if (b) b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&y));
  return x && x == y.p;
}

// Returns 0 on every path, also when the icons are missing. An element or model the cell already
// has is kept, and a null element falls back to the one set before.
int CListIconChildrenItem::Create(IWeaveElement* element, IOptSoftItem* softItem, LONG imageId, const wchar_t* iconPath,
                                  SHORT checkValue, const wchar_t* name, uint32_t timeMs) {
  if (!m_element) SetElement(element);
  if (!m_model) m_model = softItem;
  IWeaveElement* root = element ? element : m_element.p;
  m_checkBox = FindView<IWeaveTabElement>(root, kCheckBoxId, IID_IWeaveTabElement);
  m_nameLabel = FindView<IWeaveControl>(root, kNameLabelId, IID_IWeaveControl);
  m_iconImage = FindView<IWeaveImage>(root, kIconImageId, IID_IWeaveImage);
  m_ignoreButton = FindView<IWeaveControl>(root, kIgnoreButtonId, IID_IWeaveControl);
  m_cursorTarget = FindView<IWeaveControl>(root, kCursorTargetId, IID_IWeaveControl);
  m_highlight = FindView<IWeaveElement>(root, kHighlightId, IID_IWeaveElement);
  m_slidePanel = FindView<IWeaveElement>(root, kSlidePanelId, IID_IWeaveElement);
  // The arrow is looked up inside the slide panel, not in the whole cell; without the panel
  // m_arrowImage is not looked up.
  if (m_slidePanel) m_arrowImage = FindView<IWeaveImage>(m_slidePanel, kArrowImageId, IID_IWeaveImage);
  m_statusLabel = FindView<IWeaveControl>(root, kStatusLabelId, IID_IWeaveControl);
  m_statusIcon = FindView<IWeaveImage>(root, kStatusIconId, IID_IWeaveImage);
  if (m_ignoreButton) ApplyWeaveImageFont(m_ignoreButton, GetSmallImageThemeFolder(), 12, 11);

  ListImageCache& cache = GetListImageCache();
  const ListItemIcons& icons = GetListItemIcons();
  // Without the row resources the cell stays a bare copy of its template.
  if (!icons.images[kListIconPending]) return 0;

  // Comes after the icon check, so a cell left as a bare template copy is not advised here.
  if (m_element) AdviseWeaveSink(this, m_sinks, m_element);
  m_pendingImage = icons.images[kListIconPending];
  m_optimizedImage = icons.images[kListIconOptimized];
  m_highlightImage = cache.GetImage(kPngHighlight);
  m_arrowCollapsed = cache.GetImage(kPngArrowCollapsed);
  m_arrowExpanded = cache.GetImage(kPngArrowExpanded);

  SetWeaveHandCursor(m_element);
  SetWeaveHandCursor(m_highlight);
  if (m_highlight) {
    m_highlight->SetBackgroundImage(m_highlightImage);
    m_highlight->SetAlpha(0);
  }
  if (m_checkBox) {
    m_checkValue = checkValue;
    m_checkBox->SetCheck(checkValue);
  }
  if (m_nameLabel) {
    CString text(name ? name : L"");
    m_nameLabel->ModifyFlags(0x8001, 0);
    // The text is shortened for the width kNameWidth in the font of table entry 2; without that
    // font the full name is set.
    if (HFONT font = g_pFontTable ? g_pFontTable[2] : nullptr) EllipsizeText(text, kNameWidth, font);
    SetWeaveControlText(m_nameLabel, text);
  }
  if (m_statusLabel) m_time = timeMs;
  // A picture id wins over a path and is final at once. With a path and a loader the default
  // picture stands in while OnTimer polls. With neither, the picture stays as it is and
  // m_iconFinal is not set.
  if (imageId) {
    if (m_iconImage) SetImageOf(m_iconImage, cache.GetImage(imageId));
    m_iconFinal = 1;
  } else if (iconPath && *iconPath && m_iconLoader) {
    if (m_iconImage) SetImageOf(m_iconImage, icons.images[kListIconSoftDefault48]);
    m_iconPath = iconPath;
    FCTimerNotify::Start(kIconPollPeriod);
  }
  // With active items, a timeMs of 1500 gives kStateTime and 0 gives kStatePending. With no active
  // item, or no software item, the cell starts as kStateOptimized.
  int state = kStateOptimized;
  if (softItem) {
    state = CountActiveItems(softItem, nullptr) ? kStateTime : kStateOptimized;
    if (state == kStateTime && timeMs == 0) state = kStatePending;
    if (m_element) m_element->SetAlpha(0);  // the list fades the cell in
  }
  SetState(state);
  return 0;
}

// --- States ------------------------------------------------------------------------

void CListIconChildrenItem::SetState(int state) {
  m_state = state;
  ApplyState(state);
}

void CListIconChildrenItem::ApplyState(int state) {
  switch (state) {
    case kStateTime:
      ShowTimeState();
      break;
    case kStatePending:
      ShowPendingState();
      break;
    case kStateCancelled:
      ShowCancelledState();
      break;
    case kStateOptimized:
      ShowOptimizedState();
      break;
    default:
      break;
  }
}

void CListIconChildrenItem::SetStatusText(const wchar_t* text) {
  if (!m_statusLabel || !m_resources) return;
  SetWeaveControlText(m_statusLabel, text);
  m_statusLabel->Redraw(TRUE);
}

void CListIconChildrenItem::SetArrow(HWEAVEIMAGE image) { SetImageOf(m_arrowImage, image); }

void CListIconChildrenItem::ShowCheckBox(BOOL show) {
  if (!m_checkBox) return;
  m_checkBox->ModifyStyle(show ? DWORD(kWeaveStyleVisible) : 0u, show ? 0u : DWORD(kWeaveStyleVisible));
  m_checkBox->Redraw(TRUE);
}

// A time of 0 shows the pending text, so kStateTime can be set before a time is known.
void CListIconChildrenItem::ShowTimeState() {
  if (m_noBootTime || m_time == 0) {
    SetStatusText(ResourceText(L"IDS_PENDING"));
  } else {
    // The format comes from theme data: it is run only with its one
    // conversion of a double, else shown as it stands.
    std::wstring text = FormatWithOneDouble(ResourceText(L"IDS_DETAIL_SECONDS"), SecondsOneDecimal(m_time));
    SetStatusText(text.c_str());
  }
  SetImageOf(m_statusIcon, m_pendingImage);
  ShowCheckBox(TRUE);
  SetArrow(m_arrowCollapsed);
  SetWeaveElementDisabled(m_element, FALSE);
  if (m_element) m_element->Redraw(TRUE);
}

void CListIconChildrenItem::ShowPendingState() {
  SetStatusText(ResourceText(L"IDS_PENDING"));
  SetImageOf(m_statusIcon, m_pendingImage);
  ShowCheckBox(TRUE);
  SetArrow(m_arrowCollapsed);
  SetWeaveElementDisabled(m_element, FALSE);
  if (m_element) m_element->Redraw(TRUE);
}

// Changes just the text and the icon; check box, arrow and the disabled flag stay as the previous
// state left them.
void CListIconChildrenItem::ShowCancelledState() {
  SetStatusText(ResourceText(L"IDS_SCANCANCELED"));
  SetImageOf(m_statusIcon, m_pendingImage);
}

// Closes the cell to further use: the check box and arrow go, and both the cell and its cursor
// target are disabled. The time and pending states enable the cell again, but not the cursor
// target.
void CListIconChildrenItem::ShowOptimizedState() {
  if (m_statusLabel && m_resources) {
    SetStatusText(ResourceText(L"IDS_OPTIMIZED_OK"));
    m_statusLabel->ModifyStyle(0x1, 0);
    RECT r = WeaveRectOf(m_statusLabel);
    m_statusLabel->SetRect(&r, TRUE);
    m_statusLabel->Redraw(TRUE);
  }
  SetImageOf(m_statusIcon, m_optimizedImage);
  ShowCheckBox(FALSE);
  SetArrow(nullptr);
  SetWeaveElementDisabled(m_element, TRUE);
  if (m_element) m_element->Redraw(TRUE);
  SetWeaveElementDisabled(CComPtr<IWeaveElement>(m_cursorTarget.p), TRUE);
  // A visible ignore button means the panel has been slid aside, so it is put back at once, 6
  // units inside its parent on both sides: a parent from 100 to 300 gives a panel from 106 to 294.
  if (m_ignoreButton && (GetWeaveElementStyle(CComPtr<IWeaveElement>(m_ignoreButton.p)) & kWeaveStyleVisible) &&
      m_slidePanel) {
    CComPtr<IWeaveElement> parent;
    m_ignoreButton->GetParentElement(&parent);
    if (parent) {
      RECT p = WeaveRectOf(parent), s = WeaveRectOf(m_slidePanel);
      s.left = p.left + 6;
      s.right = p.right - 6;
      m_slidePanel->SetRect(&s, TRUE);
    }
  }
  if (m_slidePanel) {
    m_slidePanel->UpdateLayout();
    m_slidePanel->Redraw(TRUE);
  }
  HideDetailsHint();
}

// GetShowEmpty, not m_time, chooses between the last two states. Items in excluded do not count as
// active, so a cell whose remaining items are all excluded is reported as optimised.
int CListIconChildrenItem::ComputeState(const OptItemSet* excluded) {
  IOptSoftItem* soft = SoftItem();
  if (!soft) return kStateNone;
  if (CountActiveItems(soft, excluded) == 0) return kStateOptimized;
  return soft->GetShowEmpty() ? kStateTime : kStatePending;
}

// Takes the cell's items that are selected and not ignored. m_problemCount counts them before
// grouping, so it includes items that the summary leaves out for want of a category.
void CListIconChildrenItem::ComputeFigures(const OptItemSet& selected) {
  std::vector<IOptItem*> items;
  if (IOptSoftItem* soft = SoftItem()) {
    const int n = soft->GetOptItemCount();
    for (int i = 0; i < n; ++i) {
      IOptItem* item = soft->GetOptItem(i);
      if (item && !item->IsIgnored() && selected.count(item)) items.push_back(item);
    }
  }
  // BuildItemGroupSummary appends, so records of an earlier call would be counted again without
  // this.
  m_groupSummary.clear();
  BuildItemGroupSummary(items, m_groupSummary);
  m_problemCount = int(items.size());
  // Categories with 2300 and 1500 ms give an m_time of 3800. Each record's boost is at least 0.1,
  // so two categories give at least 0.2, while an empty selection gives 0 for both figures.
  float time = 0.0f, boost = 0.0f;
  for (const ItemGroupSummary& s : m_groupSummary) {
    time += float(s.time);
    boost += s.boost;
  }
  m_time = uint32_t(time);
  m_boost = boost;
}

void CListIconChildrenItem::SyncCheckAfterRun(const OptItemSet& optimised, const OptItemSet& checked) {
  if (!m_checkBox) return;
  int left = 0, ticked = 0;
  if (IOptSoftItem* soft = SoftItem()) {
    const int n = soft->GetOptItemCount();
    for (int i = 0; i < n; ++i) {
      IOptItem* item = soft->GetOptItem(i);
      if (!item || item->IsIgnored() || optimised.count(item)) continue;
      ++left;
      if (checked.count(item)) ++ticked;
    }
  }
  // With three items left, three ticked gives 1, one ticked gives the mixed value 2 and none gives
  // 0. With nothing left the box is set to 1.
  m_checkBox->SetCheck(left == 0 || ticked == left ? 1 : ticked ? 2 : 0);
}

// A given value is reduced to 0 or 1; a null value takes the check state from the software item
// instead, and flag is passed through to the list. An optimised cell is skipped, its check box
// being hidden.
void CListIconChildrenItem::SyncCheckFromItem(const SHORT* value, int flag) {
  IOptSoftItem* soft = SoftItem();
  if (m_state == kStateOptimized || !m_checkBox || !soft) return;
  SHORT v = value ? SHORT(*value ? 1 : 0) : CheckValueFromItemState(soft->GetCheckState());
  m_checkBox->SetCheck(v);
  m_checkValue = v;
  if (m_listCallback) m_listCallback->OnSoftItemCheckChanged(soft, v, flag);
  if (m_element) m_element->Redraw(TRUE);
}

void CListIconChildrenItem::SetCheckValue(SHORT value) {
  if (!m_checkBox) return;
  m_checkValue = value;
  m_checkBox->SetCheck(value);
}

// The kind is tested before the cast, since other kinds of row can be found from an element too.
// The mark lasts for one leave: OnMouseLeave clears it.
void CListIconChildrenItem::MarkRecheckOnLeave(IUnknown* element) {
  CRichListItemBase* row = FromElement(element);
  if (row && row->m_kind == kRowCell) static_cast<CListIconChildrenItem*>(row)->m_recheckOnLeave = 1;
}

// --- Pointer and clicks -------------------------------------------------------

LONG CListIconChildrenItem::OnWeaveStateChange(UINT newState, UINT oldState, IDispatch* element) {
  // Events of other elements are ignored here, so hover is tracked for the cell as a whole.
  if (!IsSameElement(element, m_element)) return 0;
  // m_hovered keeps repeated hover events from running the enter step, and so the fade and slide,
  // a second time.
  if ((newState & kWeaveStateHover) && !m_hovered) {
    m_hovered = 1;
    OnMouseEnter();
    if (m_checkBox) m_checkBox->ModifyState(kWeaveStateHover, 0, TRUE);
  }
  // Losing the hover flag is not enough to count as leaving: the cursor must really be outside the
  // cell.
  if ((oldState & kWeaveStateHover) && !IsCursorOverWeaveElement(m_element)) {
    m_hovered = 0;
    OnMouseLeave();
    if (m_checkBox) m_checkBox->ModifyState(0, kWeaveStateHover, TRUE);
  }
  return 0;
}

void CListIconChildrenItem::FadeHighlight(bool in) {
  if (!m_highlight) return;
  DWORD_PTR key = reinterpret_cast<DWORD_PTR>(m_highlight.p);
  IWeavesAnimateInterface* other =
      in ? static_cast<IWeavesAnimateInterface*>(m_fadeOut) : static_cast<IWeavesAnimateInterface*>(m_fadeIn);
  IWeavesAnimateInterface* fade =
      in ? static_cast<IWeavesAnimateInterface*>(m_fadeIn) : static_cast<IWeavesAnimateInterface*>(m_fadeOut);
  // The opposite fade is ended first if it is working on this highlight, so that two fades do not
  // drive the same alpha. The key keeps fades of other rows untouched.
  if (other && other->Query(kAnimateQueryCurrentElement, key)) {
    other->IsHeld();  // finishes it where it was heading
    other->Stop();
  }
  // Without a fade object the highlight jumps straight to its final alpha.
  if (!fade) {
    m_highlight->SetAlpha(in ? 255 : 0);
    m_highlight->Redraw(TRUE);
    return;
  }
  AnimateRequest request;
  request.element = m_highlight;
  request.itemKey = key;
  request.tag = in ? kFadeInTag : kFadeOutTag;
  fade->AddItem(in ? kFadeInTag : kFadeOutTag, &request);
}

void CListIconChildrenItem::OnMouseEnter() {
  FadeHighlight(true);
  ShowDetailsHint();
  SetWeaveHandCursor(m_cursorTarget);
}

void CListIconChildrenItem::OnMouseLeave() {
  if (m_recheckOnLeave) {
    m_recheckOnLeave = 0;
    if (!IsCursorOverWeaveElement(m_element)) FadeHighlight(false);
  } else {
    FadeHighlight(false);
  }
  // Brings back the state's text in place of the details hint. An expanded cell skips this, since
  // the states would also reset its arrow.
  if (m_statusLabel && !m_expanded) SetState(m_state);
  HideDetailsHint();
  SetArrow(m_expanded ? m_arrowExpanded : m_arrowCollapsed);
  if (m_cursorTarget) m_cursorTarget->SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

// One slide exists at a time: a new one ends the old, wherever it had got to. Target, direction
// and callback are filled in before CreateHidden, so they are in place once the window exists.
void CListIconChildrenItem::StartSlide(int direction, const RECT& target) {
  if (m_movePanel) {
    if (m_movePanel->IsWindow()) m_movePanel->DestroyWindow();
    m_movePanel.reset();
  }
  m_movePanel.reset(new CWndMovePanel);
  m_movePanel->SetElement(m_slidePanel);
  m_movePanel->m_target = target;
  m_movePanel->m_direction = direction;
  m_movePanel->m_callback = this;
  m_movePanel->CreateHidden(nullptr);
}

void CListIconChildrenItem::ShowDetailsHint() {
  SetStatusText(ResourceText(L"IDS_ICON_DETAILS"));
  if (!m_ignoreButton || !m_slidePanel) return;
  // The panel keeps its width and moves to overlap the button's right edge by 8. A panel from 106
  // to 294 and a button ending at 150 give a target from 142 to 330.
  RECT s = WeaveRectOf(m_slidePanel), b = WeaveRectOf(m_ignoreButton);
  const LONG width = s.right - s.left;
  s.left = b.right - 8;
  s.right = s.left + width;
  StartSlide(CWndMovePanel::kRight, s);
}

// The button is hidden before the panel slides back over its place; on the way out the order is
// reversed, and OnMovePanelDone shows it once the panel has moved away.
void CListIconChildrenItem::HideDetailsHint() {
  if (!m_ignoreButton) return;
  ShowWeaveElement(CComPtr<IWeaveElement>(m_ignoreButton.p), FALSE);
  CComPtr<IWeaveElement> parent;
  m_ignoreButton->GetParentElement(&parent);
  if (parent && m_slidePanel) {
    RECT p = WeaveRectOf(parent), s = WeaveRectOf(m_slidePanel);
    s.left = p.left + 6;
    s.right = p.right - 6;
    StartSlide(CWndMovePanel::kLeft, s);
  }
  if (m_statusLabel) m_statusLabel->Redraw(TRUE);
}

void CListIconChildrenItem::OnMovePanelDone(int direction) {
  if (!m_ignoreButton || (direction != CWndMovePanel::kRight && direction != CWndMovePanel::kLeft)) return;
  ShowWeaveElement(CComPtr<IWeaveElement>(m_ignoreButton.p), direction == CWndMovePanel::kRight);
  m_ignoreButton->Redraw(TRUE);
}

void CListIconChildrenItem::OnIgnoreClicked() {
  if (m_listCallback) m_listCallback->OnIgnoreGroup(SoftItem(), this);
  if (m_highlight) {
    m_highlight->SetAlpha(0);
    m_highlight->Redraw(TRUE);
  }
}

// The area receives clicks meant for the parts lying on it, so the cursor position decides which
// part was hit. Anywhere else toggles the details.
void CListIconChildrenItem::ClickArea(IDispatch* element, bool withIgnore) {
  if (m_checkBox && IsCursorOverWeaveElement(CComPtr<IWeaveElement>(m_checkBox.p))) {
    OnCheckClicked(0, kCheckBoxId, 0, element);
  } else if (withIgnore && m_ignoreButton && IsCursorOverWeaveElement(CComPtr<IWeaveElement>(m_ignoreButton.p))) {
    OnIgnoreClicked();
  } else {
    if (m_listCallback) m_listCallback->OnToggleDetails(SoftItem(), m_element);
    // m_expanded is read after the callback, so a change made during that call shows in the arrow.
    SetArrow(m_expanded ? m_arrowExpanded : m_arrowCollapsed);
  }
}

LONG CListIconChildrenItem::OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) {
  if (!IsWeaveButtonClick(message, wParam)) return 0;
  switch (LOWORD(wParam)) {
    case kClickAreaId:
      ClickArea(element, true);
      break;
    case kCheckBoxId:
      OnCheckClicked(0, kCheckBoxId, lParam, element);
      break;
    case kIgnoreButtonId:
      OnIgnoreClicked();
      break;
    default:
      break;
  }
  return 0;
}

LONG CListIconChildrenItem::OnCheckClicked(UINT, UINT, UINT, IDispatch*) {
  if (m_checkBox && m_listCallback) {
    SHORT now = 0;
    // A mixed box becomes ticked, whatever the control reports. Otherwise the control's own value
    // is flipped: 0 becomes 1, anything else becomes 0.
    if (m_checkValue == 2) {
      now = 1;
      m_checkValue = 1;
    } else {
      SHORT was = 0;
      m_checkBox->GetCheck(&was);
      now = was == 0 ? 1 : 0;
    }
    m_checkBox->SetCheck(now);
    m_listCallback->OnSoftItemCheckChanged(SoftItem(), now, 0);
  }
  // Posted even when there is no check box or callback. It is queued, not sent, so the window
  // handles it after the list has been told of the new value.
  if (m_notifyWindow) PostMessageW(m_notifyWindow, GetUpdateCheckedItemsCountSummaryMsg(), 0, 0);
  return 0;
}

// A cell without an arrow cannot expand. Under the cursor the details hint is shown again;
// elsewhere the state is reapplied.
void CListIconChildrenItem::ToggleExpanded() {
  if (!m_element || !m_arrowImage) return;
  m_expanded = !m_expanded;
  const ListItemIcons& icons = GetListItemIcons();
  SetArrow(m_expanded ? m_arrowExpanded : m_arrowCollapsed);
  m_element->SetBackgroundImage(m_expanded ? icons.images[kListIconItemSelect] : nullptr);
  if (IsCursorOverWeaveElement(m_element))
    ShowDetailsHint();
  else
    SetState(m_state);
  m_element->Redraw(TRUE);
}

// --- Icon poll ------------------------------------------------------------------

void CListIconChildrenItem::OnTimer(UINT_PTR) {
  if (!m_iconLoader) return;
  HICON icon = m_iconLoader->RequestIcon(m_iconPath, 48, 48);
  // A null answer means no icon yet, and the poll goes on until one comes or the limit is passed.
  if (icon) {
    if (m_iconImage && m_element) {
      RECT r = WeaveRectOf(m_iconImage);
      if (CDrawIconCtrl* drawn = CreateDrawIconCtrlFirst(m_element, r)) {
        drawn->m_icon = icon;
        drawn->m_width = 48;
        drawn->m_height = 48;
        m_drawnIcon = drawn;
      }
      // The icon is now drawn by its own control at the same rectangle, so the picture element
      // with the default image is emptied and hidden.
      m_iconImage->SetImage(nullptr);
      m_iconImage->ModifyStyle(0, kWeaveStyleVisible);
      m_iconImage->Redraw(FALSE);
    }
    m_iconFinal = 1;
    Stop();
    return;
  }
  // The count is tested before it is raised: counting from 0 with a limit of 3, four empty answers
  // are counted and the fifth ends the poll. The default picture then stays for good.
  if (m_iconPolls > kIconPollLimit) {
    m_iconFinal = 1;
    Stop();
  } else {
    ++m_iconPolls;
  }
}
