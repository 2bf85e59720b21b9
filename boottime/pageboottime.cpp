/*
 * Opens the page as a visible child window of its host.
 */
#include "boottime/pageboottime.h"

HWND CPageZorbBoottime::CreateChild(HWND parent, const RECT& rc) {
  return Create(parent, rc, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0);
}
