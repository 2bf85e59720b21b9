/*
 * Turns the groups of a history model into day headings and item rows, and keeps those rows
 * current. FillGroups can run more than once: it finds existing headings by their user data and
 * existing items through m_listed, and updates them instead of adding them twice. Icons come
 * later, as CreateItemRow queues requests and OnTimer serves them. The derived class supplies the
 * list, templates, themes and model before the first fill. Headings and rows point to their group
 * or item without owning it, so the list must be emptied before another model fills it.
 */
#include "history/historyrows.h"

#include <time.h>

#include "module/suite/iconloader.h"
#include "ui/weave/customdraw.h"
#include "ui/weave/elements.h"

namespace {

template <class T>
CComPtr<T> As(IUnknown* object, REFIID iid) {
  CComPtr<T> p;
  if (object) object->QueryInterface(iid, reinterpret_cast<void**>(&p));
  return p;
}

// COM promises one fixed pointer per object only for IUnknown, so two different interface pointers
// may still mean the same object. Null matches nothing, not even another null.
bool SameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return false;
  if (a == b) return true;
  CComPtr<IUnknown> ua = As<IUnknown>(a, IID_IUnknown), ub = As<IUnknown>(b, IID_IUnknown);
  return ua && ua == ub;
}

// Gives 0 both for an element without data and for a failed call.
DWORD_PTR UserDataOf(IWeaveElement* e) {
  DWORD_PTR data = 0;
  if (!e || FAILED(e->GetUserData(&data))) return 0;
  return data;
}

// The engine takes the index as a VT_I4 variant, which owns nothing and needs no clearing. An
// index it refuses gives an empty pointer.
CComPtr<IWeaveElement> ChildAt(IWeaveElement* parent, ULONG index) {
  CComPtr<IWeaveElement> child;
  if (!parent) return child;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = static_cast<LONG>(index);
  parent->GetChildAt(v, &child);
  return child;
}

ULONG ChildCount(IWeaveElement* e) {
  ULONG n = 0;
  if (e) e->GetChildCount(&n);
  return n;
}

// Keeps width and vertical position, with the left edge at 0.
void MoveToLeftEdge(IWeaveElement* e) {
  RECT r = {};
  if (!e || FAILED(e->GetRect(&r))) return;
  RECT moved = {0, r.top, r.right - r.left, r.bottom};
  e->SetRect(&moved, TRUE);
}

bool HasBackground(IWeaveElement* e, IUnknown* theme) {
  CComPtr<IUnknown> current;
  if (e) e->GetBackground(&current);
  return SameObject(current, theme);
}

// Skips an element that already has the theme, so that sweeping over the whole list redraws only
// what really changes. A theme that failed to load leaves the element as it is.
void GiveBackground(IWeaveElement* e, IUnknown* theme) {
  if (!e || !theme || HasBackground(e, theme)) return;
  e->AttachBackground(theme);
  e->Redraw(TRUE);
}

void SetControlText(IWeaveControl* control, const std::wstring& text) {
  if (control) SetWeaveControlText(CComPtr<IWeaveControl>(control), text.c_str());
}

CString LoadText(UINT id) {
  CString s;
  if (!s.LoadString(id)) s.Empty();
  return s;
}

// Year, month and day of `t` in local time; zeros when it cannot be had.
void LocalDate(int64_t t, int* year, int* month, int* day) {
  *year = *month = *day = 0;
  __time64_t value = t;
  struct tm local;
  if (_localtime64_s(&local, &value) != 0) return;
  *year = local.tm_year + 1900;
  *month = local.tm_mon + 1;
  *day = local.tm_mday;
}

}  // namespace

CHistoryRowView::CHistoryRowView() = default;

// The derived part is already destroyed here. A derived class that is itself the row sink, as
// CHistoryPanel is, therefore has to release the connections in its own destructor.
CHistoryRowView::~CHistoryRowView() { ReleaseAllRowSinks(); }

int64_t CHistoryRowView::TodayMidnight() {
  int64_t midnight = 0;
  if (!LocalMidnightOf(static_cast<int64_t>(_time64(nullptr)), &midnight)) return 0;
  return midnight;
}

// The returned pointer is borrowed from m_rows, which holds the reference. A deleted item still
// has its row here until the map is cleared.
IWeaveElement* CHistoryRowView::RowOf(IStartupItem* item) const {
  auto it = m_rows.find(item);
  return it == m_rows.end() ? nullptr : static_cast<IWeaveElement*>(it->second);
}

// The result belongs to no list yet; the caller inserts it. Any failure gives an empty pointer.
CComPtr<IWeaveElement> CHistoryRowView::CloneTemplate(IWeaveElement* tmpl) {
  CComPtr<IWeaveElement> clone;
  if (!tmpl || FAILED(tmpl->CloneElement(&clone)) || !clone) return CComPtr<IWeaveElement>();
  CallWeaveExtraOperation(clone, 0);
  // The template is hidden and its copy starts out the same, so the visible bit, passed as the one
  // to add, must be set.
  clone->ModifyStyle(kWeaveStyleVisible, 0);
  return clone;
}

void CHistoryRowView::FillGroups() {
  if (!m_history || !m_list) return;
  const uint32_t count = m_history->GetGroupCount();
  for (uint32_t i = 0; i < count; ++i) {
    if (IHistoryGroup* group = m_history->GetGroup(i)) AddGroup(group);
  }
}

void CHistoryRowView::AddGroup(IHistoryGroup* group) {
  if (!group || !m_list) return;
  const ULONG count = ChildCount(m_list);
  // A group that already has a heading keeps it, and only its items are gone through again. Rows
  // are compared too, but their user data is an item's address and does not match.
  for (ULONG i = 0; i < count; ++i) {
    if (UserDataOf(ChildAt(m_list, i)) == reinterpret_cast<DWORD_PTR>(group)) {
      AddGroupItems(group, static_cast<int>(i));
      return;
    }
  }
  // Before the first heading of an older day; at the end when there is none.
  int position = -1;
  // With headings of day 5 at index 0 and day 3 at index 4, a group of day 4 goes in at 4, before
  // day 3. A group of day 2 finds no older heading and is appended. Time 0, the heading for
  // earlier changes, sorts behind all dated ones.
  const int64_t time = group->GetTime();
  for (ULONG i = 0; i < count; ++i) {
    CComPtr<IWeaveElement> child = ChildAt(m_list, i);
    // The check must precede the cast below, since a row's user data is an item and not a group.
    if (GetWeaveElementId(child) != kHeadingTemplateId) continue;
    auto* other = reinterpret_cast<IHistoryGroup*>(UserDataOf(child));
    if (!other || other == group || other->GetTime() >= time) continue;
    if (position == -1 || position > static_cast<int>(i)) position = static_cast<int>(i);
  }
  CreateDayHeading(group, position);
  // The position now names the new heading itself, so the rows go right after it. With -1 the
  // heading was appended and the rows are appended behind it.
  AddGroupItems(group, position);
}

// A position of -1 means the end of the list; any other value is the index the heading will have.
void CHistoryRowView::CreateDayHeading(IHistoryGroup* group, int position) {
  CComPtr<IWeaveElement> heading = CloneTemplate(m_headingTemplate);
  if (!heading || !m_list) return;
  if (position == -1)
    m_list->AppendChild(heading);
  else
    m_list->InsertChild(position, heading);
  heading->SetUserData(reinterpret_cast<DWORD_PTR>(group));
  MoveToLeftEdge(heading);
  if (CComPtr<IWeaveControl> text = FindWeaveChildControl(heading, kHeadingTextId, 0))
    SetWeaveControlText(text, FormatDayHeading(group ? group->GetTime() : 0));
}

// Tries the special cases first: time 0, the creation day, the day before it. Only then is the
// date written out, for which the format string must take three integers in the order year, month,
// day.
CString CHistoryRowView::FormatDayHeading(int64_t time) {
  try {
    if (time == 0) return LoadText(kIdsEarlier);
    if (IsToday(time)) return LoadText(kIdsToday);
    if (IsYesterday(time)) return LoadText(kIdsYesterday);
    int year = 0, month = 0, day = 0;
    LocalDate(time, &year, &month, &day);
    CString format = LoadText(kIdsDate);
    if (format.IsEmpty()) return LoadText(kIdsEarlier);
    CString text;
    text.Format(format, year, month, day);
    return text;
  } catch (...) {
    // Loading the fallback text can itself throw when memory is short, so an empty string is the
    // last resort.
    try {
      return LoadText(kIdsEarlier);
    } catch (...) {
      return CString();
    }
  }
}

// Compares calendar dates with the day the panel was created, not with the clock. A panel left
// open past midnight still calls its creation day today.
BOOL CHistoryRowView::IsToday(int64_t time) {
  int y1, m1, d1, y2, m2, d2;
  LocalDate(time, &y1, &m1, &d1);
  LocalDate(m_creationMidnight, &y2, &m2, &d2);
  return y1 == y2 && m1 == m2 && d1 == d2;
}

BOOL CHistoryRowView::IsYesterday(int64_t time) {
  try {
    __time64_t value = time;
    struct tm local;
    if (_localtime64_s(&local, &value) != 0) return FALSE;
    if (local.tm_year < 0) return FALSE;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // Lets the runtime work out whether summer time held at that midnight; the flag from the
    // original hour may be wrong for it on a changeover day.
    local.tm_isdst = -1;
    // The time is cut back to its own midnight so that the hour does not matter: 23:50 and 00:10
    // of the day before both lie 86400 seconds back and give 1, while the creation day gives 0.
    const __time64_t midnight = _mktime64(&local);
    if (midnight == -1) return FALSE;
    // A day of 23 hours before the creation day gives 0, not 1.
    return (m_creationMidnight - static_cast<int64_t>(midnight)) / kSecondsPerDay == 1;
  } catch (...) {
    return FALSE;
  }
}

void CHistoryRowView::AddGroupItems(IHistoryGroup* group, int heading) {
  if (!group) return;
  const uint32_t count = group->GetCount();
  for (uint32_t i = 0; i < count; ++i) {
    IStartupItem* item = group->GetItem(i);
    if (!item || m_deleted.count(item)) continue;
    // The insert succeeds only the first time an item is seen, so an item met again, in this group
    // or another, gets its row updated and no second one.
    if (m_listed.insert(item).second) {
      CreateItemRow(item, heading);
    } else if (IWeaveElement* row = RowOf(item)) {
      UpdateItemRow(item, row);
    }
  }
}

// The row is entered in m_rows before its contents are set. Live entries get an icon and two lines
// of text; other records get only a centred name.
void CHistoryRowView::CreateItemRow(IStartupItem* item, int heading) {
  CComPtr<IWeaveElement> row = CloneTemplate(m_rowTemplate);
  if (!row || !m_list || !item) return;
  if (heading == -1)
    m_list->AppendChild(row);
  else
    m_list->InsertChild(heading + 1, row);
  // With the heading at 4 the row goes in at 5. The user data set here is how a click later finds
  // its item.
  row->SetUserData(reinterpret_cast<DWORD_PTR>(item));
  m_rows[item] = row;
  MoveToLeftEdge(row);
  const bool entry = item->IsLiveEntry() == 1;

  if (entry) {
    if (CComPtr<IWeaveElement> iconElement = FindWeaveChildElement(row, kIconId, 0)) {
      CComPtr<IWeaveImage> icon = As<IWeaveImage>(iconElement, IID_IWeaveImage);
      // Critical items take the fixed system image and queue no request, so the timer never
      // replaces it.
      if (item->IsCritical() && m_systemItemImage) {
        if (icon) icon->SetImage(m_systemItemImage);
      } else {
        // Shown until the file's own icon arrives, and kept for good when the item names no file.
        if (icon && m_defaultRunImage) icon->SetImage(m_defaultRunImage);
        const std::wstring path = item->GetFile();
        if (!path.empty()) {
          IconRequest request;
          request.row = row;
          request.path = path;
          request.rect = RECT{};
          iconElement->GetRect(&request.rect);
          m_iconRequests.push_back(request);
        }
      }
    }
  }
  CComPtr<IWeaveControl> name = FindWeaveChildControl(row, kNameId, 0);
  if (name) {
    name->ModifyStyleEx(0x8000, 0);
    SetControlText(name, item->GetSecondName());
  }
  CComPtr<IWeaveControl> detail = FindWeaveChildControl(row, kDetailId, 0);
  if (detail) {
    detail->ModifyStyleEx(0x8000, 0);
    SetControlText(detail, item->GetExtText());
  }
  if (CComPtr<IWeaveControl> state = FindWeaveChildControl(row, kStateId, 0))
    SetControlText(state, item->GetStateText());
  if (CComPtr<IWeaveControl> button = FindWeaveChildControl(row, kActionButtonId, 0)) {
    SetControlText(button, item->GetActionText());
    // The connection is recorded in m_rowSinks, where ReleaseRowSink looks for it when the row is
    // removed.
    if (m_rowSink) AdviseWeaveSink(m_rowSink, m_rowSinks, button);
  }
  if (!entry) {
    // A record has no second line: its name sits in the middle of the row.
    if (detail) detail->ModifyStyle(0, kWeaveStyleVisible);
    if (name) {
      RECT r = {}, n = {};
      row->GetRect(&r);
      name->GetRect(&n);
      // The position is relative to the row: a row 50 high and a name 20 high give top 15 and
      // bottom 35. Left and right stay as they were.
      const LONG height = n.bottom - n.top;
      const LONG top = ((r.bottom - r.top) - height) / 2;
      RECT centred = {n.left, top, n.right, top + height};
      name->SetRect(&centred, TRUE);
      name->Redraw(TRUE);
    }
  }
}

// Any state but enabled, and a null item too, takes the plain theme; GetStateTheme divides in the
// same way.
CComPtr<IUnknown> CHistoryRowView::GetNameTheme(IStartupItem* item) {
  return item && item->GetState() == kStartStateEnabled ? m_nameEnabledTheme : m_nameTheme;
}

CComPtr<IUnknown> CHistoryRowView::GetStateTheme(IStartupItem* item) {
  return item && item->GetState() == kStartStateEnabled ? m_stateNormalTheme : m_stateDisabledTheme;
}

// Writes everything that can change with the item's state: colours, texts and button image. The
// detail line and the icon are left as CreateItemRow made them.
void CHistoryRowView::UpdateItemRow(IStartupItem* item, IWeaveElement* row) {
  if (!item || !row) return;
  CComPtr<IWeaveElement> rowRef(row);
  const int32_t state = item->GetState();
  if (CComPtr<IWeaveControl> name = FindWeaveChildControl(rowRef, kNameId, 0)) {
    if (CComPtr<IUnknown> theme = GetNameTheme(item)) name->AttachColorTheme(theme);
    SetControlText(name, item->GetSecondName());
    name->Redraw(TRUE);
  }
  if (CComPtr<IWeaveControl> text = FindWeaveChildControl(rowRef, kStateId, 0)) {
    if (CComPtr<IUnknown> theme = GetStateTheme(item)) text->AttachColorTheme(theme);
    SetControlText(text, item->GetStateText());
    text->Redraw(TRUE);
  }
  if (CComPtr<IWeaveControl> button = FindWeaveChildControl(rowRef, kActionButtonId, 0)) {
    // The image shows what a click will do. An enabled item offers disabling and a disabled one
    // restoring; an invalid one gets the disable image whatever its state, as its button deletes.
    const HWEAVEIMAGE image =
        state == kStartStateEnabled || item->IsInvalid() ? m_disableButtonImage : m_restoreButtonImage;
    if (image) {
      if (CComPtr<IWeaveTabElement> tab = As<IWeaveTabElement>(button, IID_IWeaveTabElement)) tab->SetImage(image);
    }
    SetControlText(button, item->GetActionText());
    button->Redraw(TRUE);
  }
}

// Works for rows and headings alike, but only a row is ever given the hover theme.
LONG CHistoryRowView::OnListPointer(IWeaveElement* child, UINT code) {
  if (!child) return 1;
  if (code == kWeaveNotifyChildEnter) {
    if (GetWeaveElementId(CComPtr<IWeaveElement>(child)) == kRowTemplateId) GiveBackground(child, m_hoverTheme);
    const ULONG count = ChildCount(m_list);
    // Entering one child also resets all the others, so the highlight moves on even if no leave
    // notice came for the last one.
    for (ULONG i = 0; i < count; ++i) {
      CComPtr<IWeaveElement> other = ChildAt(m_list, i);
      if (!other || SameObject(other, child)) continue;
      GiveBackground(other, m_defaultTheme);
    }
  } else if (code == kWeaveNotifyChildLeave) {
    GiveBackground(child, m_defaultTheme);
  }
  return 0;
}

// Null means there is no icon yet, and the caller asks again later. The loader is made at the
// first request and then kept.
HICON CHistoryRowView::RequestIcon(const std::wstring& path) {
  if (m_iconSourceForTesting) return m_iconSourceForTesting(path);
  if (!m_iconLoader) m_iconLoader.reset(new (std::nothrow) FileIconLoader);
  return m_iconLoader ? m_iconLoader->RequestIcon(path.c_str(), 32, 32) : nullptr;
}

void CHistoryRowView::OnTimer(UINT_PTR id) {
  if (id != kIconTimer) return;
  // The timer ends on the tick after the last request was served, not on that same tick.
  if (m_iconRequests.empty()) {
    if (m_timerWindow) KillTimer(m_timerWindow, kIconTimer);
    return;
  }
  // Requests without an icon are carried over to the next tick. Of three requests with two icons
  // ready, one is left after the swap.
  std::vector<IconRequest> waiting;
  for (IconRequest& request : m_iconRequests) {
    HICON icon = RequestIcon(request.path);
    if (!icon) {
      waiting.push_back(request);
      continue;
    }
    // The rectangle stored with the request may be older than the latest layout, so it only serves
    // when the icon element cannot be found.
    RECT rect = request.rect;
    if (CComPtr<IWeaveElement> iconElement = FindWeaveChildElement(request.row, kIconId, 0)) {
      iconElement->GetRect(&rect);
      // The image element is hidden because the drawn icon takes its place in the row.
      iconElement->ModifyStyle(0, kWeaveStyleVisible);
    }
    if (CDrawIconCtrl* control = CreateDrawIconCtrlFirst(request.row, rect)) {
      control->m_icon = icon;
      control->m_width = 32;
      control->m_height = 32;
      RedrawCustomWeaveElement(control);
    }
  }
  m_iconRequests.swap(waiting);
}

// Finds the record by its button and cuts that one connection, leaving the other rows connected.
// Call it while the row still has its button.
void CHistoryRowView::ReleaseRowSink(IWeaveElement* row) {
  if (!row) return;
  CComPtr<IWeaveElement> button = FindWeaveChildElement(CComPtr<IWeaveElement>(row), kActionButtonId, 0);
  if (!button) return;
  for (auto it = m_rowSinks.records.begin(); it != m_rowSinks.records.end(); ++it) {
    if (!SameObject(it->source, button)) continue;
    // The record holds the id and cookie this call needs, so it is erased only afterwards. The
    // erase ends the iterator's life, hence the return straight after it.
    WeaveAtlUnadvise(it->source, it->iid, it->cookie);
    m_rowSinks.records.erase(it);
    return;
  }
}

void CHistoryRowView::ReleaseAllRowSinks() { UnadviseAllWeaveSinks(m_rowSinks); }
