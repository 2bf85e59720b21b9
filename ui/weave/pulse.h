// The UI engine's main-thread club (periodic calls on the UI thread, export
// "GetMainThreadClub" of "weaves.dll") as the module uses it, and the pulse
// driver that moves, stretches or fades one element frame by frame along
// per-frame deltas its owner computes.
//
// Registrations are keyed by callback function: at most one pulse, one tab
// bar glide and one tab bar slide run in the process at a time, and a new
// registration of a function replaces the earlier one.
#pragma once

#include <windows.h>

#include <map>
#include <vector>

#include "platform/atlcom.h"
#include "iface/weave/weaveiface.h"

class MainThreadClubClient {
 public:
  // The process's client, made on first use and never destroyed (NULL only
  // when it cannot be allocated).
  static MainThreadClubClient* Instance();

  // source: where the service object comes from; NULL asks the engine's
  // export (the engine loaded already, or the suite's trusted file).
  explicit MainThreadClubClient(PFN_GetMainThreadClub source = nullptr);
  MainThreadClubClient(const MainThreadClubClient&) = delete;
  MainThreadClubClient& operator=(const MainThreadClubClient&) = delete;
  ~MainThreadClubClient();

  // Every 40 ms until Unregister; replaces an earlier registration of the
  // same callback. FALSE when no service could be bound or it refused.
  BOOL Register(PFN_WeaveClubCallback callback, DWORD_PTR value1, DWORD_PTR value2, DWORD_PTR value3);
  void Unregister(PFN_WeaveClubCallback callback);
  // Only while the callback's registration is the one made with value1: an
  // owner going away must not end a newer owner's registration.
  void UnregisterFor(PFN_WeaveClubCallback callback, DWORD_PTR value1);
  bool IsRegistered(PFN_WeaveClubCallback callback, DWORD_PTR value1);

  IWeaveMainThreadClub* Club() const { return m_club; }

 private:
  struct Entry {
    DWORD id;
    DWORD_PTR value1;
  };
  bool Bind();
  void Remove(PFN_WeaveClubCallback callback, bool anyOwner, DWORD_PTR value1);

  IWeaveMainThreadClub* m_club = nullptr;  // the engine's; never released
  PFN_GetMainThreadClub m_source;
  std::map<PFN_WeaveClubCallback, Entry> m_registrations;
  CRITICAL_SECTION m_lock;
};

class IWeaveUIPulserCallback {
 public:
  virtual void OnPulseBegin() = 0;
  virtual void OnPulseEnd() = 0;

 protected:
  ~IWeaveUIPulserCallback() = default;
};

class CWeaveUIPulseStrategyBase {
 public:
  CWeaveUIPulseStrategyBase() = default;
  CWeaveUIPulseStrategyBase(const CWeaveUIPulseStrategyBase&) = delete;
  CWeaveUIPulseStrategyBase& operator=(const CWeaveUIPulseStrategyBase&) = delete;
  virtual ~CWeaveUIPulseStrategyBase() = default;
  virtual BOOL IsDone() { return m_done; }
  virtual void Begin() {}
  virtual void Step(int frame) = 0;
  virtual void Destroy() { delete this; }
  // Frames to run; a strategy with none could never end.
  virtual size_t FrameCount() const = 0;
  // Lands on the end values at once, when no club can tick the pulse.
  virtual void Finish() = 0;

  BOOL m_done = FALSE;
};

struct WeaveZoomYParams {
  BOOL topEdge = FALSE;  // the top edge moves, else the bottom edge
  LONG start = 0;
  LONG end = 0;
  BOOL reverse = FALSE;  // each delta is subtracted
  BOOL show = FALSE;     // shown at the beginning
  std::vector<LONG> deltas;
};

struct WeaveMoveYParams {
  LONG start = 0;
  LONG end = 0;
  BOOL visibleAtBegin = TRUE;
  BOOL visibleAtEnd = TRUE;
  std::vector<LONG> deltas;
};

struct WeaveFadeParams {
  LONG startAlpha = 0;
  LONG endAlpha = 255;
  BOOL visibleAtBegin = TRUE;
  std::vector<LONG> deltas;
};

struct WeaveMoveYAndFadeParams {
  WeaveMoveYParams move;
  WeaveFadeParams fade;
};

// A strategy without an element touches nothing and is done at its first
// step.
class CWeaveUIZoomYStrategy : public CWeaveUIPulseStrategyBase {
 public:
  CWeaveUIZoomYStrategy(IWeaveElement* element, const WeaveZoomYParams& params)
      : m_element(element), m_params(params) {}
  void Begin() override;
  void Step(int frame) override;
  size_t FrameCount() const override { return m_params.deltas.size(); }
  void Finish() override;

 private:
  LONG& Edge(RECT& r) const { return m_params.topEdge ? r.top : r.bottom; }
  CComPtr<IWeaveElement> m_element;
  WeaveZoomYParams m_params;
};

class CWeaveUIMoveYStrategy : public CWeaveUIPulseStrategyBase {
 public:
  CWeaveUIMoveYStrategy(IWeaveElement* element, const WeaveMoveYParams& params)
      : m_element(element), m_params(params), m_top(params.start) {}
  void Begin() override;
  void Step(int frame) override;
  size_t FrameCount() const override { return m_params.deltas.size(); }
  void Finish() override;

 private:
  CComPtr<IWeaveElement> m_element;
  WeaveMoveYParams m_params;
  LONG m_top;
};

class CWeaveUIFadeStrategy : public CWeaveUIPulseStrategyBase {
 public:
  CWeaveUIFadeStrategy(IWeaveElement* element, const WeaveFadeParams& params)
      : m_element(element), m_params(params), m_alpha(params.startAlpha) {}
  void Begin() override;
  void Step(int frame) override;
  size_t FrameCount() const override { return m_params.deltas.size(); }
  void Finish() override;

 private:
  CComPtr<IWeaveElement> m_element;
  WeaveFadeParams m_params;
  LONG m_alpha;
};

class CWeaveUIMoveYAndFadeStrategy : public CWeaveUIPulseStrategyBase {
 public:
  CWeaveUIMoveYAndFadeStrategy(IWeaveElement* element, const WeaveMoveYAndFadeParams& params);
  ~CWeaveUIMoveYAndFadeStrategy() override;
  void Begin() override;
  void Step(int frame) override;
  size_t FrameCount() const override;
  void Finish() override;

 private:
  CWeaveUIMoveYStrategy* m_move;
  CWeaveUIFadeStrategy* m_fade;
};

// A plain record of its owner, who fills the strategy array before each
// Start; the array is emptied and its strategies deleted when a pulse ends.
class WeavePulser {
 public:
  // client: the club client to tick on; NULL takes the process's.
  explicit WeavePulser(MainThreadClubClient* client = nullptr);
  WeavePulser(const WeavePulser&) = delete;
  WeavePulser& operator=(const WeavePulser&) = delete;
  ~WeavePulser();

  // FALSE, and nothing begins, for a null element, while a pulse runs, or
  // when a strategy has no frames. Without a club service the pulse lands on
  // its end values at once and ends.
  BOOL Start(IWeaveElement* element, IWeaveUIPulserCallback* callback);
  void Tick();

  BOOL m_running = FALSE;
  int m_frame = -1;
  IWeaveUIPulserCallback* m_callback = nullptr;  // not owned
  CComPtr<IWeaveElement> m_element;
  std::vector<CWeaveUIPulseStrategyBase*> m_strategies;  // owned

 private:
  void End();
  void DestroyStrategies();
  static void WEAVE_CALL PulseTick(DWORD_PTR, DWORD_PTR, DWORD_PTR pulser, DWORD_PTR, DWORD_PTR);

  MainThreadClubClient* m_client;
};
