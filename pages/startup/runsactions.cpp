// The startup list's item actions: where a request comes from, the
// confirmations before a change, the change and what follows it.
#include <stdlib.h>

#include <string>
#include <vector>

#include "module/formats/themepack.h"
#include "module/system/knownpath.h"
#include "pages/startup/runspage.h"
#include "ui/framework/dialogs.h"
#include "ui/weave/elements.h"
#include "ui/weave/optalert.h"

namespace {

// Class name of the window that ApplyItemAction looks up and hands to the dialogs as their owner.
const wchar_t kOwnerClass[] = L"RezuveRadiMainClass";
const wchar_t kAlertPackage[] = L"..\\Config\\newui\\themes\\default\\VeloxOpt\\VeloxOpt_theme.ui";
const wchar_t kAlertEntry[] = L"OptAlert.xml";
const wchar_t kDeleteTaskQuestion[] = L"确认要删除以下计划任务？";
const wchar_t kDeleteQuestion[] = L"确认要删除以下启动项？";
const wchar_t kDeleteNote[] = L"被删除的启动项将从系统注册表中清除，无法恢复";
const wchar_t kDeleteButton[] = L"继续删除";
const wchar_t kDeleteFailed[] = L"删除失败";
const wchar_t kHistoryHint[] =
    L"[.]size=10;bold=false;color=rgb(62,62,62);[/.]若遇到问题，可以在[.]size=10;bold=false;color=rgb(0,128,255);[/.]"
    L" 优化记录 [.]size=10;bold=false;color=rgb(62,62,62);[/.]中恢复。";
const UINT kIdsTaskDeleteNote = 34231;
const UINT kIdsTaskDeleteCaption = 34276;

// A string resource that is absent or empty gives the fallback instead, so the dialogs still have
// a text to show.
CString LoadText(UINT id, const wchar_t* fallback) {
  CString text;
  if (!text.LoadString(id) || text.IsEmpty()) text = fallback;
  return text;
}

// A row carries its item as a raw pointer in the element's user data, so nothing here keeps the
// item alive. A null element, a failed read or data of zero all come back as nullptr, which the
// callers take as nothing to do.
IStartupItem* DataItemOf(IWeaveElement* element) {
  DWORD_PTR data = 0;
  if (!element || FAILED(element->GetUserData(&data))) return nullptr;
  return reinterpret_cast<IStartupItem*>(data);
}

// The row a button of it sits in, however deep (the action button is in
// its cell, the menu button may be in the row itself).
CComPtr<IWeaveElement> RowAbove(IWeaveElement* button) {
  CComPtr<IWeaveElement> at = button;
  // Looks at no more than four parents. For a button in a cell of a row, depth 0 finds the cell
  // and depth 1 the row. With no row in reach the result is null, which DataItemOf turns into no
  // item.
  for (int depth = 0; at && depth < 4; ++depth) {
    CComPtr<IWeaveElement> parent;
    if (FAILED(at->GetParentElement(&parent)) || !parent) break;
    if (GetWeaveElementId(parent) == CRunsPage::kRowId) return parent;
    at = parent;
  }
  return CComPtr<IWeaveElement>();
}

}  // namespace

// --- Requests -----------------------------------------------------------------

void CRunsPage::OnActionButton(IWeaveElement* button) {
  CComPtr<IWeaveElement> row = RowAbove(button);
  IStartupItem* item = DataItemOf(row);
  if (!item) return;
  // For an invalid item the button means delete. The kStartupMenuToggle case in OnMenuCommand
  // makes the same choice, so the two have to change together.
  const int32_t code = item->IsInvalid() ? kStartStateDelete : MapStartStateToToggle(item);
  ApplyItemAction(item, code);
  RefreshRow(item);
}

void CRunsPage::OnMenuButton(IWeaveElement* button) {
  CComPtr<IWeaveElement> row = RowAbove(button);
  IStartupItem* item = DataItemOf(row);
  if (!item) return;
  // The menu's result goes straight to OnMenuCommand, whose default case ignores an id it doesn't
  // know.
  OnMenuCommand(item, item->ShowContextMenu(m_hWnd));
}

void CRunsPage::OnMenuCommand(IStartupItem* item, UINT command) {
  if (!item) return;
  switch (command) {
    case kStartupMenuToggle:
      ApplyItemAction(item, item->IsInvalid() ? kStartStateDelete : MapStartStateToToggle(item));
      RefreshRow(item);
      break;
    // No RefreshRow here, unlike the other changes: after a successful delete ApplyItemAction has
    // already taken the row out of the list.
    case kStartupMenuDelete:
      ApplyItemAction(item, kStartStateDelete);
      break;
    case kStartupMenuDelay:
      // An item that can't be delayed is left as it is, and the user is told why only if the item
      // gives a reason.
      if (!item->CanDelay()) {
        const std::wstring reason = item->GetDelayBlockReason();
        if (!reason.empty()) ShowMessageBox(reason.c_str(), MB_OK);
        return;
      }
      ApplyItemAction(item, kStartStateDelayed);
      RefreshRow(item);
      break;
    case kStartupMenuUndelay:
      // Labelled "禁止启动" on an enabled item and "恢复启动" otherwise: it
      // does what it says.
      ApplyItemAction(item, item->GetState() == kStartStateEnabled ? kStartStateDisabled : kStartStateEnabled);
      RefreshRow(item);
      break;
    case kStartupMenuOpenFolder:
      item->OpenFolder();
      break;
    default:
      break;
  }
}

// --- Confirmations ---------------------------------------------------------------

INT_PTR CRunsPage::ShowOptAlert(HWND ownerWnd, int mode, HWND notify, const wchar_t* text) {
  CDlgOptAlert dlg;
  dlg.m_nMode = mode;
  dlg.m_hNotifyWnd = notify;
  dlg.SetMessageText(text);
  return dlg.DoModal(ownerWnd);
}

INT_PTR CRunsPage::ShowAlert(HWND ownerWnd, const wchar_t* title, const wchar_t* message, const wchar_t* note,
                             const wchar_t* okCaption) {
  CDlgAlert dlg;
  dlg.SetTitle(title);
  dlg.SetMessage(message);
  if (note) dlg.SetNote(note);
  if (okCaption) dlg.m_okCaption = okCaption;
  return dlg.DoModal(ownerWnd);
}

INT_PTR CRunsPage::ShowMessageBox(const wchar_t* text, UINT type) { return ShowOptimizeMessageBox(text, type); }

LONG CRunsPage::ShowWeaveMessageBox(const wchar_t* text, const wchar_t* caption, UINT type) {
  return WeaveMessageBox(nullptr, text, caption, type);
}

// Finds out once per page whether the risk alert can be shown. The flag is set before the work, so
// a failure sticks too: m_alertAvailable then stays FALSE and ConfirmAction keeps to the other
// dialogs.
void CRunsPage::LookUpAlert() {
  if (m_alertLookedUp) return;
  m_alertLookedUp = TRUE;
  CString package = alertPackage;
  if (package.IsEmpty()) {
    if (!GetKnownPath(kPathModuleFolder, package)) return;
    AppendPath(package, kAlertPackage);
  }
  CWbxZipPackFileReader reader;
  if (!reader.Open(package.GetString())) return;
  unsigned char* bytes = nullptr;
  uint32_t size = 0;
  const bool read = reader.ReadEntry(&bytes, &size, kAlertEntry);
  // Only the entry's presence and size matter, so its bytes are dropped at once. The pointer
  // starts as null, which free accepts if ReadEntry set nothing.
  free(bytes);
  m_alertAvailable = read && size > 0 ? TRUE : FALSE;
}

// False when the user declined. `risky` is decided by the caller; the
// warnings before a change always take the risk look, whatever the item's
// state, so that they carry their confirm button.
bool CRunsPage::ConfirmAction(IStartupItem* item, int32_t code, HWND ownerWnd, bool risky, bool* alertUsed) {
  // With an empty effect text no question is asked here and the change goes on.
  if (risky) {
    const std::wstring text = item->GetStateEffectText();
    if (!text.empty() &&
        ShowOptAlert(ownerWnd, CDlgOptAlert::kModeRisk, nullptr, text.c_str()) != CDlgOptAlert::kEndConfirmed)
      return false;
  }
  // A risky change has had its question above. ConfirmDisable says whether to ask and fills two
  // texts. With both filled, the second goes to the risk alert, or both go to ShowAlert as title
  // and message when the alert isn't available. Otherwise the first goes alone to a message box.
  if (code == kStartStateDisabled && !risky) {
    std::wstring first, second;
    if (item->ConfirmDisable(&first, &second, m_alertAvailable)) {
      if (!first.empty() && !second.empty() && m_alertAvailable) {
        if (ShowOptAlert(ownerWnd, CDlgOptAlert::kModeRisk, nullptr, second.c_str()) != CDlgOptAlert::kEndConfirmed)
          return false;
        *alertUsed = true;
      } else if (!first.empty() && !second.empty()) {
        if (ShowAlert(ownerWnd, first.c_str(), second.c_str(), nullptr, nullptr) != 1) return false;
      } else if (ShowMessageBox(first.c_str(), MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
        return false;
      }
    }
  }
  // A scheduled task gets a message box with its name and a note joined into one text, confirmed
  // by IDOK. Other items get ShowAlert, which confirms with 1.
  if (code == kStartStateDelete) {
    const std::wstring title = item->GetName();
    if (item->IsScheduledTask()) {
      CString text = kDeleteTaskQuestion;
      text += L"\r\n";
      text += title.c_str();
      text += L"\r\n\r\n";
      text += LoadText(kIdsTaskDeleteNote, L"删除后下次启动系统时，将不再启动该计划任务");
      const CString caption = LoadText(kIdsTaskDeleteCaption, L"ruro");
      if (ShowWeaveMessageBox(text, caption, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return false;
    } else if (ShowAlert(ownerWnd, kDeleteQuestion, title.c_str(), kDeleteNote, kDeleteButton) != 1) {
      return false;
    }
  }
  return true;
}

// --- The change ----------------------------------------------------------------------

void CRunsPage::RemoveDeletedRow(IStartupItem* item) {
  // The item's entry in m_rows isn't erased here. ShiftRows passes it over because ApplyItemAction
  // puts the item in m_deleted first.
  IWeaveElement* row = RowOf(item);
  if (!row || !m_list) return;
  // The sink records name the buttons without a reference.
  if (CComPtr<IWeaveElement> action = FindWeaveChildElement(CComPtr<IWeaveElement>(row), kActionButtonId, 1))
    UnadviseWeaveSink(m_sinks, action);
  if (CComPtr<IWeaveElement> menu = FindWeaveChildElement(CComPtr<IWeaveElement>(row), kMenuButtonId, 1))
    UnadviseWeaveSink(m_sinks, menu);
  m_list->RemoveChild(row);
  m_list->UpdateLayout();
  m_list->Redraw(TRUE);
}

int CRunsPage::ApplyItemAction(IStartupItem* item, int32_t code) {
  if (!item) return 0;
  item->ReadAdviceClass();
  LookUpAlert();
  // All three must hold. Without the alert an item with a rule flag doesn't count as risky, and
  // its disabling falls to the ConfirmDisable questions.
  const bool risky = m_alertAvailable && code == kStartStateDisabled && item->GetRuleFlag() != 0;
  HWND ownerWnd = ::FindWindowW(kOwnerClass, nullptr);
  bool alertUsed = false;
  if (!ConfirmAction(item, code, ownerWnd, risky, &alertUsed)) return 0;

  const int result = item->SetStartState(code);
  // A refused change leaves the item with the state it really has.
  const bool changed = item->GetState() == code;

  if (code == kStartStateDelete) {
    if (changed) {
      // The page doesn't take the item out of its group, so this set is what makes the page's
      // loops skip it from now on.
      m_deleted.insert(item);
      RemoveDeletedRow(item);
    } else {
      ShowMessageBox(kDeleteFailed, MB_OK);
    }
  }
  // Runs after a refused change as well, but not after a declined one, which has returned above.
  if (m_tabNumbers) {
    m_tabNumbers->UpdateTabNumbers();
    m_tabNumbers->NotifyItemsChanged(this);
  }
  if (!changed) return result;
  // The text is read anew because the one shown in the question was fetched before the change. The
  // dialog's mode is now the item's new state.
  if (risky) {
    const std::wstring text = item->GetStateEffectText();
    if (!text.empty()) ShowOptAlert(ownerWnd, item->GetState(), m_hWnd, text.c_str());
  }
  // ConfirmAction sets alertUsed only when risky is false, so at most one of these two notices
  // appears.
  if (alertUsed) ShowOptAlert(ownerWnd, item->GetState(), m_hWnd, kHistoryHint);
  PostRelatedItems(item, code);
  return result;
}

void CRunsPage::PostRelatedItems(IStartupItem* item, int32_t code) {
  if (!m_model || !item) return;
  const std::vector<IStartupItem*> related = m_model->CollectRelated(item);
  // The worker reports back through the messages set in Create: one refreshes the row of the item
  // it names, the other updates the tab numbers at the end of a batch. An empty list is not posted
  // at all.
  if (!related.empty()) m_worker.Post(code, related);
}
