// The boot-time page's history tab over the sandbox's seeded boot history:
// the first page, a boot's tip, the thumb dragged to an older day, a slide to
// the next page and a deletion in delete mode.
//
// The chart draws every part as a windowless widget, so the walk finds them
// on the screen by the colours the module's skin keeps for them: the rim of
// every dot and of the thumb and the arrow of a live page button in one rim
// colour, the dot tip's header and the date tip in one tip colour.
#include <windows.h>

#include <wchar.h>

#include <algorithm>
#include <vector>

#include "tools/roads/road.h"

namespace velox_demo {

namespace {

struct Colour {
  BYTE r, g, b;
};
const Colour kRim = {0x1F, 0x4E, 0x8C};
const Colour kTip = {0x3A, 0x7F, 0xD8};

// Where the chart puts its parts, in its client coordinates.
const int kDotSize = 16;
const int kDotTipWidth = 138;
const int kPlotLeft = 78, kPlotTop = 40, kPlotBottom = 400;  // dots and their tips
const int kThumbTop = 426, kThumbSize = 20;
const int kDateTipTop = 407, kDateTipWidth = 90;  // its text runs through the middle rows
const int kTrackLeft = 153, kTrackRight = 748;
const int kNextButtonX = 772, kButtonsFromBottom = 39, kButtonWidth = 30, kButtonHeight = 18;
// The link's text ("删除开机记录", in delete mode "完成") is centred near here.
const int kDeleteLinkCentreFromRight = 104, kDeleteLinkTop = 20;

// The page's client size in the suite: its tab strip over a 465-px chart.
const int kPageWidth = 900, kPageHeight = 36 + 465;

// The second tab of the page's strip, in the page's client coordinates.
const POINT kHistoryTab = {140, 22};

const LONG kIdOk = 1;

// What the screen shows over a window's client area.
class Pixels {
 public:
  bool Capture(const Road& road, HWND window) {
    RECT client = {};
    POINT origin = {0, 0};
    road.OnUi([&] {
      RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      GetClientRect(window, &client);
      ClientToScreen(window, &origin);
    });
    width_ = client.right;
    height_ = client.bottom;
    if (width_ <= 0 || height_ <= 0) return false;
    bits_.assign(size_t(width_) * size_t(height_), 0);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width_, height_);
    HGDIOBJ old = SelectObject(mem, bitmap);
    BitBlt(mem, 0, 0, width_, height_, screen, origin.x, origin.y, SRCCOPY);
    SelectObject(mem, old);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bool ok = GetDIBits(mem, bitmap, 0, UINT(height_), bits_.data(), &info, DIB_RGB_COLORS) == height_;
    DeleteObject(bitmap);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return ok;
  }

  int Width() const { return width_; }
  int Height() const { return height_; }

  bool Is(int x, int y, Colour c) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    DWORD p = bits_[size_t(y) * size_t(width_) + size_t(x)];
    auto matches = [](DWORD a, BYTE b) { return int(a & 0xFF) - b <= 8 && b - int(a & 0xFF) <= 8; };
    // A DIB pixel is 0x00RRGGBB.
    return matches(p >> 16, c.r) && matches(p >> 8, c.g) && matches(p, c.b);
  }

  // The runs of colour c in row y that are exactly `length` long.
  std::vector<int> RunsOf(Colour c, int y, int length) const {
    std::vector<int> runs;
    for (int x = 0; x < width_;) {
      if (!Is(x, y, c)) {
        ++x;
        continue;
      }
      int start = x;
      while (x < width_ && Is(x, y, c)) ++x;
      if (x - start == length) runs.push_back(start);
    }
    return runs;
  }

  // The bounding boxes of the connected areas of colour c inside `area`.
  std::vector<RECT> Marks(Colour c, RECT area) const {
    area.left = std::max(area.left, LONG(0));
    area.top = std::max(area.top, LONG(0));
    area.right = std::min(area.right, LONG(width_));
    area.bottom = std::min(area.bottom, LONG(height_));
    std::vector<RECT> marks;
    if (area.right <= area.left || area.bottom <= area.top) return marks;
    const int w = area.right - area.left, h = area.bottom - area.top;
    std::vector<char> seen(size_t(w) * size_t(h), 0);
    std::vector<POINT> stack;
    for (int y0 = 0; y0 < h; ++y0) {
      for (int x0 = 0; x0 < w; ++x0) {
        if (seen[size_t(y0) * w + x0] || !Is(area.left + x0, area.top + y0, c)) continue;
        RECT box = {x0, y0, x0 + 1, y0 + 1};
        seen[size_t(y0) * w + x0] = 1;
        stack.push_back(POINT{x0, y0});
        while (!stack.empty()) {
          POINT p = stack.back();
          stack.pop_back();
          box.left = std::min(box.left, p.x);
          box.top = std::min(box.top, p.y);
          box.right = std::max(box.right, p.x + 1);
          box.bottom = std::max(box.bottom, p.y + 1);
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              int x = p.x + dx, y = p.y + dy;
              if (x < 0 || y < 0 || x >= w || y >= h || seen[size_t(y) * w + x]) continue;
              if (!Is(area.left + x, area.top + y, c)) continue;
              seen[size_t(y) * w + x] = 1;
              stack.push_back(POINT{x, y});
            }
          }
        }
        OffsetRect(&box, area.left, area.top);
        marks.push_back(box);
      }
    }
    return marks;
  }

 private:
  int width_ = 0, height_ = 0;
  std::vector<DWORD> bits_;
};

// The centres of the marks of colour c in `area` that are size x size.
std::vector<POINT> MarksOfSize(const Pixels& pixels, Colour c, RECT area, int size) {
  std::vector<POINT> found;
  for (const RECT& box : pixels.Marks(c, area))
    if (box.right - box.left == size && box.bottom - box.top == size)
      found.push_back(POINT{box.left + size / 2, box.top + size / 2});
  return found;
}

// The dots' centres, left to right: the rims of the plot.
std::vector<POINT> FindDots(const Pixels& pixels) {
  std::vector<POINT> dots = MarksOfSize(pixels, kRim, RECT{kPlotLeft, kPlotTop, pixels.Width(), kPlotBottom}, kDotSize);
  std::sort(dots.begin(), dots.end(), [](const POINT& a, const POINT& b) { return a.x < b.x; });
  return dots;
}

bool SameDots(const std::vector<POINT>& a, const std::vector<POINT>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
  return true;
}

// The tip's header spans the tip's width.
bool HasDotTip(const Pixels& pixels) {
  for (int y = kPlotTop; y < kPlotBottom && y < pixels.Height(); ++y)
    if (!pixels.RunsOf(kTip, y, kDotTipWidth).empty()) return true;
  return false;
}

// The thumb's centre x, from its rim in the slider's rows; -1 when it is not
// found.
int ThumbX(const Pixels& pixels) {
  std::vector<POINT> thumbs =
      MarksOfSize(pixels, kRim, RECT{0, kThumbTop, pixels.Width(), kThumbTop + kThumbSize}, kThumbSize);
  return thumbs.size() == 1 ? thumbs[0].x : -1;
}

// The next-page button in its normal look: its arrow keeps the rim colour,
// the disabled one is grey.
bool NextButtonLive(const Pixels& pixels) {
  const int top = pixels.Height() - kButtonsFromBottom;
  return !pixels.Marks(kRim, RECT{kNextButtonX, top, kNextButtonX + kButtonWidth, top + kButtonHeight}).empty();
}

// The date tip's left edge, from its band's top rows, -1 while it is hidden.
int DateTipLeft(const Pixels& pixels) {
  std::vector<int> runs = pixels.RunsOf(kTip, kDateTipTop + 1, kDateTipWidth);
  return runs.size() == 1 ? runs[0] : -1;
}

void SendButton(const Road& road, DWORD flags) {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  SendInput(1, &in, sizeof(in));
  road.Settle();
}

// The proxy's message box answers without a box on screen; its calls are
// counted, with the owner of the last one.
struct ProxyScript {
  void(__stdcall* setAnswer)(LONG) = nullptr;
  LONG(__stdcall* callCount)() = nullptr;
  int(__stdcall* lastCall)(wchar_t*, int) = nullptr;

  bool Bind() {
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash) return false;
    slash[1] = 0;
    if (lstrlenW(path) + 24 >= MAX_PATH) return false;
    lstrcatW(path, L"UTILS\\WeaveUIProxy.dll");
    // The module binds the proxy by name once it is loaded; loading it here
    // gives both the same instance.
    HMODULE proxy = LoadLibraryW(path);
    if (!proxy) return false;
    setAnswer = reinterpret_cast<void(__stdcall*)(LONG)>(GetProcAddress(proxy, "SandboxProxySetAnswer"));
    callCount = reinterpret_cast<LONG(__stdcall*)()>(GetProcAddress(proxy, "SandboxProxyCallCount"));
    lastCall = reinterpret_cast<int(__stdcall*)(wchar_t*, int)>(GetProcAddress(proxy, "SandboxProxyLastCall"));
    return setAnswer && callCount && lastCall;
  }
};

}  // namespace

bool WalkChart(Road& road) {
  HWND page = road.Child(L"VeloxZorbBoottimePage");
  if (!road.Check(page != nullptr, L"the boot-time page is in the frame")) return false;
  // The chart's slider and axis stand where a page of the suite's size has
  // them: the frame is made that size.
  road.OnUi([&] {
    RECT bounds = {0, 0, kPageWidth, kPageHeight};
    AdjustWindowRectEx(&bounds, DWORD(GetWindowLongPtrW(road.Frame(), GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongPtrW(road.Frame(), GWL_EXSTYLE)));
    SetWindowPos(road.Frame(), nullptr, 0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  });
  road.Check(road.WaitFor([&] {
    HWND left = road.Child(L"VeloxBoottimeLeft");
    return left && IsWindowVisible(left);
  }),
             L"the last boot's panes are shown");

  // First page: the newest days of the seeded history.
  road.Click(page, kHistoryTab);
  HWND chart = nullptr;
  road.Check(road.WaitFor([&] {
    chart = road.Child(L"VeloxSpeedChart");
    HWND loading = road.Child(L"VeloxBootTimeLoading");
    return chart && IsWindowVisible(chart) && !(loading && IsWindowVisible(loading));
  }),
             L"the history tab shows the chart once the entries are read");
  if (!chart) return false;
  Pixels pixels;
  std::vector<POINT> firstPage;
  road.Check(road.WaitFor([&] { return pixels.Capture(road, chart) && !(firstPage = FindDots(pixels)).empty(); }),
             L"the first page has boots");
  road.Say(L"  first page: %u boots\n", unsigned(firstPage.size()));
  road.Check(ThumbX(pixels) == kTrackRight, L"the thumb stands on the newest day");
  road.Check(road.Shot(L"chart_first_page"), L"screenshot of the first page");
  if (firstPage.empty()) return false;

  // A boot's tip: the pointer resting on the newest dot.
  road.MoveTo(chart, firstPage.back());
  road.Check(road.WaitFor([&] { return pixels.Capture(road, chart) && HasDotTip(pixels); }),
             L"resting on the newest boot shows its tip");
  road.Check(road.Shot(L"chart_dot_tip"), L"screenshot of the tip");
  road.MoveTo(chart, POINT{30, 300});
  road.Check(road.WaitFor([&] { return pixels.Capture(road, chart) && !HasDotTip(pixels); }),
             L"leaving the dot hides the tip");

  // The thumb dragged to an older day: the date tip follows the pointer and
  // the release shows that day's page.
  // The hand moves in small steps, each waited for until the drag poll has
  // brought the thumb under the pointer, so the pointer never leaves it.
  const int older = kTrackLeft + 60;
  const int sliderY = kThumbTop + kThumbSize / 2;
  road.MoveTo(chart, POINT{kTrackRight, sliderY});
  SendButton(road, MOUSEEVENTF_LEFTDOWN);
  bool followed = true;
  for (int x = kTrackRight - 6; followed; x -= 6) {
    if (x < older) x = older;
    road.MoveTo(chart, POINT{x, sliderY});
    followed = road.WaitFor([&] { return pixels.Capture(road, chart) && ThumbX(pixels) == x; }, 3000);
    if (x == older) break;
  }
  road.Check(followed, L"while dragging, the thumb follows the pointer");
  road.Check(road.WaitFor([&] { return pixels.Capture(road, chart) && DateTipLeft(pixels) == older - 45; }),
             L"the date tip rides over the thumb");
  road.Check(road.Shot(L"chart_drag_date_tip"), L"screenshot of the drag with its date tip");
  SendButton(road, MOUSEEVENTF_LEFTUP);
  std::vector<POINT> olderPage;
  road.Check(road.WaitFor([&] {
    return pixels.Capture(road, chart) && !(olderPage = FindDots(pixels)).empty() && !SameDots(olderPage, firstPage);
  }),
             L"the release shows the older day's page");
  const int thumbAfterDrag = ThumbX(pixels);
  road.Check(thumbAfterDrag > kTrackLeft - 10 && thumbAfterDrag < kTrackRight - 100,
             L"the thumb stays at the older day");
  road.Say(L"  older page: %u boots, thumb at %d\n", unsigned(olderPage.size()), thumbAfterDrag);
  road.MoveTo(chart, POINT{30, 300});
  road.Check(road.Shot(L"chart_older_day"), L"screenshot of the older day's page");

  // Next page: the thumb slides to the page after it.
  RECT client = {};
  road.OnUi([&] { GetClientRect(chart, &client); });
  road.Click(chart, POINT{kNextButtonX + 15, client.bottom - kButtonsFromBottom + 9});
  std::vector<POINT> nextPage;
  int thumbAfterSlide = -1;
  road.Check(road.WaitFor([&] {
    if (!pixels.Capture(road, chart)) return false;
    nextPage = FindDots(pixels);
    int x = ThumbX(pixels);
    // Done once the thumb has come to rest and the page was rebuilt.
    bool settled = x > thumbAfterDrag && x == thumbAfterSlide && !nextPage.empty() && !SameDots(nextPage, olderPage);
    thumbAfterSlide = x;
    return settled;
  }),
             L"next page slides the thumb on and shows the following days");
  road.Say(L"  next page: %u boots, thumb at %d\n", unsigned(nextPage.size()), thumbAfterSlide);
  road.MoveTo(chart, POINT{30, 300});
  road.Check(road.Shot(L"chart_next_page"), L"screenshot after the slide");

  // Delete mode, and the page's newest boot deleted with the question
  // answered OK.
  ProxyScript proxy;
  if (!road.Check(proxy.Bind(), L"the UI proxy's answer can be scripted")) return false;
  proxy.setAnswer(kIdOk);
  const POINT link = {client.right - kDeleteLinkCentreFromRight, kDeleteLinkTop + 8};
  road.Click(chart, link);
  road.MoveTo(chart, POINT{30, 300});
  road.Check(road.Shot(L"chart_delete_mode"), L"screenshot of delete mode");
  std::vector<POINT> before;
  road.Check(pixels.Capture(road, chart) && SameDots(before = FindDots(pixels), nextPage),
             L"delete mode keeps the page's boots");
  road.Check(!NextButtonLive(pixels), L"delete mode mutes the slider's buttons");
  const LONG asked = proxy.callCount();
  if (before.empty()) return false;
  road.Click(chart, before.back());
  road.Check(proxy.callCount() == asked + 1, L"a click on a boot asks before deleting it");
  wchar_t call[512] = {};
  proxy.lastCall(call, ARRAYSIZE(call));
  wchar_t owner[32];
  _snwprintf(owner, ARRAYSIZE(owner) - 1, L"owner=%p ", static_cast<void*>(road.Frame()));
  owner[ARRAYSIZE(owner) - 1] = 0;
  road.Check(wcsncmp(call, owner, wcslen(owner)) == 0, L"the question is owned by the frame");
  std::vector<POINT> after;
  road.Check(road.WaitFor(
                 [&] { return pixels.Capture(road, chart) && (after = FindDots(pixels)).size() + 1 == before.size(); }),
             L"the deleted boot leaves the page");
  road.MoveTo(chart, POINT{30, 300});
  road.Check(road.Shot(L"chart_after_deletion"), L"screenshot after the deletion");

  // Leaving delete mode reloads the page at the newest day with a live boot.
  road.Click(chart, link);
  road.MoveTo(chart, POINT{30, 300});
  std::vector<POINT> reloaded;
  road.Check(road.WaitFor([&] {
    return pixels.Capture(road, chart) && NextButtonLive(pixels) && !(reloaded = FindDots(pixels)).empty();
  }),
             L"leaving delete mode brings the navigation back over a page of live boots");
  // The deleted boot's day kept live boots: the page is the same days again,
  // their boots laid out anew.
  road.Say(L"  reloaded: %u boots, thumb at %d\n", unsigned(reloaded.size()), ThumbX(pixels));
  // A move to a day puts the thumb 5 px past its slot, a slide on the slot.
  const int thumbReloaded = ThumbX(pixels);
  road.Check(
      reloaded.size() == after.size() && thumbReloaded >= thumbAfterSlide && thumbReloaded <= thumbAfterSlide + 5,
      L"the page reloads at the newest shown day that kept live boots");
  road.Check(road.Shot(L"chart_left_delete_mode"), L"screenshot after leaving delete mode");
  proxy.setAnswer(0);
  return true;
}

}  // namespace velox_demo
