// The framework's message boxes and the alert dialog, each run modally and
// answered by real clicks from a timer inside its own modal loop.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/ui/framework/framework_harness.h"
#include "ui/framework/dialogs.h"
#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"

namespace {

using namespace fw_test;

// Drives one modal run from a thread timer: waits for the dialog window,
// lets `look` see it, then clicks `target()` (client coordinates) with real
// input, one step per tick.
class ModalDriver {
 public:
  // All three callbacks run later, from ticks inside the modal loop, so whatever they capture by
  // reference must live until Stop().
  ModalDriver(std::function<HWND()> window, std::function<void(HWND)> look, std::function<POINT(HWND)> target)
      : m_window(std::move(window)), m_look(std::move(look)), m_target(std::move(target)) {}

  // Call this before DoModal, which does not return until the dialog has ended. The dialog's own
  // message loop then dispatches the timer.
  void Start() {
    s_current = this;
    // Without a window the system ignores the id passed in and returns a new one, which Stop needs
    // to kill the timer.
    m_timer = SetTimer(nullptr, 0, 50, &ModalDriver::Tick);
  }
  // A WM_TIMER already queued survives KillTimer, so s_current is cleared as well and such a late
  // tick finds nothing to step. The class has no destructor that does this.
  void Stop() {
    if (m_timer) KillTimer(nullptr, m_timer);
    m_timer = 0;
    s_current = nullptr;
  }
  // Set once the release has been sent, which does not prove that the click hit its target; gaveUp
  // reports a miss.
  bool clicked = false;

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    // Nothing may unwind into the system's timer dispatch.
    try {
      // A timer procedure gets no user pointer, so the running driver is reached through the
      // static.
      if (s_current) s_current->Step();
    } catch (...) {
    }
  }
  void Step() {
    HWND w = m_window();
    // Tested before m_step advances, so ticks that come before the dialog is visible use up no
    // step.
    if (!w || !IsWindowVisible(w)) return;
    switch (m_step++) {
      case 0:
        SetForegroundWindow(w);
        UpdateWindow(w);
        m_look(w);
        break;
      case 1: {
        // The target is asked for here, a tick after the look, and turned into screen coordinates
        // because MovePointer takes those.
        POINT p = m_target(w);
        ClientToScreen(w, &p);
        MovePointer(p);
        break;
      }
      // Press and release go out on separate ticks, which gives the modal loop a turn to handle
      // the press first.
      case 2:
        SendButton(true);
        break;
      case 3:
        SendButton(false);
        clicked = true;
        break;
      default:
        // Still open a second after the click: it missed. Click again a
        // few times, then close the dialog so the run reports instead of
        // hanging.
        if (m_step < 24) break;
        // The first waiting tick sees m_step at 5 and the twentieth sees 24, so this is reached
        // after 20 x 50 ms. Setting m_step to 1 repeats move, press and release. With three
        // retries the dialog gets four clicks before the driver gives up.
        if (++m_retries <= 3) {
          m_step = 1;
        } else if (!gaveUp) {
          // Set before posting, so that later ticks do not post a second cancel.
          gaveUp = true;
          PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
        }
        break;
    }
  }

 public:
  // The forced close goes through IDCANCEL, an answer some cases expect anyway, so a test has to
  // check this flag besides the result.
  bool gaveUp = false;

 private:
  int m_retries = 0;
  // Holds one driver at a time: a second Start before Stop would take the ticks away from the
  // first.
  static ModalDriver* s_current;
  std::function<HWND()> m_window;
  std::function<void(HWND)> m_look;
  std::function<POINT(HWND)> m_target;
  UINT_PTR m_timer = 0;
  // The next step: 0 looks, 1 moves, 2 presses, 3 releases, higher values wait. Start does not
  // reset it, so each run needs a new driver.
  int m_step = 0;
};
ModalDriver* ModalDriver::s_current = nullptr;

// m_rect is in the dialog's client coordinates, the form in which ModalDriver expects its target.
POINT CentreInHost(const CWbxWnd& w) { return CentreOf(w.m_rect); }

// A copy taken while the box is open, because the expectations run after its window has ended. The
// arrays are in the order A, B, C.
struct BoxLayout {
  SIZE client = {};
  std::vector<RECT> lines;
  RECT buttons[3] = {};
  bool visible[3] = {};
  UINT ids[3] = {};
  std::wstring captions[3];
};

BoxLayout Observe(CWbxMessageBox& box, HWND w) {
  BoxLayout seen;
  RECT c;
  GetClientRect(w, &c);
  seen.client = {c.right, c.bottom};
  for (CWbxTextWnd* line : box.LineWindows()) seen.lines.push_back(line->m_rect);
  CWbxButton4* b[] = {&box.ButtonA(), &box.ButtonB(), &box.ButtonC()};
  // Hidden buttons are read too, so that their ids and places can be checked.
  for (int i = 0; i < 3; ++i) {
    seen.buttons[i] = b[i]->m_rect;
    seen.visible[i] = b[i]->IsVisible();
    seen.ids[i] = b[i]->m_id;
    seen.captions[i] = b[i]->Text();
  }
  return seen;
}

// Measured in the font the expectations assume for the lines, so the expected width follows the
// fonts of the machine instead of a fixed number.
int LineWidth(const wchar_t* text) { return MeasureTextExtent(text, -1, g_FontTable[2], nullptr); }
int LineHeight() {
  SIZE s;
  MeasureTextExtent(L"是", 1, g_FontTable[2], &s);
  return s.cy;
}

TEST(MessageBoxTest, EveryTypeShowsItsButtonsAndReturnsTheIdPressed) {
  // Captions and ids are in the order A, B, C, and a hidden button is still expected to carry id
  // 1. The last two types, 7 and 15, lie past MB_CANCELTRYCONTINUE (6) and are expected to give
  // the plain OK box.
  struct Case {
    UINT type;
    const wchar_t* captions[3];  // NULL: hidden
    UINT ids[3];
    int press;  // which button to press
  } cases[] = {
      {MB_OK, {nullptr, nullptr, L"确定"}, {1, 1, 1}, 2},
      {MB_OKCANCEL, {nullptr, L"确定", L"取消"}, {1, 1, 2}, 1},
      {MB_OKCANCEL, {nullptr, L"确定", L"取消"}, {1, 1, 2}, 2},
      {MB_ABORTRETRYIGNORE, {L"终止", L"重试", L"忽略"}, {3, 4, 5}, 0},
      {MB_ABORTRETRYIGNORE, {L"终止", L"重试", L"忽略"}, {3, 4, 5}, 2},
      {MB_YESNOCANCEL, {L"是", L"否", L"取消"}, {6, 7, 2}, 0},
      {MB_YESNOCANCEL, {L"是", L"否", L"取消"}, {6, 7, 2}, 1},
      {MB_YESNO, {nullptr, L"是", L"否"}, {1, 6, 7}, 1},
      {MB_YESNO, {nullptr, L"是", L"否"}, {1, 6, 7}, 2},
      {MB_RETRYCANCEL, {nullptr, L"重试", L"取消"}, {1, 4, 2}, 1},
      {MB_CANCELTRYCONTINUE, {L"取消", L"重试", L"继续"}, {2, 10, 11}, 0},
      {MB_CANCELTRYCONTINUE, {L"取消", L"重试", L"继续"}, {2, 10, 11}, 1},
      {MB_CANCELTRYCONTINUE, {L"取消", L"重试", L"继续"}, {2, 10, 11}, 2},
      {7, {nullptr, nullptr, L"确定"}, {1, 1, 1}, 2},
      {15, {nullptr, nullptr, L"确定"}, {1, 1, 1}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " press " << c.press);
    CWbxMessageBox box(L"一行文字 one line", c.type);
    box.m_buttonSkin = GetSkinH3(124);
    BoxLayout seen;
    CWbxButton4* buttons[] = {&box.ButtonA(), &box.ButtonB(), &box.ButtonC()};
    ModalDriver driver([&] { return box.m_hWnd; }, [&](HWND w) { seen = Observe(box, w); },
                       [&](HWND) { return CentreInHost(*buttons[c.press]); });
    driver.Start();
    INT_PTR result = box.DoModal(nullptr);
    // Stopped before the first ASSERT, since a failing one returns at once and would leave the
    // timer ticking for a driver that is gone.
    driver.Stop();
    ASSERT_TRUE(driver.clicked);
    ASSERT_FALSE(driver.gaveUp);
    EXPECT_EQ(result, static_cast<INT_PTR>(c.ids[c.press]));

    // One line without icon: at least 290 by 160, its line at (25, 59).
    EXPECT_EQ(seen.client.cx, std::max(290, LineWidth(L"一行文字 one line") + 50));
    EXPECT_EQ(seen.client.cy, 160);
    ASSERT_EQ(seen.lines.size(), 1u);
    EXPECT_EQ(seen.lines[0].left, 25);
    EXPECT_EQ(seen.lines[0].top, 59);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(seen.visible[i], c.captions[i] != nullptr) << i;
      EXPECT_EQ(seen.ids[i], c.ids[i]) << i;
      if (c.captions[i]) {
        EXPECT_EQ(seen.captions[i], c.captions[i]) << i;
      }
      EXPECT_EQ(seen.buttons[i].top, seen.client.cy - 40) << i;
      EXPECT_EQ(seen.buttons[i].right - seen.buttons[i].left, 70) << i;
      EXPECT_EQ(seen.buttons[i].bottom - seen.buttons[i].top, 23) << i;
    }
    // The row is laid out from the right edge. In a client 290 wide, C spans 200 to 270, B 115 to
    // 185 and A 30 to 100, whether they are visible or not.
    EXPECT_EQ(seen.buttons[2].right, seen.client.cx - 20);
    EXPECT_EQ(seen.buttons[1].right, seen.buttons[2].left - 15);
    EXPECT_EQ(seen.buttons[0].right, seen.buttons[1].left - 15);
  }
}

TEST(MessageBoxTest, AQuestionOfTwoLinesWithTheQuestionIcon) {
  const wchar_t* first = L"确定要禁止这个启动项吗？ Disable this startup entry?";
  // The empty line between the two texts is expected to give no line window of its own, hence two
  // lines below.
  CWbxMessageBox box((std::wstring(first) + L"\n\n第二行 second").c_str(), MB_YESNO | MB_ICONQUESTION);
  box.m_buttonSkin = GetSkinH3(124);
  EXPECT_NE(box.Icon(), nullptr);
  BoxLayout seen;
  // Holds a count of pixels that are not white, despite its type.
  COLORREF iconPixels = 0;
  bool band = false;
  ModalDriver driver([&] { return box.m_hWnd; },
                     [&](HWND w) {
                       seen = Observe(box, w);
                       Shot shot(w);
                       shot.Save(L"framework_mb_yesno.png");
                       int inked = 0;
                       // Covers the 32 by 32 square whose corner is at (25, 50).
                       for (int y = 50; y < 82; ++y)
                         for (int x = 25; x < 57; ++x) inked += shot.At(x, y) != RGB(255, 255, 255);
                       iconPixels = inked;
                       band = shot.At(2, 30) == RGB(255, 255, 255) && shot.At(30, 2) != RGB(255, 255, 255);
                     },
                     [&](HWND) { return CentreInHost(box.ButtonB()); });
  driver.Start();
  INT_PTR result = box.DoModal(nullptr);
  driver.Stop();
  EXPECT_FALSE(driver.gaveUp);
  EXPECT_EQ(result, IDYES);
  ASSERT_EQ(seen.lines.size(), 2u);
  int h = seen.lines[0].bottom - seen.lines[0].top;
  EXPECT_EQ(h, LineHeight());
  EXPECT_EQ(seen.lines[0].left, 65);
  EXPECT_EQ(seen.lines[0].top, 50);
  EXPECT_EQ(seen.lines[1].left, 65);
  EXPECT_EQ(seen.lines[1].top, 50 + h + 5);
  // 40 is the shift the icon gives the text (65 instead of 25) and 50 the two side margins of 25.
  EXPECT_EQ(seen.client.cx, std::max(290, LineWidth(first) + 40 + 50));
  EXPECT_EQ(seen.client.cy, std::max(160, 2 * (h + 5) + 120));
  EXPECT_EQ(seen.captions[1], L"是");
  EXPECT_EQ(seen.captions[2], L"否");
  EXPECT_GT(iconPixels, 50);  // the icon at (25, 50)
  EXPECT_TRUE(band);          // a skinned band above a white body
}

// Goes on after a match, so the last visible dialog wins. Without a match `out` is left alone, and
// the caller must have set it to null.
BOOL CALLBACK FindVisibleDialog(HWND w, LPARAM out) {
  wchar_t cls[16] = {};
  GetClassNameW(w, cls, 16);
  if (wcscmp(cls, L"#32770") == 0 && IsWindowVisible(w)) *reinterpret_cast<HWND*>(out) = w;
  return TRUE;
}

TEST(MessageBoxTest, TheOptimisationPagesBoxHasTheFeatureTitleAndAnswersFromTheActiveWindow) {
  std::wstring title;
  // The box is created inside ShowOptimizeMessageBox, so there is no object to ask for its handle
  // and the thread's windows are searched.
  auto find = [] {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindVisibleDialog, reinterpret_cast<LPARAM>(&found));
    return found;
  };
  ModalDriver driver(
      find,
      [&](HWND w) {
        wchar_t text[64] = {};
        GetWindowTextW(w, text, 64);
        title = text;
      },
      [&](HWND w) {
        RECT c;
        GetClientRect(w, &c);
        // For a client of 290 by 160 this is (235, 131): 20 from the right edge plus half of 70,
        // and about half of the button's height of 23.
        return POINT{c.right - 20 - 35, c.bottom - 40 + 11};  // button C, 70 wide
      });
  driver.Start();
  INT_PTR result = ShowOptimizeMessageBox(L"您还没有选择任何优化项，请选择。", MB_OKCANCEL | MB_ICONEXCLAMATION);
  driver.Stop();
  EXPECT_FALSE(driver.gaveUp);
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(title, L"ruro");
}

// --- alert ------------------------------------------------------------------------------------

struct AlertRun {
  INT_PTR result = 0;
  SIZE client = {};
  size_t messageLines = 0;
  std::wstring okCaption, cancelCaption;
  RECT ok = {}, cancel = {}, close = {}, title = {}, message = {}, note = {};
};

// Runs an alert and presses `which` (0 OK, 1 cancel, 2 close).
AlertRun RunAlert(CDlgAlert& alert, int which, const wchar_t* shot = nullptr) {
  // The look callback fills the layout while the alert is open; the result is added once DoModal
  // has returned.
  AlertRun run;
  CWbxButton4* targets[] = {&alert.OkButton(), &alert.CancelButton(), &alert.CloseButton()};
  ModalDriver driver([&] { return alert.m_hWnd; },
                     [&](HWND w) {
                       RECT c;
                       GetClientRect(w, &c);
                       run.client = {c.right, c.bottom};
                       run.messageLines = alert.MessageWindow().Lines().size();
                       run.okCaption = alert.OkButton().Text();
                       run.cancelCaption = alert.CancelButton().Text();
                       run.ok = alert.OkButton().m_rect;
                       run.cancel = alert.CancelButton().m_rect;
                       run.close = alert.CloseButton().m_rect;
                       run.title = alert.TitleWindow().m_rect;
                       run.message = alert.MessageWindow().m_rect;
                       run.note = alert.NoteWindow().m_rect;
                       if (shot) Shot(w).Save(shot);
                     },
                     [&](HWND) { return CentreInHost(*targets[which]); });
  driver.Start();
  run.result = alert.DoModal(nullptr);
  driver.Stop();
  // An ASSERT cannot be used here, because it needs a function that returns void.
  EXPECT_FALSE(driver.gaveUp);
  return run;
}

TEST(AlertTest, AShortAlertIs419WideAndItsButtonsAnswerOneOrTwo) {
  for (int which : {0, 1, 2}) {
    CDlgAlert alert;
    alert.SetTitle(L"确认要禁止以下启动项？");
    alert.SetMessage(L"示例程序 Sample.exe");
    AlertRun run = RunAlert(alert, which, which == 0 ? L"framework_alert.png" : nullptr);
    EXPECT_EQ(run.result, which == 0 ? 1 : 2) << which;
    EXPECT_EQ(run.client.cx, 419);
    EXPECT_EQ(run.client.cy, (run.message.bottom - run.message.top) + (run.title.bottom - run.title.top) + 144);
    EXPECT_EQ(run.title.left, 74);
    EXPECT_EQ(run.title.top, 48);
    EXPECT_EQ(run.message.left, 74);
    EXPECT_EQ(run.message.top, 72);
    // These captions and the note below are expected when neither SetNote nor m_givenPicture is
    // used; the next test uses both and expects other texts.
    EXPECT_EQ(run.okCaption, L"继续禁止");
    EXPECT_EQ(run.cancelCaption, L"我知道了");
    EXPECT_EQ(run.close.left, run.client.cx - (run.close.right - run.close.left) - 4);
    EXPECT_EQ(run.cancel.right, run.client.cx - 37);
    EXPECT_EQ(run.cancel.bottom, run.client.cy - 16);
    EXPECT_EQ(run.ok.right, run.cancel.left - 13);
    EXPECT_EQ(alert.NoteWindow().Text(), L"可能存在风险，不建议您禁止该项目启动");
    EXPECT_EQ(run.note.top, run.message.bottom + 15);
  }
}

TEST(AlertTest, ALongMessageIsBrokenIntoLinesAndTheAlertIs620Wide) {
  int w = MeasureTextExtent(L"测", 1, g_FontTable[3], nullptr);
  // The next line divides by w.
  ASSERT_GT(w, 0);
  // Rounded up so that the text is at least 1200 px wide: for w = 17 it takes 71 characters, 1207
  // px.
  std::wstring message(static_cast<size_t>((1200 + w - 1) / w), L'测');
  CDlgAlert alert;
  alert.SetTitle(L"标题");
  alert.SetMessage(message.c_str());
  alert.SetNote(L"note");
  CWbxBitmap picture(UINT_PTR(34212), kSkinPng, 1);
  alert.m_givenPicture = &picture;
  AlertRun run = RunAlert(alert, 1);
  EXPECT_EQ(run.result, 2);
  EXPECT_EQ(run.client.cx, 620);
  EXPECT_EQ(run.messageLines, 3u);
  EXPECT_EQ(run.okCaption, L"确定");
  EXPECT_EQ(run.cancelCaption, L"取消");
  EXPECT_EQ(alert.NoteWindow().Text(), L"note");
}

// KeyTick has no user data either, so the test's lambda reaches it through this global.
std::function<void()> g_keyTick;
void CALLBACK KeyTick(HWND, UINT, UINT_PTR, DWORD) {
  try {
    if (g_keyTick) g_keyTick();
  } catch (...) {
  }
}

TEST(AlertTest, EnterDoesNotEndTheAlertButEscapeDoes) {
  CDlgAlert alert;
  alert.SetTitle(L"t");
  alert.SetMessage(L"m");
  bool stillOpenAfterEnter = false;
  struct Keys {
    static void Press(WORD vk) {
      INPUT in[2] = {};
      in[0].type = in[1].type = INPUT_KEYBOARD;
      in[0].ki.wVk = in[1].ki.wVk = vk;
      in[1].ki.dwFlags = KEYEVENTF_KEYUP;
      // Both events go in one call, so no other input can fall between key down and key up.
      SendInput(2, in, sizeof(INPUT));
    }
  };
  int step = 0;
  g_keyTick = [&] {
    HWND w = alert.m_hWnd;
    if (!w || !IsWindowVisible(w)) return;
    // Enter goes out at step 0 and is judged at step 3, some 150 ms later. Had it ended the alert,
    // step 3 would not be reached and stillOpenAfterEnter would stay false.
    if (step == 0) {
      SetForegroundWindow(w);
      Keys::Press(VK_RETURN);
    } else if (step == 3) {
      stillOpenAfterEnter = IsWindow(w) != FALSE;
      Keys::Press(VK_ESCAPE);
    }
    ++step;
  };
  UINT_PTR timer = SetTimer(nullptr, 0, 50, KeyTick);
  INT_PTR result = alert.DoModal(nullptr);
  KillTimer(nullptr, timer);
  // The lambda refers to locals of this test and must not stay callable after it returns.
  g_keyTick = nullptr;
  EXPECT_TRUE(stillOpenAfterEnter);
  EXPECT_EQ(result, 2);
}

}  // namespace

// The environment has to be registered before the run, as its SetUp loads the kernel that decodes
// the skins. GoogleTest owns and deletes it.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new fw_test::FrameworkEnvironment);
  return RUN_ALL_TESTS();
}
