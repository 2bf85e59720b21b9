// The explorer plug-in page's family sections and plug-in rows: building,
// refreshing, heights, collapse and expand, hover, the row tip and the file
// icons.
#include <algorithm>
#include <string>
#include <vector>

#include "pages/startup/explorerpage.h"
#include "ui/framework/textwnd.h"
#include "ui/weave/customdraw.h"
#include "ui/weave/elements.h"

namespace {

// A null scope gives an empty pointer, so callers can test the result alone.
CComPtr<IWeaveControl> PartControl(IWeaveElement* scope, WORD id) {
  return scope ? FindWeaveChildControl(CComPtr<IWeaveElement>(scope), id, 0) : CComPtr<IWeaveControl>();
}
CComPtr<IWeaveElement> PartElement(IWeaveElement* scope, WORD id) {
  return scope ? FindWeaveChildElement(CComPtr<IWeaveElement>(scope), id, 0) : CComPtr<IWeaveElement>();
}

// Gives 0 for a null element, a failed call or unset data alike. Real group pointers are never 0,
// so a comparison with one cannot match by accident.
DWORD_PTR DataOf(IWeaveElement* element) {
  DWORD_PTR data = 0;
  if (!element || FAILED(element->GetUserData(&data))) return 0;
  return data;
}

// Gives the row `height`; the change in pixels.
LONG SetRowHeight(IWeaveElement* row, LONG height) {
  RECT r = WeaveRectOf(row);
  // The top edge stays and only the bottom moves. Closing a 56 pixel row returns -56, and closing
  // it again returns 0, so callers can add up the results without checking what was open before.
  const LONG change = height - (r.bottom - r.top);
  r.bottom = r.top + height;
  row->SetRect(&r, TRUE);
  return change;
}

void SetColor(IWeaveElementBase* element, IUnknown* theme) {
  if (element && theme) element->AttachColorTheme(theme);
}

}  // namespace

// The pointer is borrowed from the map. A null or unknown item is simply not found and gives null,
// which the expand and collapse loops rely on.
IWeaveElement* CExplorerPage::RowOf(IStartupItem* item) const {
  auto it = m_rowsByItem.find(item);
  return it == m_rowsByItem.end() ? nullptr : it->second.p;
}

IWeaveElement* CExplorerPage::SectionOf(IExplorerGroup* group) const {
  auto it = m_sectionsByGroup.find(group);
  return it == m_sectionsByGroup.end() ? nullptr : it->second.p;
}

// Every state other than enabled takes the second colour. The item must not be null here, nor in
// the two functions below.
IUnknown* CExplorerPage::NameColor(IStartupItem* item) const {
  return item->GetState() == kStartStateEnabled ? m_spNameEnabledColor.p : m_spNameColor.p;
}
IUnknown* CExplorerPage::StateColor(IStartupItem* item) const {
  return item->GetState() == kStartStateEnabled ? m_spStateEnabledColor.p : m_spStateDisabledColor.p;
}
// The picture shows what a click will do, not the present state: an enabled item gets the disable
// image.
HWEAVEIMAGE CExplorerPage::ActionImage(IStartupItem* item) const {
  return item->GetState() == kStartStateEnabled ? m_hDisableImage : m_hRestoreImage;
}

void CExplorerPage::AdjustList(LONG delta) {
  if (!m_spList) return;
  // The content height is changed by the same sum as the rows, to keep the scroll range in step
  // with them. With a sum of 0 the list is still laid out and redrawn.
  if (delta)
    if (CComPtr<IWeaveContainer> list = QueryWeave<IWeaveContainer>(m_spList, IID_IWeaveContainer))
      list->OffsetContentHeight(delta);
  m_spList->UpdateLayout();
  m_spList->Redraw(TRUE);
}

// --- Sections -------------------------------------------------------------------

void CExplorerPage::AddOrUpdateGroup(IExplorerGroup* group) {
  // An empty family gets no section until a later notice finds items in it.
  if (!group || group->GetCount() == 0 || !m_spList) return;
  int sectionIndex = -1;
  // Sections and rows are siblings in one flat list, so the section's current position has to be
  // searched for; it shifts whenever rows are inserted above it.
  const ULONG n = GetWeaveChildCount(m_spList);
  for (ULONG i = 0; i < n; ++i) {
    CComVariant index{LONG(i)};
    CComPtr<IWeaveElement> child;
    if (SUCCEEDED(m_spList->GetChildAt(index, &child)) && DataOf(child) == reinterpret_cast<DWORD_PTR>(group)) {
      sectionIndex = int(i);
      break;
    }
  }
  // The index is left at -1 on purpose of the calls below: a new section stands last in the list,
  // so appending its rows puts them right under it.
  if (sectionIndex == -1) AddGroupSection(group);
  RefreshGroup(group, sectionIndex);
}

void CExplorerPage::AddGroupSection(IExplorerGroup* group) {
  if (!group || !m_spGroupTemplate || !m_spList) return;
  CComPtr<IWeaveElement> section;
  if (FAILED(m_spGroupTemplate->CloneElement(&section)) || !section) return;
  // The clone comes from a hidden template and has to be shown explicitly.
  ShowWeaveElement(section, TRUE);
  m_spList->AppendChild(section);
  // This pointer is how AddOrUpdateGroup finds the section again and how OnSectionButton gets from
  // a button to its group.
  section->SetUserData(reinterpret_cast<DWORD_PTR>(group));
  const RECT list = WeaveRectOf(m_spList), own = WeaveRectOf(section);
  // Left edge at 0 and the full width of the list, while top and bottom keep the values of the
  // clone.
  RECT r = {0, own.top, list.right - list.left, own.bottom};
  section->SetRect(&r, TRUE);
  m_sectionsByGroup[group] = section;
  UpdateGroupTitle(section, group);
  // A new section starts open, so only its collapse button is visible. Both buttons are advised
  // now because OnSectionButton swaps them later.
  if (CComPtr<IWeaveElement> expand = PartElement(section, kExpandButtonId)) {
    ShowWeaveElement(expand, FALSE);
    AdviseWeaveSink(this, m_sinks, expand);
  }
  if (CComPtr<IWeaveElement> collapse = PartElement(section, kCollapseButtonId))
    AdviseWeaveSink(this, m_sinks, collapse);
}

// The number in brackets counts enabled items only: a family named Tools with 3 items, 2 of them
// enabled, reads Tools(2).
void CExplorerPage::UpdateGroupTitle(IWeaveElement* section, IExplorerGroup* group) {
  CComPtr<IWeaveControl> title = PartControl(section, kTitleId);
  if (!title || !group) return;
  int enabled = 0;
  for (int i = 0; i < group->GetCount(); ++i) {
    IStartupItem* item = group->GetItem(i);
    if (item && item->GetState() == kStartStateEnabled) ++enabled;
  }
  const std::wstring text = group->GetName() + L"(" + std::to_wstring(enabled) + L")";
  SetWeaveControlText(title, text.c_str());
  title->Redraw(TRUE);
}

void CExplorerPage::UpdateGroupTitleOfItem(IStartupItem* item) {
  if (!m_pExplorerRuns || !item) return;
  // Stops at the first group that contains the item, so one title is updated per call.
  for (int g = 0; g < m_pExplorerRuns->GetGroupCount(); ++g) {
    IExplorerGroup* group = m_pExplorerRuns->GetGroup(g);
    if (!group || !group->Contains(item)) continue;
    if (IWeaveElement* section = SectionOf(group)) UpdateGroupTitle(section, group);
    return;
  }
}

// --- Rows -------------------------------------------------------------------------

void CExplorerPage::RefreshGroup(IExplorerGroup* group, int sectionIndex) {
  if (!group) return;
  std::vector<IStartupItem*> items;
  for (int i = 0; i < group->GetCount(); ++i)
    if (IStartupItem* item = group->GetItem(i)) items.push_back(item);
  // Higher state values come first, and equal ones keep their order in the group: states 0, 1, 0,
  // 1 become 1, 1, 0, 0. Sorting a copy leaves the group itself untouched.
  std::stable_sort(items.begin(), items.end(),
                   [](IStartupItem* a, IStartupItem* b) { return a->GetState() > b->GetState(); });
  for (IStartupItem* item : items) {
    // The insertion succeeds only the first time an item is seen, which makes it both the test and
    // the record. Known items keep their row and its position; just the texts are renewed.
    if (m_knownItems.insert(item).second)
      AddRow(item, sectionIndex);
    else
      RefreshRowTexts(item);
  }
}

void CExplorerPage::AddRow(IStartupItem* item, int sectionIndex) {
  if (!item || !m_spRowTemplate || !m_spList) return;
  CComPtr<IWeaveElement> row;
  if (FAILED(m_spRowTemplate->CloneElement(&row)) || !row) return;
  ShowWeaveElement(row, TRUE);
  const RECT list = WeaveRectOf(m_spList), own = WeaveRectOf(row);
  RECT r = {0, own.top, list.right - list.left, own.bottom};
  // A disabled item added while the current tab is not 0 starts with height 0, otherwise with 56.
  // Enabled items, and all items when there is no tab callback, keep the height of the template.
  if (item->GetState() == kStartStateDisabled && m_pTabSel)
    r.bottom = r.top + (m_pTabSel->GetCurrentTab() ? 0 : kRowHeight);
  row->SetRect(&r, TRUE);
  // For a section found at index 4 the row goes in at 5, directly below the title.
  if (sectionIndex == -1)
    m_spList->AppendChild(row);
  else
    m_spList->InsertChild(sectionIndex + 1, row);
  // The row buttons and the double and right click handlers read the item from here; the map entry
  // below serves the opposite direction.
  row->SetUserData(reinterpret_cast<DWORD_PTR>(item));
  m_rowsByItem[item] = row;

  // The default icon stands in at once, and the file's own icon is queued for OnTimer, so building
  // rows does not wait for icon loading. An item without a path keeps the default.
  if (CComPtr<IWeaveElement> icon = PartElement(row, kIconId)) {
    SetWeaveImage(icon, m_hDefaultIcon);
    const std::wstring path = item->GetFile();
    if (!path.empty()) m_pendingIcons.push_back({icon, row, path.c_str(), WeaveRectOf(icon)});
  }
  if (CComPtr<IWeaveControl> name = PartControl(row, kNameId)) {
    SetColor(name, NameColor(item));
    name->ModifyFlags(0x8000, 0);
    // One copy of the text serves both the control and the measurement, so the two cannot differ.
    const CString title = item->GetName().c_str();
    SetWeaveControlText(name, title);
    TrackCutText(title, name);
  }
  if (CComPtr<IWeaveControl> description = PartControl(row, kDescriptionId)) {
    description->ModifyFlags(0x8000, 0);
    const CString text = item->GetNote().c_str();
    SetWeaveControlText(description, text);
    TrackCutText(text, description);
  }
  if (CComPtr<IWeaveControl> advice = PartControl(row, kAdviceId)) {
    SetColor(advice, StateColor(item));
    SetWeaveControlText(advice, item->GetAdviceText().c_str());
  }
  if (CComPtr<IWeaveControl> state = PartControl(row, kStateId)) {
    SetColor(state, StateColor(item));
    SetWeaveControlText(state, item->GetStateText().c_str());
  }
  if (CComPtr<IWeaveElement> action = PartElement(row, kActionButtonId)) {
    // A missing image leaves the button as the template has it; the text is set in either case.
    if (CComPtr<IWeaveTabElement> button = QueryWeave<IWeaveTabElement>(action, IID_IWeaveTabElement))
      if (HWEAVEIMAGE image = ActionImage(item)) button->SetImage(image);
    SetWeaveText(action, item->GetActionText().c_str());
    // Each cloned button needs its own sink, or its clicks would not reach OnWeaveMessage.
    AdviseWeaveSink(this, m_sinks, action);
  }
  if (CComPtr<IWeaveElement> menu = PartElement(row, kMenuButtonId)) AdviseWeaveSink(this, m_sinks, menu);
}

void CExplorerPage::TrackCutText(const wchar_t* text, IWeaveControl* control) {
  if (!control) return;
  // Looks for an existing entry first, so a control is listed at most once however often its text
  // is measured.
  auto it = std::find_if(m_cutTexts.begin(), m_cutTexts.end(),
                         [&](const CComPtr<IWeaveControl>& c) { return c.p == control; });
  bool cut = false;
  if (text) {
    SIZE extent = {0, 0};
    MeasureTextExtent(text, lstrlenW(text), m_hMeasureFont, &extent);
    const RECT r = WeaveRectOf(control);
    // An exact fit counts as cut: in a control 120 pixels wide, a text of 120 is listed and one of
    // 119 is not. A null text is never cut.
    cut = extent.cx >= r.right - r.left;
  }
  // At most one of these two lines acts, so the iterator is not used after the vector has changed.
  if (cut && it == m_cutTexts.end()) m_cutTexts.push_back(control);
  if (!cut && it != m_cutTexts.end()) m_cutTexts.erase(it);
}

void CExplorerPage::RefreshRowTexts(IStartupItem* item) {
  // Renews name, description and advice only. State text, colours and the action button belong to
  // UpdateRowState. An item whose row could not be built is skipped.
  IWeaveElement* row = RowOf(item);
  if (!row) return;
  if (CComPtr<IWeaveControl> name = PartControl(row, kNameId)) {
    const CString title = item->GetName().c_str();
    SetWeaveTextIfChanged(name, title);
    TrackCutText(title, name);
  }
  if (CComPtr<IWeaveControl> description = PartControl(row, kDescriptionId)) {
    const CString text = item->GetNote().c_str();
    SetWeaveTextIfChanged(description, text);
    TrackCutText(text, description);
  }
  SetWeaveTextIfChanged(PartControl(row, kAdviceId), item->GetAdviceText().c_str());
}

void CExplorerPage::UpdateRowState(IStartupItem* item) {
  if (!item) return;
  // The row may be missing, as with a related entry that is not on this page; the family title is
  // tried regardless. Advice is only recoloured here, since its text comes from RefreshRowTexts.
  if (IWeaveElement* row = RowOf(item)) {
    if (CComPtr<IWeaveControl> name = PartControl(row, kNameId)) {
      SetColor(name, NameColor(item));
      name->Redraw(TRUE);
    }
    if (CComPtr<IWeaveControl> advice = PartControl(row, kAdviceId)) {
      SetColor(advice, StateColor(item));
      advice->Redraw(TRUE);
    }
    if (CComPtr<IWeaveControl> state = PartControl(row, kStateId)) {
      SetColor(state, StateColor(item));
      SetWeaveControlText(state, item->GetStateText().c_str());
      state->Redraw(TRUE);
    }
    if (CComPtr<IWeaveElement> action = PartElement(row, kActionButtonId)) {
      if (CComPtr<IWeaveTabElement> button = QueryWeave<IWeaveTabElement>(action, IID_IWeaveTabElement))
        if (HWEAVEIMAGE image = ActionImage(item)) button->SetImage(image);
      SetWeaveText(action, item->GetActionText().c_str());
      action->Redraw(TRUE);
    }
  }
  UpdateGroupTitleOfItem(item);
}

// --- Heights ------------------------------------------------------------------------

void CExplorerPage::RefreshAllRows() {
  LONG delta = 0;
  for (auto& entry : m_rowsByItem) {
    IStartupItem* item = entry.first;
    item->ReloadState();
    UpdateRowState(item);
    // The order of the conditions matters: the erase takes effect for an enabled item even if the
    // sections are collapsed. Its row then stays shut for now, but the next ExpandGroup will open
    // it. With sections open, a row going from 0 to 56 adds 56 to the sum.
    if (item->GetState() == kStartStateEnabled && m_hiddenDisabled.erase(item) && m_bGroupsExpanded && entry.second)
      delta += SetRowHeight(entry.second, kRowHeight);
  }
  if (delta) AdjustList(delta);
}

void CExplorerPage::ShiftRows(int hideDisabled) {
  LONG delta = 0;
  for (auto& entry : m_rowsByItem) {
    IStartupItem* item = entry.first;
    IWeaveElement* row = entry.second;
    // Only the disabled state counts; rows in any other state keep their height.
    if (!row || item->GetState() != kStartStateDisabled) continue;
    if (hideDisabled) {
      // Closing 3 open disabled rows gives -168. A second call gives 0, because the rows are
      // already shut.
      delta += SetRowHeight(row, 0);
      m_hiddenDisabled.insert(item);
    } else {
      // While sections are collapsed only the record is changed, and the row opens with the next
      // expand.
      if (m_bGroupsExpanded) delta += SetRowHeight(row, kRowHeight);
      m_hiddenDisabled.erase(item);
    }
  }
  AdjustList(delta);
}

// Only rows whose height really changes count: a collapse over rows the
// option box already hid must not shrink the content below its rows.
void CExplorerPage::ExpandGroup(IExplorerGroup* group) {
  if (!group) return;
  LONG delta = 0;
  for (int i = 0; i < group->GetCount(); ++i) {
    IStartupItem* item = group->GetItem(i);
    IWeaveElement* row = RowOf(item);
    // Of 5 collapsed rows with 2 in the hidden set, 3 are opened and the content grows by 168.
    if (row && !m_hiddenDisabled.count(item)) delta += SetRowHeight(row, kRowHeight);
  }
  AdjustList(delta);
  m_bGroupsExpanded = TRUE;
}

void CExplorerPage::CollapseGroup(IExplorerGroup* group) {
  if (!group) return;
  LONG delta = 0;
  // Rows that are already shut add 0, so 5 rows of which 2 are hidden give -168, the exact reverse
  // of expanding them.
  for (int i = 0; i < group->GetCount(); ++i)
    if (IWeaveElement* row = RowOf(group->GetItem(i))) delta += SetRowHeight(row, 0);
  AdjustList(delta);
  m_bGroupsExpanded = FALSE;
}

void CExplorerPage::OnSectionButton(IWeaveElement* button, bool expand) {
  CComPtr<IWeaveElement> section;
  if (!button || FAILED(button->GetParentElement(&section)) || !section) return;
  // The counterpart is looked up before anything is hidden. If it is missing, nothing changes, so
  // the section is never left without a visible button.
  CComPtr<IWeaveElement> other = PartElement(section, expand ? kCollapseButtonId : kExpandButtonId);
  if (!other) return;
  ShowWeaveElement(CComPtr<IWeaveElement>(button), FALSE);
  ShowWeaveElement(other, TRUE);
  auto* group = reinterpret_cast<IExplorerGroup*>(DataOf(section));
  if (!group) return;
  if (expand)
    ExpandGroup(group);
  else
    CollapseGroup(group);
}

// --- Pointer feedback ------------------------------------------------------------------

void CExplorerPage::OnNotify(WPARAM wParam, LPARAM lParam) {
  const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
  // The source element comes in wParam and the notice header in lParam; both are needed, and a
  // notice lacking either is dropped.
  CComPtr<IWeaveElement> element = QueryWeave<IWeaveElement>(reinterpret_cast<IUnknown*>(wParam), IID_IWeaveElement);
  if (!header || !element) return;
  const UINT code = header->code;
  if (code == kWeaveNotifyChildEnter) {
    OnRowPointerEnter(element);
  } else if (code == kWeaveNotifyChildLeave) {
    OnElementPointerLeave(element);
  } else if (code == UINT(NM_DBLCLK) || code == UINT(NM_RCLICK)) {
    // Only rows: a section or a button has no plug-in of its own.
    if (GetWeaveElementId(element) != kRowTemplateId) return;
    if (code == UINT(NM_DBLCLK))
      OnRowDoubleClick(element);
    else
      OnRowRightClick(element);
  }
}

void CExplorerPage::OnRowPointerEnter(IWeaveElement* element) {
  if (GetWeaveElementId(CComPtr<IWeaveElement>(element)) == kRowTemplateId) {
    CComPtr<IUnknown> background;
    element->GetBackground(&background);
    // Comparing first avoids a redraw when the row is already highlighted.
    if (m_spHoverBackground && !IsSameWeaveElement(background, m_spHoverBackground)) {
      element->AttachBackground(m_spHoverBackground);
      element->Redraw(TRUE);
    }
    ShowRowTip(element);
  }
  // Every other child is put back to the default background, so at most one row stays highlighted
  // even if a leave notice did not come. Entering a section title clears the rows in the same way.
  if (!m_spList || !m_spDefaultBackground) return;
  const ULONG n = GetWeaveChildCount(m_spList);
  for (ULONG i = 0; i < n; ++i) {
    CComVariant index{LONG(i)};
    CComPtr<IWeaveElement> other;
    if (FAILED(m_spList->GetChildAt(index, &other)) || !other || IsSameWeaveElement(other, element)) continue;
    CComPtr<IUnknown> background;
    other->GetBackground(&background);
    if (!IsSameWeaveElement(background, m_spDefaultBackground)) {
      other->AttachBackground(m_spDefaultBackground);
      other->Redraw(TRUE);
    }
  }
}

void CExplorerPage::OnElementPointerLeave(IWeaveElement* element) {
  // Applies to any element that reports a leave, and redraws only if its background really
  // differs.
  if (!element || !m_spDefaultBackground) return;
  CComPtr<IUnknown> background;
  element->GetBackground(&background);
  if (!IsSameWeaveElement(background, m_spDefaultBackground)) {
    element->AttachBackground(m_spDefaultBackground);
    element->Redraw(TRUE);
  }
}

void CExplorerPage::ShowRowTip(IWeaveElement* row) {
  if (!row) return;
  CComPtr<IWeaveControl> name = PartControl(row, kNameId);
  CComPtr<IWeaveControl> description = PartControl(row, kDescriptionId);
  auto isCut = [&](IWeaveControl* control) {
    return control && std::any_of(m_cutTexts.begin(), m_cutTexts.end(),
                                  [&](const CComPtr<IWeaveControl>& c) { return c.p == control; });
  };
  HWND host = GetWeaveElementHostWindow(m_spList);
  POINT at = {0, 0};
  bool show = false;
  // The tip needs a description, a cut name or description, and the pointer over the left half of
  // the row. For a row from 0 to 600 that means x from 0 to 299, as PtInRect leaves out the right
  // edge.
  if (description && (isCut(name) || isCut(description))) {
    RECT left = WeaveClientRectOf(row);
    left.right = left.left + (left.right - left.left) / 2;
    GetCursorPos(&at);
    // The cursor position is in screen coordinates and has to be converted before it is compared
    // with the row's client rectangle.
    if (host) ::ScreenToClient(host, &at);
    show = PtInRect(&left, at) != FALSE;
  }
  if (show) {
    // The tip holds the description even when only the name is cut.
    row->SetTipText(CComBSTR(GetWeaveControlText(description)));
    // Posted, so the host handles the hover after the current notice has returned and the new tip
    // text is in place.
    if (host) ::PostMessageW(host, WM_MOUSEHOVER, 0, MAKELPARAM(at.x, at.y));
  } else {
    row->SetTipText(CComBSTR(L""));
    if (host) ::PostMessageW(host, WM_MOUSEHOVER, 0, 0);
  }
}

// --- Icons ---------------------------------------------------------------------------

void CExplorerPage::OnTimer(UINT_PTR id) {
  if (id != kIconTimer) return;
  // The timer ends on the first tick that finds the queue empty, one tick after the last icon was
  // placed.
  if (m_pendingIcons.empty()) {
    if (m_hWnd) KillTimer(kIconTimer);
    return;
  }
  std::vector<PendingIcon> waiting;
  for (PendingIcon& pending : m_pendingIcons) {
    // A null icon means it is not available yet, and the entry waits for the next tick. With 5
    // entries and 3 icons ready, 2 remain queued.
    HICON icon = m_iconLoader.RequestIcon(pending.path, 32, 32);
    if (!icon) {
      waiting.push_back(pending);
      continue;
    }
    // The position is read afresh because the row may have been laid out again since it was
    // queued.
    CComPtr<IWeaveElement> standIn = PartElement(pending.row, kIconId);
    const RECT r = standIn ? WeaveRectOf(standIn) : pending.rect;
    // The placeholder is hidden so that it does not show beneath the drawn icon.
    ShowWeaveElement(pending.icon, FALSE);
    if (CDrawIconCtrl* drawn = CreateDrawIconCtrlFirst(pending.row, r)) {
      drawn->m_icon = icon;
      drawn->m_width = 32;
      drawn->m_height = 32;
      RedrawCustomWeaveElement(drawn);
    }
  }
  // Swapped only after the loop, since changing the vector while walking it would invalidate the
  // iteration. Finished entries release their elements here.
  m_pendingIcons.swap(waiting);
}
