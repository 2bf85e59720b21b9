// The item tip built from the sandbox theme's "BootTimeTipWnd.xml": its
// content, its height by the description's length, its shape by system, and
// theme texts that do not match their arguments.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "boottime/bootenv.h"
#include "boottime/boottip.h"
#include "boottime/weavectrls.h"
#include "module/errors/VNTL.h"
#include "module/system/osinfo.h"
#include "tests/boottime/bootweave_fixture.h"

namespace {

using namespace bootweave;

// Builds real tip windows and reads them back through the engine's elements, window styles and
// region. The fixture opens a host window from the small layout below, and its element 3111 is
// what each tip is made for. Make fills in the tip's inputs and then creates the window, so a case
// sets the system class before Make and inspects the tip after it. One case outside the fixture
// lets content building throw, and the last one edits the theme's layout file for the length of a
// single Make.
const wchar_t kRowLayout[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" width="300" height="60" visible="false" background="#FFFFFF">
  <panel id="3111" rect="0,0,300,32"/>
</layout>
)XML";

class BootTipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This comes first because outside the copy it returns from SetUp, before anything is written
    // to the suite's theme folder. TearDown still runs then, and resetting the null tip does
    // nothing.
    BOOTWEAVE_IN_SUITE();
    velox_test::WriteUtf8(kSuite.ThemeFolder() + L"\\VeloxOpt\\TestTipRow.xml", kRowLayout);
    host.reset(new HostWindow(kSuite.ThemeFolder() + L"\\VeloxOpt\\TestTipRow.xml"));
    ASSERT_TRUE(host->root);
  }
  void TearDown() override {
    // The tip goes while the host, whose element it was made for, still stands.
    tip.reset();
    DrainMessages();
  }
  void UseOs(int osClass) { env.osClass = osClass; }
  // Sets the tip's fields before CreateTipWindow, since the content is built from them during that
  // call. The returned pointer stays owned by the fixture and is good until the next Make or
  // TearDown.
  CBootTimeTip* Make(const std::wstring& description, uint32_t ms = 2300, HICON icon = nullptr,
                     const wchar_t* fallback = L"") {
    // The new tip is constructed before reset destroys the old one, so for a moment both exist.
    tip.reset(new CBootTimeTip(host->Find(3111)));
    tip->SetBackgroundImage(L"IDB_TIPBK_OPT_WIN7");
    tip->SetFallbackImage(fallback);
    tip->m_icon = icon;
    tip->m_title = L"Quorvendal 更新程序";
    tip->m_descriptionArg = description.c_str();
    tip->m_time = ms;
    tip->m_percent = 64;
    // 256 by 140 pixels; 140 is also the height expected when the description needs no extra line.
    RECT r = {100, 100, 356, 240};
    tip->CreateTipWindow(nullptr, r);
    return tip.get();
  }
  CComPtr<IWeaveElement> Part(WORD id) { return FindWeaveChild(tip->Body(), id, 1); }
  // The height of the engine's window over the tip's client area; -1
  // without one.
  LONG ContentHeight() const {
    // With no class or title given, this takes the tip's first child window as the engine's.
    HWND content = tip ? FindWindowExW(tip->m_hWnd, nullptr, nullptr, nullptr) : nullptr;
    RECT r = {};
    return content && GetWindowRect(content, &r) ? r.bottom - r.top : -1;
  }

  BootEnvironment env;  // the real values until a case changes them
  // Declared after env, so the slot stops pointing at it before env is destroyed.
  HookSlot<const BootEnvironment*>::Override envSlot{BootEnvironmentForTesting(), &env};
  std::unique_ptr<HostWindow> host;
  std::unique_ptr<CBootTimeTip> tip;
};

// A tip whose content fails to build: the window is still made, and the
// thread's record says where the exception stopped.
class CFailingTip : public CWeaveTipWindow<CFailingTip> {
 public:
  DECLARE_WND_CLASS_EX(L"VeloxFailingTipTest", 0, COLOR_WINDOW)
  void OnCreateTip() {
    // Counted before the throw, so the test can tell that building was tried once although the
    // call never returns normally.
    ++builds;
    throw std::runtime_error("content failed");
  }
  int builds = 0;
};

TEST(WeaveTipWindow, AnExceptionWhileTheContentIsBuiltStopsWithARecord) {
  CFailingTip tip;
  // Puts a known record in place, so the code read below must come from the exception and not from
  // an earlier failure.
  VN_APP_ERROR(1, L"before");
  RECT r = {0, 0, 40, 20};
  ASSERT_NE(tip.CreateTipWindow(nullptr, r), nullptr);
  EXPECT_EQ(tip.builds, 1);
  const wchar_t* line = nullptr;
  EXPECT_EQ(FormatErrorRecord(&line), kCaughtExceptionCode) << line;
  // The record names the header where the exception was stopped, not this file, where it was
  // thrown.
  EXPECT_NE(wcsstr(line, L"|boottip.h|"), nullptr) << line;
  // The tip is a local object, so its window has to go before it does.
  tip.DestroyWindow();
}

TEST_F(BootTipTest, ContentComesFromTheRowsInformation) {
  Make(L"检查并下载更新", 2300);
  ASSERT_TRUE(tip->m_hWnd && IsWindow(tip->m_hWnd));
  EXPECT_FALSE(IsWindowVisible(tip->m_hWnd));
  // Comparing with the whole mask demands every bit in it; a plain nonzero test would pass with
  // just one of them set.
  EXPECT_EQ(DWORD(GetWindowLongW(tip->m_hWnd, GWL_STYLE)) & 0x86000000u, 0x86000000u);
  EXPECT_TRUE(GetWindowLongW(tip->m_hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  ASSERT_TRUE(tip->Body());
  EXPECT_EQ(TextOf(Part(CBootTimeTip::kTitleId)), L"Quorvendal 更新程序");
  DWORD flags = 0;
  Part(CBootTimeTip::kTitleId)->GetFlags(&flags);
  EXPECT_EQ(flags & 0x4200u, 0x4200u);
  EXPECT_EQ(TextOf(Part(CBootTimeTip::kTimeId)), L"开机耗时：2.3秒");
  EXPECT_EQ(TextOf(Part(CBootTimeTip::kDescriptionId)), L"检查并下载更新");
  EXPECT_NE(DumpWeaveTree(Part(CBootTimeTip::kBackgroundId)).find(L"tipbk_opt_win7.png"), std::wstring::npos);
  // The beat percentage in its place, with the tip's pictures.
  CBeatPercentCtrl* beat = tip->BeatControl();
  ASSERT_TRUE(beat);
  EXPECT_EQ(beat->m_value, 64);
  EXPECT_EQ(beat->m_digits.width, 12);
  EXPECT_TRUE(beat->m_percent.IsSet());
  EXPECT_TRUE(beat->m_caption.IsSet());
  EXPECT_EQ(GetWeaveChildCount(Part(CBootTimeTip::kPercentId)), 1u);
}

TEST_F(BootTipTest, TimeLineReadsSecondsWithOneDecimal) {
  // The largest value shows both rounding and unsigned handling: 4294967295 ms is 4294967.295 s,
  // which rounds to 4294967.3, where cutting off would give 4294967.2.
  struct Case {
    uint32_t ms;
    const wchar_t* text;
  } cases[] = {{0, L"开机耗时：0.0秒"}, {12345, L"开机耗时：12.3秒"}, {4294967295u, L"开机耗时：4294967.3秒"}};
  for (const Case& c : cases) {
    Make(L"x", c.ms);
    EXPECT_EQ(TextOf(Part(CBootTimeTip::kTimeId)), c.text) << c.ms;
  }
}

TEST_F(BootTipTest, HeightGrowsTwentyPixelsALineBeyondThree) {
  RECT layoutDescription = {};
  // The numbers fit twelve of these characters a line: 36 fill three lines, 37 start a fourth (140
  // + 20), and 60 fill five (140 + 2 * 20).
  struct Case {
    size_t chars;
    int height;
    int extra;
  } cases[] = {{36, 140, 0}, {37, 160, 20}, {60, 180, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chars);
    Make(std::wstring(c.chars, L'中'));
    // The 36-character case must stay first, because its unextended description is the base for
    // the later cases.
    if (c.chars == 36) layoutDescription = RectOf(Part(CBootTimeTip::kDescriptionId));
    EXPECT_EQ(ContentHeight(), c.height);
    EXPECT_EQ(RectOf(tip->Body()).bottom, c.height);
    EXPECT_EQ(RectOf(Part(CBootTimeTip::kBackgroundId)).bottom, c.height);
    // Fitting again before another showing keeps the same sizes.
    tip->FitToText();
    EXPECT_EQ(ContentHeight(), c.height);
    EXPECT_EQ(RectOf(Part(CBootTimeTip::kDescriptionId)).bottom, layoutDescription.bottom + c.extra);
  }
}

TEST_F(BootTipTest, IconOrFallbackInTheIconPlace) {
  HICON icon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  // With both given, the icon wins: its own control covers the place exactly, and the place itself
  // is hidden.
  Make(L"x", 100, icon, L"IDI_BOOTTIP_DEFAULT");
  ASSERT_TRUE(tip->IconControl());
  EXPECT_EQ(tip->IconControl()->m_icon, icon);
  EXPECT_EQ(tip->IconControl()->m_width, 32);
  EXPECT_EQ(tip->IconControl()->m_height, 32);
  RECT place = RectOf(Part(CBootTimeTip::kIconId)), drawn = RectOf(tip->IconControl()->Element());
  EXPECT_TRUE(EqualRect(&place, &drawn));
  EXPECT_FALSE(Visible(Part(CBootTimeTip::kIconId)));

  Make(L"x", 100, nullptr, L"IDI_BOOTTIP_DEFAULT");
  EXPECT_EQ(tip->IconControl(), nullptr);
  EXPECT_TRUE(Visible(Part(CBootTimeTip::kIconId)));
  EXPECT_NE(DumpWeaveTree(Part(CBootTimeTip::kIconId)).find(L"title_start_bk.png"), std::wstring::npos);

  // Neither: the place stays as laid out.
  Make(L"x", 100, nullptr, L"");
  EXPECT_TRUE(Visible(Part(CBootTimeTip::kIconId)));
  EXPECT_EQ(DumpWeaveTree(Part(CBootTimeTip::kIconId)).find(L"title_start_bk.png"), std::wstring::npos);
}

TEST_F(BootTipTest, ShapeByColourKeyFromWindows7ElseARegionWithTheTriangle) {
  UseOs(kOsWin7);
  Make(L"x");
  EXPECT_TRUE(tip->IsLayered());
  EXPECT_TRUE(GetWindowLongW(tip->m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED);
  // GetWindowRgn copies into an existing region, so one is made first; it returns ERROR for a
  // window without a region.
  HRGN probe = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetWindowRgn(tip->m_hWnd, probe), ERROR);

  UseOs(kOsXP);
  Make(L"x");
  EXPECT_FALSE(tip->IsLayered());
  EXPECT_FALSE(GetWindowLongW(tip->m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED);
  ASSERT_NE(GetWindowRgn(tip->m_hWnd, probe), ERROR);
  // Points are relative to the window's corner. At the top, (47,4) is inside while x 20 and x 60
  // are not, which finds the triangle; the others bracket the body's edges, such as 136 inside and
  // 138 outside at the bottom.
  struct Case {
    POINT p;
    BOOL in;
  } cases[] = {{{47, 4}, TRUE},  {{47, 1}, FALSE},   {{20, 4}, FALSE},   {{60, 5}, FALSE},    {{128, 70}, TRUE},
               {{1, 70}, FALSE}, {{254, 70}, FALSE}, {{128, 136}, TRUE}, {{128, 138}, FALSE}, {{4, 9}, TRUE}};
  for (const Case& c : cases) EXPECT_EQ(PtInRegion(probe, c.p.x, c.p.y), c.in) << c.p.x << "," << c.p.y;
  DeleteObject(probe);
}

TEST_F(BootTipTest, ThemeTextsThatDoNotMatchTheirArgumentsStandAsWritten) {
  const std::wstring path = kSuite.ThemeFolder() + L"\\VeloxOpt\\BootTimeTipWnd.xml";
  std::wstring original;
  {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    std::string bytes(size_t(GetFileSize(f, nullptr)), '\0');
    DWORD read = 0;
    ReadFile(f, &bytes[0], DWORD(bytes.size()), &read, nullptr);
    CloseHandle(f);
    int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    original.resize(size_t(n));
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), &original[0], n);
  }
  std::wstring changed = original;
  // ASSERT_NE needs a function returning void. It makes sure the text was found, as otherwise the
  // case would run on an unchanged theme.
  auto replace = [&](const std::wstring& from, const std::wstring& to) {
    size_t at = changed.find(from);
    ASSERT_NE(at, std::wstring::npos);
    changed.replace(at, from.size(), to);
  };
  // The time line gets more conversions than the one it had, and the description, which is text,
  // gets a %d.
  replace(L"开机耗时：%s秒", L"开机耗时：%s%s%n秒");
  replace(L">%s<", L">禁止后快%d秒<");
  velox_test::WriteUtf8(path, changed.c_str());
  Make(L"一个说明", 2300);
  // Restored before the checks, so a failed check can't leave the altered theme to later cases;
  // the tip has already read it.
  velox_test::WriteUtf8(path, original.c_str());
  EXPECT_EQ(TextOf(Part(CBootTimeTip::kTimeId)), L"开机耗时：%s%s%n秒");
  EXPECT_EQ(TextOf(Part(CBootTimeTip::kDescriptionId)), L"禁止后快%d秒");
}

}  // namespace
