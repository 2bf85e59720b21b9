// The one-click page as the suite's main program hosts it: the start view
// with its header counts, each start-panel tab opened from the header
// links and the tab bar, back through the host's return button, the history
// tab by the host's command; then a scan, the run of the ticked items, the
// confirmation dialog that offers the rest by itself (select all, OK), the
// result panel, its rescan link back to the start view and the history tab
// with the run's records; last a scan with the stand-in engine finding
// nothing, which ends in the no-result tiles and their count texts.
#include <windows.h>

#include <string>
#include <vector>

#include "iface/weave/weaveiface.h"
#include "platform/atlcom.h"
#include "sandbox/weaves/weaves_test.h"
#include "tools/oneclickhost.h"
#include "tools/roads/road.h"

namespace velox_demo {
namespace {

// Element ids of the page's layouts.
enum : WORD {
  kUpperGroup = 0x8b2,
  kStartBody = 0x94c,
  kStartButton = 0x886,
  kStartupLink = 0xbc5,
  kHistoryLink = 0xbc7,
  kIgnoredLink = 0xbc6,
  kBootTimeLink = 0xc2b,
  kIgnoreTab = 0x949,
  kHistoryTab = 0x94a,
  kBootTimeTab = 0xc2a,
  kStartupRoot = 0x915,
  kIgnoreRoot = 0x497,
  kHistoryRoot = 0x9f0,
  kBootTimeRoot = 0xc1f,
  kListArea = 0x3eb,
  kOptimizeButton = 0x3f2,
  kCancelScanButton = 0x48a,
  kPageRescanLink = 0x487,
  kResultContent = 0x4d0,
  kResultRescanLink = 0x876,
  kResultTiles = 0x4be,
  kResultTile = 0x877,
  kNoresultTiles = 0x8a5,
  kNoresultTile = 0x8a7,
  kNoresultTileName = 0x8a9,
  kNoresultTileText = 0x8aa,
};

// The confirmation dialog's "select all" and OK, in its own client area.
const POINT kConfirmSelectAll = {52, 275};
const POINT kConfirmOk = {321, 273};

// The count in a link's text "name(count)", -1 without one.
int CountOf(const std::wstring& text) {
  size_t open = text.rfind(L'(');
  return open == std::wstring::npos ? -1 : _wtoi(text.c_str() + open + 1);
}

std::wstring ReadSuiteFile(const wchar_t* name) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (wchar_t* slash = wcsrchr(path, L'\\')) lstrcpyW(slash + 1, name);
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return std::wstring();
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(f, buffer, sizeof(buffer), &got, nullptr) && got) bytes.append(buffer, got);
  CloseHandle(f);
  int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), nullptr, 0);
  std::wstring text(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), &text[0], n);
  return text;
}

// The dialog's engine window (or the dialog itself).
HWND DialogSurface(HWND dialog) {
  HWND inner = GetWindow(dialog, GW_CHILD);
  return inner ? inner : dialog;
}

CComPtr<IWeaveElement> Find(WORD id) {
  CComPtr<IWeaveElement> scope, found;
  if (IUnknown* host = OneClickHostElement()) host->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&scope));
  if (scope) scope->FindChildById(id, 1, &found);
  return found;
}

bool Visible(WORD id) {
  CComPtr<IWeaveElement> e = Find(id);
  DWORD style = 0;
  return e && SUCCEEDED(e->GetStyle(&style)) && (style & kWeaveStyleVisible);
}

std::wstring TextOf(WORD id) {
  CComPtr<IWeaveElement> e = Find(id);
  CComPtr<IWeaveControl> c;
  if (e) e->QueryInterface(IID_IWeaveControl, reinterpret_cast<void**>(&c));
  CComBSTR text;
  if (c) c->GetText(&text);
  return text ? std::wstring(text) : std::wstring();
}

// The tab bar's slide has put the content in place, opaque.
bool SlidIn(WORD id) {
  CComPtr<IWeaveElement> e = Find(id);
  RECT r = {};
  WORD alpha = 0;
  return e && Visible(id) && SUCCEEDED(e->GetRect(&r)) && r.left == 0 && SUCCEEDED(e->GetAlpha(&alpha)) && alpha == 255;
}

// The shown tiles (clones of the template `tileId`) on a panel's band.
std::vector<CComPtr<IWeaveElement>> ShownTiles(WORD bandId, WORD tileId) {
  std::vector<CComPtr<IWeaveElement>> tiles;
  CComPtr<IWeaveElement> band = Find(bandId);
  ULONG count = 0;
  if (!band || FAILED(band->GetChildCount(&count))) return tiles;
  for (ULONG i = 0; i < count; ++i) {
    VARIANT index;
    index.vt = VT_I4;
    index.lVal = LONG(i);
    CComPtr<IWeaveElement> tile;
    WORD id = 0;
    DWORD style = 0;
    if (FAILED(band->GetChildAt(index, &tile)) || !tile || FAILED(tile->GetId(&id)) || id != tileId) continue;
    if (SUCCEEDED(tile->GetStyle(&style)) && (style & kWeaveStyleVisible)) tiles.push_back(tile);
  }
  return tiles;
}

// Whether every shown tile of a panel has slid onto its band and is opaque
// (the tiles rise one after another).
bool TilesInPlace(WORD bandId, WORD tileId) {
  const std::vector<CComPtr<IWeaveElement>> tiles = ShownTiles(bandId, tileId);
  for (const CComPtr<IWeaveElement>& tile : tiles) {
    WORD alpha = 0;
    if (FAILED(tile->GetAlpha(&alpha)) || alpha != 255) return false;
  }
  return !tiles.empty();
}

std::wstring ChildText(IWeaveElement* parent, WORD id) {
  CComPtr<IWeaveElement> e;
  CComPtr<IWeaveControl> c;
  if (parent && SUCCEEDED(parent->FindChildById(id, 1, &e)) && e)
    e->QueryInterface(IID_IWeaveControl, reinterpret_cast<void**>(&c));
  CComBSTR text;
  if (c) c->GetText(&text);
  return text ? std::wstring(text) : std::wstring();
}

// While it lives, the stand-in engine's scans find nothing: the machine is
// at its best in every category.
class EngineFindsNothing {
 public:
  EngineFindsNothing() { Set(TRUE); }
  ~EngineFindsNothing() { Set(FALSE); }
  bool Ordered() const { return ordered_; }

 private:
  void Set(BOOL nothing) {
    auto order = reinterpret_cast<void(__stdcall*)(BOOL)>(
        GetProcAddress(GetModuleHandleW(L"VantalOpt.dll"), "SandboxEngineFindNothing"));
    if (order) order(nothing);
    ordered_ = order != nullptr;
  }
  bool ordered_ = false;
};

LONG UpperBottom() {
  RECT r = {};
  if (CComPtr<IWeaveElement> e = Find(kUpperGroup)) e->GetRect(&r);
  return r.bottom;
}

bool HostLogHas(const std::wstring& part) {
  for (const std::wstring& line : OneClickHostLog())
    if (line.find(part) != std::wstring::npos) return true;
  return false;
}

// The centre of an element in the host window's client area.
bool ClickElement(Road& road, WORD id) {
  auto rectOf = reinterpret_cast<PFN_SandboxWeaveElementRect>(
      GetProcAddress(GetModuleHandleW(L"weaves.dll"), "SandboxWeaveElementRect"));
  RECT r = {};
  bool found = false;
  road.OnUi([&] { found = rectOf && rectOf(OneClickHostElement(), id, &r); });
  if (!found) return false;
  road.Say(L"click %u at %ld,%ld-%ld,%ld\n", unsigned(id), r.left, r.top, r.right, r.bottom);
  road.Click(OneClickHostWindow(), {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  return true;
}

// Nothing animates on the engine's main-thread club any more: the page's
// switch has ended (a tab opened while it plays would be ignored).
bool ClubIdle() {
  auto count = reinterpret_cast<PFN_SandboxWeaveClubCount>(
      GetProcAddress(GetModuleHandleW(L"weaves.dll"), "SandboxWeaveClubCount"));
  return !count || count() == 0;
}

// A tab view whose switch has ended, its content shown.
bool WaitForTab(Road& road, WORD root) {
  return road.WaitFor([&] { return UpperBottom() == 90 && Visible(root) && ClubIdle(); });
}
bool WaitForStartView(Road& road) {
  return road.WaitFor([&] { return UpperBottom() == 150 && Visible(kStartBody) && ClubIdle(); });
}

LONG Command(Road& road, const wchar_t* name) {
  LONG taken = 0;
  road.OnUi([&] {
    if (IWeaveUIPage* page = OneClickPage()) taken = page->Command(name, 0, 0);
  });
  return taken;
}

// The host's return button, pressed again until the page takes it as the
// way back (while a switch still plays it only answers that it was taken).
bool PressReturn(Road& road) {
  size_t mark = 0;
  road.OnUi([&] { mark = OneClickHostLog().size(); });
  return road.WaitFor([&] {
    const std::vector<std::wstring>& log = OneClickHostLog();
    for (size_t i = mark; i < log.size(); ++i)
      if (log[i].find(L"ReturnButton.ChangeStyle 1") != std::wstring::npos) return true;
    if (IWeaveUIPage* page = OneClickPage()) page->Command(L"VantalLumobrae.Main.ReturnButton.Clicked", 0, 0);
    return false;
  });
}

}  // namespace

bool WalkOneClickPage(Road& road) {
  if (!road.Check(OneClickHostWindow() != nullptr, L"the host window holds the page")) return false;
  road.Check(road.WaitFor([&] { return TextOf(kStartupLink).find(L"(") != std::wstring::npos; }),
             L"the start view shows its header counts");
  road.Say(L"header: %ls | %ls | %ls\n", TextOf(kStartupLink).c_str(), TextOf(kHistoryLink).c_str(),
           TextOf(kIgnoredLink).c_str());
  road.Check(road.Shot(L"01_start_view"), L"screenshot of the start view");

  // A header link opens its tab with the switch; the host shows its return button.
  road.Check(ClickElement(road, kStartupLink), L"the startup link is clicked");
  road.Check(WaitForTab(road, kStartupRoot), L"the startup-item tab is open");
  bool styled = false;
  road.OnUi([&] { styled = HostLogHas(L"ReturnButton.ChangeStyle 2"); });
  road.Check(styled, L"the host was asked for its return button");
  road.Check(road.Shot(L"02_startup_tab"), L"screenshot of the startup-item tab");

  // The tab bar switches between the contents by itself.
  struct TabStep {
    WORD tab, root;
    const wchar_t *what, *shot;
  };
  const TabStep steps[] = {
      {kIgnoreTab, kIgnoreRoot, L"the ignore-list tab is shown", L"03_ignore_tab"},
      {kHistoryTab, kHistoryRoot, L"the history tab is shown", L"04_history_tab"},
      {kBootTimeTab, kBootTimeRoot, L"the boot-time tab is shown", L"05_boottime_tab"},
  };
  for (const TabStep& step : steps) {
    road.Check(ClickElement(road, step.tab), L"a tab of the tab bar is clicked");
    road.Check(road.WaitFor([&] { return SlidIn(step.root) && ClubIdle(); }), step.what);
    road.Settle(1000);
    road.Check(road.Shot(step.shot), L"screenshot of the tab");
  }

  // The host's return button brings the start view back.
  road.Check(PressReturn(road), L"the return button takes the page back and is put away");
  road.Check(WaitForStartView(road), L"the start view is back");
  road.Check(road.Shot(L"06_back_to_start"), L"screenshot back at the start view");

  // The host's command opens the history tab.
  road.Check(Command(road, L"youhuajilu") == 1, L"the history command is taken");
  road.Check(WaitForTab(road, kHistoryRoot), L"the history tab opens by the command");
  road.Check(road.Shot(L"07_history_by_command"), L"screenshot of the history tab");
  road.Check(PressReturn(road), L"back again");
  road.Check(WaitForStartView(road), L"the start view is back");

  // The start button makes the optimisation page and hands it the scan.
  int historyBefore = -1, startupBefore = -1;
  road.OnUi([&] {
    historyBefore = CountOf(TextOf(kHistoryLink));
    startupBefore = CountOf(TextOf(kStartupLink));
  });
  road.Check(ClickElement(road, kStartButton), L"the start button is clicked");
  road.Check(road.WaitFor([&] { return Find(kListArea) != nullptr && Visible(kListArea); }),
             L"the optimisation page's list is shown in the start panel");
  road.Check(road.Shot(L"08_scan_started"), L"screenshot after the start");
  road.Check(
      road.WaitFor([&] { return Visible(kOptimizeButton) && Visible(kPageRescanLink) && !Visible(kCancelScanButton); },
                   60000),
      L"the scan ends with items to optimise");
  road.Settle(1000);
  road.Check(road.Shot(L"09_scan_ended"), L"screenshot of the scan's result");

  // The ticked items run first; then the dialog offers the unticked rest.
  road.Check(ClickElement(road, kOptimizeButton), L"the optimise button is clicked");
  HWND dialog = nullptr;
  road.Check(road.WaitFor(
                 [&] {
                   dialog = road.TopLevel(L"#32770");
                   return dialog && IsWindowVisible(dialog);
                 },
                 60000),
             L"the confirmation dialog opens by itself with the unticked rest");
  if (dialog) {
    road.Settle(1000);
    road.Check(road.Shot(L"10_confirm_dialog"), L"screenshot of the dialog");
    road.Click(DialogSurface(dialog), kConfirmSelectAll);
    road.Check(road.Shot(L"11_confirm_all_selected"), L"screenshot with every item selected");
    road.Click(DialogSurface(dialog), kConfirmOk);
    road.Check(road.WaitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }), L"OK closes the dialog");
  }
  road.Check(road.WaitFor([&] { return Visible(kResultContent); }, 60000), L"the result panel is shown");
  road.Check(road.WaitFor([&] { return TilesInPlace(kResultTiles, kResultTile) && ClubIdle(); }),
             L"its tiles have slid into place");
  road.Settle(1000);
  road.Check(road.Shot(L"12_result_panel"), L"screenshot of the result panel");
  int notices = 0;
  road.OnUi([&] { notices = BootTimeProgramNotices(); });
  road.Check(notices == 1, L"the boot-time program's window got 0x5049 once");
  road.Check(road.WaitFor([&] { return CountOf(TextOf(kHistoryLink)) > historyBefore; }),
             L"the optimisation history holds the new records");
  road.Check(road.WaitFor([&] { return CountOf(TextOf(kStartupLink)) < startupBefore; }),
             L"fewer startup entries start at boot: the service's entries changed");
  const std::wstring log = ReadSuiteFile(L"statlog.txt");
  road.Check(log.find(L"<ShowConfirmDlg=1>") != std::wstring::npos, L"the usage log holds <ShowConfirmDlg=1>");
  road.Check(log.find(L"<ShowResultDlg=1>") != std::wstring::npos, L"the usage log holds <ShowResultDlg=1>");

  // The result's rescan link goes back to the start view, and the host's
  // command then shows the new records in the history tab.
  road.Check(road.WaitFor([&] { return Visible(kResultRescanLink); }), L"the result panel offers a rescan");
  road.Check(ClickElement(road, kResultRescanLink), L"the rescan link is clicked");
  road.Check(WaitForStartView(road), L"the rescan returns to the start view");
  road.Check(road.Shot(L"13_rescan_start_view"), L"screenshot of the start view again");
  road.Check(Command(road, L"youhuajilu") == 1, L"the history command is taken");
  road.Check(WaitForTab(road, kHistoryRoot), L"the history tab opens");
  road.Check(road.Shot(L"14_history_after_run"), L"screenshot of the history after the run");

  // A scan that finds nothing shows the no-result tiles: each scanned
  // category with its count text (what was checked), none left empty where
  // the scan configuration names one.
  road.Check(PressReturn(road), L"back from the history");
  road.Check(WaitForStartView(road), L"the start view is back");
  {
    EngineFindsNothing nothing;
    road.Check(nothing.Ordered(), L"the engine is told to find nothing");
    road.Check(ClickElement(road, kStartButton), L"the start button is clicked again");
    road.Check(road.WaitFor([&] { return TilesInPlace(kNoresultTiles, kNoresultTile) && ClubIdle(); }, 60000),
               L"the no-result tiles have slid into place");
  }
  int counted = 0, tiles = 0;
  road.OnUi([&] {
    for (const CComPtr<IWeaveElement>& tile : ShownTiles(kNoresultTiles, kNoresultTile)) {
      const std::wstring name = ChildText(tile, kNoresultTileName), text = ChildText(tile, kNoresultTileText);
      road.Say(L"tile %ls: %ls\n", name.c_str(), text.c_str());
      ++tiles;
      if (text.find(L"\u5df2\u68c0\u67e5") == 0 && text.find_first_of(L"0123456789") != std::wstring::npos) ++counted;
    }
  });
  road.Check(tiles == 6, L"one tile for each of the six categories");
  road.Check(counted == 3, L"the three categories with a count text show what they checked");
  road.Settle(1000);
  road.Check(road.Shot(L"15_noresult_tiles"), L"screenshot of the no-result tiles");

  // Closing the page ends the usage log with its close line (the page's
  // counters); the host finds the page gone when the frame closes.
  road.OnUi([] { CloseOneClickPage(); });
  road.Check(road.WaitFor([] { return ReadSuiteFile(L"statlog.txt").find(L"<showvelox=1>") != std::wstring::npos; }),
             L"closing the page writes the close line");
  const std::wstring closed = ReadSuiteFile(L"statlog.txt");
  road.Check(closed.find(L"<showvelox=1><clickstart=1><clickignore=0><clickhistory=0>") != std::wstring::npos,
             L"the close line counts the one click on the startup link");
  return true;
}

}  // namespace velox_demo
