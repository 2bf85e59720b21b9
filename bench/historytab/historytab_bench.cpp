// The history tab over a model of 2,000 items in 60 day groups, built from
// the sandbox theme: the time of a fill that adds 10 items (every listed
// row is brought up to date, only the new ones are made) against the first
// fill that makes every row; and the count line's time per item at 200 and
// at 2,000 items (1.0 is linear). Best of several rounds each.
//
//   historytab_bench.exe [rounds]   (from the WrenBox folder of a suite)
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "history/historypanel.h"
#include "module/suite/suite.h"
#include "tests/common/fake_startupitem.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

class Item final : public velox_test::FakeStartupItem {
 public:
  // The base class is initialised first, from the parameter while it is still intact; only then is
  // the parameter moved into the member of the same name.
  Item(std::wstring title, int32_t state) : FakeStartupItem(title, state), title(std::move(title)) {}
  std::wstring title;
  std::wstring GetSecondName() override { return title; }
  // State 0 reads as disabled, 1 as delayed and the rest as enabled. GetActionText offers to
  // restore only state 0, so a delayed item still gets the text for disabling.
  std::wstring GetStateText() override { return state == 1 ? L"已延迟" : state == 0 ? L"已禁用" : L"已开启"; }
  std::wstring GetActionText() override { return state == 0 ? L"恢复启动" : L"禁止启动"; }
};

// Borrows its items: the pointers belong to Model::owned. An index past the end gives null.
class Group final : public IHistoryGroup {
 public:
  explicit Group(int64_t day) : day(day) {}
  int64_t GetTime() override { return day; }
  uint32_t GetCount() override { return uint32_t(items.size()); }
  IStartupItem* GetItem(uint32_t i) override { return i < items.size() ? items[i] : nullptr; }
  int64_t day;
  std::vector<IStartupItem*> items;
};

// Owns the groups and the items and deletes both. The loading, watching and restoring calls do
// nothing, so the contents change only through Add, under the benchmark's control.
class Model final : public IVeloxHistory {
 public:
  ~Model() override {
    for (Group* g : groups) delete g;
    for (Item* i : owned) delete i;
  }
  void Init(HWND owner, UINT message) override { this->owner = owner, this->message = message; }
  void Uninit() override {}
  void StartLoad() override {}
  void StartWatch() override {}
  uint32_t GetGroupCount() override { return uint32_t(groups.size()); }
  IHistoryGroup* GetGroup(uint32_t i) override { return i < groups.size() ? groups[i] : nullptr; }
  void RestoreAll() override {}
  std::vector<IStartupItem*>& CollectRelated(std::vector<IStartupItem*>& out, IStartupItem*) override {
    out.clear();
    return out;
  }
  // The running total of items gives each new one its title number and its state (total % 3). The
  // group index wraps around, so at least one group must exist. Add(7, 10) on 2,000 items in 60
  // groups appends numbers 2000 to 2009 to group 7, starting with state 2.
  void Add(size_t group, int n) {
    for (int i = 0; i < n; ++i) {
      Item* item = new Item(L"启动项 " + std::to_wstring(owned.size()), int32_t(owned.size() % 3));
      owned.push_back(item);
      groups[group % groups.size()]->items.push_back(item);
    }
  }
  HWND owner = nullptr;
  UINT message = 0;
  std::vector<Group*> groups;
  std::vector<Item*> owned;
};

// Hands one model from Tab's constructor to the factory below. Taking it clears the slot, so a
// second call without a new model gets null and two panels never share one.
Model* g_next = nullptr;
IVeloxHistory* TakeModel() {
  Model* m = g_next;
  g_next = nullptr;
  return m;
}

// Milliseconds, unlike a plain seconds counter; the factors in main rely on this.
double Now() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return double(c.QuadPart) * 1000.0 / double(f.QuadPart);
}

// Groups run from the newest day backwards, 86,400 seconds apart, and items are dealt out in turn.
// 2,000 items over 60 days put 34 in each of the first 20 groups and 33 in the others; 200 items
// put 4 and 3.
Model* MakeModel(int items, int days) {
  auto* m = new Model;
  const int64_t day0 = 1400000000;
  for (int d = 0; d < days; ++d) m->groups.push_back(new Group(day0 - int64_t(d) * 86400));
  m->Add(0, 0);
  for (int i = 0; i < items; ++i) m->Add(size_t(i), 1);
  return m;
}

// One panel in its own host window. If any step of the build fails, panel stays null, and callers
// must check that before Fill, which uses it unchecked. The model pointer is borrowed: the
// destructor does not free it.
struct Tab {
  CComPtr<IWeaveWindowHost> host;
  CComPtr<IWeaveElement> parent;
  HWND window = nullptr;
  CHistoryPanel* panel = nullptr;
  Model* model = nullptr;

  Tab(IWeaveLayoutBuilder* builder, const CString& hostFile, Model* m) : model(m) {
    builder->CreateWindowFromXml(CComBSTR(hostFile), 0, 0, &host);
    if (!host) return;
    host->GetWindow(&window);
    CComPtr<IUnknown> r;
    host->GetRoot(&r);
    CComPtr<IWeaveElement> root;
    if (r) r->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&root));
    parent = FindWeaveDescendant(root, 7);
    // Has to be set before the panel is constructed and created, since TakeModel finds the model
    // only here.
    g_next = m;
    panel = new CHistoryPanel;
    RECT full = {0, 0, 1220, 490};
    if (!panel->Create(parent, &full)) {
      delete panel;
      panel = nullptr;
    }
  }
  ~Tab() {
    // The panel goes before the host window it was created in; the host and parent references are
    // released last, when the members are destroyed.
    delete panel;
    if (window) DestroyWindow(window);
  }
  double Fill() {
    const double a = Now();
    // Sent, not posted, so the call returns after the panel has handled the message and the
    // difference covers that work.
    SendMessageW(panel->m_hWnd, GetVeloxHistLoadDoneMsg(), 1, 0);
    return Now() - a;
  }
};

const char kHostLayout[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<layout id=\"1\" width=\"1220\" height=\"490\" visible=\"false\" background=\"#FFFFFF\">\n"
    "  <panel id=\"7\" rect=\"0,0,1220,490\"/>\n"
    "</layout>\n";

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  OleInitialize(nullptr);
  const CString suite = GetSuiteFolder();
  CWeaveUILoader& shared = GetSharedWeaveLoader();
  if (suite.IsEmpty() || !shared.Init(suite)) {
    fprintf(stderr, "no suite or UI engine around this program\n");
    return 1;
  }
  const CString hostFile = shared.GetThemeFolder() + L"\\VeloxOpt\\BenchHost.xml";
  HANDLE f = CreateFileW(hostFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  if (f != INVALID_HANDLE_VALUE) {
    // The - 1 leaves out the string's terminating null, which does not belong in the XML file.
    WriteFile(f, kHostLayout, DWORD(sizeof(kHostLayout) - 1), &written, nullptr);
    CloseHandle(f);
  }
  CComPtr<IWeaveLayoutBuilder> builder;
  shared.CreateInstance(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder, reinterpret_cast<void**>(&builder));
  if (!builder) {
    fprintf(stderr, "no layout builder\n");
    return 1;
  }
  // Must come before the first Tab, so that its panel is given the generated model.
  CHistoryPanel::HistoryFactoryForTesting().Publish(&TakeModel);

  double first = 1e30, refill = 1e30;
  for (int r = 0; r < rounds; ++r) {
    // A new tab and model for each round, because a first fill can be measured only once per
    // panel.
    Tab tab(builder, hostFile, MakeModel(2000, 60));
    if (!tab.panel) {
      fprintf(stderr, "the tab cannot be built\n");
      return 1;
    }
    first = std::min(first, tab.Fill());
    // Added between the two fills, so the second one meets 2,010 items of which only 10 have no
    // row yet.
    tab.model->Add(7, 10);
    refill = std::min(refill, tab.Fill());
  }

  const int sizes[2] = {200, 2000};
  double perItem[2] = {};
  for (int k = 0; k < 2; ++k) {
    Tab tab(builder, hostFile, MakeModel(sizes[k], 60));
    if (!tab.panel) return 1;
    double best = 1e30;
    // Keeps the total work equal: 1,000 calls at 200 items and 100 calls at 2,000 both make
    // 200,000 items per round.
    const int calls = 20000 / sizes[k] * 10;
    for (int r = 0; r < rounds; ++r) {
      const double a = Now();
      for (int c = 0; c < calls; ++c) tab.panel->FormatCountLine();
      best = std::min(best, (Now() - a) / calls);
    }
    // Now counts in milliseconds, so 1e6 converts to nanoseconds: 0.02 ms per call at 2,000 items
    // is 10 ns per item.
    perItem[k] = best * 1e6 / sizes[k];  // ns per item
  }
  printf("historytab_first_fill_ms_2000 %.2f\n", first);
  printf("historytab_refill_ms_2010 %.2f\n", refill);
  printf("refill_vs_first_fill_ratio %.3f\n", refill / first);
  printf("historytab_count_ns_per_item_200 %.1f\n", perItem[0]);
  printf("historytab_count_ns_per_item_2000 %.1f\n", perItem[1]);
  printf("count_line_growth_ratio %.3f\n", perItem[1] / perItem[0]);
  CHistoryPanel::HistoryFactoryForTesting().Publish(nullptr);
  OleUninitialize();
  return 0;
}
