/*
 * Fills and runs the row of one optimisation item, working on an element that the detail row
 * clones from the line template. Create binds the row's parts and the later methods work through
 * those pointers, so m_listCallback, m_iconLoader and m_showIgnoreLink belong in place before it
 * runs. Clicks come in at OnWeaveMessage and leave through m_listCallback. An icon known only by
 * its path is polled from the loader on a timer, until it arrives or the poll limit is passed.
 */
#include "pages/optimise/detailchild.h"

#include "engine/themeformat.h"
#include "engine/scanmodel.h"
#include "module/config/settings.h"
#include "module/suite/iconloader.h"
#include "ui/framework/fonts.h"
#include "ui/weave/customdraw.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"
#include "ui/weave/rowresources.h"

namespace {

// Empty when the root is null, the id is not found or the part lacks the interface, so users of
// the bound parts test them first.
template <class T>
CComPtr<T> FindPart(IWeaveElement* root, WORD id, REFIID iid) {
  CComPtr<IWeaveElement> e;
  CComPtr<T> view;
  if (root) root->FindChildById(id, 1, &e);
  if (e) e->QueryInterface(iid, reinterpret_cast<void**>(&view));
  return view;
}

// A buffer length of 0 makes LoadStringW hand back a pointer into the resource itself. That text
// is not null-terminated, so the CString is built with the length n. The module is looked up by
// this function's own address, which gives the binary that holds this code, and its reference
// count stays unchanged, so nothing is freed afterwards. A missing string gives an empty one.
CString ModuleText(UINT id) {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ModuleText), &module);
  const wchar_t* text = nullptr;
  int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
  return n > 0 && text ? CString(text, n) : CString();
}

}  // namespace

CListDetailChildrenItem::CListDetailChildrenItem(IWeaveResource* const* resources, int noBootTime)
    : m_resources(resources), m_noBootTime(noBootTime) {}

CListDetailChildrenItem::~CListDetailChildrenItem() {
  // The timer and the sinks can both call into this object, so they are ended before its members
  // go.
  Stop();
  UnadviseAllWeaveSinks(m_sinks);
}

CString CListDetailChildrenItem::Text(const wchar_t* name) const {
  return m_resources ? GetWeaveResourceString(m_resources, name) : CString();
}

int CListDetailChildrenItem::Create(SHORT checkValue, IWeaveElement* element, IOptItem* item, LONG imageId,
                                    const wchar_t* iconPath, const wchar_t* name, const wchar_t* description,
                                    uint32_t timeMs, int32_t disableRate) {
  if (!m_element) SetElement(element);
  if (!m_model) m_model = item;
  IWeaveElement* root = element ? element : m_element.p;
  m_checkBox = FindPart<IWeaveTabElement>(root, kCheckBoxId, IID_IWeaveTabElement);
  m_iconImage = FindPart<IWeaveImage>(root, kIconImageId, IID_IWeaveImage);
  m_descriptionLabel = FindPart<IWeaveControl>(root, kDescriptionId, IID_IWeaveControl);
  m_nameLabel = FindPart<IWeaveControl>(root, kNameId, IID_IWeaveControl);
  m_boostLabel = FindPart<IWeaveControl>(root, kBoostId, IID_IWeaveControl);
  m_ignoreLink = FindPart<IWeaveControl>(root, kIgnoreLinkId, IID_IWeaveControl);
  m_disableRateLabel = FindPart<IWeaveControl>(root, kDisableRateId, IID_IWeaveControl);
  const ListItemIcons& icons = GetListItemIcons();
  // Without the row resources the row stays a bare copy of its template.
  if (!icons.images[kListIconSoftDefault16]) return 0;
  ListImageCache& cache = GetListImageCache();

  if (m_checkBox) {
    // The box toggles itself; "partly" is handed to it as all bits set.
    m_checkBox->SetCheck(checkValue == 2 ? SHORT(-1) : checkValue);
    AdviseWeaveSink(this, m_sinks, m_checkBox);
  }
  // An image id wins over the path. For a path, the default picture stands in until OnTimer gets
  // the icon; without a loader no polling starts and the template's picture stays.
  if (imageId) {
    if (m_iconImage) {
      m_iconImage->SetImage(cache.GetImage(imageId));
      m_iconImage->Redraw(TRUE);
    }
  } else if (iconPath && *iconPath && m_iconLoader) {
    if (m_iconImage) {
      m_iconImage->SetImage(icons.images[kListIconSoftDefault16]);
      m_iconImage->Redraw(TRUE);
    }
    m_iconPath = iconPath;
    FCTimerNotify::Start(kIconPollPeriod);
  }
  if (description && m_descriptionLabel) {
    CString text(description);
    // Only a description that is present but empty gets the module's text; NULL has skipped the
    // whole block.
    if (text.IsEmpty()) text = ModuleText(kNoDescriptionText);
    if (HFONT font = g_pFontTable ? g_pFontTable[2] : nullptr) EllipsizeText(text, kDescriptionWidth, font);
    SetWeaveControlText(m_descriptionLabel, text);
  }
  if (name && m_nameLabel) SetWeaveControlText(m_nameLabel, name);
  if (m_boostLabel && m_resources) {
    // The label is emptied rather than skipped, so that the template's own text does not remain.
    if (m_noBootTime || timeMs == 0) {
      SetWeaveControlText(m_boostLabel, L"");
    } else {
      // The format comes from theme data: it runs only with its one
      // conversion of a double. Below 0.1 s the row says 0.1.
      std::wstring text =
          FormatWithOneDouble(Text(L"IDS_BOOST_SECONDS"), SecondsOneDecimal(timeMs < 100 ? 100 : timeMs));
      SetWeaveControlText(m_boostLabel, text.c_str());
    }
  }
  if (m_ignoreLink) {
    AdviseWeaveSink(this, m_sinks, m_ignoreLink);
    SetWeaveHandCursor(m_ignoreLink);
    if (!m_showIgnoreLink) m_ignoreLink->ModifyStyle(0, kWeaveStyleVisible);
  }
  if (m_disableRateLabel && m_resources)
    SetWeaveControlText(m_disableRateLabel, FormatWithOneInt(Text(L"IDS_DISABLE_RATE"), disableRate));
  if (item && !item->IsStartupEntry()) CompactLayout();
  return 0;
}

// Passes the value on as it is, without Create's translation of 2 to -1; SyncGroupChecks turns 2
// into 1 before it calls this.
void CListDetailChildrenItem::SetCheckValue(SHORT value) {
  if (m_checkBox) m_checkBox->SetCheck(value);
}

void CListDetailChildrenItem::CompactLayout() {
  if (!m_element) return;
  const RECT row = WeaveRectOf(m_element);
  // The parts' rectangles are the row's own coordinates: its top is 0.
  const LONG b = kCompactLine;
  auto place = [&](IWeaveElement* e, LONG top) {
    if (!e) return;
    RECT r = WeaveRectOf(e);
    const LONG height = r.bottom - r.top;
    r.top = top;
    r.bottom = b + height;
    e->SetRect(&r, TRUE);
  };
  place(m_iconImage, b - 2);
  place(m_checkBox, b - 2);
  place(m_nameLabel, b);
  place(m_boostLabel, b);
  place(m_ignoreLink, b + 1);
  place(m_disableRateLabel, b - 3);
  if (m_descriptionLabel) m_descriptionLabel->ModifyStyle(0, kWeaveStyleVisible);
  // Only the bottom edge moves: a row whose top is 70 ends at 70 + 35 = 105.
  RECT r = row;
  r.bottom = row.top + kCompactHeight;
  m_element->SetRect(&r, TRUE);
  m_element->UpdateLayout();
}

LONG CListDetailChildrenItem::OnWeaveMessage(UINT message, UINT wParam, UINT, IDispatch*) {
  if (!IsWeaveButtonClick(message, wParam)) return 0;
  if (LOWORD(wParam) == kCheckBoxId)
    OnCheckClicked();
  else if (LOWORD(wParam) == kIgnoreLinkId)
    OnIgnoreClicked();
  return 0;
}

// The box has already toggled when the click arrives, so the value read here is the new one.
void CListDetailChildrenItem::OnCheckClicked() {
  if (!m_checkBox || !m_listCallback) return;
  SHORT value = 0;
  m_checkBox->GetCheck(&value);
  m_listCallback->OnCheckChanged(Item(), value);
}

// The element leaves its parent first, so the list is told when the row is already gone from the
// layout. The callback is the last step, and nothing of this row is used after it.
void CListDetailChildrenItem::OnIgnoreClicked() {
  if (!m_listCallback) return;
  RemoveFromParent(m_element);
  m_listCallback->OnIgnoreItem(Item());
}

// Shrinks the parent by the height of the element and then takes the element out: a parent from 0
// to 180 that loses a row 60 high ends at 120. Both rectangles are read while the element is still
// a child.
void CListDetailChildrenItem::RemoveFromParent(IWeaveElement* element) {
  if (!element) return;
  CComPtr<IWeaveElement> parent;
  element->GetParentElement(&parent);
  if (!parent || GetWeaveChildCount(parent) == 0) return;
  const RECT e = WeaveRectOf(element);
  RECT p = WeaveRectOf(parent);
  p.bottom -= e.bottom - e.top;
  parent->SetRect(&p, TRUE);
  parent->RemoveChild(element);
  parent->UpdateLayout();
}

// Asks the loader once per tick. When the icon comes, a drawn control takes over the rectangle of
// the placeholder image, which is then cleared and hidden, and polling ends.
void CListDetailChildrenItem::OnTimer(UINT_PTR) {
  if (!m_iconLoader) return;
  HICON icon = m_iconLoader->RequestIcon(m_iconPath, 16, 16);
  if (icon) {
    if (m_iconImage && m_element) {
      RECT r = WeaveRectOf(m_iconImage);
      if (CDrawIconCtrl* drawn = CreateDrawIconCtrlFirst(m_element, r)) {
        drawn->m_icon = icon;
        drawn->m_width = 16;
        drawn->m_height = 16;
        m_drawnIcon = drawn;
      }
      m_iconImage->SetImage(nullptr);
      m_iconImage->ModifyStyle(0, kWeaveStyleVisible);
    }
    Stop();
    return;
  }
  // The request comes before this test. Ticks 1 to 11 raise the count from 0 to 11, and tick 12
  // finds 11 > 10 and stops, so an icon that never comes is asked for 12 times, over about 1.2
  // seconds, and the placeholder stays.
  if (m_iconPolls > kIconPollLimit)
    Stop();
  else
    ++m_iconPolls;
}
