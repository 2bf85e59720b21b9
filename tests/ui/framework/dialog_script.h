// Answers the framework's modal dialogs (the alert dialog and the message
// boxes) with real clicks from a thread timer inside their modal loops, and
// records what each one showed.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/ui/framework/framework_harness.h"
#include "ui/framework/dialogs.h"
#include "ui/framework/skintable.h"

namespace fw_test {

// What a dialog showed.
struct SeenDialog {
  bool alert = false;
  std::wstring title, message, note, ok;  // the alert's texts
  bool taskFrame = false;                 // the alert's frame of a scheduled task
  std::wstring lines;                     // the message box's lines, "\n" between
  std::vector<UINT> buttons;              // the message box's visible button ids
};

// Answers each modal dialog in turn with the next button id (IDOK, IDCANCEL,
// IDYES, IDNO), clicking it with real input from a thread timer.
class DialogScript {
 public:
  explicit DialogScript(std::vector<UINT> answers) : m_answers(std::move(answers)) {
    s_current = this;
    m_timer = SetTimer(nullptr, 0, 40, &Tick);
  }
  ~DialogScript() {
    KillTimer(nullptr, m_timer);
    s_current = nullptr;
  }
  std::vector<SeenDialog> seen;
  bool gaveUp = false;

  // A framework dialog of this thread is open.
  static bool AnyOpen() {
    HWND w = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&w));
    return w != nullptr;
  }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    try {
      if (s_current) s_current->Step();
    } catch (...) {
    }
  }
  static BOOL CALLBACK FindDialog(HWND w, LPARAM out) {
    if (IsWindowVisible(w) && GetPropW(w, L"VeloxOpt.DialogObject")) *reinterpret_cast<HWND*>(out) = w;
    return TRUE;
  }
  void Step() {
    HWND w = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&w));
    if (!w) return;
    if (w != m_window) {
      m_window = w;
      m_step = 0;
    }
    void* object = GetPropW(w, L"VeloxOpt.DialogObject");
    bool isAlert = (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
    CDlgAlert* alert = isAlert ? static_cast<CDlgAlert*>(static_cast<CDialogImpl<CDlgAlert>*>(object)) : nullptr;
    CWbxMessageBox* box =
        isAlert
            ? nullptr
            : dynamic_cast<CWbxMessageBox*>(static_cast<CWbxDialog*>(static_cast<CDialogImpl<CWbxDialog>*>(object)));
    if (!alert && !box) return;
    switch (m_step++) {
      case 0: {
        SetForegroundWindow(w);
        UpdateWindow(w);
        SeenDialog d;
        d.alert = isAlert;
        if (alert) {
          d.title = alert->TitleWindow().Text();
          for (const auto& line : alert->MessageWindow().Lines()) {
            if (!d.message.empty()) d.message += L"\n";
            for (const auto& run : line) d.message += run.text;
          }
          d.note = alert->NoteWindow().Text();
          d.ok = alert->OkButton().Text();
          d.taskFrame = alert->m_frameSkin == GetSkin9(34024) && alert->m_framePicture == GetSkin(34030);
        } else {
          for (CWbxTextWnd* line : box->LineWindows()) d.lines += (d.lines.empty() ? L"" : L"\n") + line->Text();
          for (CWbxButton4* b : {&box->ButtonA(), &box->ButtonB(), &box->ButtonC()})
            if (b->IsVisible()) d.buttons.push_back(b->m_id);
        }
        seen.push_back(d);
        m_answer = m_next < m_answers.size() ? m_answers[m_next] : IDCANCEL;
        ++m_next;
        break;
      }
      case 1: {
        RECT target = {};
        if (alert) {
          target = (m_answer == IDOK ? alert->OkButton() : alert->CancelButton()).m_rect;
        } else {
          for (CWbxButton4* b : {&box->ButtonA(), &box->ButtonB(), &box->ButtonC()})
            if (b->IsVisible() && b->m_id == m_answer) target = b->m_rect;
        }
        POINT p = CentreOf(target);
        ClientToScreen(w, &p);
        fw_test::MovePointer(p);
        break;
      }
      case 2:
        fw_test::SendButton(true);
        break;
      case 3:
        fw_test::SendButton(false);
        break;
      default:
        // Still open a second after the click: it missed; end the run so the
        // test reports instead of hanging.
        if (m_step > 28 && !gaveUp) {
          gaveUp = true;
          PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
        }
        break;
    }
  }

  static inline DialogScript* s_current = nullptr;
  std::vector<UINT> m_answers;
  size_t m_next = 0;
  UINT m_answer = IDCANCEL;
  HWND m_window = nullptr;
  int m_step = 0;
  UINT_PTR m_timer = 0;
};

}  // namespace fw_test
