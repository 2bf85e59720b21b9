// The startup list's header, rows, badges, tips, icons, timers and sorting.
#include <stdio.h>
#include <wchar.h>

#include <algorithm>

#include "engine/themeformat.h"
#include "module/system/osinfo.h"
#include "pages/startup/runspage.h"
#include "ui/framework/textwnd.h"
#include "ui/weave/customdraw.h"
#include "ui/weave/elements.h"

namespace {

// Indexes of the row text themes that ApplyRowColors fetches with Color().
enum ColorIndex { kNameEnabled = 0, kNameOther, kNameInvalid, kNormal, kDisabled, kDescription, kAdviceMarked };
// Indexes into m_images. CreateRow, RefreshRow, ShowNewItemBadge and ShowSortArrow pick pictures
// by these positions, so the order must match the way that array is filled.
enum ImageIndex {
  kImgDisable = 0,
  kImgRestore,
  kImgSystem,
  kImgDefaultRun,
  kImgToday,
  kImgYesterday,
  kImgBeforeYesterday,
  kImgUp,
  kImgDown,
};

// One header column. left and right are pixels from the header's left edge, styleFlags goes into
// the title's kTitleStyleProperty, and format is passed to ModifyFlags on the title.
struct Column {
  WORD id;
  const wchar_t* title;
  LONG left, right;
  LONG styleFlags, format;
};
// Each column starts where the one before it ends, from 0 to 906, so a changed width means
// shifting all the later entries. The five sortable columns come first, because the sort code uses
// a column's position here as its header index.
const Column kColumns[6] = {
    {CRunsPage::kColumnName, L"软件名称", 0, 496, 1, 0x200},
    {CRunsPage::kColumnRate, L"禁止率", 496, 560, 0x8001, 0x300},
    {CRunsPage::kColumnCost, L"启动用时", 560, 624, 0x8001, 0x300},
    {CRunsPage::kColumnAdvice, L"建议", 624, 690, 0x8001, 0x300},
    {CRunsPage::kColumnState, L"当前状态", 690, 756, 0x8001, 0x300},
    {CRunsPage::kColumnSetting, L"设置启动方式", 756, 906, 0x8001, 0x200},
};
// The title property that keeps a column's text style flags.
const LONG kTitleStyleProperty = 0x92F0;
const int32_t kDaySeconds = 86400;

// Replaces the current time in ShowNewItemBadge. A value of 0 means the real clock is used.
HookSlot<time_t> g_clock;

// Finds a part of a row by id. A null row gives an empty pointer, so callers can chain lookups and
// test only the final result.
CComPtr<IWeaveElement> Part(IWeaveElement* row, WORD id) {
  return row ? FindWeaveChildElement(CComPtr<IWeaveElement>(row), id, 1) : CComPtr<IWeaveElement>();
}
CComPtr<IWeaveControl> PartControl(IWeaveElement* row, WORD id) {
  return row ? FindWeaveChildControl(CComPtr<IWeaveElement>(row), id, 1) : CComPtr<IWeaveControl>();
}

// Reads back the item pointer that CreateRow stored as the row's user data. It is a plain pointer
// without a reference, and null when the element is missing, the read fails or nothing was stored.
IStartupItem* ItemOf(IWeaveElement* element) {
  DWORD_PTR data = 0;
  if (!element || FAILED(element->GetUserData(&data))) return nullptr;
  return reinterpret_cast<IStartupItem*>(data);
}

// A null theme leaves the current colours in place, but a requested redraw still happens.
void SetColor(IWeaveElementBase* e, IUnknown* theme, bool redraw = false) {
  if (!e) return;
  if (theme) e->AttachColorTheme(theme);
  if (redraw) e->Redraw(TRUE);
}

// Sizes a text control to its text, never wider than `widest`: a long name
// stays cut and its tip shows it whole.
void SizeToText(IWeaveControl* control, LONG widest) {
  if (!control) return;
  LONG size[2] = {0, 0};
  if (FAILED(control->GetProperty(kWeavePropTextWidth, size, sizeof(size)))) return;
  RECT r = WeaveRectOf(control);
  // Two spare pixels are added before the limit applies: a text of 120 becomes 122, or 100 when
  // widest is 100. A widest of 0 or less means no limit.
  LONG width = size[0] + 2;
  if (widest > 0 && width > widest) width = widest;
  // The width is held at 0 or more so that the right edge cannot move left of the left edge.
  r.right = r.left + std::max<LONG>(0, width);
  control->SetRect(&r, TRUE);
}

// Moves the badge to 5 pixels right of the name and keeps its width: with the name ending at 140,
// a 16 pixel badge spans 145 to 161. The vertical position is kept except for the lift by `up`,
// which adds up if it is applied on repeated calls.
void PlaceBadgeAfter(IWeaveElement* badge, IWeaveElement* name, LONG up) {
  RECT n = WeaveRectOf(name), b = WeaveRectOf(badge);
  const LONG w = b.right - b.left;
  b.left = n.right + 5;
  b.right = b.left + w;
  OffsetRect(&b, 0, -up);
  badge->SetRect(&b, TRUE);
}

CComPtr<IWeaveListHeader> HeaderView(IUnknown* header) {
  return QueryWeave<IWeaveListHeader>(header, IID_IWeaveListHeader);
}

}  // namespace

// --- Texts --------------------------------------------------------------------

CString CRunsPage::FormatBootCost(uint32_t milliseconds) {
  // Zero means there is no time to show. Times of 1 to 99 ms are raised to 100, so 40 ms is
  // formatted as a tenth of a second and not as zero.
  if (milliseconds == 0) return L"--";
  if (milliseconds < 100) milliseconds = 100;
  return CString((OneDecimalSecondsText(milliseconds, SecondsQuotient::kSingle) + L"秒").c_str());
}

CString CRunsPage::FormatDisableRate(int32_t rate) {
  if (rate == 0) return L"--";
  wchar_t text[32] = {};
  // The limit of 31 leaves the last zero of the cleared buffer as the terminator.
  _snwprintf(text, 31, L"%d%%", int(rate));
  return text;
}

HookSlot<time_t>& CRunsPage::ClockForTesting() { return g_clock; }

// Compares the item's day key, a local midnight in seconds, with the midnight before `now`. If
// that midnight is M, a key of M gives today, M - 86400 yesterday and M - 172800 the day before.
// Zero, older, later or off-midnight keys give null.
const wchar_t* CRunsPage::NewBadgeImageName(int32_t dayKey, time_t now) {
  if (dayKey == 0) return nullptr;
  struct tm local = {};
  const struct tm* at = localtime(&now);
  if (!at) return nullptr;
  // localtime returns a shared buffer, so the result is copied before its fields are changed.
  local = *at;
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  // With -1, mktime works out for itself whether daylight saving applies at midnight, which can
  // differ from its state at `now`.
  local.tm_isdst = -1;
  const time_t midnight = mktime(&local);
  if (midnight == time_t(-1)) return nullptr;
  // Widened to 64 bits so that adding one or two days to a large key cannot overflow.
  const int64_t day = dayKey;
  if (day == midnight) return L"IDI_NEWBORN_TODAY";
  if (day + kDaySeconds == midnight) return L"IDI_NEWBORN_YESTERDAY";
  if (day + 2 * kDaySeconds == midnight) return L"IDI_NEWBORN_BEFORE_YESTERDAY";
  return nullptr;
}

// The invalid suffix is added only while the item is not disabled. The built-in text stands in
// when the string resource is missing or empty.
CString CRunsPage::RowTitle(IStartupItem* item) {
  CString title = item->GetName().c_str();
  if (item->IsInvalid() && item->GetState() != kStartStateDisabled) {
    CString suffix;
    if (!suffix.LoadString(kIdsInvalidSuffix) || suffix.IsEmpty()) suffix = L"(已失效)";
    title += suffix;
  }
  return title;
}

// The returned pointer is borrowed: m_rows holds the reference, so it is good only while the entry
// stays in the map.
IWeaveElement* CRunsPage::RowOf(IStartupItem* item) const {
  auto it = m_rows.find(item);
  return it == m_rows.end() ? nullptr : it->second.p;
}

// --- Header ---------------------------------------------------------------------

void CRunsPage::BuildColumnHeader() {
  if (!m_root || !m_list || !m_loader.application) return;
  // A rebuild first takes the old header down. Its columns are unadvised while they can still be
  // listed through the old view; after RemoveChild and Release, m_header no longer leads to them.
  if (m_header) {
    CComPtr<IWeaveListHeader> oldView = HeaderView(m_header);
    LONG count = 0;
    if (oldView) oldView->GetItemCount(&count);
    for (LONG i = 0; i < count; ++i) {
      CComPtr<IWeaveElement> column;
      if (SUCCEEDED(oldView->GetItem(i, &column)) && column) UnadviseWeaveSink(m_sinks, column);
    }
    CComPtr<IWeaveElement> old = QueryWeave<IWeaveElement>(m_header, IID_IWeaveElement);
    if (old) m_root->RemoveChild(old);
    m_header.Release();
  }
  CComPtr<IWeaveElement> header;
  m_loader.application->CreateObject(CLSID_WeaveElement, IID_IWeaveElement, CComBSTR(WEAVE_LIST_HEADER_CLASS),
                                     reinterpret_cast<void**>(&header));
  CComPtr<IWeaveListHeader> view = HeaderView(header);
  if (!header || !view) return;
  const RECT list = WeaveRectOf(m_list);
  // The band ends 1 pixel above the list and is kHeaderHeight tall, so its top is kHeaderHeight +
  // 1 above the list's top.
  RECT band = {list.left, list.top - (kHeaderHeight + 1), list.right, list.top - 1};
  header->SetRect(&band, FALSE);
  CComPtr<IUnknown> color;
  CreateWeaveThemeObject11(CLSID_WeaveColorTheme, L"ignore_listheader", &color);
  if (color) header->AttachColorTheme(color);
  view->SetSeparatorImage(GetWeaveResourceImage(GetSharedListResources(), L"IDI_SPLITER_CAP"));

  // Columns go in by table order because ClearSortArrows and ShowSortArrow address them by
  // position, using the number from GetSortColumnIndex.
  for (const Column& c : kColumns) {
    CComPtr<IWeaveElement> column, title;
    m_loader.application->CreateObject(CLSID_WeaveElement, IID_IWeaveElement, CComBSTR(L"default"),
                                       reinterpret_cast<void**>(&column));
    if (!column) continue;
    m_loader.application->CreateObject(CLSID_WeaveElement, IID_IWeaveElement, CComBSTR(L"runitem_title"),
                                       reinterpret_cast<void**>(&title));
    // Falls back to a plain label when the dedicated title class cannot be created.
    if (!title)
      m_loader.application->CreateObject(CLSID_WeaveElement, IID_IWeaveElement, CComBSTR(L"label"),
                                         reinterpret_cast<void**>(&title));
    RECT r = {c.left, 0, c.right, kHeaderHeight};
    column->SetId(c.id);
    column->SetRect(&r, FALSE);
    column->ModifyStyleEx(0xFF00, 0);
    column->ModifyStyle(0, 0x20);
    SetWeaveHandCursor(column);
    if (title) {
      title->SetRect(&r, FALSE);
      // The title is a child of the column, so its rectangle must start at 0: the column at 496 to
      // 560 gets a title at 0 to 64.
      OffsetRect(&r, -r.left, 0);
      title->SetRect(&r, FALSE);
      SetWeaveControlText(QueryWeave<IWeaveControl>(title, IID_IWeaveControl), c.title);
      if (CComPtr<IWeaveProperties> props = QueryWeave<IWeaveProperties>(title, IID_IWeaveProperties))
        props->SetIntProperty(kTitleStyleProperty, c.styleFlags);
      title->ModifyFlags(DWORD(c.format), 0);
      if (CComPtr<IWeaveProperties> props = QueryWeave<IWeaveProperties>(title, IID_IWeaveProperties))
        props->SetIntProperty(kWeavePropCursor, LONG_PTR(LoadCursorW(nullptr, IDC_HAND)));
      column->AppendChild(title);
    }
    view->InsertItem(-1, column);
    // Registers this page for the column's events. The matching unadvise is in the rebuild step
    // above.
    AdviseWeaveSink(this, m_sinks, column);
  }
  m_root->AppendChild(header);
  header->UpdateLayout();
  if (CComPtr<IWeaveContainer> container = QueryWeave<IWeaveContainer>(m_list, IID_IWeaveContainer))
    container->SetColumnHeader(header);
  // Stored only when the header is complete. An early return above leaves m_header empty, and
  // OnColumnClick then skips the arrows.
  m_header = header;
  // Directions already chosen survive a rebuild. A new column starts at 1, and since OnColumnClick
  // flips before sorting, its first click sorts with 0.
  for (WORD id = kColumnName; id <= kColumnState; ++id)
    if (!m_sortDirections.count(id)) m_sortDirections[id] = 1;
}

// --- Rows -------------------------------------------------------------------------

void CRunsPage::AddGroupRows(IStartupGroup* group) {
  if (!group) return;
  const int n = group->GetCount();
  // Groups of up to kBatchSize items are added at once. Larger ones go through m_pending, so that
  // building many rows does not hold up the UI thread in one go.
  if (n <= kBatchSize) {
    for (int i = 0; i < n; ++i) {
      IStartupItem* item = group->GetItem(i);
      if (!item || IsShown(item) || IsDeleted(item)) continue;
      // Marked as shown before the row is built, so a later pass over the same group does not add
      // the item twice.
      m_shown.insert(item);
      CreateRow(item);
    }
    return;
  }
  // The queue holds one group at a time: starting a new large group drops whatever was still
  // waiting.
  m_pending.clear();
  for (int i = 0; i < n; ++i) {
    IStartupItem* item = group->GetItem(i);
    if (item && !IsShown(item) && !IsDeleted(item)) m_pending.push_back(item);
  }
  if (m_pending.empty()) return;
  // The first batch is added right away, and the timer brings one more every 100 ms. The timer
  // stops itself on the tick that finds the queue empty.
  OnTimer(kBatchTimer);
  if (m_hWnd) SetTimer(kBatchTimer, 100);
}

// Recolours the texts from the item's state and validity. An invalid item gets the invalid name
// colour unless it is disabled; otherwise the name only depends on whether it is enabled.
void CRunsPage::ApplyRowColors(IStartupItem* item, IWeaveElement* row) {
  const int32_t state = item->GetState();
  const bool enabled = state == kStartStateEnabled, invalid = item->IsInvalid() != 0;
  IUnknown* name = invalid && state != kStartStateDisabled ? Color(kNameInvalid)
                   : enabled                               ? Color(kNameEnabled)
                                                           : Color(kNameOther);
  IUnknown* normal = enabled ? Color(kNormal) : Color(kDisabled);
  // An invalid item has its advice marked in every state, even when disabled, where the name is no
  // longer marked. A recommendation to disable is marked only while the item is enabled.
  IUnknown* advice = enabled ? (item->IsRecommendDisable() || invalid ? Color(kAdviceMarked) : Color(kNormal))
                             : (invalid ? Color(kAdviceMarked) : Color(kDisabled));
  SetColor(PartControl(row, kNameId), name, true);
  SetColor(PartControl(row, kDescriptionId), enabled ? Color(kDescription) : Color(kDisabled), true);
  SetColor(PartControl(row, kRateId), normal, true);
  SetColor(PartControl(row, kCostId), normal, true);
  SetColor(PartControl(row, kAdviceId), advice, true);
  SetColor(PartControl(row, kStateId), normal, true);
}

// Clones the template into the list and fills it from the item. The item is kept as a plain
// pointer in the row, so it must outlive the row.
void CRunsPage::CreateRow(IStartupItem* item) {
  if (!item || !m_rowTemplate || !m_list) return;
  CComPtr<IWeaveElement> row;
  if (FAILED(m_rowTemplate->CloneElement(&row)) || !row) return;
  const RECT list = WeaveRectOf(m_list), templ = WeaveRectOf(m_rowTemplate);
  LONG height = templ.bottom - templ.top;
  // Disabled items follow the selected tab: on tab 0 they get the full kRowHeight, on other tabs
  // height 0, which keeps the row in the list but out of sight.
  if (item->GetState() == kStartStateDisabled && m_tabSel) height = m_tabSel->GetCurrentTab() ? 0 : kRowHeight;
  RECT r = {0, templ.top, list.right - list.left, templ.top + height};
  row->SetRect(&r, FALSE);
  ShowWeaveElement(row, TRUE);
  m_list->AppendChild(row);
  row->SetUserData(reinterpret_cast<DWORD_PTR>(item));
  // Must come before the badge calls below, because they find the row through RowOf.
  m_rows[item] = row;

  ApplyRowColors(item, row);

  CComPtr<IWeaveElement> container = Part(row, kIconNameId);
  CComPtr<IWeaveElement> icon = container ? FindWeaveChildElement(container, kDefaultIconId, 1) : nullptr;
  CComPtr<IWeaveImage> iconImage = QueryWeave<IWeaveImage>(icon, IID_IWeaveImage);
  // Critical items show the system picture and never queue an icon request. Others show the
  // default picture until the kIconTimer branch of OnTimer replaces it.
  if (item->IsCritical() && m_images[kImgSystem]) {
    if (iconImage) iconImage->SetImage(m_images[kImgSystem]);
  } else {
    if (iconImage) iconImage->SetImage(m_images[kImgDefaultRun]);
    const std::wstring path = item->GetFile();
    // The request holds a reference to the container, and keeps the rectangle in case the default
    // icon cannot be found later.
    if (!path.empty() && container) m_iconRequests.push_back({container, path.c_str(), WeaveRectOf(icon)});
  }

  const CString plainTitle = item->GetName().c_str();
  if (CComPtr<IWeaveControl> name = PartControl(row, kNameId)) {
    name->ModifyFlags(0x8000, 0);
    SetWeaveControlText(name, RowTitle(item));
    TrackTruncatedText(plainTitle, name);
  }
  if (CComPtr<IWeaveControl> description = PartControl(row, kDescriptionId)) {
    const CString text = item->GetNote().c_str();
    description->ModifyFlags(0x8000, 0);
    SetWeaveControlText(description, text);
    description->SetTipText(CComBSTR(text));
    TrackTruncatedText(text, description);
  }
  // The order matters: ShowBankBadge hides the new-item badge, so an item that qualifies for both
  // ends up with the bank badge only.
  if (item->GetNewDayKey()) ShowNewItemBadge(item);
  if (item->IsBankConfigItem()) ShowBankBadge(item);
  SetWeaveControlText(PartControl(row, kRateId), FormatDisableRate(item->GetDisableRate()));
  SetWeaveControlText(PartControl(row, kCostId), FormatBootCost(item->GetBootCost()));
  SetWeaveControlText(PartControl(row, kAdviceId), item->GetAdviceText().c_str());
  SetWeaveControlText(PartControl(row, kStateId), item->GetStateText().c_str());
  CComPtr<IWeaveElement> action = Part(row, kActionButtonId);
  if (CComPtr<IWeaveTabElement> button = QueryWeave<IWeaveTabElement>(action, IID_IWeaveTabElement)) {
    // An invalid item gets the disable picture whatever its state. RefreshRow applies the same
    // rule, so change both together.
    const bool disable = item->GetState() == kStartStateEnabled || item->IsInvalid();
    button->SetImage(m_images[disable ? kImgDisable : kImgRestore]);
    SetWeaveControlText(CComPtr<IWeaveControl>(button), item->GetActionText().c_str());
  }
  if (action) AdviseWeaveSink(this, m_sinks, action);
  if (CComPtr<IWeaveElement> menu = Part(row, kMenuButtonId)) AdviseWeaveSink(this, m_sinks, menu);
}

// Updates what depends on the start state: colours, state text and action button. Items whose row
// has not been built yet are skipped, as CreateRow will read their current state.
void CRunsPage::RefreshRow(IStartupItem* item) {
  IWeaveElement* row = RowOf(item);
  if (!row) return;
  ApplyRowColors(item, row);
  if (CComPtr<IWeaveControl> state = PartControl(row, kStateId)) {
    SetWeaveControlText(state, item->GetStateText().c_str());
    state->Redraw(TRUE);
  }
  if (CComPtr<IWeaveTabElement> button =
          QueryWeave<IWeaveTabElement>(Part(row, kActionButtonId), IID_IWeaveTabElement)) {
    const bool disable = item->GetState() == kStartStateEnabled || item->IsInvalid();
    button->SetImage(m_images[disable ? kImgDisable : kImgRestore]);
    SetWeaveControlText(CComPtr<IWeaveControl>(button), item->GetActionText().c_str());
    button->Redraw(TRUE);
  }
}

// Updates name, description, rate and advice. Boot cost and state are left to UpdateBootCostCell
// and RefreshRow.
void CRunsPage::UpdateRowTexts(IStartupItem* item) {
  IWeaveElement* row = RowOf(item);
  if (!row) return;
  if (Part(row, kIconNameId)) {
    if (CComPtr<IWeaveControl> name = PartControl(row, kNameId)) {
      SetWeaveControlText(name, RowTitle(item));
      // The limit is the room up to the template name's right edge: with that edge at 300 and this
      // name starting at 60, the name may be 240 wide. The name is resized before
      // TrackTruncatedText, which compares against the control's current width.
      SizeToText(name, WeaveRectOf(PartControl(m_rowTemplate, kNameId)).right - WeaveRectOf(name).left);
      name->Redraw(TRUE);
      TrackTruncatedText(item->GetName().c_str(), name);
    }
  }
  if (CComPtr<IWeaveControl> description = PartControl(row, kDescriptionId)) {
    const CString text = item->GetNote().c_str();
    // An unchanged description is left alone, which saves the redraw and the text measurement.
    if (GetWeaveControlText(description) != text) {
      SetWeaveControlText(description, text);
      description->SetTipText(CComBSTR(text));
      description->Redraw(TRUE);
      TrackTruncatedText(text, description);
    }
  }
  SetWeaveTextIfChanged(PartControl(row, kRateId), FormatDisableRate(item->GetDisableRate()));
  SetWeaveTextIfChanged(PartControl(row, kAdviceId), item->GetAdviceText().c_str());
}

void CRunsPage::UpdateBootCostCell(IStartupItem* item) {
  IWeaveElement* row = RowOf(item);
  if (!row) return;
  if (CComPtr<IWeaveControl> cost = PartControl(row, kCostId)) {
    SetWeaveControlText(cost, FormatBootCost(item->GetBootCost()));
    cost->Redraw(TRUE);
  }
}

// Picks the picture for the item's age and places it after the name. An item that is no longer new
// leaves the badge as it is.
void CRunsPage::ShowNewItemBadge(IStartupItem* item) {
  IWeaveElement* row = RowOf(item);
  if (!row) return;
  time_t clock = g_clock.Get();
  const wchar_t* name = NewBadgeImageName(item->GetNewDayKey(), clock ? clock : time(nullptr));
  if (!name) return;
  HWEAVEIMAGE image = m_images[kImgToday];
  if (wcscmp(name, L"IDI_NEWBORN_YESTERDAY") == 0) image = m_images[kImgYesterday];
  if (wcscmp(name, L"IDI_NEWBORN_BEFORE_YESTERDAY") == 0) image = m_images[kImgBeforeYesterday];
  CComPtr<IWeaveElement> badge = Part(row, kNewBadgeId);
  CComPtr<IWeaveControl> title = PartControl(row, kNameId);
  if (!badge) return;
  if (CComPtr<IWeaveImage> picture = QueryWeave<IWeaveImage>(badge, IID_IWeaveImage)) picture->SetImage(image);
  // The name control is fitted to its text first, because the badge is placed from its right edge.
  SizeToText(title, WeaveRectOf(PartControl(m_rowTemplate, kNameId)).right - WeaveRectOf(title).left);
  if (title) PlaceBadgeAfter(badge, title, 0);
  badge->Redraw(TRUE);
}

// Shows the bank status badge after the name, in the spot the new-item badge would take, so that
// one is hidden. A missing row ends at the badge and title check, since the lookups accept null.
void CRunsPage::ShowBankBadge(IStartupItem* item) {
  IWeaveElement* row = RowOf(item);
  CComPtr<IWeaveElement> container = Part(row, kIconNameId);
  CComPtr<IWeaveElement> badge = container ? FindWeaveChildElement(container, kBankBadgeId, 1) : nullptr;
  CComPtr<IWeaveControl> title = container ? FindWeaveChildControl(container, kNameId, 1) : nullptr;
  if (!badge || !title) return;
  m_badgeItems.insert(item);
  ShowWeaveElement(Part(row, kNewBadgeId), FALSE);
  if (CComPtr<IWeaveImage> picture = QueryWeave<IWeaveImage>(badge, IID_IWeaveImage)) {
    const wchar_t* icon = m_bankStatus.GetStatusIconName();
    // Without an icon name the old picture is cleared.
    picture->SetImage(icon && *icon ? GetWeaveResourceImage(&m_resources.p, icon) : nullptr);
  }
  SizeToText(title, WeaveRectOf(PartControl(m_rowTemplate, kNameId)).right - WeaveRectOf(title).left);
  // Read before the badge is shown. The 4 pixel lift on systems older than Vista must happen only
  // once: a top of 20 becomes 16, and lifting on every call would move it on to 12.
  const bool wasHidden = (GetWeaveElementStyle(badge) & kWeaveStyleVisible) == 0;
  const OsInfo* os = GetOsInfo();
  PlaceBadgeAfter(badge, title, wasHidden && os && os->osClass < kOsVista ? 4 : 0);
  ShowWeaveElement(badge, TRUE);
  badge->Redraw(TRUE);
}

// --- Tips -------------------------------------------------------------------------

void CRunsPage::TrackTruncatedText(const wchar_t* text, IWeaveControl* control) {
  if (!control) return;
  SIZE extent = {0, 0};
  const CString t = text ? text : L"";
  // Lists the control in m_truncated when its text, measured in m_font, is at least as wide as the
  // control: in 100 pixels a text of 100 counts as cut, one of 99 does not. A control is listed at
  // most once and removed when its text fits, so call this after any change of text or width.
  MeasureTextExtent(t, t.GetLength(), m_font, &extent);
  const RECT r = WeaveRectOf(control);
  auto it = std::find_if(m_truncated.begin(), m_truncated.end(),
                         [&](const CComPtr<IWeaveControl>& c) { return c.p == control; });
  if (extent.cx >= r.right - r.left) {
    if (it == m_truncated.end()) m_truncated.push_back(control);
  } else if (it != m_truncated.end()) {
    m_truncated.erase(it);
  }
}

void CRunsPage::ClearControlTip(IWeaveElement* element) {
  if (!element) return;
  element->SetTipText(CComBSTR(L""));
  // Posted, not sent, so the host handles it after this call has returned.
  if (HWND host = GetWeaveElementHostWindow(element)) ::PostMessageW(host, WM_MOUSEHOVER, 0, 0);
}

// Gives a cut text its full-text tip while the pointer is over it. While the bank status panel is
// visible the name's tip is cleared instead, so the two do not compete.
void CRunsPage::UpdateRowTips(IWeaveElement* row) {
  if (!row) return;
  CComPtr<IWeaveControl> name = PartControl(row, kNameId);
  if (m_tipPanel.m_hWnd && ::IsWindowVisible(m_tipPanel.m_hWnd)) {
    ClearControlTip(name);
    return;
  }
  CComPtr<IWeaveControl> description = PartControl(row, kDescriptionId);
  for (IWeaveControl* control : {name.p, description.p}) {
    if (!control) continue;
    const bool cut = std::any_of(m_truncated.begin(), m_truncated.end(),
                                 [&](const CComPtr<IWeaveControl>& c) { return c.p == control; });
    if (!cut) continue;
    HWND host = GetWeaveElementHostWindow(CComPtr<IWeaveElement>(control));
    POINT p = {};
    GetCursorPos(&p);
    // The cursor comes in screen coordinates and must be converted before it is tested against the
    // control's client rectangle.
    if (host) ::ScreenToClient(host, &p);
    const RECT r = WeaveClientRectOf(control);
    if (host && PtInRect(&r, p)) {
      // The tip is taken from the control, so it includes the invalid suffix that RowTitle may
      // have added.
      control->SetTipText(CComBSTR(GetWeaveControlText(control)));
      ::PostMessageW(host, WM_MOUSEHOVER, 0, MAKELPARAM(p.x, p.y));
      return;
    }
    break;
  }
  if (name) name->SetTipText(CComBSTR(L""));
}

void CRunsPage::ShowTipAtBadge(IWeaveElement* badge) {
  // Cancels a pending hide, so returning to the badge within the delay keeps the panel open.
  if (m_hWnd) KillTimer(kTipTimer);
  const RECT b = WeaveClientRectOf(badge), list = WeaveClientRectOf(m_list);
  // Stands in for the panel's height until the window exists; after that its real client height is
  // used.
  LONG height = 145;
  if (m_tipPanel.m_hWnd) {
    RECT c = {};
    ::GetClientRect(m_tipPanel.m_hWnd, &c);
    height = c.bottom - c.top;
  }
  POINT at = {b.left, b.bottom + 5};
  // Flips the panel above the badge when it would pass the list's bottom. With a badge from 400 to
  // 416, height 145 and list bottom 500, 421 + 145 is 566, so the top becomes 400 - 145 - 5 = 250.
  if (at.y + height > list.bottom) at.y = b.top - height - 5;
  if (!m_tipPanel.m_hWnd) {
    m_tipPanel.callback = this;
    m_tipPanel.CreatePopup(m_hWnd);
  }
  if (!m_tipPanel.m_hWnd) return;
  CComPtr<IWeaveElement> anchor = m_hostElement ? m_hostElement : CComPtr<IWeaveElement>(badge);
  // The popup is positioned in screen coordinates. The conversion comes after the bottom check,
  // which compares client coordinates.
  if (HWND host = GetWeaveElementHostWindow(anchor)) ::ClientToScreen(host, &at);
  BankStatusTexts texts;
  if (!m_bankStatus.LoadStatusTexts(texts)) return;
  m_tipPanel.UpdateView(texts);
  // Shown without activation, so the keyboard focus stays where it was.
  m_tipPanel.SetWindowPos(nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

// Handles notifications whose wParam is the element and lParam the NMHDR. Clicks need an item in
// the element's user data, the bank badge drives the status panel, and the hover background
// applies to rows only.
void CRunsPage::OnNotify(WPARAM wParam, LPARAM lParam) {
  const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
  CComPtr<IWeaveElement> element = QueryWeave<IWeaveElement>(reinterpret_cast<IUnknown*>(wParam), IID_IWeaveElement);
  if (!header || !element) return;
  const WORD id = GetWeaveElementId(element);
  const UINT code = header->code;
  if (code == UINT(NM_RCLICK) || code == UINT(NM_DBLCLK)) {
    IStartupItem* item = ItemOf(element);
    if (!item || IsDeleted(item)) return;
    if (code == UINT(NM_RCLICK))
      OnMenuCommand(item, item->ShowContextMenu(m_hWnd));
    else
      item->OpenFolder();
    return;
  }
  if (id == kBankBadgeId) {
    if (code == kWeaveNotifyChildEnter) {
      ShowTipAtBadge(element);
    } else if (code == kWeaveNotifyChildLeave) {
      // The panel is not hidden at once: the 500 ms delay gives the pointer time to move from the
      // badge onto the panel.
      if (m_tipPanel.m_hWnd && ::IsWindowVisible(m_tipPanel.m_hWnd) && m_hWnd) SetTimer(kTipTimer, 500);
    }
    return;
  }
  if (id != kRowId) return;
  CComPtr<IUnknown> background;
  if (code == kWeaveNotifyChildEnter) {
    element->GetBackground(&background);
    if (m_hoverBackground && background != m_hoverBackground) {
      element->AttachBackground(m_hoverBackground);
      element->Redraw(TRUE);
    }
    UpdateRowTips(element);
    if (!m_list || !m_defaultBackground) return;
    const ULONG n = GetWeaveChildCount(m_list);
    // Entering a row also resets every other row that lacks the default background, so at most one
    // stays highlighted even if a leave notification did not arrive. Rows that already have it are
    // not redrawn.
    for (ULONG i = 0; i < n; ++i) {
      CComVariant index{LONG(i)};
      CComPtr<IWeaveElement> other;
      if (FAILED(m_list->GetChildAt(index, &other)) || !other || other == element) continue;
      CComPtr<IUnknown> bk;
      other->GetBackground(&bk);
      if (bk != m_defaultBackground) {
        other->AttachBackground(m_defaultBackground);
        other->Redraw(TRUE);
      }
    }
  } else if (code == kWeaveNotifyChildLeave) {
    element->GetBackground(&background);
    if (m_defaultBackground && background != m_defaultBackground) {
      element->AttachBackground(m_defaultBackground);
      element->Redraw(TRUE);
    }
  }
}

// --- Timers -----------------------------------------------------------------------

void CRunsPage::OnTimer(UINT_PTR id) {
  if (id == kBatchTimer) {
    // The tick after the last batch stops the timer and sorts once, when all queued rows exist,
    // rather than after each batch.
    if (m_pending.empty()) {
      if (m_hWnd) KillTimer(kBatchTimer);
      if (CComPtr<IWeaveContainer> list = QueryWeave<IWeaveContainer>(m_list, IID_IWeaveContainer))
        list->SortChildren(0, 1);
      if (m_list) m_list->Redraw(TRUE);
      return;
    }
    for (int taken = 0; taken < kBatchSize && !m_pending.empty(); ++taken) {
      IStartupItem* item = m_pending.front();
      m_pending.pop_front();
      // Checked again because the item may have been shown or deleted while it waited. A skipped
      // item still uses up a place in the batch.
      if (IsShown(item) || IsDeleted(item)) continue;
      m_shown.insert(item);
      CreateRow(item);
    }
    if (m_list) m_list->Redraw(TRUE);
  } else if (id == kIconTimer) {
    if (m_iconRequests.empty() || !m_iconLoader) {
      if (m_hWnd) KillTimer(kIconTimer);
      return;
    }
    std::vector<IconRequest> waiting;
    for (IconRequest& request : m_iconRequests) {
      HICON icon = m_iconLoader->RequestIcon(request.path, 32, 32);
      // No icon yet: the request is kept and tried again on the next tick.
      if (!icon) {
        waiting.push_back(request);
        continue;
      }
      CComPtr<IWeaveElement> standIn = FindWeaveChildElement(request.container, kDefaultIconId, 1);
      // The real icon takes the place of the default one, which is hidden. The rectangle stored
      // with the request serves when that element cannot be found.
      const RECT r = standIn ? WeaveRectOf(standIn) : request.rect;
      ShowWeaveElement(standIn, FALSE);
      if (CDrawIconCtrl* drawn = CreateDrawIconCtrlFirst(request.container, r)) {
        drawn->m_icon = icon;
        drawn->m_width = 32;
        drawn->m_height = 32;
        RedrawCustomWeaveElement(drawn);
      }
    }
    // Only unanswered requests remain. Once none are left, the next tick stops the timer.
    m_iconRequests.swap(waiting);
  } else if (id == kTipTimer) {
    // Works as a one-shot timer. If the pointer is on the panel, the panel stays and the timer is
    // not started again here.
    if (m_hWnd) KillTimer(kTipTimer);
    if (!m_tipPanel.m_hWnd) return;
    POINT p = {};
    RECT r = {};
    GetCursorPos(&p);
    ::GetWindowRect(m_tipPanel.m_hWnd, &r);
    if (!PtInRect(&r, p)) m_tipPanel.ShowWindow(SW_HIDE);
  }
}

// --- Sorting ------------------------------------------------------------------------

int CRunsPage::GetSortColumnIndex(WORD column) {
  // Returns 0 to 4 for the sortable columns and -1 for anything else, such as kColumnSetting. This
  // relies on the column ids being consecutive.
  return column >= kColumnName && column <= kColumnState ? int(column - kColumnName) : -1;
}

// Flips the direction of the clicked column and sorts again. A null element repeats this for the
// current sort column.
void CRunsPage::OnColumnClick(IWeaveElement* element) {
  if (element) m_sortColumn = GetWeaveElementId(CComPtr<IWeaveElement>(element));
  const int index = GetSortColumnIndex(m_sortColumn);
  if (index < 0) return;
  int& direction = m_sortDirections[m_sortColumn];
  // Flipped before SortChildren, because the comparison functions read the direction from
  // m_sortDirections while sorting.
  direction = direction == 0 ? 1 : 0;
  if (m_list) {
    if (CComPtr<IWeaveContainer> list = QueryWeave<IWeaveContainer>(m_list, IID_IWeaveContainer))
      list->SortChildren(0, 1);
    m_list->Redraw(TRUE);
  }
  if (m_header) {
    ClearSortArrows();
    ShowSortArrow(index);
  }
}

void CRunsPage::ClearSortArrows() {
  CComPtr<IWeaveListHeader> view = HeaderView(m_header);
  if (!view) return;
  // Covers the five sortable columns, indexes 0 to 4.
  for (LONG i = 0; i <= 4; ++i) {
    CComPtr<IWeaveElement> item;
    if (FAILED(view->GetItem(i, &item)) || !item) continue;
    view->SetItemImage(i, nullptr);
    item->Redraw(TRUE);
    CComVariant second{LONG(1)};
    CComPtr<IWeaveElement> arrow;
    // BuildColumnHeader appends only the title, at index 0, so a column without a second child is
    // simply passed over.
    if (SUCCEEDED(item->GetChildAt(second, &arrow)) && arrow) ShowWeaveElement(arrow, FALSE);
  }
}

void CRunsPage::ShowSortArrow(int index) {
  CComPtr<IWeaveListHeader> view = HeaderView(m_header);
  CComPtr<IWeaveElement> item;
  if (!view || FAILED(view->GetItem(index, &item)) || !item) return;
  if (HWEAVEIMAGE mark = GetWeaveResourceImage(GetSharedListResources(), L"IDI_RUN_LIST_HEADER")) {
    view->SetItemImage(index, mark);
    item->Redraw(TRUE);
  }
  CComVariant second{LONG(1)};
  CComPtr<IWeaveElement> arrow;
  if (FAILED(item->GetChildAt(second, &arrow)) || !arrow) return;
  // Direction 0 shows the up picture, any other the down picture.
  if (CComPtr<IWeaveImage> picture = QueryWeave<IWeaveImage>(arrow, IID_IWeaveImage))
    picture->SetImage(m_images[Direction(m_sortColumn) == 0 ? kImgUp : kImgDown]);
  ShowWeaveElement(arrow, TRUE);
  arrow->Redraw(TRUE);
}

// Sorting callback for the list: compares the items behind two rows by the current sort column.
// Missing rows or items, and columns that cannot be sorted, count as equal.
LONG CRunsPage::Compare(DWORD, DWORD, IWeaveElement* a, IWeaveElement* b) {
  if (!a || !b) return 0;
  IStartupItem* x = ItemOf(a);
  IStartupItem* y = ItemOf(b);
  switch (m_sortColumn) {
    case kColumnName:
      return CompareByName(x, y);
    case kColumnRate:
      return CompareByDisableRate(x, y);
    case kColumnCost:
      return CompareByBootCost(x, y);
    case kColumnAdvice:
      return CompareByAdvice(x, y);
    case kColumnState:
      return CompareByState(x, y);
    default:
      return 0;
  }
}

// Ignores case. Returns -1 when a goes first and 0 otherwise; direction 0 puts smaller names
// first.
int CRunsPage::CompareByName(IStartupItem* a, IStartupItem* b) {
  const int d = m_sortDirections[kColumnName];
  if (!a || !b) return 0;
  const int c = _wcsicmp(a->GetName().c_str(), b->GetName().c_str());
  return (d == 0 ? c < 0 : c > 0) ? -1 : 0;
}

int CRunsPage::CompareByDisableRate(IStartupItem* a, IStartupItem* b) {
  const int d = m_sortDirections[kColumnRate];
  if (!a || !b) return 0;
  const int32_t ka = a->GetDisableRate(), kb = b->GetDisableRate();
  // With rates 30 and 70, direction 0 returns -1 for (30, 70) and 0 for (70, 30); direction 1
  // swaps the two.
  return (d == 0 ? ka < kb : ka > kb) ? -1 : 0;
}

int CRunsPage::CompareByBootCost(IStartupItem* a, IStartupItem* b) {
  const int d = m_sortDirections[kColumnCost];
  if (!a || !b) return 0;
  // A cost of 0, shown as "--", is the smallest key, so these items lead in direction 0.
  const uint32_t ka = a->GetBootCost(), kb = b->GetBootCost();
  return (d == 0 ? ka < kb : ka > kb) ? -1 : 0;
}

int CRunsPage::CompareByAdvice(IStartupItem* a, IStartupItem* b) {
  const int d = m_sortDirections[kColumnAdvice];
  if (!a || !b) return 0;
  auto key = [](IStartupItem* item) -> int32_t {
    // An enabled but invalid item gets -1 in place of its advice class, which puts it below every
    // class of 0 or more.
    return item->GetState() == kStartStateEnabled && item->IsInvalid() ? -1 : item->ReadAdviceClass();
  };
  const int32_t ka = key(a), kb = key(b);
  const int32_t ra = a->IsRecommendDisable(), rb = b->IsRecommendDisable();
  // Unlike the name, rate and cost columns, direction 0 puts the larger key first: class 3 comes
  // before class 1. Equal keys are ordered by the lower IsRecommendDisable value. The other
  // direction mirrors both rules.
  if (d == 0) return ka > kb || (ka == kb && ra < rb) ? -1 : 0;
  return ka < kb || (ka == kb && ra > rb) ? -1 : 0;
}

int CRunsPage::CompareByState(IStartupItem* a, IStartupItem* b) {
  const int d = m_sortDirections[kColumnState];
  if (!a || !b) return 0;
  const int32_t sa = a->GetState(), sb = b->GetState();
  // Items in the same state are ordered by advice, using the advice column's own stored direction
  // and not the one of this column.
  if (sa == sb) return CompareByAdvice(a, b);
  return (d == 0 ? sa < sb : sa > sb) ? -1 : 1;
}
