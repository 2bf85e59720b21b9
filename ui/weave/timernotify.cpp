#include "ui/weave/timernotify.h"
#include "module/errors/VNTL.h"

#include <map>
#include <new>

namespace {

typedef std::map<UINT_PTR, FCTimerNotify*> TimerMap;

// Module globals of the UI thread. The map is made by the first object and
// deleted by the last, so no static destructor ever touches it.
TimerMap* g_timerMap = nullptr;
unsigned g_liveCount = 0;

}  // namespace

FCTimerNotify::FCTimerNotify() {
  ++g_liveCount;
  if (!g_timerMap) g_timerMap = new (std::nothrow) TimerMap;
}

FCTimerNotify::~FCTimerNotify() {
  Stop();
  if (--g_liveCount == 0) {
    delete g_timerMap;
    g_timerMap = nullptr;
  }
}

UINT_PTR FCTimerNotify::Start(UINT period) {
  Stop();
  if (!g_timerMap) g_timerMap = new (std::nothrow) TimerMap;
  if (!g_timerMap) return UINT_PTR(-1);
  UINT_PTR id = SetTimer(nullptr, 0, period, &FCTimerNotify::TimerProc);
  if (!id) return UINT_PTR(-1);
  try {
    (*g_timerMap)[id] = this;
  } catch (...) {
    KillTimer(nullptr, id);
    return UINT_PTR(-1);
  }
  m_timerId = id;
  return id;
}

void FCTimerNotify::Stop() {
  if (!m_timerId) return;
  if (g_timerMap) {
    auto it = g_timerMap->find(m_timerId);
    // A later object may have been given the same id by the system after
    // ours died; that timer and its entry are not ours to end.
    if (it != g_timerMap->end() && it->second == this) {
      g_timerMap->erase(it);
      KillTimer(nullptr, m_timerId);
    }
  }
  m_timerId = 0;
}

void CALLBACK FCTimerNotify::TimerProc(HWND, UINT, UINT_PTR timerId, DWORD) {
  try {
    if (!g_timerMap) return;
    auto it = g_timerMap->find(timerId);
    // A tick of a timer killed meanwhile.
    if (it == g_timerMap->end()) return;
    FCTimerNotify* target = it->second;
    target->OnTimer(timerId);
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
}

unsigned FCTimerNotify::LiveCount() { return g_liveCount; }

bool FCTimerNotify::HasTimerMap() { return g_timerMap != nullptr; }
