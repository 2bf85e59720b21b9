// Text windows, buttons and image widgets inside a real host window, driven
// by real mouse input; screenshots of the widgets and of markup text.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/config/openurl.h"
#include "module/system/regmsg.h"
#include "tests/ui/framework/framework_harness.h"
#include "ui/framework/buttons.h"
#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"
#include "ui/framework/textwnd.h"

namespace {

using namespace fw_test;

// Filled by RecordOpen through a plain function pointer, which cannot carry test state, so the
// list is global; SetUp empties it to let a case count from zero.
std::vector<std::wstring> g_opened;
void RecordOpen(const wchar_t* address) { g_opened.push_back(address); }

// The open hook is a member, so it is in place before SetUp and stays until after TearDown: a link
// click in a case lands in g_opened and no browser is started.
class WidgetTest : public ::testing::Test {
 protected:
  HookSlot<ShellOpenFn>::Override m_open{ShellOpenForTesting(), RecordOpen};
  void SetUp() override {
    g_opened.clear();
    ASSERT_TRUE(host.Open());
  }
  // googletest runs TearDown even after a fatal failure in SetUp, so the window may not exist
  // here. Widgets local to a test body are already destroyed at this point, before their host
  // window goes.
  void TearDown() override {
    if (host.IsWindow()) host.DestroyWindow();
  }
  // Segment rectangles are relative to the text widget, while the mouse helpers take host
  // coordinates, so the rectangle is shifted by the widget's place. For a widget at (20, 20), a
  // segment {0, 0, 40, 16} becomes {20, 20, 60, 36}. The index must be in range, since operator[]
  // does not check it.
  POINT Centre(const CWbxTextWnd& text, size_t segment) {
    RECT r = text.Segments()[segment].rect;
    OffsetRect(&r, text.m_rect.left, text.m_rect.top);
    return CentreOf(r);
  }
  CTestHost host;
};

// --- single-line text ---------------------------------------------------------------------------

TEST_F(WidgetTest, MarkupBecomesSegmentsInTheirFontsAndColours) {
  CWbxTextWnd text;
  text.Create(&host, kWbxVisible | kWbxAutoSize, 0);
  wchar_t formatted[256];
  // wsprintfW takes no buffer size, so the expanded markup has to fit the 256 characters. The two
  // numbers become 12.5 inside the colour tags, which split the text into three segments: before,
  // inside and after.
  wsprintfW(formatted, L"启动耗时：{&#color=0x275eff}%d.%d{&#/color} 秒", 12, 5);
  text.SetText(formatted);
  ASSERT_EQ(text.Segments().size(), 3u);
  EXPECT_EQ(text.Segments()[0].text, L"启动耗时：");
  // A negative colour marks a segment whose markup set none.
  EXPECT_LT(text.Segments()[0].colour, 0);
  EXPECT_EQ(text.Segments()[1].text, L"12.5");
  EXPECT_EQ(text.Segments()[1].colour, 0x275EFF);
  EXPECT_LT(text.Segments()[2].colour, 0);
  // Laid out left to right, bottom-aligned, and the widget sized to them.
  EXPECT_EQ(text.Segments()[1].rect.left, text.Segments()[0].rect.right);
  // Segments start at the widget's left edge, so the right edge of the last one is the whole
  // width.
  EXPECT_EQ(text.Width(), text.Segments()[2].rect.right);
  EXPECT_GT(text.Height(), 0);
  // The flag was not passed to Create; the text window sets it on its own.
  EXPECT_TRUE(text.m_flags & kWbxBackground);

  // Font numbers in markup count from 1, so font=3 is g_FontTable[2]. The nested font=9 starts a
  // new segment but leaves the font as it was, and the first closing tag already goes back to no
  // font, so the second one changes nothing: a and b have table entry 2, c and d have null.
  text.SetText(L"{&#font=3}a{&#font=9}b{&#/font}c{&#/font}d");
  ASSERT_EQ(text.Segments().size(), 4u);
  EXPECT_EQ(text.Segments()[0].font, g_FontTable[2]);
  EXPECT_EQ(text.Segments()[1].font, g_FontTable[2]);
  EXPECT_EQ(text.Segments()[2].font, nullptr);
  EXPECT_EQ(text.Segments()[3].font, nullptr);
}

TEST_F(WidgetTest, ClickingAButtonLinkSendsItsCommandAndOtherLinksOpenWebAddresses) {
  CWbxTextWnd text;
  text.Create(&host, kWbxVisible | kWbxAutoSize, 0);
  host.MoveChildTo(&text, 20, 20);
  wchar_t formatted[256];
  // Both number forms of a button link are covered: decimal 8889 filled in by the format, and
  // hexadecimal 0x22b8, which is 8888. The last link has no closing tag and runs to the end of the
  // text. The two spaces between the links are segments too, so the links have the indices 0, 2
  // and 4.
  wsprintfW(formatted, L"{&#a=button:%d}忽略{&#/a} {&#a=button:0x22b8}反馈{&#/a} {&#a=https://example.com/a b}帮助",
            8889);
  text.SetText(formatted);
  ASSERT_EQ(text.Segments().size(), 5u);

  // Hovering, pressing and releasing are checked one at a time here, because the command is sent
  // on the release and the hovered and pressed indices have to be right before that.
  ASSERT_TRUE(MoveOver(host, Centre(text, 0)));
  EXPECT_EQ(text.HoveredLink(), 0);
  ASSERT_TRUE(Press(host));
  EXPECT_EQ(text.PressedLink(), 0);
  ASSERT_TRUE(Release(host));
  ASSERT_EQ(host.commands.size(), 1u);
  EXPECT_EQ(host.commands[0].id, 8889);
  EXPECT_EQ(host.commands[0].code, 0);
  // The sender is identified by the widget's address, where an ordinary control would pass its
  // window handle.
  EXPECT_EQ(host.commands[0].lParam, reinterpret_cast<LPARAM>(&text));

  ASSERT_TRUE(ClickAt(host, Centre(text, 2)));
  ASSERT_EQ(host.commands.size(), 2u);
  EXPECT_EQ(host.commands[1].id, 8888);

  // A web link goes to the open hook and adds no command, so the count stays at 2. The space in
  // the address arrives encoded as %20.
  ASSERT_TRUE(ClickAt(host, Centre(text, 4)));
  EXPECT_EQ(host.commands.size(), 2u);
  ASSERT_EQ(g_opened.size(), 1u);
  EXPECT_EQ(g_opened[0], L"https://example.com/a%20b");
}

TEST_F(WidgetTest, TheLinkUnderThePointerWhenTheCaptureEndsIsTheOneActivated) {
  CWbxTextWnd text;
  text.Create(&host, kWbxVisible | kWbxAutoSize, 0);
  host.MoveChildTo(&text, 20, 20);
  text.SetText(L"{&#a=button:1}first{&#/a} plain {&#a=button:2}second{&#/a}");
  ASSERT_EQ(text.Segments().size(), 3u);

  // Press on the first, release on the second: the second.
  ASSERT_TRUE(MoveOver(host, Centre(text, 0)));
  // The hovered link keeps following the pointer while the button is held, and the release
  // activates the link hovered at that moment, not the one pressed. That is why command 2 comes
  // out of a press on link 1.
  ASSERT_TRUE(Press(host));
  ASSERT_TRUE(MoveOver(host, Centre(text, 2)));
  EXPECT_EQ(text.HoveredLink(), 2);
  ASSERT_TRUE(Release(host));
  ASSERT_EQ(host.commands.size(), 1u);
  EXPECT_EQ(host.commands[0].id, 2);

  // Press on a link, release over plain text or outside: nothing.
  for (POINT off : {Centre(text, 1), POINT{300, 200}}) {
    ASSERT_TRUE(MoveOver(host, Centre(text, 0)));
    ASSERT_TRUE(Press(host));
    ASSERT_TRUE(MoveOver(host, off));
    EXPECT_EQ(text.HoveredLink(), -1);
    ASSERT_TRUE(Release(host));
    EXPECT_EQ(host.commands.size(), 1u);
    EXPECT_EQ(text.PressedLink(), -1);
  }
}

TEST_F(WidgetTest, SettingATextWhileALinkIsPressedReleasesTheCaptureWithoutAClick) {
  CWbxTextWnd text;
  text.Create(&host, kWbxVisible | kWbxAutoSize, 0);
  host.MoveChildTo(&text, 20, 20);
  text.SetText(L"{&#a=button:5}link{&#/a}");
  ASSERT_TRUE(MoveOver(host, Centre(text, 0)));
  ASSERT_TRUE(Press(host));
  ASSERT_EQ(host.CapturedChild(), &text);
  // Both texts have a link at index 0, so a pressed index kept across the change would name the
  // new link and the release would send command 6. SetText therefore ends the press and resets
  // both indices to -1.
  text.SetText(L"{&#a=button:6}other link{&#/a}");
  EXPECT_EQ(host.CapturedChild(), nullptr);
  // The framework's own record and the system's capture have to end together, so both are checked.
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(text.PressedLink(), -1);
  EXPECT_EQ(text.HoveredLink(), -1);
  ASSERT_TRUE(Release(host));
  EXPECT_TRUE(host.commands.empty());
}

TEST_F(WidgetTest, TipTextWindowRegistersItsToolOnlyWithATip) {
  CWbxWndTipImpl<CWbxTextWnd> text;
  text.Create(&host, kWbxVisible | kWbxAutoSize, 0);
  host.MoveChildTo(&text, 20, 20);
  text.SetText(L"hover me");
  ASSERT_TRUE(MoveOver(host, Centre(text, 0)));
  EXPECT_EQ(host.ToolCount(), 0u);
  // The pointer leaves before the tip is set, so that the next move enters the widget afresh; the
  // tool is added on entering and removed on leaving.
  ASSERT_TRUE(MoveOver(host, {300, 200}));
  text.SetTipText(L"完整的名称");
  ASSERT_TRUE(MoveOver(host, Centre(text, 0)));
  EXPECT_EQ(host.ToolCount(), 1u);
  // The tip text is asked for directly, in the structure a tooltip control uses for its request,
  // so the test need not wait for a tooltip to pop up.
  NMTTDISPINFOW info = {};
  text.GetTipText(0, &info);
  EXPECT_STREQ(info.lpszText, L"完整的名称");
  ASSERT_TRUE(MoveOver(host, {300, 200}));
  EXPECT_EQ(host.ToolCount(), 0u);
}

// --- multi-line text ----------------------------------------------------------------------------

TEST_F(WidgetTest, MultiLineTextStacksItsLinesAndItsLastRunActsAsTheLink) {
  CWbxMultiTextWnd text;
  text.Create(&host, kWbxVisible | kWbxAutoSize, 31);
  host.MoveChildTo(&text, 20, 20);
  // The gap is added below the last line as well, which is why the height is 3 * (cy + 4) and not
  // two gaps for three lines.
  text.m_lineGap = 4;
  // $n breaks the line and $$ stands for one dollar sign. The doubled $n$n makes no empty line:
  // the text gives three lines, not four.
  text.SetText(L"first line$nsecond$$ line$n$nlink");
  ASSERT_EQ(text.Lines().size(), 3u);
  EXPECT_EQ(text.Lines()[1][0].text, L"second$ line");
  SIZE line = text.MeasureLine(text.Lines()[0]);
  EXPECT_EQ(text.Height(), 3 * (line.cy + 4));
  host.UpdateWindow();
  Shot paint(host);  // paints, which places the link rectangle
  RECT link = text.LinkRect();
  EXPECT_EQ(link.top, 2 * (line.cy + 4));

  // The link rectangle is relative to the widget, as segment rectangles are, and has to be moved
  // to host coordinates for the click.
  OffsetRect(&link, text.m_rect.left, text.m_rect.top);
  ASSERT_TRUE(ClickAt(host, CentreOf(link)));
  EXPECT_TRUE(host.registered.empty());  // the link is off
  // The text holds no link tag; the switch alone makes the last run clickable. The click is
  // reported by the registered message with 31, the id given to Create.
  text.m_linkEnabled = TRUE;
  ASSERT_TRUE(ClickAt(host, CentreOf(link)));
  ASSERT_EQ(host.registered.size(), 1u);
  EXPECT_EQ(host.registered[0].first, GetZorbMsgTctrlClickedMsg());
  EXPECT_EQ(host.registered[0].second, 31u);
}

TEST_F(WidgetTest, EncourageWindowMeasuresEveryRunInItsOwnFont) {
  CEncourageWnd text;
  // The font comes from the member, not from markup, so the line must measure as wide as the same
  // text measured directly in g_FontTable[7]. The height is two bare text heights, with no line
  // gap.
  text.m_font = g_FontTable[7];
  text.m_colour = 0x555555;
  text.Create(&host, kWbxVisible | kWbxAutoSize, 0);
  text.SetText(L"one$ntwo");
  SIZE big = {};
  MeasureTextExtent(L"one", 3, g_FontTable[7], &big);
  EXPECT_EQ(text.MeasureLine(text.Lines()[0]).cx, big.cx);
  EXPECT_EQ(text.Height(), 2 * big.cy);
}

// --- buttons and images -------------------------------------------------------------------------

// What a skin frame looks like at a point when drawn alone over the host's
// background.
COLORREF ReferencePixel(CWbxBitmap* skin, int width, int frame, POINT at) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // The bitmap is made from the screen DC because a new memory DC holds a monochrome bitmap, and
  // one compatible with it would have no colours. The sampled point must lie within width by 64,
  // or GetPixel returns CLR_INVALID.
  HBITMAP bmp = CreateCompatibleBitmap(screen, width, 64);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bmp);
  RECT all = {0, 0, width, 64};
  // Transparent parts of the skin let this colour through, so it must be the same as the host's
  // background for the two pictures to match.
  FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
  skin->DrawRow(dc, 0, 0, width, frame);
  COLORREF c = GetPixel(dc, at.x, at.y);
  // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  return c;
}

TEST_F(WidgetTest, AutoSizedButtonsTakeTheirSkinWidthOrTheirContentPlus20) {
  CWbxBitmapHorizen3Part* skin280 = GetSkinH3(124);  // 4 frames of 70: frame width 70
  CWbxBitmap* wide = GetSkin(34218);                 // 4 frames of 80
  ASSERT_NE(skin280, nullptr);
  CWbxButton4 shortButton, longButton, plain;
  shortButton.m_background = skin280;
  shortButton.Create(&host, kWbxVisible | kWbxAutoSize, 1);
  shortButton.SetText(L"OK");
  EXPECT_EQ(shortButton.Width(), 70);
  EXPECT_EQ(shortButton.Height(), 23);

  longButton.m_background = skin280;
  longButton.m_icon = GetSkin(169);  // 16 wide
  longButton.Create(&host, kWbxVisible | kWbxAutoSize, 2);
  std::wstring caption = L"a rather long caption";
  longButton.SetText(caption.c_str());
  // Content is the 16 pixel icon, a gap of 5 and the caption in the default font. The button is
  // the larger of the skin's frame width, 70, and this content plus 20, which leaves 10 on either
  // side.
  int content = 16 + 5 + MeasureTextExtent(caption.c_str(), -1, g_FontTable[2], nullptr);
  // With a shorter caption the frame width would win and the next check would test the wrong rule.
  ASSERT_GT(content + 20, 70);
  EXPECT_EQ(longButton.Width(), content + 20);
  EXPECT_EQ(longButton.ContentOffset(), 10);

  plain.m_background = wide;
  plain.Create(&host, kWbxVisible, 3);
  // Without auto-sizing the button keeps 100 pixels; empty content is centred, so it starts at 100
  // / 2 = 50.
  host.ResizeChild(&plain, 100, 28);
  plain.SetText(L"");
  EXPECT_EQ(plain.ContentOffset(), 50);
}

TEST_F(WidgetTest, ButtonsDrawTheFrameOfTheirStateAndSkinsWithoutADisabledFrameDrawTheNormalOne) {
  CWbxButton4 four, three;
  four.m_background = GetSkinH3(124);
  four.Create(&host, kWbxVisible | kWbxAutoSize, 1);
  host.MoveChildTo(&four, 10, 10);
  four.SetText(L"");
  three.m_background = GetSkin(34219);  // normal, hover, pressed only
  three.Create(&host, kWbxVisible | kWbxAutoSize, 2);
  host.MoveChildTo(&three, 10, 60);
  three.SetText(L"");
  // Relative to the button, so the same point serves for the reference picture and, with the
  // button's position added, for the shot of the host.
  POINT sample = {40, 12};
  {
    Shot shot(host);
    EXPECT_EQ(shot.At(10 + sample.x, 10 + sample.y), ReferencePixel(four.m_background, four.Width(), 0, sample));
  }
  four.SetDisabled(true);
  three.SetDisabled(true);
  // The state number is also the frame index: 3 is the disabled frame, which the second skin, with
  // frames 0 to 2, does not have.
  EXPECT_EQ(four.State(), 3);
  Shot shot(host);
  EXPECT_EQ(shot.At(10 + sample.x, 10 + sample.y), ReferencePixel(four.m_background, four.Width(), 3, sample));
  COLORREF normal = ReferencePixel(three.m_background, three.Width(), 0, sample);
  // If the normal frame had the background's colour here, the next check would pass even with no
  // button drawn.
  EXPECT_NE(normal, GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(shot.At(10 + sample.x, 60 + sample.y), normal);
}

TEST_F(WidgetTest, AnAnimationLoopsThroughItsFramesOnTheTickWhileShown) {
  CWbxAnimation animation;
  animation.SetImage(GetSkin(138));  // 12 frames
  animation.Create(&host, kWbxVisible | kWbxAutoSize, 0);
  EXPECT_EQ(animation.Width(), 24);
  EXPECT_EQ(animation.CurrentFrame(), 0);
  // A frame number lower than the one before means the animation went round. The wait ends at the
  // first such drop, where the frame must be 0.
  int wraps = 0, last = 0;
  ASSERT_TRUE(PumpUntil(
      [&] {
        int now = animation.CurrentFrame();
        if (now < last) ++wraps;
        last = now;
        return wraps == 1;
      },
      4000));
  EXPECT_EQ(last, 0);
  animation.SetVisible(false);
  int frozen = animation.CurrentFrame();
  // An unchanged frame proves nothing unless ticks went on meanwhile; this visible widget
  // advancing by three frames shows that they did.
  CWbxAnimation counter;  // a second widget to count ticks by
  counter.SetImage(GetSkin(138));
  counter.Create(&host, kWbxVisible, 0);
  ASSERT_TRUE(PumpUntil([&] { return counter.CurrentFrame() >= 3; }, 2000));
  EXPECT_EQ(animation.CurrentFrame(), frozen);
}

TEST_F(WidgetTest, FileIconsComeFromTheImageServiceAndStayItsOwn) {
  wchar_t self[MAX_PATH];
  // The running test program is a file that surely exists and can be asked for its icon.
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  auto hold = KernelFn<void(__stdcall*)(BOOL)>("SandboxImageServiceHoldIcons");
  auto pending = KernelFn<LONG(__stdcall*)()>("SandboxImageServicePendingAnswers");
  ASSERT_TRUE(hold && pending);
  HICON shared = nullptr;
  for (BOOL small : {TRUE, FALSE}) {
    hold(TRUE);
    // The counter is compared with its value at the start of the round, since it may carry answers
    // from before.
    LONG before = pending();
    auto* image = new CWbxImageWndEx;
    image->SetPath(self);
    image->m_iconMode = TRUE;
    image->m_small = small;
    image->m_fallback = GetSkin(169);
    image->Create(&host, kWbxVisible | kWbxAutoSize, 0);
    // Pending answers are asked again on the next tick.
    ASSERT_TRUE(PumpUntil([&] { return pending() >= before + 2; }, 3000));
    // A pending answer is not a failure: the fallback is set but must not be shown yet.
    EXPECT_EQ(image->Image(), nullptr);
    hold(FALSE);
    ASSERT_TRUE(PumpUntil([&] { return image->Image() != nullptr; }, 3000));
    EXPECT_FALSE(image->ShowsFallback());
    EXPECT_EQ(image->Width(), small ? 16 : 32);
    EXPECT_EQ(image->Image()->FrameWidth(), small ? 16 : 32);
    // The handle is kept beyond the widget to see whether the widget's destructor destroyed it.
    // The widget is on the heap so that it can go in the middle of the test.
    shared = static_cast<HICON>(image->Image()->Handle());
    host.RemoveChild(image);
    delete image;
    // The icon is the service's: still alive after the widget went.
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(shared, &info));
    // GetIconInfo makes copies of the icon's bitmaps, which belong to the caller.
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
  }

  // No such file: the fallback from the first visible tick.
  CWbxImageWndEx missing;
  missing.SetPath(L"C:\\no\\such\\file.exe");
  missing.m_iconMode = TRUE;
  missing.m_fallback = GetSkin(169);
  missing.Create(&host, kWbxVisible | kWbxAutoSize, 0);
  ASSERT_TRUE(PumpUntil([&] { return missing.Image() != nullptr; }, 3000));
  EXPECT_TRUE(missing.ShowsFallback());
}

TEST_F(WidgetTest, ARowIconWithABadgeAndNothingLoadedDrawsOnlyTheBadge) {
  CZorbImageWnd row;
  row.m_badge = TRUE;
  row.m_fallback = GetSkin(34212);
  // Over the host background, as a row draws it.
  row.Create(&host, kWbxVisible | kWbxAutoSize | kWbxBackground, 0);
  host.MoveChildTo(&row, 100, 100);
  // The row icon has a fixed size of 40 by 40 and drops the auto-size flag it was created with.
  EXPECT_EQ(row.Width(), 40);
  EXPECT_EQ(row.Height(), 40);
  EXPECT_FALSE(row.IsAutoSize());
  Shot shot(host);
  // In the row's own coordinates this is (10, 5), above the badge, and the next point is (10, 30),
  // inside it.
  EXPECT_EQ(shot.At(110, 105), GetSysColor(COLOR_WINDOW));  // no fallback icon above the badge
  EXPECT_NE(shot.At(110, 130), GetSysColor(COLOR_WINDOW));  // the badge at (0, 24)
}

// --- screenshots --------------------------------------------------------------------------------

TEST_F(WidgetTest, ScreenshotOfSkinsAndButtonsInEveryState) {
  // Draws a nine-part skin over its whole area and a three-part one along the bottom; at 400 by
  // 110 that strip starts at (10, 80) and is 380 wide.
  class CSkinPanel : public CWbxWnd {
   public:
    void OnPaint(HDC hdc, int, int) override {
      GetSkin9(2004)->DrawRect(hdc, 0, 0, Width(), Height(), 0);
      GetSkinH3(33036)->DrawRow(hdc, 10, Height() - 30, Width() - 20, 0);
    }
  } panel;
  panel.Create(&host, kWbxVisible, 0);
  host.MoveChild(&panel, 10, 10, 400, 110);
  CWbxButton4 buttons[4];
  const wchar_t* captions[] = {L"正常 OK", L"悬停 Hover", L"按下 Down", L"禁用 Off"};
  for (int i = 0; i < 4; ++i) {
    buttons[i].m_background = GetSkinH3(124);
    buttons[i].m_icon = i == 0 ? GetSkin(169) : nullptr;
    buttons[i].Create(&host, kWbxVisible | kWbxAutoSize, 10 + i);
    buttons[i].SetText(captions[i]);
    host.MoveChildTo(&buttons[i], 10 + i * 100, 140);
  }
  // The handlers are called directly because one real pointer cannot hover over one button and
  // hold down another at the same time, and the picture needs all states at once.
  buttons[1].OnMouseEnter({});
  buttons[2].OnMouseEnter({});
  buttons[2].OnLButtonDown({});
  buttons[3].SetDisabled(true);
  EXPECT_EQ(buttons[1].State(), 1);
  EXPECT_EQ(buttons[2].State(), 2);
  CWbxButton3 image;
  image.m_background = GetSkin(34286);
  image.m_image = GetSkin(169);
  image.Create(&host, kWbxVisible | kWbxAutoSize, 20);
  host.MoveChildTo(&image, 10, 180);
  host.UpdateWindow();
  Shot shot(host);
  EXPECT_TRUE(shot.Save(L"framework_widgets.png"));
  // Ends the press started by the direct call above, so the host does not keep a captured child
  // that is destroyed when the test returns.
  buttons[2].OnCaptureLost();
  host.ReleaseCapture(&buttons[2]);
}

TEST_F(WidgetTest, ScreenshotOfMarkupTextInChineseAndLatinWithALink) {
  CWbxTextWnd lines[3];
  const wchar_t* texts[] = {
      L"{&#font=6}正在扫描，已发现{&#color=0x1565ff} 12 {&#/color}个优化项{&#/font}",
      L"Boot time 启动耗时：{&#color=0x275eff}23.5{&#/color} 秒  {&#a=button:8889}查看详情{&#/a}",
      L"{&#font=4}Latin text, {&#color=0x11980f}green{&#/color} and {&#a=https://example.com}a web link{&#/a}{&#/font}",
  };
  for (int i = 0; i < 3; ++i) {
    lines[i].Create(&host, kWbxVisible | kWbxAutoSize, 0);
    lines[i].SetText(texts[i]);
    host.MoveChildTo(&lines[i], 16, 20 + i * 36);
  }
  // Segment 3 of the second line is its link, after the plain text, the coloured number and the
  // unit; hovering puts the link's hover look in the picture.
  ASSERT_TRUE(MoveOver(host, Centre(lines[1], 3)));
  EXPECT_EQ(lines[1].HoveredLink(), 3);
  host.UpdateWindow();
  Shot shot(host);
  EXPECT_TRUE(shot.Save(L"framework_markup.png"));
  // Glyphs, not boxes: two different characters in the default font leave
  // different pixels (missing glyphs all draw the same box).
  auto render = [](const wchar_t* c) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 24, 24);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bmp);
    HGDIOBJ oldFont = SelectObject(dc, g_FontTable[2]);
    RECT all = {0, 0, 24, 24};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    TextOutW(dc, 2, 2, c, 1);
    std::vector<COLORREF> px;
    // Pixels are collected row by row in a fixed order, so two vectors are equal exactly when the
    // pictures are.
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x) px.push_back(GetPixel(dc, x, y));
    // The font belongs to the shared table and is taken out of the DC before the DC goes.
    SelectObject(dc, oldFont);
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    return px;
  };
  EXPECT_NE(render(L"启"), render(L"动"));
  EXPECT_NE(render(L"启"), render(L"秒"));
}

}  // namespace

// The program has its own main to register the framework environment, which googletest sets up
// before the first test and deletes itself.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new fw_test::FrameworkEnvironment);
  return RUN_ALL_TESTS();
}
