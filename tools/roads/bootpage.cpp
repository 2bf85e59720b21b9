// The boot-time page as the suite's boot-time program opens it.
#include "tools/roads/road.h"

namespace velox_demo {

bool WalkBootPage(Road& road) {
  HWND page = nullptr;
  road.OnUi([&] { page = GetWindow(road.Frame(), GW_CHILD); });
  if (!road.Check(page != nullptr, L"the frame holds the page's host window")) return false;
  road.Check(road.WaitFor([&] { return GetWindow(page, GW_CHILD) != nullptr && IsWindowVisible(page); }),
             L"the page is built inside it and shown");
  // The page reads the last boot on a worker while its loading view shows.
  road.Check(road.WaitFor([&] {
    HWND loading = road.Child(L"VeloxBootTimeLoading");
    HWND left = road.Child(L"VeloxBoottimeLeft");
    return (!loading || !IsWindowVisible(loading)) && left && IsWindowVisible(left);
  }),
             L"the last boot is read and its panes are shown");
  road.Check(road.Shot(L"bootpage"), L"screenshot of the page");
  return true;
}

}  // namespace velox_demo
