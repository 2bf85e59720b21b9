/*
 * Shows the alert as a modal dialog whose visible content is a UI-engine window built inside it.
 * WM_INITDIALOG builds the layout and fills icon, headline, message and buttons to suit the mode;
 * if a needed part is missing, the dialog ends at once. Clicks come back through the advised sinks
 * to OnWeaveMessage, which turns control ids into the dialog's result. Mode and message text have
 * to be set before DoModal, since they are read during that build.
 */
#include "ui/weave/optalert.h"

#include "module/system/regmsg.h"
#include "ui/weave/elements.h"

namespace {

// Gives an owning pointer that is empty for a null object or a missing interface, so callers can
// ask and test in one if.
template <class T>
CComPtr<T> As(IUnknown* object, REFIID iid) {
  CComPtr<T> p;
  if (object) object->QueryInterface(iid, reinterpret_cast<void**>(&p));
  return p;
}

// The alert's template: pop-up with a system menu, 316 x 185 dialog units,
// the 8-point "MS Shell Dlg", no caption text and no controls.
const InMemoryDialogTemplate& AlertTemplate() {
  static const InMemoryDialogTemplate tmpl(0x80080048, 0, 0, 0, 316, 185, L"", 8, L"MS Shell Dlg");
  return tmpl;
}

// Callers pass the raw pointer inside a CComPtr, so the old object is released by hand. Without a
// host application the slot stays null, and BuildContent then leaves the window's colour theme
// alone.
void MakeColor(IUnknown** slot, const wchar_t* name, COLORREF color) {
  if (*slot) {
    (*slot)->Release();
    *slot = nullptr;
  }
  CComPtr<IWeaveThemeManager> themes;
  if (!g_pWeaveHost || FAILED(g_pWeaveHost->GetThemeManager(&themes)) || !themes) return;
  if (FAILED(themes->CreateThemeObject(CLSID_WeaveColorTheme, kWeaveThemeColorRef, CComBSTR(name), slot)) || !*slot)
    return;
  if (CComPtr<IWeaveThemeObject> object = As<IWeaveThemeObject>(*slot, IID_IWeaveThemeObject))
    object->SetColor(color, 0);
}

}  // namespace

UINT GetAlertCallHistMessage() { return GetVeloxAlertCallHistMsg(); }

CDlgOptAlert::~CDlgOptAlert() { UnadviseAllWeaveSinks(m_sinks); }

void CDlgOptAlert::SetMessageText(const wchar_t* text) { m_strMessage = text ? text : L""; }

INT_PTR CDlgOptAlert::DoModal(HWND parent) { return CDialogImpl<CDlgOptAlert>::DoModal(parent, AlertTemplate().Get()); }

LRESULT CDlgOptAlert::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so clearing it removes the frame as well as
  // the title bar.
  SetWindowLongW(m_hWnd, GWL_STYLE, style & ~LONG(WS_CAPTION));
  const bool built = BuildContent();
  if (built && m_nMode != kModeUnset && !m_strMessage.IsEmpty()) {
    CenterWindow(GetParent());
    return FALSE;
  }
  // Ending the dialog inside WM_INITDIALOG closes it before it is shown, and DoModal returns 0.
  EndDialog(kEndNotShown);
  return FALSE;
}

bool CDlgOptAlert::BuildContent() {
  MakeColor(&m_spRiskColor.p, L"oa_alert_yellow", RGB(255, 88, 0));
  MakeColor(&m_spDoneColor.p, L"oa_alert_green", RGB(42, 191, 29));
  // Any mode but kModeRisk takes the notice look, even kModeUnset, which OnInitDialog rejects
  // afterwards.
  const bool risk = m_nMode == kModeRisk;

  if (!m_loader.Init(GetSuiteFolderCached())) return false;
  WeavePageRecipe recipe;
  recipe.layoutFile = L"OptAlert.xml";
  recipe.parentWindow = m_hWnd;
  WeavePageParts parts;
  // A window build: the host needs a parent window to sit in.
  if (!BuildWeavePage(m_loader, recipe, parts)) return false;
  // The members keep the window host and root alive once the local parts are gone.
  m_spWindow = parts.windowHost;
  m_spRoot = parts.root;
  if (!m_spWindow || !m_spRoot) return false;
  m_spContent = FindWeaveChildElement(m_spRoot, kContentId, 0);
  if (!m_spContent) return false;

  m_spConfirmButton = FindWeaveChildControl(m_spContent, kConfirmId, 0);
  m_spHistoryButton = FindWeaveChildControl(m_spContent, kHistoryId, 0);
  if (m_spConfirmButton) AdviseWeaveSink(this, m_sinks, m_spConfirmButton);
  if (m_spHistoryButton) AdviseWeaveSink(this, m_sinks, m_spHistoryButton);
  // One of the two stays visible: a warning hides the history button, a notice hides the confirm
  // button. If the layout lacks either, the other is left as it is.
  if (m_spConfirmButton && m_spHistoryButton)
    ShowWeaveElement(CComPtr<IWeaveElement>(risk ? m_spHistoryButton : m_spConfirmButton), FALSE);

  // This slot may still be empty. Images are then left as the layout has them and the headline
  // becomes empty, but the alert is shown all the same.
  IWeaveResource* const* shared = GetSharedListResources();
  CComPtr<IWeaveElement> close = FindWeaveChildElement(m_spContent, kCloseId, 0);
  m_spCloseButton = As<IWeaveTabElement>(close, IID_IWeaveTabElement);
  if (close) {
    if (HWEAVEIMAGE image = GetWeaveResourceImage(shared, risk ? L"IDI_OA_BTN_CANCEL" : L"IDI_OA_BTN_KNOWN"))
      if (m_spCloseButton) m_spCloseButton->SetImage(image);
    AdviseWeaveSink(this, m_sinks, close);
  }
  if (CComPtr<IWeaveImage> icon = As<IWeaveImage>(FindWeaveChildElement(m_spContent, kIconId, 0), IID_IWeaveImage))
    if (HWEAVEIMAGE image = GetWeaveResourceImage(shared, risk ? L"IDI_ALERT_ALERT" : L"IDI_LOGO_CHECK"))
      icon->SetImage(image);
  if (CComPtr<IWeaveControl> headline = FindWeaveChildControl(m_spContent, kHeadlineId, 0))
    SetWeaveControlText(headline,
                        GetWeaveResourceString(shared, risk ? L"IDS_ALERT_INFO_RISK" : L"IDS_ALERT_INFO_SUCC"));
  if (CComPtr<IWeaveControl> message = FindWeaveChildControl(m_spContent, kMessageId, 0))
    SetWeaveControlText(message, m_strMessage);
  if (m_spRiskColor && m_spDoneColor) m_spWindow->SetColorTheme(risk ? m_spRiskColor : m_spDoneColor);
  return true;
}

LONG STDMETHODCALLTYPE CDlgOptAlert::OnWeaveMessage(UINT message, UINT wParam, UINT, IDispatch*) {
  // A high word of 0 is the click notification; other notifications are ignored, as are events
  // that arrive when there is no dialog window.
  if (message != WM_COMMAND || HIWORD(wParam) != 0 || !m_hWnd) return 0;
  switch (LOWORD(wParam)) {
    case kConfirmId:
      EndDialog(kEndConfirmed);
      break;
    case kCloseId:
      EndDialog(kEndClosed);
      break;
    case kHistoryId:
      EndDialog(kEndClosed);
      // Posted rather than sent, so the notify window's handler does not run inside this engine
      // callback.
      if (m_hNotifyWnd && ::IsWindow(m_hNotifyWnd)) ::PostMessageW(m_hNotifyWnd, GetAlertCallHistMessage(), 0, 0);
      break;
    default:
      break;
  }
  return 0;
}
