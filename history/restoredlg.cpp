/*
 * Runs the modal restore dialog: it loads its template from the module, fills it from a layout
 * file and turns button clicks into a restore call on the startup service. Clicks arrive through
 * OnWeaveMessage, which starts RunRestore or ends the dialog with 2. RunRestore reads the chosen
 * option, asks for confirmation before the third, and ends with 1. The service object is made on
 * the first press of Restore and released in the destructor.
 */
#include "history/restoredlg.h"

#include <shlwapi.h>

#include "module/config/settings.h"
#include "module/suite/kernel.h"
#include "platform/atlstr.h"
#include "ui/weave/elements.h"
#include "module/errors/VNTL.h"

namespace {

const wchar_t kIpcKey[] = L"SOFTWARE\\RezuveRadi\\ipc";

CComPtr<IWeaveTabElement> FindButton(IWeaveElement* parent, WORD id) {
  CComPtr<IWeaveTabElement> button;
  CComPtr<IWeaveElement> e = FindWeaveChildElement(CComPtr<IWeaveElement>(parent), id, 1);
  if (e) e->QueryInterface(IID_IWeaveTabElement, reinterpret_cast<void**>(&button));
  return button;
}

bool IsSelected(IWeaveTabElement* choice) {
  SHORT state = 0;
  return choice && SUCCEEDED(choice->GetCheck(&state)) && state != 0;
}

// Read on each press: the monitor may have started or stopped since the
// dialog's process began.
bool MonitorRecordValid() { return ReadMonitorIpcState().valid != 0; }

// The address of this very function identifies the module that holds the template, which may be a
// DLL and not the process's executable. The reference count is left unchanged, so there is no
// FreeLibrary to pair with it.
const DLGTEMPLATE* LoadDialogTemplate(UINT id) {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&LoadDialogTemplate), &self);
  HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(id), reinterpret_cast<LPCWSTR>(RT_DIALOG));
  HGLOBAL loaded = found ? LoadResource(self, found) : nullptr;
  return loaded ? static_cast<const DLGTEMPLATE*>(LockResource(loaded)) : nullptr;
}

}  // namespace

// The sinks hold on to this object for button events, so they are disconnected first, while the
// elements are still held by the members.
CDlgWeavesRestore::~CDlgWeavesRestore() {
  UnadviseAllWeaveSinks(m_sinks);
  if (m_startupService) ReleaseKernelObject(m_startupService);
  m_startupService = nullptr;
}

INT_PTR CDlgWeavesRestore::DoModal(HWND parent) {
  return CDialogImpl<CDlgWeavesRestore>::DoModal(parent, LoadDialogTemplate(kTemplateId));
}

BOOL CDlgWeavesRestore::ProcessWindowMessage(HWND, UINT uMsg, WPARAM, LPARAM, LRESULT& lResult, DWORD dwMsgMapID) {
  if (dwMsgMapID != 0) return FALSE;
  switch (uMsg) {
    case WM_INITDIALOG:
      OnInitDialog();
      lResult = TRUE;
      return TRUE;
    case WM_DESTROY:
      lResult = 0;
      return TRUE;
    case WM_CLOSE:
      EndDialog(2);
      lResult = 0;
      return TRUE;
    default:
      return FALSE;
  }
}

void CDlgWeavesRestore::OnInitDialog() {
  const LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
  SetWindowLongW(m_hWnd, GWL_STYLE, (style & ~LONG(WS_CAPTION)) | 0xC000);
  BuildContent();
  CenterWindow(::GetParent(m_hWnd));
}

// Every element must be found before the buttons are wired: a layout that lacks one returns FALSE
// with no sink connected and no option checked.
BOOL CDlgWeavesRestore::BuildContent() {
  WeavePageRecipe recipe;
  recipe.layoutFile = L"RestoreDlg.xml";
  recipe.parentWindow = m_hWnd;
  if (!BuildWeavePage(GetSharedWeaveLoader(), recipe, m_parts) || !m_parts.root) return FALSE;
  m_choicesElement = FindWeaveChildElement(CComPtr<IWeaveElement>(m_parts.root), kChoicesId, 1);
  if (!m_choicesElement) return FALSE;
  const WORD ids[3] = {kFirstChoiceId, kSecondChoiceId, kThirdChoiceId};
  for (int i = 0; i < 3; ++i) {
    m_choices[i] = FindButton(m_choicesElement, ids[i]);
    if (!m_choices[i]) return FALSE;
  }
  m_restoreButton = FindButton(m_choicesElement, kRestoreId);
  if (!m_restoreButton) return FALSE;
  m_cancelButton = FindButton(m_choicesElement, kCancelId);
  if (!m_cancelButton) return FALSE;
  // One option is checked from the start, so Restore has something to act on even if the user
  // picks nothing.
  m_choices[0]->SetCheck(1);
  AdviseWeaveSink(this, m_sinks, m_restoreButton);
  AdviseWeaveSink(this, m_sinks, m_cancelButton);
  return TRUE;
}

LONG STDMETHODCALLTYPE CDlgWeavesRestore::OnWeaveMessage(UINT message, UINT wParam, UINT, IDispatch*) {
  try {
    if (!IsWeaveButtonClick(message, wParam)) return 0;
    if (LOWORD(wParam) == kRestoreId)
      RunRestore();
    else if (LOWORD(wParam) == kCancelId && m_hWnd)
      EndDialog(2);
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return 0;
}

void CDlgWeavesRestore::EnableButtons(bool enable) {
  for (IWeaveTabElement* b :
       {static_cast<IWeaveTabElement*>(m_restoreButton), static_cast<IWeaveTabElement*>(m_cancelButton)}) {
    if (!b) continue;
    const DWORD disabled = kWeaveStyleDisabled;
    b->ModifyStyle(enable ? 0 : disabled, enable ? disabled : 0);
    b->Redraw(TRUE);
  }
}

void CDlgWeavesRestore::RunRestore() {
  if (MonitorRecordValid()) {
    DWORD one = 1;
    SHSetValueW(HKEY_LOCAL_MACHINE, kIpcKey, L"frm", REG_DWORD, &one, sizeof(one));
  }
  // Both buttons go dead before the service is created and called, so a second click cannot start
  // another restore or close the dialog in the meantime.
  EnableButtons(false);
  // The object is kept in the member: after a declined confirmation the dialog stays open, and the
  // next press uses it again without another Refresh.
  if (!m_startupService && g_pfnWbxPlugin) {
    m_startupService = static_cast<IStartOptimize2*>(CreateKernelObject(kWbxStartOptimize));
    if (m_startupService) CProfiledPtr<IStartOptimize2>(m_startupService)->Refresh();
  }
  CProfiledPtr<IStartOptimize2> service(m_startupService);
  if (IsSelected(m_choices[0])) {
    if (service) service->RestoreOption1();
  } else if (IsSelected(m_choices[1])) {
    if (service) service->RestoreOption2();
  } else if (IsSelected(m_choices[2])) {
    CString text, caption;
    if (!text.LoadString(kIdsConfirm)) text.Empty();
    if (!caption.LoadString(kIdsCaption)) caption.Empty();
    if (!IsWeaveConfirmed(WeaveMessageBox(nullptr, text, caption, MB_OKCANCEL | MB_ICONQUESTION))) {
      // The dialog stays open after a refusal, so the buttons disabled above must come back for
      // another choice or Cancel.
      EnableButtons(true);
      return;
    }
    if (service) service->RestoreSystemDefaults();
  }
  if (m_hWnd) EndDialog(1);
}
