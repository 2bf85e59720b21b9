// Shared by the framework tests: the stand-in kernel behind the skin
// records, a host window with a manager, real mouse input, waiting on
// messages, and PNG screenshots of a window.
#pragma once

#include <windows.h>

#include <gdiplus.h>
#include <windowsx.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "module/suite/kernel.h"
#include "platform/atlwin.h"
#include "tests/common/message_pump.h"
#include "tests/common/suite_layout.h"
#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"
#include "ui/framework/wbxwnd.h"

namespace fw_test {

inline PFN_WbxPlugin StandInKernel() {
  static HMODULE module = LoadLibraryW((velox_test::BinFolder() + L"\\wbxkernl.dll").c_str());
  return module ? reinterpret_cast<PFN_WbxPlugin>(GetProcAddress(module, "WbxPlugin")) : nullptr;
}

template <class F>
F KernelFn(const char* name) {
  StandInKernel();
  return reinterpret_cast<F>(GetProcAddress(GetModuleHandleW(L"wbxkernl.dll"), name));
}

// The stand-in kernel decodes the skins; GDI+ makes the screenshots.
class FrameworkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_pfnWbxPlugin = StandInKernel();
    Gdiplus::GdiplusStartupInput in;
    Gdiplus::GdiplusStartup(&m_token, &in, nullptr);
  }
  void TearDown() override {
    Gdiplus::GdiplusShutdown(m_token);
    g_pfnWbxPlugin = nullptr;
  }

 private:
  ULONG_PTR m_token = 0;
};

using velox_test::PumpUntil;

// Moves the pointer by real input and waits until the system has it there.
inline bool MovePointer(POINT screen) {
  int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  in.mi.dx = static_cast<LONG>((screen.x * 65536LL + w - 1) / w);
  in.mi.dy = static_cast<LONG>((screen.y * 65536LL + h - 1) / h);
  SendInput(1, &in, sizeof(in));
  return PumpUntil([&] {
    POINT p;
    GetCursorPos(&p);
    return p.x == screen.x && p.y == screen.y;
  });
}

inline void SendButton(bool down) {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  SendInput(1, &in, sizeof(in));
}

inline POINT ToScreen(HWND window, POINT client) {
  ClientToScreen(window, &client);
  return client;
}

inline POINT CentreOf(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// A pop-up host whose message map routes through its manager first and
// records what reaches it.
class CTestHost
    : public CWindowImpl<CTestHost, CWindow, CWinTraits<WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW>>,
      public CWbxWndManager {
 public:
  DECLARE_WND_CLASS_EX(L"VeloxFrameworkTestHost", CS_DBLCLKS, COLOR_WINDOW)

  struct Command {
    WORD id;
    WORD code;
    LPARAM lParam;
  };

  BEGIN_MSG_MAP(CTestHost)
    MESSAGE_RANGE_HANDLER(WM_MOUSEFIRST, WM_MOUSELAST, OnAnyMouse)
    WBX_ROUTE_MESSAGE()
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMoveSeen)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnButtonSeen)
    MESSAGE_HANDLER(WM_LBUTTONUP, OnButtonSeen)
    MESSAGE_RANGE_HANDLER(0xC000, 0xFFFF, OnRegistered)
  END_MSG_MAP()

  HWND Open(int x = 120, int y = 120, int cx = 420, int cy = 260) {
    RECT r = {x, y, x + cx, y + cy};
    HWND h = Create(nullptr, r, L"framework host");
    if (h) {
      SetForegroundWindow(h);
      UpdateWindow();
    }
    return h;
  }
  // Every mouse message, before the manager sees it.
  LRESULT OnAnyMouse(UINT msg, WPARAM, LPARAM lParam, BOOL& handled) {
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) ++rawDowns;  // a quick second press is a double click
    if (msg == WM_LBUTTONUP) ++rawUps;
    if (msg == WM_MOUSEMOVE) {
      ++rawMoves;
      lastMove = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    }
    handled = FALSE;
    return 0;
  }
  LRESULT OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    commands.push_back({LOWORD(wParam), HIWORD(wParam), lParam});
    return 0;
  }
  LRESULT OnMouseMoveSeen(UINT, WPARAM, LPARAM, BOOL& handled) {
    ++hostMoves;
    handled = FALSE;
    return 0;
  }
  LRESULT OnButtonSeen(UINT msg, WPARAM, LPARAM, BOOL& handled) {
    hostButtons.push_back(msg);
    handled = FALSE;
    return 0;
  }
  LRESULT OnRegistered(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) {
    registered.push_back({msg, wParam});
    handled = FALSE;
    return 0;
  }

  std::vector<Command> commands;
  std::vector<UINT> hostButtons;
  std::vector<std::pair<UINT, WPARAM>> registered;
  int hostMoves = 0;
  int rawDowns = 0, rawUps = 0, rawMoves = 0;
  POINT lastMove = {-1, -1};
};

// Real input, each step waited for until the host's queue delivered it.
inline bool MoveOver(CTestHost& host, POINT client) {
  POINT target = ToScreen(host, client), now;
  GetCursorPos(&now);
  if (now.x == target.x && now.y == target.y && host.lastMove.x == client.x && host.lastMove.y == client.y) return true;
  if (!MovePointer(target)) return false;
  // The move that brings the pointer there, not one the system sent earlier.
  return PumpUntil([&] { return host.lastMove.x == client.x && host.lastMove.y == client.y; });
}
inline bool Press(CTestHost& host) {
  int before = host.rawDowns;
  SendButton(true);
  return PumpUntil([&] { return host.rawDowns > before; });
}
inline bool Release(CTestHost& host) {
  int before = host.rawUps;
  SendButton(false);
  return PumpUntil([&] { return host.rawUps > before; });
}
inline bool ClickAt(CTestHost& host, POINT client) { return MoveOver(host, client) && Press(host) && Release(host); }

inline CLSID PngEncoder() {
  UINT n = 0, size = 0;
  Gdiplus::GetImageEncodersSize(&n, &size);
  std::vector<BYTE> buf(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buf.data());
  Gdiplus::GetImageEncoders(n, size, codecs);
  for (UINT i = 0; i < n; ++i)
    if (wcscmp(codecs[i].MimeType, L"image/png") == 0) return codecs[i].Clsid;
  return CLSID{};
}

// A test suite whose cases draw with the font and skin tables.
class SkinTablesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitFontTable();
    InitSkinTable();
  }
  static void TearDownTestSuite() {
    ReleaseSkinTable();
    ReleaseFontTable();
  }
};

// What the screen shows of a window (its children included), saved as a
// PNG at `path`.
inline bool SaveScreenOf(HWND window, const wchar_t* path) {
  RECT r = {};
  GetWindowRect(window, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(dc, bitmap);
  BitBlt(dc, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  SelectObject(dc, old);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  bool saved = false;
  {
    Gdiplus::Bitmap image(bitmap, nullptr);
    CLSID png = PngEncoder();
    saved = image.Save(path, &png, nullptr) == Gdiplus::Ok;
  }
  DeleteObject(bitmap);
  return saved;
}

// The window's client area as the window paints it (WM_PRINTCLIENT), saved
// as a PNG in the test's working folder; the pixel reader for checks.
class Shot {
 public:
  explicit Shot(HWND window) {
    RECT c = {};
    GetClientRect(window, &c);
    m_w = c.right;
    m_h = c.bottom;
    HDC screen = GetDC(nullptr);
    m_dc = CreateCompatibleDC(screen);
    m_bitmap = CreateCompatibleBitmap(screen, m_w > 0 ? m_w : 1, m_h > 0 ? m_h : 1);
    ReleaseDC(nullptr, screen);
    m_old = SelectObject(m_dc, m_bitmap);
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(m_dc), PRF_CLIENT);
    GdiFlush();
  }
  ~Shot() {
    SelectObject(m_dc, m_old);
    DeleteObject(m_bitmap);
    DeleteDC(m_dc);
  }
  Shot(const Shot&) = delete;
  Shot& operator=(const Shot&) = delete;

  COLORREF At(int x, int y) const { return GetPixel(m_dc, x, y); }
  bool Save(const wchar_t* name) const {
    Gdiplus::Bitmap bmp(m_bitmap, nullptr);
    CLSID png = PngEncoder();
    return bmp.Save(name, &png, nullptr) == Gdiplus::Ok;
  }
  int Width() const { return m_w; }
  int Height() const { return m_h; }

 private:
  int m_w = 0, m_h = 0;
  HDC m_dc = nullptr;
  HBITMAP m_bitmap = nullptr;
  HGDIOBJ m_old = nullptr;
};

// Pumps until a registered message `message` has reached the host.
inline bool Reached(const CTestHost& host, UINT message, DWORD limitMs = 5000) {
  return PumpUntil(
      [&] {
        for (const auto& m : host.registered)
          if (m.first == message) return true;
        return false;
      },
      limitMs);
}

}  // namespace fw_test
