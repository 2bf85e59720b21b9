// The restore dialog of the history tab: three choices of how far the
// optimised startup configuration goes back, then Restore or Cancel. The
// startup-optimisation object (kernel object 97) does the restoring; the
// dialog picks the operation, asks once more before the third and tells
// the safety monitor first. Modal, UI thread only.
#pragma once

#include <windows.h>

#include "iface/engine/startopt.h"
#include "platform/atlcom.h"
#include "platform/dialog.h"
#include "ui/weave/loader.h"
#include "ui/weave/sinks.h"

class CDlgWeavesRestore : public CWeaveEventSink, public CDialogImpl<CDlgWeavesRestore> {
 public:
  enum : WORD {
    kFirstChoiceId = 2253,
    kSecondChoiceId = 2255,
    kThirdChoiceId = 2260,
    kRestoreId = 2262,
    kCancelId = 2263,
    kChoicesId = 2264,
  };
  enum : UINT { kTemplateId = 244, kIdsConfirm = 34358, kIdsCaption = 34276 };

  CDlgWeavesRestore() = default;
  ~CDlgWeavesRestore() override;

  // Runs on dialog template 244 of this module: 1 after Restore, 2 after
  // Cancel or closing, -1 when the dialog could not be made.
  INT_PTR DoModal(HWND parent);

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID) override;
  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) override;

  BOOL BuildContent();
  void RunRestore();

  // Read by tests.
  IWeaveElement* root() const { return m_parts.root; }
  IWeaveTabElement* choice(int i) const { return m_choices[i]; }
  IWeaveTabElement* restoreButton() const { return m_restoreButton; }
  IWeaveTabElement* cancelButton() const { return m_cancelButton; }
  IWeaveWindowHost* windowHost() const { return m_parts.windowHost; }

 private:
  void OnInitDialog();
  void EnableButtons(bool enable);

  WeaveSinkList m_sinks;
  WeavePageParts m_parts;
  CComPtr<IWeaveElement> m_choicesElement;
  CComPtr<IWeaveTabElement> m_choices[3];
  CComPtr<IWeaveTabElement> m_restoreButton;
  CComPtr<IWeaveTabElement> m_cancelButton;
  IStartOptimize2* m_startupService = nullptr;
};
