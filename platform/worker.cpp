/*
 * Runs a caller's function on its own thread and ties together the lifetimes of the thread handle,
 * the counted state and the module holding the function. Start passes the thread a heap record
 * with one state reference and the module pin, and WorkerProc gives both back as its last steps.
 * The owner's own reference goes with the handle in Forget, where Leave and a successful Wait both
 * end.
 */
#include "platform/worker.h"

#include <objbase.h>
#include <process.h>

#include <new>

#include "platform/caught.h"
#include "platform/modref.h"
#include "platform/wait.h"

CWorkerState::CWorkerState() : m_quit(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CWorkerState::~CWorkerState() {
  if (m_quit) CloseHandle(m_quit);
}

void CWorkerState::AddRef() { InterlockedIncrement(&m_refs); }

void CWorkerState::Release() {
  if (InterlockedDecrement(&m_refs) == 0) delete this;
}

void CWorkerState::RequestQuit() {
  if (m_quit) SetEvent(m_quit);
}

// A zero timeout makes this a poll; a state without an event counts as quitting.
bool CWorkerState::Quitting() const { return !m_quit || WaitForSingleObject(m_quit, 0) == WAIT_OBJECT_0; }

bool CWorkerState::PostTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam) const {
  if (!window || !message || Quitting() || !IsWindow(window)) return false;
  return PostMessageW(window, message, wParam, lParam) != FALSE;
}

namespace {

struct ThreadStart {
  CWorkerState* state;
  CWorker::Body body;
  int flags;
  HMODULE pin;
};

unsigned __stdcall WorkerProc(void* param) {
  ThreadStart start = *static_cast<ThreadStart*>(param);
  delete static_cast<ThreadStart*>(param);
  // Starts as a failure so that CoUninitialize runs only to balance a CoInitializeEx that
  // succeeded.
  HRESULT com = E_FAIL;
  if (start.flags & CWorker::kWithCom) com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  try {
    start.body(start.state);
  } catch (...) {
    PLATFORM_CAUGHT_EXCEPTION();
  }
  if (SUCCEEDED(com)) CoUninitialize();
  // Must precede the unpinning: this may run the state's destructor, and FreeLibraryAndExitThread
  // never returns.
  start.state->Release();
  // A test executable links the code statically: there is no DLL to let go.
  if (start.pin && start.pin != GetModuleHandleW(nullptr)) FreeLibraryAndExitThread(start.pin, 0);
  if (start.pin) FreeLibrary(start.pin);
  return 0;
}

}  // namespace

CWorker::~CWorker() { Leave(); }

void CWorker::Leave() {
  if (m_state) m_state->RequestQuit();
  Forget();
}

void CWorker::Forget() {
  if (m_thread) CloseHandle(m_thread);
  m_thread = nullptr;
  if (m_state) m_state->Release();
  m_state = nullptr;
}

bool CWorker::Running() const { return m_thread && WaitForSingleObject(m_thread, 0) == WAIT_TIMEOUT; }

bool CWorker::Start(CWorkerState* state, Body body, int flags) {
  if (!state || !body || !state->Valid() || Running()) return false;
  Forget();
  auto* start = new (std::nothrow) ThreadStart{state, body, flags, nullptr};
  if (!start) return false;
  start->pin = ReferenceModuleOf(reinterpret_cast<const void*>(body));
  // The thread's reference, taken before it can run; with the creator's and the worker's below, a
  // fresh state reaches 3.
  state->AddRef();
  uintptr_t thread = _beginthreadex(nullptr, 0, &WorkerProc, start, 0, nullptr);
  // No thread exists to undo the pin, reference and record, so they are undone here.
  if (!thread) {
    if (start->pin) FreeLibrary(start->pin);
    state->Release();
    delete start;
    return false;
  }
  m_thread = reinterpret_cast<HANDLE>(thread);
  state->AddRef();
  m_state = state;
  return true;
}

bool CWorker::Wait(DWORD timeoutMs) {
  if (!m_thread) return true;
  // On a timeout the handle and state stay, so a later Wait or Stop can try again.
  if (!WaitServingSentMessages(m_thread, timeoutMs)) return false;
  Forget();
  return true;
}

bool CWorker::Stop(DWORD timeoutMs) {
  if (m_state) m_state->RequestQuit();
  return Wait(timeoutMs);
}
