#pragma once

#include <windows.h>

#include <map>

#include "sandbox/weaves/engine.h"

namespace weaves {

// Periodic callbacks on the thread that first asked for the club: one window
// timer per registration on a message-only window of that thread.
class CClub final : public IWeaveMainThreadClub {
 public:
  static CClub& Get();
  void EnsureWindow();

  BOOL WEAVE_CALL IsReady() override;
  DWORD WEAVE_CALL Register(DWORD interval, DWORD_PTR v1, DWORD_PTR v2, DWORD_PTR v3,
                            PFN_WeaveClubCallback callback) override;
  void WEAVE_CALL Unregister(DWORD id) override;

  // Test driver: one call of every registration, and a hold on the timers.
  int TickAll();
  void Hold(bool hold) { held_ = hold; }
  size_t Count() const { return registrations_.size(); }

 private:
  struct Registration {
    DWORD_PTR v1, v2, v3;
    PFN_WeaveClubCallback callback;
  };
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  bool Tick(DWORD id);

  HWND window_ = nullptr;
  DWORD thread_ = 0;
  DWORD nextId_ = 1;
  bool held_ = false;
  std::map<DWORD, Registration> registrations_;
};

IWeaveShadowEdge* CreateShadowEdge();

}  // namespace weaves
