// Real pointer input for the window tests (SendInput, so the cases that use
// it are RUN_SERIAL). Each event waits, bounded, until the thread's queue has
// taken what it made, and dispatches it, so the next step sees its effects.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include "tests/common/message_pump.h"

namespace velox_test {

enum class PointerButton { kLeft, kRight };

// One pointer event: `flags` as SendInput takes them.
inline void SendPointerEvent(DWORD flags, LONG dx = 0, LONG dy = 0, DWORD data = 0) {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  in.mi.dx = dx;
  in.mi.dy = dy;
  in.mi.mouseData = data;
  if (SendInput(1, &in, sizeof(INPUT)) != 1) ADD_FAILURE() << "SendInput refused a pointer event";
  MSG m;
  PumpUntil([&] { return !PeekMessageW(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE); }, 500);
  DrainMessages();
}

// Moves the pointer to a point of the primary screen and waits until the
// system reports it there: the queue can be empty before the new place is
// what GetCursorPos and the hover timers read. False when it never got there
// (a point off the screen ends at its edge).
inline bool MovePointer(POINT screen) {
  const LONG w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  // Rounded up, so that the system's scaling back lands on the same pixel.
  SendPointerEvent(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, ((screen.x << 16) + w - 1) / w,
                   ((screen.y << 16) + h - 1) / h);
  const POINT at = {screen.x < 0    ? 0
                    : screen.x >= w ? w - 1
                                    : screen.x,
                    screen.y < 0    ? 0
                    : screen.y >= h ? h - 1
                                    : screen.y};
  return PumpUntil(
      [&] {
        POINT now = {};
        return GetCursorPos(&now) && now.x == at.x && now.y == at.y;
      },
      2000);
}
inline bool MovePointer(HWND hwnd, POINT client) {
  ClientToScreen(hwnd, &client);
  return MovePointer(client);
}

// A click at a screen point. A button an earlier step left held is let go
// first: its down would otherwise be lost and the click read as a drag end.
inline void ClickPointer(POINT screen, PointerButton button = PointerButton::kLeft) {
  const bool right = button == PointerButton::kRight;
  MovePointer(screen);
  if (GetAsyncKeyState(right ? VK_RBUTTON : VK_LBUTTON) < 0)
    SendPointerEvent(right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP);
  SendPointerEvent(right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN);
  SendPointerEvent(right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP);
}
// A click at a client point of `hwnd`, brought to the front first.
inline void ClickPointer(HWND hwnd, POINT client, PointerButton button = PointerButton::kLeft) {
  SetForegroundWindow(hwnd);
  ClientToScreen(hwnd, &client);
  ClickPointer(client, button);
}

// Turns the wheel where the pointer is: positive notches away from the user.
inline void WheelPointer(int notches) { SendPointerEvent(MOUSEEVENTF_WHEEL, 0, 0, DWORD(notches * WHEEL_DELTA)); }

}  // namespace velox_test
