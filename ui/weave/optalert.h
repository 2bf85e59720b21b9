// The risk alert: a small modal dialog with a UI-engine layout
// ("VeloxOpt\OptAlert.xml") in one of two looks. Mode 2 warns before an
// item is switched off (confirm ends with 6, close with 2); any other mode
// is the notice after a change (acknowledge, or the history button, which
// also asks the notify window to show the optimisation history). UI thread
// only.
#pragma once

#include <windows.h>

#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "platform/dialog.h"
#include "ui/weave/loader.h"
#include "ui/weave/sinks.h"

class CDlgOptAlert : public CWeaveEventSink, public CDialogImpl<CDlgOptAlert> {
 public:
  enum : WORD {
    kContentId = 3010,
    kIconId = 3013,
    kHeadlineId = 3014,
    kMessageId = 3015,
    kConfirmId = 3016,
    kCloseId = 3017,
    kHistoryId = 3021,
  };
  enum : int { kModeUnset = -1, kModeRisk = 2 };
  enum : INT_PTR { kEndConfirmed = 6, kEndClosed = 2, kEndNotShown = 0 };

  CDlgOptAlert() = default;
  CDlgOptAlert(const CDlgOptAlert&) = delete;
  CDlgOptAlert& operator=(const CDlgOptAlert&) = delete;
  ~CDlgOptAlert() override;

  // NULL makes the message empty. The text may carry the engine's markup.
  void SetMessageText(const wchar_t* text);
  // 6 confirmed, 2 closed (button, history button or close command), 0 when
  // nothing could be shown (no layout, mode unset, empty message), -1 when
  // no window was made. One use per object.
  INT_PTR DoModal(HWND parent);

  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) override;

  BEGIN_MSG_MAP(CDlgOptAlert)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
  END_MSG_MAP()

  HWND m_hNotifyWnd = nullptr;
  int m_nMode = kModeUnset;

  // Read by tests.
  IWeaveElement* content() const { return m_spContent; }
  IWeaveWindowHost* windowHost() const { return m_spWindow; }

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
    UnadviseAllWeaveSinks(m_sinks);
    return 0;
  }
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&) {
    EndDialog(kEndClosed);
    return 0;
  }
  bool BuildContent();

  CWeaveUILoader m_loader;
  CComPtr<IWeaveWindowHost> m_spWindow;
  CComPtr<IWeaveElement> m_spRoot;
  CComPtr<IWeaveElement> m_spContent;
  CComPtr<IWeaveControl> m_spConfirmButton;
  CComPtr<IWeaveControl> m_spHistoryButton;
  CComPtr<IWeaveTabElement> m_spCloseButton;
  WeaveSinkList m_sinks;
  CComPtr<IUnknown> m_spRiskColor;
  CComPtr<IUnknown> m_spDoneColor;
  CString m_strMessage;
};

// "msg_velox_alert_call_hist", registered once per process.
UINT GetAlertCallHistMessage();
