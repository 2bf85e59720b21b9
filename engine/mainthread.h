// Carries the engine worker's notices to the UI thread: CSwitchMainThreadHelper
// takes them as IOptEngCallback on the worker, binds each call with its
// arguments, hands it by message to its hidden CUIThreadWindow, and there
// calls every IUIDataCallback registered for the notice's type.
#pragma once

#include <windows.h>

#include <map>
#include <vector>

#include "iface/engine/optnotify.h"
#include "platform/atlsync.h"
#include "platform/atlwin.h"
#include "platform/msgpayload.h"

// wParam of both: the ticket the window's sentCalls or postedCalls gave the
// call. A ticket the window does not hold runs nothing.
enum : UINT {
  kMsgRunSentCall = 3002,    // sent; the call lives on the sender's stack
  kMsgRunPostedCall = 3003,  // posted; the call was made by new and is deleted after the run
};

// A call bound to its target and arguments, run on another thread.
struct ISimpleBind {
  virtual void Invoke() = 0;
  // Frees a call made by new. The window frees posted calls through it;
  // sent calls live on the sender's stack and are never freed.
  virtual void Delete() = 0;
};

// A member function of T with five arguments, bound to its target.
template <class T, class TPtr, class R, class A1, class A2, class A3, class A4, class A5>
class mf_bind_t_5 final : public ISimpleBind {
 public:
  typedef R (T::*Fn)(A1, A2, A3, A4, A5);
  mf_bind_t_5(Fn fn, TPtr target, A1 a1, A2 a2, A3 a3, A4 a4, A5 a5)
      : m_fn(fn), m_target(target), m_a1(a1), m_a2(a2), m_a3(a3), m_a4(a4), m_a5(a5) {}
  void Invoke() override { ((*m_target).*m_fn)(m_a1, m_a2, m_a3, m_a4, m_a5); }
  void Delete() override { delete this; }

 private:
  Fn m_fn;
  TPtr m_target;
  A1 m_a1;
  A2 m_a2;
  A3 m_a3;
  A4 m_a4;
  A5 m_a5;
};

typedef CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0> CUIThreadWindowTraits;

// The hidden window on the UI thread that runs bound calls.
class CUIThreadWindow : public CWindowImpl<CUIThreadWindow, CWindow, CUIThreadWindowTraits> {
 public:
  BEGIN_MSG_MAP(CUIThreadWindow)
    MESSAGE_HANDLER(kMsgRunSentCall, OnRunSentCall)
    MESSAGE_HANDLER(kMsgRunPostedCall, OnRunPostedCall)
  END_MSG_MAP()

  // 1 when the window exists afterwards: a message-only window.
  int CreateHidden();

  LRESULT OnRunSentCall(UINT, WPARAM wParam, LPARAM, BOOL& bHandled);
  LRESULT OnRunPostedCall(UINT, WPARAM wParam, LPARAM, BOOL& bHandled);

  // Any thread: the calls waiting for this window, each until its message
  // takes it.
  CMessagePayloads<ISimpleBind> sentCalls;
  CMessagePayloads<ISimpleBind> postedCalls;
};

class CSwitchMainThreadHelper final : public IOptEngCallback {
 public:
  // Creates the hidden window on the calling thread, which must be the UI
  // thread; the object must also be destroyed there.
  CSwitchMainThreadHelper();
  // Without the window until CreateHiddenWindow: a connection that never
  // runs a worker never pays for one.
  struct DeferWindow {};
  explicit CSwitchMainThreadHelper(DeferWindow) {}
  ~CSwitchMainThreadHelper();
  CSwitchMainThreadHelper(const CSwitchMainThreadHelper&) = delete;
  CSwitchMainThreadHelper& operator=(const CSwitchMainThreadHelper&) = delete;

  // UI thread. 0 for a NULL target. Duplicates are kept: a target
  // registered twice for a type hears each notice twice.
  int RegisterTarget(OptCallbackType type, IUIDataCallback* target);
  // UI thread. Removes every registration of the target for the type; 1
  // when there was one. It hears nothing more, not even the rest of a
  // notice being delivered, so it may go right after.
  int UnregisterTarget(OptCallbackType type, IUIDataCallback* target);

  // Worker side. Send mode (the default) returns after every listener ran
  // on the UI thread; post mode returns at once. Without the window the
  // notice is dropped.
  void __stdcall OnBegin(OptCallbackType type, IOptCategory* category, IOptSubCategory* subCategory,
                         IOptSoftItem* softItem, IOptItem* item) override;
  void __stdcall OnEnd(OptCallbackType type, IOptCategory* category, IOptSubCategory* subCategory,
                       IOptSoftItem* softItem, IOptItem* item) override;

  // UI thread: the bound calls' targets.
  void DispatchBegin(OptCallbackType type, IOptCategory* category, IOptSubCategory* subCategory, IOptSoftItem* softItem,
                     IOptItem* item);
  void DispatchEnd(OptCallbackType type, IOptCategory* category, IOptSubCategory* subCategory, IOptSoftItem* softItem,
                   IOptItem* item);

  void SetPostMode(int postMode) { m_postMode = postMode; }
  int GetPostMode() const { return m_postMode; }
  HWND GetWindowHandle() const { return m_window.m_hWnd; }
  // UI thread. Makes the window unless it exists or DestroyHiddenWindow
  // began (a closed helper stays closed); 1 when notices can get through.
  int CreateHiddenWindow();
  CUIThreadWindow& GetWindow() { return m_window; }
  // UI thread. From then on every notice is dropped, sent ones that arrive
  // while the window goes included; posted calls not yet run are freed
  // without running.
  void DestroyHiddenWindow();

 private:
  typedef void (CSwitchMainThreadHelper::*DispatchFn)(OptCallbackType, IOptCategory*, IOptSubCategory*, IOptSoftItem*,
                                                      IOptItem*);
  typedef mf_bind_t_5<CSwitchMainThreadHelper, CSwitchMainThreadHelper*, void, OptCallbackType, IOptCategory*,
                      IOptSubCategory*, IOptSoftItem*, IOptItem*>
      BoundNotice;

  void Deliver(DispatchFn fn, OptCallbackType type, IOptCategory* category, IOptSubCategory* subCategory,
               IOptSoftItem* softItem, IOptItem* item);
  bool IsRegistered(OptCallbackType type, IUIDataCallback* target) const;
  void Dispatch(bool begin, OptCallbackType type, IOptCategory* category, IOptSubCategory* subCategory,
                IOptSoftItem* softItem, IOptItem* item);

  volatile LONG m_postMode = 0;
  bool m_closing = false;  // UI thread only: set once DestroyHiddenWindow begins
  CUIThreadWindow m_window;
  std::map<int32_t, std::vector<IUIDataCallback*>> m_listeners;
  // The window as the worker may use it: cleared under the lock before the
  // window goes, so no post lands in the queue of a window being destroyed.
  CComAutoCriticalSection m_lock;
  HWND m_target = nullptr;
};
