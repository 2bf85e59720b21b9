// The modal tab dialog: a UI-engine frame ("VeloxOpt\TabDlg.xml") with a
// title and a body, in whose place the window of one page of the page
// factory is put. The owner supplies the dialog template and runs it with
// DoModal. UI thread only.
#pragma once

#include <windows.h>

#include "iface/host/pagewindow.h"
#include "iface/weave/weaveiface.h"
#include "platform/atlcom.h"
#include "platform/dialog.h"
#include "platform/hookslot.h"
#include "ui/weave/sinks.h"

// Makes the page of a kind, or NULL for kinds without one. The pages sit
// above this layer, so the entry layer installs the factory when the module
// starts; until then no dialog hosts a page.
typedef CPageWindowObject* (*PageObjectFactory)(int kind);
HookSlot<PageObjectFactory>& TabDialogPageFactoryHook();

class CDlgWeavesTab : public CWeaveEventSink, public CDialogImpl<CDlgWeavesTab> {
 public:
  enum : WORD { kBodyId = 1184, kTitleId = 1029 };

  CDlgWeavesTab(IWeaveApplication* application, int pageKind);
  CDlgWeavesTab(const CDlgWeavesTab&) = delete;
  CDlgWeavesTab& operator=(const CDlgWeavesTab&) = delete;
  ~CDlgWeavesTab() override;

  // The title text of the page kind from the frame's resources; a kind
  // without a name, or a name the resources lack, keeps the layout's text.
  virtual void SetTitle();
  // Frame, resources and hosted page; 1 when every step passed. Derived
  // dialogs replace it.
  virtual int CreateContent();

  BEGIN_MSG_MAP(CDlgWeavesTab)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
  END_MSG_MAP()

  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&) {
    EndDialog(IDCANCEL);
    return 0;
  }

  // The name of the title text for a page kind, NULL for kinds without one.
  static const wchar_t* TitleNameOfKind(int pageKind);

  int pageKind() const { return m_pageKind; }
  IWeaveWindowHost* windowHost() const { return m_windowHost; }
  IWeaveElement* root() const { return m_root; }
  IWeaveResource* resources() const { return m_resources; }
  IWeaveElement* body() const { return m_body; }
  IWeaveControl* title() const { return m_title; }
  CPageWindowObject* hostedPage() const { return m_page; }

  // Set by the owner before the dialog is shown, for the hosted page.
  DWORD m_firstPageValue = 0;
  DWORD m_secondPageValue = 0;

 protected:
  CComPtr<IWeaveApplication> m_application;
  CComPtr<IWeaveWindowHost> m_windowHost;
  CComPtr<IWeaveElement> m_root;
  CComPtr<IWeaveResource> m_resources;
  CComPtr<IWeaveElement> m_body;
  CComPtr<IWeaveControl> m_title;
  int m_pageKind;
  CPageWindowObject* m_page = nullptr;
};
