/*
 * Shows one software item as a cell with a check box, status text, pictures, an arrow and, for
 * items that report progress, a ring. Create binds the parts, makes the ring and ends by setting
 * the first state; the Show...State methods paint the look of a state. Timers run on a
 * message-only window that OptProgressBase creates on first use. The progress timer feeds readings
 * to the ring and starts the fade-in, ShowOptimizedState starts the fade-out, and OnOtherTimer
 * steps the alpha for both.
 */
#include "pages/optimise/diskcell.h"

#include "engine/scanmodel.h"
#include "ui/weave/customdraw.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

template <class T>
CComPtr<T> FindDiskView(IWeaveElement* root, WORD id, REFIID iid) {
  CComPtr<IWeaveElement> e;
  CComPtr<T> view;
  if (root) root->FindChildById(id, 1, &e);
  if (e) e->QueryInterface(iid, reinterpret_cast<void**>(&view));
  return view;
}

}  // namespace

// --- OptProgressBase -----------------------------------------------------------

OptProgressBase::~OptProgressBase() {
  if (IsWindow()) DestroyWindow();
}

// Timers need a window, which is made only when the first one is wanted. On failure the callers go
// without their timer.
bool OptProgressBase::EnsureWindow() {
  if (IsWindow()) return true;
  CreateMessageOnly();
  return IsWindow() != FALSE;
}

void OptProgressBase::StartProgressTimer() {
  if (!EnsureWindow()) return;
  // Starting again restarts the period and leaves a single progress timer, however often this is
  // called.
  KillTimer(kProgressTimer);
  SetTimer(kProgressTimer, kProgressPeriod);
}

void OptProgressBase::StopProgressTimer() {
  if (IsWindow()) KillTimer(kProgressTimer);
}

// The progress timer leaves handled as the caller set it. For other ids the answer of OnOtherTimer
// decides whether the message counts as handled.
LRESULT OptProgressBase::OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam == kProgressTimer) {
    OnProgressTimer();
    return 0;
  }
  handled = OnOtherTimer(wParam) ? TRUE : FALSE;
  return 0;
}

// --- CListDiskChildItem ------------------------------------------------------------

CListDiskChildItem::CListDiskChildItem(IWeaveResource* const* resources, int noBootTime)
    : CListIconChildrenItem(resources, noBootTime) {}

CListDiskChildItem::~CListDiskChildItem() {
  // The window goes here, before the base destructor would do it, so that no timer message can
  // arrive once this class's members and overrides are gone.
  if (OptProgressBase::IsWindow()) OptProgressBase::DestroyWindow();
  m_progressArea.Release();
}

HWEAVEIMAGE CListDiskChildItem::SoftPicture(const wchar_t* name) const {
  return name && *name ? ResourceImage(name) : nullptr;
}

// The software item's texts name resource strings; a text that names none is
// shown as it stands.
CString CListDiskChildItem::SoftText(const wchar_t* nameOrText) const {
  if (!nameOrText || !*nameOrText) return CString();
  CString text = ResourceText(nameOrText);
  return text.IsEmpty() ? CString(nameOrText) : text;
}

void CListDiskChildItem::SetBackground(const wchar_t* name) {
  CComPtr<IWeaveImage> background;
  if (m_highlight) m_highlight->QueryInterface(IID_IWeaveImage, reinterpret_cast<void**>(&background));
  if (!background) return;
  HWEAVEIMAGE picture = ResourceImage(name);
  // An unknown picture name keeps the background that is already there.
  if (!picture) return;
  background->SetImage(picture);
  background->Redraw(TRUE);
}

bool CListDiskChildItem::AreaVisible() const {
  // Tests the style bit and not the alpha, so an area that is still fully transparent at the start
  // of a fade-in counts as visible.
  return m_progressArea && (GetWeaveElementStyle(m_progressArea) & kWeaveStyleVisible);
}

// The ring has an element of its own, reached through its controlling unknown, so it can be hidden
// while the area around it stays visible.
void CListDiskChildItem::ShowRingElement(BOOL show) {
  if (!m_defragRing) return;
  CComPtr<IWeaveCustomElement> e = QueryWeaveCustomElement(m_defragRing->GetControllingUnknown());
  if (e) e->ModifyStyle(show ? DWORD(kWeaveStyleVisible) : 0u, show ? 0u : DWORD(kWeaveStyleVisible));
}

int CListDiskChildItem::Create(IWeaveElement* element, IOptSoftItem* softItem, LONG, const wchar_t*, SHORT checkValue,
                               const wchar_t* name, uint32_t) {
  if (!m_element) SetElement(element);
  if (!m_model) m_model = softItem;
  IWeaveElement* root = element ? element : m_element.p;
  m_statusIcon = FindDiskView<IWeaveImage>(root, kDiskStatusIconId, IID_IWeaveImage);
  m_nameLabel = FindDiskView<IWeaveControl>(root, kDiskNameLabelId, IID_IWeaveControl);
  m_iconImage = FindDiskView<IWeaveImage>(root, kDiskIconImageId, IID_IWeaveImage);
  m_statusLabel = FindDiskView<IWeaveControl>(root, kDiskStatusLabelId, IID_IWeaveControl);
  m_checkBox = FindDiskView<IWeaveTabElement>(root, kDiskCheckBoxId, IID_IWeaveTabElement);
  m_arrowImage = FindDiskView<IWeaveImage>(root, kDiskArrowImageId, IID_IWeaveImage);
  m_highlight = FindDiskView<IWeaveElement>(root, kDiskBackgroundId, IID_IWeaveElement);
  m_cursorTarget = FindDiskView<IWeaveControl>(root, kDiskCursorTargetId, IID_IWeaveControl);
  m_progressArea = FindDiskView<IWeaveElement>(root, kProgressAreaId, IID_IWeaveElement);
  SetWeaveHandCursor(m_cursorTarget);

  if (softItem && softItem->GetProgress() && m_progressArea && m_element) {
    // The area lies inside the row element, whose rectangles are its own
    // coordinates: the row's corner is the origin.
    RECT area = {kAreaLeft, kAreaTop, kAreaLeft + kAreaWidth, kAreaTop + kAreaHeight};
    m_progressArea->SetRect(&area, FALSE);
    // Starts fully transparent, so that the first fade-in begins at 0. The ring is hidden as well
    // until OnProgressTimer gets a nonzero reading.
    m_progressArea->SetAlpha(0);
    m_defragRing = CreateDefragRing(m_progressArea, area);
    ShowRingElement(FALSE);
    int32_t initial = 0;
    // The first reading becomes both the maximum and the value: an initial 12 sets the scale to
    // 12, and later readings change only the value. Without a reading the ring keeps its own
    // defaults.
    if (m_defragRing && softItem->GetProgressValue(&initial)) {
      m_defragRing->m_maximum = initial;
      m_defragRing->m_value = initial;
    }
  }
  SetBackground(L"IDI_DISK_BK_CHECK");

  if (m_statusIcon) AdviseWeaveSink(this, m_sinks, m_statusIcon);
  if (m_element) AdviseWeaveSink(this, m_sinks, m_element);
  if (m_checkBox) {
    m_checkValue = checkValue;
    m_checkBox->SetCheck(checkValue);
    AdviseWeaveSink(this, m_sinks, m_checkBox);
  }
  if (m_nameLabel) {
    m_nameLabel->ModifyFlags(0x8001, 0);
    SetWeaveControlText(m_nameLabel, name ? name : L"");
    AdviseWeaveSink(this, m_sinks, m_nameLabel);
  }
  if (softItem && m_iconImage) {
    AdviseWeaveSink(this, m_sinks, m_iconImage);
    // The picture depends on whether the item still has active entries; the same test picks the
    // first state below.
    const wchar_t* picture =
        CountActiveItems(softItem, nullptr) ? softItem->GetProblemImageIds() : softItem->GetImageIds();
    if (HWEAVEIMAGE image = SoftPicture(picture)) {
      m_iconImage->SetImage(image);
      m_iconImage->Redraw(TRUE);
    }
    m_iconFinal = 1;
  }
  int state = kStateOptimized;
  if (softItem && CountActiveItems(softItem, nullptr)) state = kStateTime;
  // ShowProblemState passes m_arrowCollapsed to SetArrow, so the arrow pictures are loaded before
  // the state is set.
  ListImageCache& cache = GetListImageCache();
  m_arrowCollapsed = cache.GetImage(kPngArrowCollapsed);
  m_arrowExpanded = cache.GetImage(kPngArrowExpanded);
  SetState(state);
  return 1;
}

// Brings back the check box, the collapsed arrow and the enabled element, which ShowOptimizedState
// takes away. The time and pending states look the same and share this code.
void CListDiskChildItem::ShowProblemState() {
  IOptSoftItem* soft = SoftItem();
  if (m_statusLabel && soft) {
    SetWeaveControlText(m_statusLabel, soft->GetProblemDesc() ? soft->GetProblemDesc() : L"");
    m_statusLabel->Redraw(TRUE);
  }
  if (soft && m_statusIcon) {
    m_statusIcon->SetImage(SoftPicture(soft->GetProblemImage()));
    m_statusIcon->Redraw(TRUE);
  }
  ShowCheckBox(TRUE);
  SetArrow(m_arrowCollapsed);
  SetWeaveElementDisabled(m_element, FALSE);
  if (m_element) m_element->Redraw(TRUE);
  SetBackground(L"IDI_DISK_BK_CHECK");
}

void CListDiskChildItem::ShowTimeState() { ShowProblemState(); }
void CListDiskChildItem::ShowPendingState() { ShowProblemState(); }

void CListDiskChildItem::HideProgressNow() {
  ShowWeaveElement(m_progressArea, FALSE);
  ShowRingElement(FALSE);
}

// Keeps the problem picture, since nothing was put right, and leaves the check box and the arrow
// as they are. The progress display disappears at once, without the fade-out of the optimised
// state.
void CListDiskChildItem::ShowCancelledState() {
  if (m_statusLabel && m_resources) {
    SetWeaveControlText(m_statusLabel, ResourceText(L"IDS_SCANCANCELED"));
    m_statusLabel->Redraw(TRUE);
  }
  if (IOptSoftItem* soft = SoftItem()) {
    if (m_statusIcon) {
      m_statusIcon->SetImage(SoftPicture(soft->GetProblemImage()));
      m_statusIcon->Redraw(TRUE);
    }
  }
  SetBackground(L"IDI_DISK_BK_NORMAL");
  HideProgressNow();
}

void CListDiskChildItem::ShowOptimizedState() {
  IOptSoftItem* soft = SoftItem();
  if (m_statusLabel && soft && m_resources) {
    const wchar_t* ssd = soft->GetSsdDesc();
    // The SSD text is used only when the SSD answer is yes and the item has such a text; in other
    // cases, or when it comes out empty, the ordinary OK text is shown.
    CString text = IsSsdAnswerYes() && ssd && *ssd ? SoftText(ssd) : CString();
    if (text.IsEmpty()) text = SoftText(soft->GetOkDesc());
    SetWeaveControlText(m_statusLabel, text);
    m_statusLabel->Redraw(TRUE);
  }
  if (soft && m_statusIcon) {
    m_statusIcon->SetImage(SoftPicture(soft->GetSafeImage()));
    m_statusIcon->Redraw(TRUE);
  }
  // An optimised item offers nothing to tick or open, so the check box and the arrow go and the
  // element is disabled.
  ShowCheckBox(FALSE);
  SetArrow(nullptr);
  SetWeaveElementDisabled(m_element, TRUE);
  if (m_element) m_element->Redraw(TRUE);
  SetWeaveElementDisabled(CComPtr<IWeaveElement>(m_cursorTarget.p), TRUE);
  SetBackground(L"IDI_DISK_BK_NORMAL");
  if (soft && m_iconImage) {
    if (HWEAVEIMAGE image = SoftPicture(soft->GetImageIds())) {
      m_iconImage->SetImage(image);
      m_iconImage->Redraw(TRUE);
    }
  }
  // A fade-out makes sense only for an area that is showing. The timer hides the area and the ring
  // when the alpha reaches 0.
  if (AreaVisible() && EnsureWindow()) {
    OptProgressBase::KillTimer(kFadeOutTimer);
    OptProgressBase::SetTimer(kFadeOutTimer, kFadePeriod);
  }
}

void CListDiskChildItem::ToggleExpanded() {
  if (!m_element || !m_arrowImage) return;
  m_expanded = !m_expanded;
  SetArrow(m_expanded ? m_arrowExpanded : m_arrowCollapsed);
  if (!IsCursorOverWeaveElement(m_element)) SetState(m_state);
  m_element->Redraw(TRUE);
}

LONG CListDiskChildItem::OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) {
  if (!IsWeaveButtonClick(message, wParam)) return 0;
  if (LOWORD(wParam) == kDiskClickAreaId)
    ClickArea(element, false);
  else if (LOWORD(wParam) == kDiskCheckBoxId)
    OnCheckClicked(0, kDiskCheckBoxId, lParam, element);
  return 0;
}

LONG CListDiskChildItem::OnCheckClicked(UINT reserved, UINT id, UINT lParam, IDispatch* element) {
  // The base handler runs first, and the box is read again after it, so the background follows the
  // value the handler left. Each nonzero value gets the checked background.
  CListIconChildrenItem::OnCheckClicked(reserved, id, lParam, element);
  if (m_checkBox && m_highlight) {
    SHORT now = 0;
    m_checkBox->GetCheck(&now);
    SetBackground(now ? L"IDI_DISK_BK_CHECK" : L"IDI_DISK_BK_NORMAL");
  }
  return 0;
}

// Copies the current reading into the ring. Without a reading or a ring the display stays as it
// was.
void CListDiskChildItem::OnProgressTimer() {
  IOptSoftItem* soft = SoftItem();
  if (!m_statusLabel || !soft) return;
  int32_t reading = 0;
  if (!soft->GetProgressValue(&reading) || !m_defragRing) return;
  // Runs only while the area is hidden, so the fade-in starts once per showing and not on each
  // tick.
  if (m_progressArea && !AreaVisible()) {
    ShowWeaveElement(m_progressArea, TRUE);
    if (EnsureWindow()) OptProgressBase::SetTimer(kFadeInTimer, kFadePeriod);
  }
  // Negative readings are stored as 0. A reading of exactly 0 hides the ring, while the area
  // stays.
  m_defragRing->m_value = reading < 0 ? 0 : reading;
  RedrawCustomWeaveElement(m_defragRing);
  ShowRingElement(reading != 0);
}

// Steps the alpha of the progress area for the two fade timers. The result is true for other ids
// too, so OnTimerMessage reports those as handled.
bool CListDiskChildItem::OnOtherTimer(UINT_PTR id) {
  if ((id != kFadeInTimer && id != kFadeOutTimer) || !m_progressArea) return true;
  int alpha = GetElementAlpha(m_progressArea);
  if (id == kFadeInTimer) {
    // The clamp makes the alpha land on exactly 255, or on 0 when fading out, whatever the step
    // is. The equality tests that stop the timers depend on that.
    alpha = alpha + kFadeStep > 255 ? 255 : alpha + kFadeStep;
    m_progressArea->SetAlpha(WORD(alpha));
    if (alpha == 255) OptProgressBase::KillTimer(kFadeInTimer);
  } else {
    alpha = alpha - kFadeStep < 0 ? 0 : alpha - kFadeStep;
    m_progressArea->SetAlpha(WORD(alpha));
    if (alpha == 0) {
      OptProgressBase::KillTimer(kFadeOutTimer);
      // Clearing the visible style lets a later reading in OnProgressTimer show the area and fade
      // it in again from 0.
      HideProgressNow();
    }
  }
  m_progressArea->Redraw(TRUE);
  return true;
}
