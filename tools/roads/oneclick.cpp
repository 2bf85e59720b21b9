// The one-click page as the suite's main program hosts it: the start view
// with its header counts, each start-panel tab opened from the header
// links and the tab bar, back through the host's return button, the history
// tab by the host's command, and the start of a scan.
#include <windows.h>

#include <string>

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
};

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
  road.Check(ClickElement(road, kStartButton), L"the start button is clicked");
  road.Check(road.WaitFor([&] { return Find(kListArea) != nullptr; }),
             L"the optimisation page's list is a section of the start panel");
  road.Settle(1000);
  road.Check(road.Shot(L"08_scan_started"), L"screenshot after the start");
  return true;
}

}  // namespace velox_demo
