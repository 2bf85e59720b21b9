/*
 * Animates engine elements frame by frame on the engine's periodic UI-thread callback.
 * WeavePulser::Start lets each strategy set its start values, then registers PulseTick; a tick
 * raises the frame number and hands it to the strategies not yet done, which add that frame's
 * delta and write a rectangle or an opacity. The tick that finds them all done unregisters,
 * deletes them and tells the owner. MainThreadClubClient keeps the map of registrations under its
 * lock but calls the service outside it.
 */
#include "ui/weave/pulse.h"

#include <new>

#include "module/system/knownpath.h"
#include "module/suite/suite.h"
#include "ui/weave/elements.h"
#include "module/errors/VNTL.h"

namespace {

const wchar_t kEngineName[] = L"weaves.dll";
constexpr DWORD kClubInterval = 40;

// Keeps the height: top 100, bottom 140 moved to 60 gives 60 and 100.
void MoveTopTo(RECT& r, LONG top) {
  LONG height = r.bottom - r.top;
  r.top = top;
  r.bottom = top + height;
}

}  // namespace

// --- Club client -----------------------------------------------------------------------

MainThreadClubClient* MainThreadClubClient::Instance() {
  // Only the pointer is static, so no destructor runs at process exit.
  static MainThreadClubClient* client = new (std::nothrow) MainThreadClubClient;
  return client;
}

MainThreadClubClient::MainThreadClubClient(PFN_GetMainThreadClub source) : m_source(source) {
  InitializeCriticalSection(&m_lock);
}

MainThreadClubClient::~MainThreadClubClient() { DeleteCriticalSection(&m_lock); }

// Looks the service up until it answers ready, then keeps it. An engine already in the process is
// preferred; otherwise the file must exist and pass IsTrustedSiblingFile before LoadLibraryW,
// since loading already runs its code.
bool MainThreadClubClient::Bind() {
  if (m_club) return true;
  PFN_GetMainThreadClub get = m_source;
  if (!get) {
    HMODULE engine = GetModuleHandleW(kEngineName);
    if (!engine) {
      CString path = GetSuiteFolder();
      if (path.IsEmpty()) return false;
      AppendPath(path, kEngineName);
      if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES || !IsTrustedSiblingFile(path)) return false;
      engine = LoadLibraryW(path);
      if (!engine) return false;
    }
    get = reinterpret_cast<PFN_GetMainThreadClub>(GetProcAddress(engine, "GetMainThreadClub"));
    if (!get) return false;
  }
  IWeaveMainThreadClub* club = get();
  // A service that is not ready is asked again by the next Register.
  if (!club || !club->IsReady()) return false;
  EnterCriticalSection(&m_lock);
  m_club = club;
  LeaveCriticalSection(&m_lock);
  return true;
}

BOOL MainThreadClubClient::Register(PFN_WeaveClubCallback callback, DWORD_PTR value1, DWORD_PTR value2,
                                    DWORD_PTR value3) {
  if (!callback || !Bind()) return FALSE;
  // The map holds one id per callback. Overwriting an entry would lose the old id, and the service
  // would go on calling with nothing left to stop it.
  Unregister(callback);
  DWORD id = m_club->Register(kClubInterval, value1, value2, value3, callback);
  if (!id) return FALSE;
  EnterCriticalSection(&m_lock);
  // Storing the entry can throw for lack of memory. The service registration is then undone, as
  // without its id here it could never be ended.
  try {
    m_registrations[callback] = Entry{id, value1};
  } catch (...) {
    LeaveCriticalSection(&m_lock);
    m_club->Unregister(id);
    return FALSE;
  }
  LeaveCriticalSection(&m_lock);
  return TRUE;
}

// Takes the id out under the lock and calls the service after leaving it. Zero can stand for
// "nothing found" because Register stores no zero id.
void MainThreadClubClient::Remove(PFN_WeaveClubCallback callback, bool anyOwner, DWORD_PTR value1) {
  if (!m_club) return;
  DWORD id = 0;
  EnterCriticalSection(&m_lock);
  auto it = m_registrations.find(callback);
  if (it != m_registrations.end() && (anyOwner || it->second.value1 == value1)) {
    id = it->second.id;
    m_registrations.erase(it);
  }
  LeaveCriticalSection(&m_lock);
  if (id) m_club->Unregister(id);
}

void MainThreadClubClient::Unregister(PFN_WeaveClubCallback callback) { Remove(callback, true, 0); }

void MainThreadClubClient::UnregisterFor(PFN_WeaveClubCallback callback, DWORD_PTR value1) {
  Remove(callback, false, value1);
}

bool MainThreadClubClient::IsRegistered(PFN_WeaveClubCallback callback, DWORD_PTR value1) {
  EnterCriticalSection(&m_lock);
  auto it = m_registrations.find(callback);
  bool found = it != m_registrations.end() && it->second.value1 == value1;
  LeaveCriticalSection(&m_lock);
  return found;
}

// --- Strategies ----------------------------------------------------------------------------

void CWeaveUIZoomYStrategy::Begin() {
  if (!m_element) return;
  RECT r = {};
  if (FAILED(m_element->GetRect(&r))) return;
  Edge(r) = m_params.start;
  m_element->SetRect(&r, TRUE);
  // Shown only after the start edge is set, so the old size does not flash up.
  if (m_params.show) ShowWeaveElement(m_element.p, TRUE);
}

void CWeaveUIZoomYStrategy::Step(int frame) {
  if (!m_element) {
    m_done = TRUE;
    return;
  }
  int count = int(m_params.deltas.size());
  if (frame < 0 || frame >= count) return;
  RECT r = {};
  if (FAILED(m_element->GetRect(&r))) return;
  LONG d = m_params.deltas[size_t(frame)];
  // Works from the element's current rectangle: an edge at 100 with delta 8 goes to 108, or to 92
  // when reversed.
  Edge(r) += m_params.reverse ? -d : d;
  if (frame == count - 1) {
    m_done = TRUE;
    Edge(r) = m_params.end;
  }
  m_element->SetRect(&r, TRUE);
}

// Runs just the last frame, which sets the end value whatever the skipped deltas add up to.
void CWeaveUIZoomYStrategy::Finish() {
  if (!m_done && !m_params.deltas.empty()) Step(int(m_params.deltas.size()) - 1);
}

void CWeaveUIMoveYStrategy::Begin() {
  if (!m_element) return;
  ShowWeaveElement(m_element.p, m_params.visibleAtBegin);
  RECT r = {};
  if (FAILED(m_element->GetRect(&r))) return;
  MoveTopTo(r, m_params.start);
  m_element->SetRect(&r, TRUE);
}

void CWeaveUIMoveYStrategy::Step(int frame) {
  if (!m_element) {
    m_done = TRUE;
    return;
  }
  int count = int(m_params.deltas.size());
  if (frame < 0 || frame >= count) return;
  ShowWeaveElement(m_element.p, TRUE);
  RECT r = {};
  if (FAILED(m_element->GetRect(&r))) return;
  // The top is summed here, not read back from the element. Start 200, deltas -50 and -30, end
  // 115: the frames give 150, then 115 instead of 120, because the last one takes the end value.
  m_top += m_params.deltas[size_t(frame)];
  if (frame == count - 1) {
    m_done = TRUE;
    m_top = m_params.end;
  }
  MoveTopTo(r, m_top);
  m_element->SetRect(&r, TRUE);
  if (m_done) ShowWeaveElement(m_element.p, m_params.visibleAtEnd);
}

void CWeaveUIMoveYStrategy::Finish() {
  if (!m_done && !m_params.deltas.empty()) Step(int(m_params.deltas.size()) - 1);
}

// Limits both ends to 0..255 before the casts to WORD, where -20 would turn into 65516. m_alpha is
// set again because the constructor copied the unlimited start.
void CWeaveUIFadeStrategy::Begin() {
  auto clamp = [](LONG v) { return v < 0 ? 0L : v > 255 ? 255L : v; };
  m_params.startAlpha = clamp(m_params.startAlpha);
  m_params.endAlpha = clamp(m_params.endAlpha);
  m_alpha = m_params.startAlpha;
  if (!m_element) return;
  m_element->SetAlpha(WORD(m_params.startAlpha));
  ShowWeaveElement(m_element.p, m_params.visibleAtBegin);
}

void CWeaveUIFadeStrategy::Step(int frame) {
  if (!m_element) {
    m_done = TRUE;
    return;
  }
  int count = int(m_params.deltas.size());
  if (frame < 0 || frame >= count) return;
  // The sum stays unlimited: 250 plus 20 is kept as 270 and shown as 255, and a following -30
  // gives 240.
  m_alpha += m_params.deltas[size_t(frame)];
  if (frame == count - 1) {
    m_done = TRUE;
    m_alpha = m_params.endAlpha;
    if (m_params.endAlpha == 0) ShowWeaveElement(m_element.p, FALSE);
  }
  // The running value may overshoot between frames; the engine is only
  // ever given an opacity.
  LONG shown = m_alpha < 0 ? 0 : m_alpha > 255 ? 255 : m_alpha;
  m_element->SetAlpha(WORD(shown));
}

void CWeaveUIFadeStrategy::Finish() {
  if (!m_done && !m_params.deltas.empty()) Step(int(m_params.deltas.size()) - 1);
}

CWeaveUIMoveYAndFadeStrategy::CWeaveUIMoveYAndFadeStrategy(IWeaveElement* element,
                                                           const WeaveMoveYAndFadeParams& params)
    : m_move(new (std::nothrow) CWeaveUIMoveYStrategy(element, params.move)),
      m_fade(new (std::nothrow) CWeaveUIFadeStrategy(element, params.fade)) {}

CWeaveUIMoveYAndFadeStrategy::~CWeaveUIMoveYAndFadeStrategy() {
  if (m_move) m_move->Destroy();
  if (m_fade) m_fade->Destroy();
}

void CWeaveUIMoveYAndFadeStrategy::Begin() {
  if (!m_move || !m_fade) return;
  // Both act on the same element, so the order counts: the fade's visibleAtBegin overrides the
  // move's.
  m_move->Begin();
  m_fade->Begin();
}

void CWeaveUIMoveYAndFadeStrategy::Step(int frame) {
  if (!m_move || !m_fade) {
    m_done = TRUE;
    return;
  }
  // The fade steps second so that its hiding at end opacity 0 is not undone by the move showing
  // the element in the same frame.
  m_move->Step(frame);
  m_fade->Step(frame);
  if (m_move->IsDone() && m_fade->IsDone()) m_done = TRUE;
}

// The smaller count, so that a part without frames yields 0 and Start refuses the pair. It does
// not shorten the run: with 10 and 6 deltas the pair is done only when both parts are.
size_t CWeaveUIMoveYAndFadeStrategy::FrameCount() const {
  if (!m_move || !m_fade) return 0;
  size_t a = m_move->FrameCount(), b = m_fade->FrameCount();
  return a < b ? a : b;
}

void CWeaveUIMoveYAndFadeStrategy::Finish() {
  if (!m_move || !m_fade) return;
  m_move->Finish();
  m_fade->Finish();
  m_done = TRUE;
}

// --- Pulser --------------------------------------------------------------------------------

WeavePulser::WeavePulser(MainThreadClubClient* client) : m_client(client ? client : MainThreadClubClient::Instance()) {}

WeavePulser::~WeavePulser() {
  // A later tick would reach a deleted object. UnregisterFor leaves the registration alone if
  // another pulser has taken it over. OnPulseEnd is not called here.
  if (m_running && m_client) m_client->UnregisterFor(&WeavePulser::PulseTick, DWORD_PTR(this));
  DestroyStrategies();
  m_element.Release();
}

void WeavePulser::DestroyStrategies() {
  for (CWeaveUIPulseStrategyBase* s : m_strategies)
    if (s) s->Destroy();
  m_strategies.clear();
}

BOOL WeavePulser::Start(IWeaveElement* element, IWeaveUIPulserCallback* callback) {
  if (!element || m_running || !m_client) return FALSE;
  // Checked before anything changes, so after a refusal the strategies are still in the array. An
  // empty array passes and ends at the first tick.
  for (CWeaveUIPulseStrategyBase* s : m_strategies)
    if (!s || s->FrameCount() == 0) return FALSE;
  m_element = element;
  m_callback = callback;
  // The first tick raises this to 0, the index of the first delta.
  m_frame = -1;
  m_running = TRUE;
  if (m_callback) m_callback->OnPulseBegin();
  for (CWeaveUIPulseStrategyBase* s : m_strategies) s->Begin();
  // Without a registration no tick will come, so the end values are set here. The owner then gets
  // OnPulseEnd before Start returns, and Start still returns TRUE.
  if (!m_client->Register(&WeavePulser::PulseTick, DWORD_PTR(this), 0, 0)) {
    for (CWeaveUIPulseStrategyBase* s : m_strategies) s->Finish();
    if (m_element) m_element->Redraw(FALSE);
    End();
  }
  return TRUE;
}

// With three deltas, ticks one to three step frames 0 to 2 and the fourth ends the pulse.
void WeavePulser::Tick() {
  if (!m_running) return;
  ++m_frame;
  bool allDone = true;
  for (CWeaveUIPulseStrategyBase* s : m_strategies) {
    if (s->IsDone()) continue;
    allDone = false;
    s->Step(m_frame);
  }
  if (m_element) m_element->Redraw(FALSE);
  // A strategy that finished in this tick is counted on the next one.
  if (allDone) {
    // Must come before End: OnPulseEnd may start this pulser again, and unregistering afterwards
    // would remove the new registration.
    if (m_client) m_client->UnregisterFor(&WeavePulser::PulseTick, DWORD_PTR(this));
    End();
  }
}

// Strategies are gone and m_running is cleared before the callback, so the owner can refill the
// array and call Start from inside it.
void WeavePulser::End() {
  DestroyStrategies();
  m_running = FALSE;
  if (m_callback) m_callback->OnPulseEnd();
}

void WEAVE_CALL WeavePulser::PulseTick(DWORD_PTR, DWORD_PTR, DWORD_PTR pulser, DWORD_PTR, DWORD_PTR) {
  // An exception must not travel out into the engine, which makes this call. The third argument is
  // the value1 given to Register, the pulser itself.
  try {
    if (pulser) reinterpret_cast<WeavePulser*>(pulser)->Tick();
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
}
