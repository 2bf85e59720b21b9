#include "engine/mainthread.h"
#include "module/errors/VNTL.h"

#include <algorithm>
#include <new>

int CUIThreadWindow::CreateHidden() {
  if (IsWindow()) return 1;
  // It only carries sent calls to this thread.
  if (!CreateMessageOnly()) return 0;
  return 1;
}

LRESULT CUIThreadWindow::OnRunSentCall(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  bHandled = TRUE;
  ISimpleBind* call = sentCalls.Take(wParam);
  if (!call) return 0;
  try {
    call->Invoke();
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return 1;
}

LRESULT CUIThreadWindow::OnRunPostedCall(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  bHandled = TRUE;
  ISimpleBind* call = postedCalls.Take(wParam);
  if (!call) return 0;
  try {
    call->Invoke();
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  call->Delete();
  return 1;
}

CSwitchMainThreadHelper::CSwitchMainThreadHelper() { CreateHiddenWindow(); }

int CSwitchMainThreadHelper::CreateHiddenWindow() {
  if (m_closing) return 0;
  if (m_window.IsWindow()) return 1;
  if (!m_window.CreateHidden()) return 0;
  CCritSecLock lock(m_lock);
  m_target = m_window.m_hWnd;
  return 1;
}

CSwitchMainThreadHelper::~CSwitchMainThreadHelper() { DestroyHiddenWindow(); }

void CSwitchMainThreadHelper::DestroyHiddenWindow() {
  HWND hwnd;
  {
    CCritSecLock lock(m_lock);
    hwnd = m_target;
    m_target = nullptr;
  }
  // Sent calls already queued are still run by the peek below and by the
  // window's destruction; they must not reach listeners being torn down.
  m_closing = true;
  if (!hwnd || !::IsWindow(hwnd)) return;
  // Posted calls that have not run yet would be lost with the window; no
  // new one is held once m_target is clear.
  for (ISimpleBind* call : m_window.postedCalls.TakeAll()) call->Delete();
  MSG msg;
  while (PeekMessageW(&msg, hwnd, kMsgRunPostedCall, kMsgRunPostedCall, PM_REMOVE)) {
  }
  m_window.DestroyWindow();
}

int CSwitchMainThreadHelper::RegisterTarget(OptCallbackType type, IUIDataCallback* target) {
  if (!target) return 0;
  try {
    m_listeners[type].push_back(target);
  } catch (...) {
    return 0;
  }
  return 1;
}

int CSwitchMainThreadHelper::UnregisterTarget(OptCallbackType type, IUIDataCallback* target) {
  auto it = m_listeners.find(type);
  if (!target || it == m_listeners.end()) return 0;
  std::vector<IUIDataCallback*>& list = it->second;
  size_t before = list.size();
  list.erase(std::remove(list.begin(), list.end(), target), list.end());
  return list.size() != before ? 1 : 0;
}

bool CSwitchMainThreadHelper::IsRegistered(OptCallbackType type, IUIDataCallback* target) const {
  auto it = m_listeners.find(type);
  return it != m_listeners.end() && std::find(it->second.begin(), it->second.end(), target) != it->second.end();
}

void __stdcall CSwitchMainThreadHelper::OnBegin(OptCallbackType type, IOptCategory* category,
                                                IOptSubCategory* subCategory, IOptSoftItem* softItem, IOptItem* item) {
  Deliver(&CSwitchMainThreadHelper::DispatchBegin, type, category, subCategory, softItem, item);
}

void __stdcall CSwitchMainThreadHelper::OnEnd(OptCallbackType type, IOptCategory* category,
                                              IOptSubCategory* subCategory, IOptSoftItem* softItem, IOptItem* item) {
  Deliver(&CSwitchMainThreadHelper::DispatchEnd, type, category, subCategory, softItem, item);
}

void CSwitchMainThreadHelper::Deliver(DispatchFn fn, OptCallbackType type, IOptCategory* category,
                                      IOptSubCategory* subCategory, IOptSoftItem* softItem, IOptItem* item) {
  if (m_postMode == 0) {
    BoundNotice call(fn, this, type, category, subCategory, softItem, item);
    HWND hwnd;
    {
      CCritSecLock lock(m_lock);
      hwnd = m_target;
    }
    // Not under the lock: the UI thread may need it while this send waits.
    // A window destroyed meanwhile makes the send fail harmlessly.
    if (!hwnd || !::IsWindow(hwnd)) return;
    const UINT_PTR ticket = m_window.sentCalls.Hold(&call);
    if (ticket) SendMessageW(hwnd, kMsgRunSentCall, ticket, 0);
    // Still held when the window went before it ran the call.
    m_window.sentCalls.Take(ticket);
    return;
  }
  auto* call = new (std::nothrow) BoundNotice(fn, this, type, category, subCategory, softItem, item);
  if (!call) return;
  bool posted = false;
  {
    CCritSecLock lock(m_lock);
    if (m_target && ::IsWindow(m_target)) {
      const UINT_PTR ticket = m_window.postedCalls.Hold(call);
      posted = ticket && PostMessageW(m_target, kMsgRunPostedCall, ticket, 0) != FALSE;
      if (!posted) m_window.postedCalls.Take(ticket);
    }
  }
  if (!posted) call->Delete();
}

void CSwitchMainThreadHelper::DispatchBegin(OptCallbackType type, IOptCategory* category, IOptSubCategory* subCategory,
                                            IOptSoftItem* softItem, IOptItem* item) {
  Dispatch(true, type, category, subCategory, softItem, item);
}

void CSwitchMainThreadHelper::DispatchEnd(OptCallbackType type, IOptCategory* category, IOptSubCategory* subCategory,
                                          IOptSoftItem* softItem, IOptItem* item) {
  Dispatch(false, type, category, subCategory, softItem, item);
}

void CSwitchMainThreadHelper::Dispatch(bool begin, OptCallbackType type, IOptCategory* category,
                                       IOptSubCategory* subCategory, IOptSoftItem* softItem, IOptItem* item) {
  // A copy: listeners registered while this notice is delivered hear the
  // next one on.
  if (m_closing) return;
  std::vector<IUIDataCallback*> targets;
  try {
    auto it = m_listeners.find(type);
    if (it == m_listeners.end()) return;
    targets = it->second;
  } catch (...) {
    return;
  }
  for (IUIDataCallback* target : targets) {
    // An earlier listener may have unregistered this one, or begun the
    // teardown.
    if (!target || m_closing || !IsRegistered(type, target)) continue;
    // One failing listener must not keep the notice from the others.
    try {
      if (begin) {
        target->OnBegin(type, category, subCategory, softItem, item);
      } else {
        target->OnEnd(type, category, subCategory, softItem, item);
      }
    } catch (...) {
      VN_CAUGHT_ERROR();
    }
  }
}
