// One worker thread of ours. The thread keeps the module that holds its body
// mapped (the pin is taken before the thread starts and dropped with
// FreeLibraryAndExitThread), initialises COM for its body when asked, and
// shares one counted state with its owner, so either side may go first: a
// stop that times out leaves the state to the thread, which frees it when it
// ends. The state's quit event is manual-reset, so every poll sees it.
#pragma once

#include <windows.h>

class CWorkerState {
 public:
  CWorkerState();
  CWorkerState(const CWorkerState&) = delete;
  CWorkerState& operator=(const CWorkerState&) = delete;

  void AddRef();
  void Release();
  // False when the quit event could not be made: the state is unusable.
  bool Valid() const { return m_quit != nullptr; }
  void RequestQuit();
  bool Quitting() const;
  HANDLE QuitEvent() const { return m_quit; }
  // Posts while no quit was asked and the window still exists.
  bool PostTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam) const;

 protected:
  virtual ~CWorkerState();

 private:
  volatile LONG m_refs = 1;
  HANDLE m_quit = nullptr;
};

class CWorker {
 public:
  enum Flags { kPlain = 0, kWithCom = 1 };
  // Runs on the thread; the state is the one given to Start.
  typedef void (*Body)(CWorkerState* state);

  CWorker() = default;
  // Asks the thread to quit and leaves the state to it.
  ~CWorker();
  CWorker(const CWorker&) = delete;
  CWorker& operator=(const CWorker&) = delete;

  // Starts `body` on a new thread holding a reference on `state`. False
  // when a thread of this worker still runs or none could be started.
  bool Start(CWorkerState* state, Body body, int flags);
  // Sets the quit event and waits up to `timeoutMs`, answering messages
  // sent to this thread meanwhile. True when the thread has ended (or never
  // ran); on false the thread keeps running on its own state.
  bool Stop(DWORD timeoutMs);
  // Waits without asking the thread to quit.
  bool Wait(DWORD timeoutMs);
  // Asks the thread to quit and leaves the state to it, as the destructor
  // does, so this worker may start another thread at once.
  void Leave();
  bool Running() const;
  HANDLE Thread() const { return m_thread; }

 private:
  void Forget();
  HANDLE m_thread = nullptr;
  CWorkerState* m_state = nullptr;
};
