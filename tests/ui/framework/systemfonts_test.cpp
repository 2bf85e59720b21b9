// The faces the system draws its message boxes, menus, captions and status
// texts with (GDI and GDI+), and the face of the dialog templates, must carry
// Chinese glyphs in the wine prefix the
// tests and the demo run in: without them every caption the user reads
// there is a row of boxes. A face without the glyphs draws every
// missing character as the same box, so two different characters drawn alike
// show the fault.
#include <windows.h>

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/dib_canvas.h"

namespace {

constexpr int kCell = 40;

// One character at a time, drawn black on white.
using Canvas = velox_test::DibCanvas;

using Draw = std::vector<DWORD> (*)(Canvas&, const LOGFONTW&, wchar_t);

std::vector<DWORD> DrawGdi(Canvas& canvas, const LOGFONTW& lf, wchar_t c) {
  canvas.Clear();
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(canvas.dc(), font);
  SetBkMode(canvas.dc(), TRANSPARENT);
  SetTextColor(canvas.dc(), RGB(0, 0, 0));
  TextOutW(canvas.dc(), 4, 4, &c, 1);
  SelectObject(canvas.dc(), old);
  DeleteObject(font);
  return canvas.Pixels();
}

std::vector<DWORD> DrawGdiplus(Canvas& canvas, const LOGFONTW& lf, wchar_t c) {
  canvas.Clear();
  {
    Gdiplus::Graphics g(canvas.dc());
    Gdiplus::Font font(canvas.dc(), &lf);
    Gdiplus::SolidBrush black(Gdiplus::Color(255, 0, 0, 0));
    const wchar_t text[2] = {c, 0};
    g.DrawString(text, 1, &font, Gdiplus::PointF(4, 4), &black);
  }
  return canvas.Pixels();
}

class SystemFonts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&s_token, &input, nullptr), Gdiplus::Ok);
  }
  static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(s_token); }
  static ULONG_PTR s_token;
};
ULONG_PTR SystemFonts::s_token = 0;

TEST_F(SystemFonts, DrawChineseWithRealGlyphs) {
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof(metrics);
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0));
  auto sized = [](LOGFONTW lf) {
    lf.lfHeight = -16;
    lf.lfWidth = 0;
    return lf;
  };
  // The dialog templates name the shell's dialog face; their controls and
  // their size in pixels follow it.
  LOGFONTW dialogFace = {};
  lstrcpynW(dialogFace.lfFaceName, L"MS Shell Dlg", LF_FACESIZE);
  dialogFace.lfCharSet = DEFAULT_CHARSET;
  struct Case {
    const char* what;
    LOGFONTW font;
    Draw draw;
  } cases[] = {
      {"message box font", sized(metrics.lfMessageFont), DrawGdi},
      {"menu font", sized(metrics.lfMenuFont), DrawGdi},
      {"caption font", sized(metrics.lfCaptionFont), DrawGdi},
      {"status font", sized(metrics.lfStatusFont), DrawGdi},
      {"message box font under GDI+", sized(metrics.lfMessageFont), DrawGdiplus},
      {"menu font under GDI+", sized(metrics.lfMenuFont), DrawGdiplus},
      {"dialog template face", sized(dialogFace), DrawGdi},
  };
  Canvas canvas(kCell, kCell);
  ASSERT_TRUE(canvas.ok());
  for (const Case& c : cases) {
    const std::vector<DWORD> a = c.draw(canvas, c.font, L'\x7981');  // 禁
    ASSERT_GT(canvas.Painted(), 0) << c.what << ": nothing drawn";
    const std::vector<DWORD> b = c.draw(canvas, c.font, L'\x6B62');  // 止
    ASSERT_GT(canvas.Painted(), 0) << c.what << ": nothing drawn";
    EXPECT_TRUE(a != b) << c.what << " ("
                        << std::string(c.font.lfFaceName, c.font.lfFaceName + lstrlenW(c.font.lfFaceName))
                        << ") draws both characters as the same box";
  }
}

}  // namespace
