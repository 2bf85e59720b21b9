/*
 * Drives a window class template through real windows: small classes declare message maps, and the
 * tests send messages synchronously, then read the replies or the fields the handlers set.
 * Everything runs on the test's own thread, so those fields need no locking. The last test
 * registers a window class by hand before the template does, using the procedure and module of a
 * live probe window, and checks that messages still reach the right object.
 */
#include "platform/atlwin.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The number is known only at run time, so the message map compares against this call instead of a
// constant.
UINT TestRegisteredMsg() {
  static UINT msg = RegisterWindowMessageW(L"velox_test_registered");
  return msg;
}

class CTestWnd : public CWindowImpl<CTestWnd, CWindow, CWinTraits<WS_POPUP, 0>> {
 public:
  DECLARE_WND_CLASS(L"VeloxTestWnd")
  BEGIN_MSG_MAP(CTestWnd)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(TestRegisteredMsg(), OnRegistered)
    MESSAGE_HANDLER(WM_USER + 1, OnThrow)
    MESSAGE_HANDLER(WM_USER + 2, OnDecline)
    COMMAND_ID_HANDLER(77, OnCommand77)
  END_MSG_MAP()

  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
    created = true;
    return 0;
  }
  LRESULT OnRegistered(UINT, WPARAM w, LPARAM, BOOL&) { return static_cast<LRESULT>(w) * 2; }
  LRESULT OnThrow(UINT, WPARAM, LPARAM, BOOL&) { throw std::runtime_error("handler failed"); }
  // Clearing handled lets the map carry on as if nothing had matched, so 99 must never reach the
  // sender.
  LRESULT OnDecline(UINT, WPARAM, LPARAM, BOOL& handled) {
    handled = FALSE;
    return 99;
  }
  LRESULT OnCommand77(WORD code, WORD, HWND, BOOL&) {
    lastCode = code;
    return 0;
  }
  void OnFinalMessage(HWND) override { finalMessages++; }

  bool created = false;
  int finalMessages = 0;
  // No WORD can equal -1, so a handler that never ran differs from one that received code 0.
  int lastCode = -1;
};

TEST(WindowImpl, MessageMapDispatch) {
  CTestWnd wnd;
  RECT rc = {0, 0, 100, 100};
  ASSERT_NE(wnd.Create(nullptr, rc), nullptr);
  EXPECT_TRUE(wnd.created);
  EXPECT_EQ(wnd.SendMessage(TestRegisteredMsg(), 21), 42);
  // An exception in a handler ends in default processing, not in the caller.
  EXPECT_EQ(wnd.SendMessage(WM_USER + 1), 0);
  // A declined message also falls through to default processing.
  EXPECT_EQ(wnd.SendMessage(WM_USER + 2), 0);
  // The id sits in the low word and the code in the high word: 77 selects the handler, which
  // stores 5. Id 78 below has no entry, so 5 stays.
  wnd.SendMessage(WM_COMMAND, MAKEWPARAM(77, 5), 0);
  EXPECT_EQ(wnd.lastCode, 5);
  wnd.SendMessage(WM_COMMAND, MAKEWPARAM(78, 6), 0);
  EXPECT_EQ(wnd.lastCode, 5);
  HWND h = wnd.m_hWnd;
  EXPECT_TRUE(wnd.DestroyWindow());
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(wnd.finalMessages, 1);
  EXPECT_EQ(wnd.m_hWnd, nullptr);
}

TEST(WindowImpl, TwoObjectsOfOneClass) {
  CTestWnd a, b;
  RECT rc = {0, 0, 10, 10};
  ASSERT_NE(a.Create(nullptr, rc), nullptr);
  ASSERT_NE(b.Create(nullptr, rc), nullptr);
  EXPECT_NE(a.m_hWnd, b.m_hWnd);
  a.DestroyWindow();
  EXPECT_EQ(b.SendMessage(TestRegisteredMsg(), 3), 6);
  b.DestroyWindow();
}

// A class of the same name registered before with other class data
// (another copy of the module): its windows still reach their objects.
class CBareWnd : public CWindowImpl<CBareWnd, CWindow, CWinTraits<WS_POPUP, 0>> {
 public:
  DECLARE_WND_CLASS(L"VeloxTestBareWnd")
  BEGIN_MSG_MAP(CBareWnd)
    MESSAGE_HANDLER(TestRegisteredMsg(), OnRegistered)
  END_MSG_MAP()
  LRESULT OnRegistered(UINT, WPARAM w, LPARAM, BOOL&) { return static_cast<LRESULT>(w) + 1; }
  void OnFinalMessage(HWND) override { finalMessages++; }
  int finalMessages = 0;
};

TEST(WindowImpl, AClassRegisteredBeforeStillReachesItsObjects) {
  CTestWnd probe;
  RECT rc = {0, 0, 10, 10};
  ASSERT_NE(probe.Create(nullptr, rc), nullptr);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  // Class data is read through a window handle, so this must happen before the probe is destroyed.
  wc.lpfnWndProc = reinterpret_cast<WNDPROC>(GetClassLongPtrW(probe.m_hWnd, GCLP_WNDPROC));
  wc.hInstance = reinterpret_cast<HINSTANCE>(GetClassLongPtrW(probe.m_hWnd, GCLP_HMODULE));
  wc.lpszClassName = L"VeloxTestBareWnd";
  probe.DestroyWindow();
  ASSERT_NE(RegisterClassExW(&wc), 0);

  CBareWnd a, b;
  ASSERT_NE(a.Create(nullptr, rc), nullptr);
  ASSERT_NE(b.Create(nullptr, rc), nullptr);
  // The zeroed wc asked for no extra window bytes, so 0 here shows that the class registered by
  // hand is the one in use.
  EXPECT_EQ(GetClassLongPtrW(a.m_hWnd, GCL_CBWNDEXTRA), 0);
  EXPECT_EQ(a.SendMessage(TestRegisteredMsg(), 4), 5);
  EXPECT_EQ(b.SendMessage(TestRegisteredMsg(), 7), 8);
  HWND h = a.m_hWnd;
  a.DestroyWindow();
  EXPECT_EQ(a.finalMessages, 1);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(b.SendMessage(TestRegisteredMsg(), 1), 2);
  b.DestroyWindow();
  EXPECT_EQ(b.finalMessages, 1);
  UnregisterClassW(L"VeloxTestBareWnd", wc.hInstance);
}

}  // namespace
