// Records a session's notices as its marshaller delivers them, and on which
// thread they came.
#pragma once

#include <windows.h>

#include <vector>

#include "engine/engsession.h"

namespace engine_test {

struct Notice {
  bool begin;
  int type;
  IOptCategory* category;
  IOptSoftItem* soft;
  IOptItem* item;
  bool onUiThread;
};

class Recorder final : public IUIDataCallback {
 public:
  void __stdcall OnBegin(OptCallbackType t, IOptCategory* c, IOptSubCategory*, IOptSoftItem* s, IOptItem* i) override {
    notices.push_back({true, t, c, s, i, GetCurrentThreadId() == ui});
    if (t == OptCallbackOptimize) optimiseBegun = true;
  }
  // The end notice with no category, soft item or item closes the run.
  void __stdcall OnEnd(OptCallbackType t, IOptCategory* c, IOptSubCategory*, IOptSoftItem* s, IOptItem* i) override {
    notices.push_back({false, t, c, s, i, GetCurrentThreadId() == ui});
    if (!c && !s && !i) finished = true;
  }
  void Reset() {
    notices.clear();
    finished = optimiseBegun = false;
  }
  std::vector<Notice> notices;
  bool finished = false, optimiseBegun = false;
  DWORD ui = GetCurrentThreadId();
};

}  // namespace engine_test
