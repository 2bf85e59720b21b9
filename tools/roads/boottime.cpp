// The boot-time result walked as a user would, on the boot-time page and on
// the one-click page's boot-time tab: the figures and the groups, a cost's
// tip on resting, and disabling an entry that asks first (a keep-starting
// entry these roads' boot list adds): Cancel leaves it, OK disables it at
// the stand-in service.
#include <string>
#include <vector>

#include "iface/weave/weaveiface.h"
#include "platform/atlcom.h"
#include "sandbox/weaves/weaves_test.h"
#include "tools/oneclickhost.h"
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

// Clicks the entry's disable button again and answers its question with OK:
// the startup service records the entry's new start state, 0. False only
// when no question came.
bool DisableAgainWithOk(Road& road, HWND window, POINT disable) {
  road.Click(window, disable);
  HWND box = QuestionBox(road);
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
  return true;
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

  if (!DisableAgainWithOk(road, list, disable)) return false;
  road.Check(road.Shot(L"05_disabled"), L"screenshot: the row reads 已禁止");
  return true;
}

namespace {

// Element ids of the boot-time tab and its panel.
enum : WORD {
  kPanelLoading = 0xc99,
  kPanelList = 0xc0e,
  kPanelScrollView = 0xc0d,
  kPanelRowCost = 0xc34,
  kPanelDisable = 0xc12,
};
const DWORD_PTR kSystemRowKey = 0x7FFF0000;

CComPtr<IWeaveElement> TabElement(WORD id) {
  CComPtr<IWeaveElement> scope, found;
  if (IUnknown* host = OneClickHostElement()) host->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&scope));
  if (scope) scope->FindChildById(id, 1, &found);
  return found;
}

bool Shown(IWeaveElement* e) {
  DWORD style = 0;
  return e && SUCCEEDED(e->GetStyle(&style)) && (style & kWeaveStyleVisible);
}

// The entry rows of the panel's list (data value = entry index + 1), in order.
std::vector<CComPtr<IWeaveElement>> EntryRows() {
  std::vector<CComPtr<IWeaveElement>> rows;
  CComPtr<IWeaveElement> list = TabElement(kPanelList);
  ULONG n = 0;
  if (!list || FAILED(list->GetChildCount(&n))) return rows;
  for (ULONG i = 0; i < n; ++i) {
    VARIANT at;
    at.vt = VT_I4;
    at.lVal = LONG(i);
    CComPtr<IWeaveElement> row;
    DWORD_PTR key = 0;
    if (FAILED(list->GetChildAt(at, &row)) || !row || FAILED(row->GetUserData(&key))) continue;
    if (key != 0 && key != kSystemRowKey) rows.push_back(row);
  }
  return rows;
}

RECT ElementRect(Road& road, IUnknown* scope, WORD id) {
  auto rectOf = reinterpret_cast<PFN_SandboxWeaveElementRect>(
      GetProcAddress(GetModuleHandleW(L"weaves.dll"), "SandboxWeaveElementRect"));
  RECT r = {};
  road.OnUi([&] {
    if (!rectOf || !rectOf(scope, id, &r)) SetRectEmpty(&r);
  });
  return r;
}

std::wstring ButtonText(IWeaveElement* row) {
  CComPtr<IWeaveElement> button;
  CComPtr<IWeaveControl> control;
  CComBSTR text;
  if (row && SUCCEEDED(row->FindChildById(kPanelDisable, 1, &button)) && button)
    button->QueryInterface(IID_IWeaveControl, reinterpret_cast<void**>(&control));
  if (control) control->GetText(&text);
  return text ? std::wstring(text) : std::wstring();
}

// Wheels the list's view until the row's disable button lies inside it; the
// button's centre in the host window's client area.
bool DisableButtonInView(Road& road, IWeaveElement* row, POINT* centre) {
  HWND host = OneClickHostWindow();
  const RECT view = ElementRect(road, OneClickHostElement(), kPanelScrollView);
  for (int notch = 0; notch < 40; ++notch) {
    const RECT b = ElementRect(road, row, kPanelDisable);
    if (IsRectEmpty(&b)) return false;
    if (b.top >= view.top && b.bottom <= view.bottom) {
      *centre = {(b.left + b.right) / 2, (b.top + b.bottom) / 2};
      return true;
    }
    road.MoveTo(host, {(view.left + view.right) / 2, (view.top + view.bottom) / 2});
    road.OnUi([&] { SetFocus(host); });
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = MOUSEEVENTF_WHEEL;
    in.mi.mouseData = DWORD(b.top < view.top ? WHEEL_DELTA : -WHEEL_DELTA);
    SendInput(1, &in, sizeof(in));
    road.Settle();
  }
  return false;
}

}  // namespace

bool WalkBootTimeTab(Road& road) {
  if (!road.Check(OneClickHostWindow() != nullptr, L"the host window holds the one-click page")) return false;
  LONG taken = 0;
  road.OnUi([&] {
    if (IWeaveUIPage* page = OneClickPage()) taken = page->Command(L"myboottime", 0, 0);
  });
  road.Check(taken == 1, L"the page takes the command \"myboottime\"");
  road.Check(road.WaitFor(
                 [&] {
                   CComPtr<IWeaveElement> loading = TabElement(kPanelLoading);
                   return !Shown(loading) && Shown(TabElement(kPanelList)) && !EntryRows().empty();
                 },
                 15000),
             L"the boot-time tab's panel is built and its list shown");
  road.Settle(1000);
  size_t rows = 0;
  road.OnUi([&] { rows = EntryRows().size(); });
  road.Check(rows == 5, L"five entries with their costs and bars under their category headers");
  road.Check(road.Shot(L"01_boottime_tab"), L"screenshot: boot figure, beat, rating, groups with costs and bars");

  // The tab's own hover timer starts a row's tip once the pointer moves
  // over the row between two of its ticks.
  CComPtr<IWeaveElement> first;
  road.OnUi([&] { first = EntryRows().front(); });
  const RECT cost = ElementRect(road, first, kPanelRowCost);
  HWND host = OneClickHostWindow();
  HWND tip = nullptr;
  auto tipShown = [&] {
    tip = road.TopLevel(L"VeloxBootTimeTip");
    return tip && IsWindowVisible(tip);
  };
  bool shown = false;
  for (int step = 0; step < 40 && !shown; ++step) {
    road.MoveTo(host, POINT{cost.left + 150 + (step % 2) * 3, (cost.top + cost.bottom) / 2});
    shown = road.WaitFor(tipShown, 300);
  }
  road.Check(shown, L"moving over an entry's row opens its tip");
  road.Check(road.Shot(L"02_tip"), L"screenshot: the tip over the tab");
  road.MoveTo(road.Frame(), POINT{5, 5});
  road.WaitFor([&] { return !tip || !IsWindowVisible(tip); });

  // The keep-starting entry is the last row (its category comes last).
  CComPtr<IWeaveElement> keep;
  road.OnUi([&] { keep = EntryRows().back(); });
  POINT disable = {};
  if (!road.Check(DisableButtonInView(road, keep, &disable), L"the keep-starting row is wheeled into view"))
    return false;
  ClearStartupJournal(road);
  road.Click(host, disable);
  HWND box = QuestionBox(road);
  if (!road.Check(box != nullptr, L"disabling a keep-starting entry asks first")) return false;
  road.Check(road.Shot(L"03_question"), L"screenshot: the question over the tab");
  ClickButton(road, box, IDCANCEL);
  road.Check(road.WaitFor([&] { return !IsWindow(box); }), L"Cancel closes the question");
  road.Check(StateChange(StartupJournal(road)).empty(), L"Cancel changes nothing at the startup service");
  std::wstring text;
  road.OnUi([&] { text = ButtonText(keep); });
  road.Check(text != L"已禁止", L"the row still offers its button");

  if (!DisableAgainWithOk(road, host, disable)) return false;
  road.Check(road.WaitFor([&] { return ButtonText(keep) == L"已禁止"; }), L"the row reads 已禁止");
  road.Check(road.Shot(L"04_disabled"), L"screenshot: the row reads 已禁止");
  return true;
}

}  // namespace velox_demo
