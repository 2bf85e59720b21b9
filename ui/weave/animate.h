// Element animations of the engine's lists: a new row grows to its height, a
// removed row shrinks to nothing, a row slides sideways or changes its
// height, an element fades in or out. Each animation is a queue of requests
// worked off one at a time on a 60 ms thread timer; every request moves its
// element a computed step per tick so that a move takes about 250 ms. Owners
// learn of each finished request through IAnimateEventCallBack.
//
// Every object here belongs to one owner: a list keeps its own
// CVeloxAnimateControl (which owns its four list animations) and its own
// pair of fades, so two lists animating at once never take over each other's
// queue or callback, and every element reference is released while the
// engine is still loaded, by the owner's tear-down. UI thread only.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <vector>

#include "platform/atlcom.h"
#include "iface/weave/weaveiface.h"
#include "ui/weave/timernotify.h"

enum : LONG {
  kAnimateExpandHeight = 10001,
  kAnimateCollapseHeight = 10002,
  kAnimatePauseTag = 10004,  // a request with this tag pauses the queue when it ends
  kAnimateLateralMove = 10005,
  kAnimateChangeShape = 10006,
};

enum : LONG {
  kAnimateQueryCurrentElement = 1001,  // value: an element; TRUE when the current item animates it
  kAnimateQueryDuration = 1002,
};

// step = distance / whole 60 ms periods of the duration; below 1 it is 10.
float ComputeAnimationStep(LONG distance, UINT duration);

// What an owner asks for; read by AddItem, never kept.
struct AnimateRequest {
  IWeaveElement* element = nullptr;
  // Growing row: the list that receives the row; height change: the element
  // that frames the row.
  IWeaveElement* list = nullptr;
  // Growing row: the row is inserted after it; none appends.
  IWeaveElement* sibling = nullptr;
  LONG valueA = 0;  // handed back; the new height of a height change
  LONG valueB = 0;  // handed back
  DWORD_PTR itemKey = 0;
  LONG extra = 0;  // carried, read by no animation
  LONG tag = 0;
  RECT target = {0, 0, 0, 0};  // sideways move only
};

struct AnimateItem {
  AnimateRequest request;  // element, list and sibling not counted here
  CComPtr<IWeaveElement> element;
  CComPtr<IWeaveElement> list;
  CComPtr<IWeaveElement> sibling;
  BOOL finished = FALSE;
  RECT current = {0, 0, 0, 0};
  RECT target = {0, 0, 0, 0};
};

class IAnimateEventCallBack {
 public:
  virtual void OnAnimationDone(DWORD_PTR itemKey, LONG valueA, LONG valueB, IWeaveElement* element) = 0;

 protected:
  ~IAnimateEventCallBack() = default;
};

class IAsynInterface {
 public:
  virtual BOOL StartTimer() = 0;
  virtual BOOL StopTimer() = 0;
  virtual BOOL PauseTimer() = 0;
  virtual void OnTick() = 0;
  virtual BOOL IsTimerRunningNow() const = 0;
  virtual UINT GetPeriod() const = 0;
  virtual void SetPeriod(UINT period) = 0;
  virtual BOOL EndTimer() = 0;

 protected:
  ~IAsynInterface() = default;
};

class IAnimateInterface {
 public:
  virtual BOOL Prepare() = 0;
  virtual BOOL Play() = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  virtual BOOL IsReady() const = 0;

 protected:
  ~IAnimateInterface() = default;
};

class IWeavesAnimateInterface : public IAnimateInterface {
 public:
  virtual BOOL Step() = 0;
  virtual int GetState() const = 0;
  virtual void SetState(int state) = 0;
  virtual void SetHold(BOOL hold) = 0;
  virtual BOOL IsRunning() const = 0;
  virtual BOOL IsHeld() = 0;
  virtual BOOL Clear() = 0;
  virtual BOOL AddItem(LONG kind, const AnimateRequest* request) = 0;
  virtual void SetCallback(IAnimateEventCallBack* callback) = 0;
  virtual BOOL Query(LONG code, DWORD_PTR value) = 0;

 protected:
  ~IWeavesAnimateInterface() = default;
};

class CAnimateTimerFuc : public FCTimerNotify, public IAsynInterface {
 public:
  BOOL StartTimer() override;
  BOOL StopTimer() override;
  BOOL PauseTimer() override { return StopTimer(); }
  BOOL IsTimerRunningNow() const override { return IsTimerRunning(); }
  UINT GetPeriod() const override { return m_period; }
  void SetPeriod(UINT period) override { m_period = period; }
  BOOL EndTimer() override { return StopTimer(); }
  void OnTimer(UINT_PTR) override { OnTick(); }

 protected:
  UINT m_period = 60;
};

class CWeavesAnimateBase : public CAnimateTimerFuc, public IWeavesAnimateInterface {
 public:
  enum State { kStopped = 0, kPlaying = 1, kPaused = 2 };

  BOOL Play() override;
  void Pause() override;
  void Stop() override;
  BOOL IsReady() const override { return TRUE; }
  int GetState() const override { return m_state; }
  void SetState(int state) override { m_state = state; }
  void SetHold(BOOL hold) override { m_hold = hold; }
  BOOL IsRunning() const override { return IsTimerRunning() ? TRUE : FALSE; }
  BOOL IsHeld() override { return m_hold; }
  void SetCallback(IAnimateEventCallBack* callback) override { m_callback = callback; }

 protected:
  int m_state = kStopped;
  IAnimateEventCallBack* m_callback = nullptr;  // not owned
  BOOL m_hold = FALSE;
  UINT m_duration = 250;
};

class CWeavesAnimateMovePos : public CWeavesAnimateBase {
 public:
  ~CWeavesAnimateMovePos() override;

  BOOL Prepare() override { return Begin(); }
  void OnTick() override;
  BOOL Step() override;
  BOOL Clear() override;
  BOOL AddItem(LONG kind, const AnimateRequest* request) override;
  BOOL Query(LONG code, DWORD_PTR value) override;

  size_t ItemCount() const { return m_items.size(); }
  const AnimateItem* CurrentItem() const { return m_current; }

 protected:
  virtual BOOL IsPausePoint();
  virtual BOOL NextItem();
  virtual BOOL HasActiveItem();
  virtual BOOL Advance() = 0;
  virtual BOOL Apply() = 0;
  virtual BOOL CreateItem(const AnimateRequest* request);
  virtual BOOL InitItem(AnimateItem* item, const AnimateRequest* request);
  virtual BOOL Begin() = 0;
  // An item ends with its tick stopped.
  virtual BOOL OnItemEnd() {
    EndTimer();
    return TRUE;
  }
  virtual BOOL IsFinished() = 0;
  virtual BOOL NotifyEnd();

  // Drops what Begin took of the item in work; Clear frees the items.
  virtual void DropWork() { m_work = nullptr; }

  std::vector<std::unique_ptr<AnimateItem>> m_items;
  size_t m_next = 0;
  AnimateItem* m_current = nullptr;
  AnimateItem* m_work = nullptr;  // the item Begin prepared
};

// Row inserted into a list, growing from height 0 (kind 10001).
class CWeavesListAnimateExpandHeight : public CWeavesAnimateMovePos {
 protected:
  BOOL Begin() override;
  BOOL Advance() override;
  BOOL Apply() override;
  BOOL IsFinished() override;
  void DropWork() override;

 private:
  CComPtr<IWeaveElement> m_row, m_list;
  CComPtr<IWeaveContainer> m_container;
  LONG m_lastStep = 0;
  BOOL m_lastRow = FALSE;
  float m_step = 0;
};

// Row shrinking to nothing; it stays in the list (kind 10002).
class CWeavesListAnimateCollapseHeight : public CWeavesAnimateMovePos {
 protected:
  BOOL Begin() override;
  BOOL Advance() override;
  BOOL Apply() override;
  BOOL IsFinished() override;
  void DropWork() override;

 private:
  CComPtr<IWeaveElement> m_row, m_list;
  CComPtr<IWeaveContainer> m_container;
  LONG m_lastStep = 0;
  float m_step = 0;
};

// Row sliding to the request's target rectangle (kind 10005).
class CWeavesListAnimateLateralMove : public CWeavesAnimateMovePos {
 protected:
  BOOL InitItem(AnimateItem* item, const AnimateRequest* request) override;
  BOOL Begin() override;
  BOOL Advance() override;
  BOOL Apply() override;
  BOOL IsFinished() override;
  void DropWork() override;

 private:
  CComPtr<IWeaveElement> m_row, m_list, m_container;
  int m_direction = 0;
  float m_step = 0;
};

// Row and its framing element changing height to value A (kind 10006).
class CWeavesListAnimateChangeShape : public CWeavesAnimateMovePos {
 protected:
  BOOL InitItem(AnimateItem* item, const AnimateRequest* request) override;
  BOOL Begin() override;
  BOOL Advance() override;
  BOOL Apply() override;
  BOOL IsFinished() override;
  void DropWork() override;

 private:
  CComPtr<IWeaveElement> m_row, m_list, m_frame;
  CComPtr<IWeaveContainer> m_container;
  BOOL m_lastRow = FALSE;
  LONG m_distance = 0;
  RECT m_frameRect = {0, 0, 0, 0};
  LONG m_lastStep = 0;
  int m_direction = 0;
  float m_step = 0;
};

// An element's opacity going from where it stands over `durationMs`; the
// fades differ in their direction and in how they end.
class CWeaveAnimateFade : public CWeavesAnimateMovePos {
 protected:
  explicit CWeaveAnimateFade(UINT durationMs) : m_durationMs(durationMs) {}
  BOOL Begin() override;
  BOOL Apply() override;
  void DropWork() override;
  // Finishes the prepared item at once, showing it at `alpha`.
  void FinishAt(WORD alpha);

  int m_alpha = 0;
  CComPtr<IWeaveElement> m_element;
  float m_step = 0;

 private:
  UINT m_durationMs;
};

// Opacity up to 255, 63 per tick. A request added while a fade runs first
// finishes the running one at once.
class CWeaveAnimateGraduallyShow : public CWeaveAnimateFade {
 public:
  CWeaveAnimateGraduallyShow() : CWeaveAnimateFade(250) {}
  BOOL IsHeld() override;

 protected:
  BOOL Advance() override;
  BOOL IsFinished() override;
};

// Opacity down to 0, 51 per tick.
class CWeaveAnimateGraduallyHide : public CWeaveAnimateFade {
 public:
  CWeaveAnimateGraduallyHide() : CWeaveAnimateFade(300) {}
  BOOL IsHeld() override;
  BOOL Clear() override;

 protected:
  BOOL Advance() override;
  BOOL IsFinished() override;

 private:
  int m_targetAlpha = 0;
  int m_startDistance = 255;
};

class IVeloxAnimateControl {
 public:
  virtual BOOL Init() = 0;
  virtual void Destroy() = 0;
  virtual BOOL Play(LONG kind, const AnimateRequest* request) = 0;
  virtual BOOL PlayBatch(LONG kind, const std::vector<AnimateRequest>& requests) = 0;
  virtual void StopAll() = 0;
  virtual BOOL IsPlaying(DWORD_PTR itemKey) = 0;
  virtual void SetOwner(IAnimateEventCallBack* owner) = 0;
  virtual BOOL Query(LONG kind, LONG code, DWORD_PTR value) = 0;
  virtual ~IVeloxAnimateControl() = default;
};

class CVeloxAnimateControl : public IVeloxAnimateControl {
 public:
  CVeloxAnimateControl() = default;
  CVeloxAnimateControl(const CVeloxAnimateControl&) = delete;
  CVeloxAnimateControl& operator=(const CVeloxAnimateControl&) = delete;
  ~CVeloxAnimateControl() override;

  BOOL Init() override;
  void Destroy() override;
  BOOL Play(LONG kind, const AnimateRequest* request) override;
  BOOL PlayBatch(LONG kind, const std::vector<AnimateRequest>& requests) override;
  void StopAll() override;
  BOOL IsPlaying(DWORD_PTR itemKey) override;
  void SetOwner(IAnimateEventCallBack* owner) override { m_owner = owner; }
  BOOL Query(LONG kind, LONG code, DWORD_PTR value) override;

  // The control's animation of a kind, or NULL before Init.
  IWeavesAnimateInterface* Animation(LONG kind) const;

 private:
  // The control's own instance of a kind, made on first need and kept to
  // the end of the control (Destroy may run inside one of their ticks).
  IWeavesAnimateInterface* Instance(LONG kind);

  std::map<LONG, IWeavesAnimateInterface*> m_animations;
  std::map<DWORD_PTR, IWeavesAnimateInterface*> m_itemAnimations;
  IAnimateEventCallBack* m_owner = nullptr;
  std::unique_ptr<CWeavesListAnimateExpandHeight> m_expand;
  std::unique_ptr<CWeavesListAnimateCollapseHeight> m_collapse;
  std::unique_ptr<CWeavesListAnimateLateralMove> m_lateral;
  std::unique_ptr<CWeavesListAnimateChangeShape> m_shape;
};
