// A road: a scripted walk through a page the demo host shows, as a user
// would take it (real pointer input), with a screenshot at each step. The
// walk runs on a thread of its own while the host's UI thread runs the page;
// every look at the page's windows is made on the UI thread.
#pragma once

#include <windows.h>

#include <stdarg.h>
#include <stdio.h>

#include <functional>

namespace velox_demo {

class Road {
 public:
  Road(HWND frame, const wchar_t* outFolder);

  HWND Frame() const { return frame_; }

  // The first window of the class (and title, when given) under the frame,
  // or among the process's top-level windows for TopLevel. NULL if none.
  HWND Child(const wchar_t* className, const wchar_t* title = nullptr) const;
  HWND TopLevel(const wchar_t* className, const wchar_t* title = nullptr) const;

  // Runs `test` on the UI thread until it answers true or the time is up.
  bool WaitFor(const std::function<bool()>& test, DWORD timeoutMs = 10000) const;
  // Runs `work` on the UI thread and returns once it ran (a modal loop it
  // opens keeps the call waiting: use Post for that).
  void OnUi(const std::function<void()>& work) const;

  // Waits until the UI thread has no input, posted message or paint queued
  // (timers aside), at most timeoutMs.
  bool Settle(DWORD timeoutMs = 3000) const;

  // Pointer input at a client point of `window`, each step settled.
  void MoveTo(HWND window, POINT client) const;
  void Click(HWND window, POINT client, bool right = false) const;
  void DoubleClick(HWND window, POINT client) const;
  // Presses at `from`, moves in `steps` even steps to `to`, releases there.
  void Drag(HWND window, POINT from, POINT to, int steps = 10) const;

  // Saves what the screen shows over the frame (dialogs over it included) as
  // <out folder>\<name>.png, after the frame has painted.
  bool Shot(const wchar_t* name) const;
  // The same over another window's rectangle.
  bool ShotOf(HWND window, const wchar_t* name) const;

  // A step of the walk: printed, and a failed one makes the road fail while
  // it goes on to show what follows.
  bool Check(bool ok, const wchar_t* what);
  void Say(const wchar_t* format, ...) const;

  bool Failed() const { return failures_ > 0; }

 private:
  void SendMouse(DWORD flags, LONG x = 0, LONG y = 0) const;

  HWND frame_;
  wchar_t out_[MAX_PATH];
  int failures_ = 0;
};

// A road returns true when every step it checked held.
using RoadFunction = bool (*)(Road&);

struct RoadEntry {
  const wchar_t* name;
  RoadFunction run;
  const wchar_t* summary;
  // The page the road walks when --page names none (NULL: the boot-time page).
  const wchar_t* page = nullptr;
};

// Formats and writes UTF-8 to `to`, whatever the console's code page.
void SayV(FILE* to, const wchar_t* format, va_list args);

// What the screen shows over `area`, saved as a PNG.
bool SaveScreenPng(const RECT& area, const wchar_t* path);

// NULL for a name no road has.
const RoadEntry* FindRoad(const wchar_t* name);
// Lists the roads, one line each, to stdout.
void ListRoads();

// Handles the road's calls on the frame's UI thread; FrameProc calls it first
// and stops when it answers true.
bool HandleRoadMessage(HWND frame, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

// Starts the road on its own thread. When it ends the frame is closed and
// RoadResult gives the host's exit code (0 passed, 1 failed).
bool StartRoad(const RoadEntry& road, HWND frame, const wchar_t* outFolder);
int RoadResult();

}  // namespace velox_demo
