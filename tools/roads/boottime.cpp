// The boot-time page's result walked as a user would: the figures and the
// groups, a cost's tip on resting, and disabling an entry that asks first
// (a keep-starting entry this road's boot list adds): Cancel leaves it,
// OK disables it at the stand-in service.
#include <string>

#include "tools/roads/road.h"

namespace velox_demo {

namespace {

typedef int(__stdcall* PFN_Journal)(wchar_t* buffer, int capacity);
typedef void(__stdcall* PFN_ClearJournal)();

// The stand-in service's journal of calls ("service|operation|thread").
std::wstring StartupJournal(Road& road) {
  std::wstring text;
  road.OnUi([&] {
    HMODULE kernel = GetModuleHandleW(L"wbxkernl.dll");
    auto read = reinterpret_cast<PFN_Journal>(kernel ? GetProcAddress(kernel, "SandboxStartupJournal") : nullptr);
    if (!read) return;
    int n = read(nullptr, 0);
    if (n <= 0) return;
    text.resize(size_t(n) + 1);
    read(&text[0], n + 1);
    text.resize(size_t(n));
  });
  return text;
}

void ClearStartupJournal(Road& road) {
  road.OnUi([&] {
    HMODULE kernel = GetModuleHandleW(L"wbxkernl.dll");
    auto clear =
        reinterpret_cast<PFN_ClearJournal>(kernel ? GetProcAddress(kernel, "SandboxStartupClearJournal") : nullptr);
    if (clear) clear();
  });
}

// The first start-state change in the journal ("<index> <state>"); empty
// when none.
std::wstring StateChange(const std::wstring& journal) {
  const size_t at = journal.find(L"|SetStartState ");
  if (at == std::wstring::npos) return std::wstring();
  const size_t from = at + 15, end = journal.find(L'|', from);
  return journal.substr(from, end == std::wstring::npos ? std::wstring::npos : end - from);
}

// A row of the boot list in the list's client coordinates; empty when none.
RECT RowRect(Road& road, HWND list, int row) {
  RECT r = {};
  road.OnUi([&] {
    if (SendMessageW(list, LB_GETITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(&r)) == LB_ERR) SetRectEmpty(&r);
  });
  return r;
}

int RowCount(Road& road, HWND list) {
  int n = 0;
  road.OnUi([&] { n = int(SendMessageW(list, LB_GETCOUNT, 0, 0)); });
  return n;
}

// The question box the disable button opens, once it is on screen.
HWND QuestionBox(Road& road) {
  HWND box = nullptr;
  road.WaitFor([&] {
    box = road.TopLevel(L"#32770");
    return box && IsWindowVisible(box) && GetDlgItem(box, IDOK) && GetDlgItem(box, IDCANCEL);
  });
  return box && IsWindowVisible(box) ? box : nullptr;
}

void ClickButton(Road& road, HWND box, int id) {
  HWND button = nullptr;
  RECT r = {};
  road.OnUi([&] {
    button = GetDlgItem(box, id);
    if (button) GetClientRect(button, &r);
  });
  if (button) road.Click(button, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

}  // namespace

bool WalkBootTime(Road& road) {
  HWND page = nullptr;
  road.OnUi([&] { page = GetWindow(road.Frame(), GW_CHILD); });
  if (!road.Check(page != nullptr, L"the frame holds the page's host window")) return false;
  road.Check(road.WaitFor([&] {
    HWND loading = road.Child(L"VeloxBootTimeLoading");
    HWND left = road.Child(L"VeloxBoottimeLeft");
    HWND right = road.Child(L"VeloxBoottimeRight");
    return (!loading || !IsWindowVisible(loading)) && left && IsWindowVisible(left) && right && IsWindowVisible(right);
  }),
             L"the last boot is read: its list and its figures are shown");
  HWND list = road.Child(L"VeloxWbxListBox");
  if (!road.Check(list != nullptr, L"the boot list is there")) return false;
  // Group 1 (header and four entries), then group 4 (header and the added
  // keep-starting entry, last).
  const int rows = RowCount(road, list);
  road.Check(rows == 7, L"two groups with their headers and five entries with costs and bars");
  road.Check(road.Shot(L"01_page"), L"screenshot: boot figure, beat, rating, groups with costs and bars");

  // The first entry's cost cell, rested on.
  const RECT first = RowRect(road, list, 1);
  road.MoveTo(list, POINT{first.left + 20, (first.top + first.bottom) / 2});
  road.MoveTo(list, POINT{first.left + 24, (first.top + first.bottom) / 2});
  HWND tip = nullptr;
  road.Check(road.WaitFor([&] {
    tip = road.TopLevel(L"VeloxSpeedItemTip");
    return tip && IsWindowVisible(tip);
  }),
             L"resting on an entry's cost opens its tip");
  road.Check(road.Shot(L"02_tip"), L"screenshot: the tip over the page");
  // Away from the list the tip goes.
  road.MoveTo(road.Frame(), POINT{5, 5});
  road.WaitFor([&] { return !tip || !IsWindowVisible(tip); });

  // The keep-starting entry's disable button, at the right end of its row.
  const RECT last = RowRect(road, list, rows - 1);
  const POINT disable = {last.right - 36, last.top + 12};
  ClearStartupJournal(road);
  road.Click(list, disable);
  HWND box = QuestionBox(road);
  if (!road.Check(box != nullptr, L"disabling a keep-starting entry asks first")) return false;
  road.Check(road.Shot(L"03_question"), L"screenshot: the question over the page");
  ClickButton(road, box, IDCANCEL);
  road.Check(road.WaitFor([&] { return !IsWindow(box); }), L"Cancel closes the question");
  road.Check(StateChange(StartupJournal(road)).empty(), L"Cancel changes nothing at the startup service");
  road.Check(road.Shot(L"04_cancelled"), L"screenshot: the row still offers 禁止");

  road.Click(list, disable);
  box = QuestionBox(road);
  if (!road.Check(box != nullptr, L"the same entry asks again")) return false;
  ClickButton(road, box, IDOK);
  road.Check(road.WaitFor([&] { return !IsWindow(box); }), L"OK closes the question");
  std::wstring change;
  road.Check(road.WaitFor([&] {
    change = StateChange(StartupJournal(road));
    return !change.empty();
  }),
             L"OK changes the entry at the startup service");
  road.Say(L"  journal: SetStartState %ls\n", change.c_str());
  road.Check(change.size() > 2 && change.compare(change.size() - 2, 2, L" 0") == 0,
             L"its start state becomes 0 (disabled)");
  road.Check(road.Shot(L"05_disabled"), L"screenshot: the row reads 已禁止");
  return true;
}

}  // namespace velox_demo
