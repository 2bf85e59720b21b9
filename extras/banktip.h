// The browser-protection tip panel: a pop-up beside an online-banking
// entry's icon with the texts of the strip's current status code and its
// action button. UI thread only.
#pragma once

#include <windows.h>

#include "extras/bankopt.h"
#include "platform/atlcom.h"
#include "platform/atlwin.h"
#include "ui/weave/loader.h"
#include "ui/weave/sinks.h"

enum : WORD {
  kBankTipRootId = 3076,
  kBankTipActionId = 3083,
  kBankTipStatusLineId = 3082,
};
constexpr UINT kBankTipBrowserLink = 8890;
constexpr LONG kBankTipShortHeight = 93;

class CBankTipPanel : public CWeaveEventSink, public CWindowImpl<CBankTipPanel, CWindow, CNullTraits> {
 public:
  CBankTipPanel() : CWeaveEventSink(true) {}
  CBankTipPanel(const CBankTipPanel&) = delete;
  CBankTipPanel& operator=(const CBankTipPanel&) = delete;
  ~CBankTipPanel() override;

  BEGIN_MSG_MAP(CBankTipPanel)
    MESSAGE_HANDLER(WM_CREATE, OnCreateMessage)
  END_MSG_MAP()

  // The hidden pop-up owned by the page.
  HWND CreatePopup(HWND page);
  // Builds the layout; true when all six elements were found.
  bool OnCreate();
  void UpdateView(const BankStatusTexts& texts);

  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) override;
  LONG STDMETHODCALLTYPE OnWeaveStateChange(UINT newState, UINT oldState, IDispatch* element) override;

  IBankActionCallback* callback = nullptr;  // the page; not owned
  CString suiteFolder;                      // empty: the suite's own
  CString homePage;                         // the maker's browser's home page
  int x = 0, y = 0;
  CWeaveUILoader loader;
  WeaveSinkList sinks;
  WeavePageParts parts;
  CComPtr<IWeaveResource> resources;
  CComPtr<IWeaveElement> root, icon, title, description, statusIcon, statusLine, action;

 private:
  LRESULT OnCreateMessage(UINT, WPARAM, LPARAM, BOOL&) {
    OnCreate();
    return 0;
  }
};
