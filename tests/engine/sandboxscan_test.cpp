// A scan, an optimise and an undo end to end in a sandbox suite layout: the
// theme's scan configuration through the stand-in's XML objects, the
// stand-in engine and its startup service, notices on the UI thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engsession.h"
#include "engine/scanmodel.h"
#include "module/suite/kernel.h"
#include "tests/engine/notice_recorder.h"
#include "tests/common/suite_layout.h"

namespace {

using engine_test::Notice;
using engine_test::Recorder;
using velox_test::SuiteLayout;

// Runs this thread's message loop until the flag is set. The recorder sets it from a callback
// dispatched inside this loop, on this same thread, so a plain bool will do. A flag already set
// returns at once, so callers reset the recorder before another run.
bool PumpUntil(const bool* flag) {
  while (!*flag) {
    // The 20 seconds start anew with each wake-up: they limit the silence between messages, not
    // the whole run.
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 20000, QS_ALLINPUT) == WAIT_TIMEOUT) return false;
    // The queue is emptied before the next wait, because MsgWaitForMultipleObjects wakes for new
    // input and not for messages an earlier peek has already seen.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  return true;
}

// The theme's row resources hold the UI texts the pages hand the scan model;
// without the UI engine their named strings are read from the file itself.
CString ThemeUiText(const wchar_t* name) {
  HANDLE file = CreateFileW((velox_test::BinFolder() + L"\\theme\\default\\VeloxOpt\\ResouceNew.xml").c_str(),
                            GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return CString();
  std::string bytes(GetFileSize(file, nullptr), '\0');
  DWORD got = 0;
  ReadFile(file, &bytes[0], DWORD(bytes.size()), &got, nullptr);
  CloseHandle(file);
  // UTF-8 never decodes to more UTF-16 units than it has bytes, so the byte count is room enough.
  // A three-byte Chinese character, for one, becomes a single unit. The resize then cuts the
  // string to the units written.
  std::wstring text(bytes.size(), L'\0');
  text.resize(MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(got), &text[0], int(text.size())));
  // Plain text search, no XML parsing: the element must be written exactly like this, with name as
  // its sole attribute, and entities in the value stay undecoded. A name not found gives an empty
  // string, as a missing file does.
  const std::wstring open = L"<string name=\"" + std::wstring(name) + L"\">";
  const size_t at = text.find(open);
  if (at == std::wstring::npos) return CString();
  const size_t from = at + open.size();
  return CString(text.substr(from, text.find(L"</string>", from) - from).c_str());
}
IOptBoottime* NoBootTime() { return nullptr; }
uint32_t NoBootTimeMs() { return 0; }
// Filled by position. Only the text lookup does real work; the two boot time hooks answer null and
// 0.
const ScanModelHooks kThemeTexts = {&NoBootTime, &NoBootTimeMs, &ThemeUiText};

class SandboxSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    // The files must be in place before the first LoadLibrary below, which loads from these paths.
    for (const wchar_t* f : {L"wbxkernl.dll", L"startup_entries.txt", L"VantalOpt.dll", L"vantalopt_items.txt"})
      layout.Copy(f, std::wstring(L"WrenBox\\") + f);
    layout.Copy(L"VantalConf.dll", L"VantalConf.dll");
    layout.Copy(L"VeloxOpt_theme.ui", kTheme);
    kernel = LoadLibraryW(layout.Path(L"WrenBox\\wbxkernl.dll").c_str());
    ASSERT_NE(kernel, nullptr);
    auto entry = reinterpret_cast<PFN_WbxPlugin>(GetProcAddress(kernel, "WbxPlugin"));
    // The kernel is initialised and its entry published in g_pfnWbxPlugin before the engine is
    // loaded.
    entry(kWbxInit, nullptr);
    g_pfnWbxPlugin = entry;
    engine = LoadLibraryW(layout.Path(L"WrenBox\\VantalOpt.dll").c_str());
    ASSERT_NE(engine, nullptr);
    xml = LoadLibraryW(layout.Path(L"VantalConf.dll").c_str());
    SetSsdAnswer(-1);
  }
  // gtest calls this even when an ASSERT in SetUp has failed, so some handles may still be null.
  // The global entry pointer is cleared first, since it points into the kernel module, and the
  // modules go in the reverse of their loading order.
  void TearDown() override {
    g_pfnWbxPlugin = nullptr;
    if (xml) FreeLibrary(xml);
    if (engine) FreeLibrary(engine);
    if (kernel) FreeLibrary(kernel);
  }
  // Gives a session with its configuration read, its engine loaded and the recorder listening; the
  // caller deletes it. The ScanConfig ends with this method, while the groups it filled stay in
  // the session.
  OptEngineSession* NewSession() {
    auto* s = new OptEngineSession;
    ScanConfig config;
    HMODULE x = nullptr, e = nullptr;
    // With flags 0 GetModuleHandleExW raises the load count, so the handles passed on carry
    // references of their own, apart from the ones TearDown frees.
    GetModuleHandleExW(0, layout.Path(L"VantalConf.dll").c_str(), &x);
    GetModuleHandleExW(0, layout.Path(L"WrenBox\\VantalOpt.dll").c_str(), &e);
    config.UseXmlLibrary(x);
    config.LoadScanConfigFrom(s, layout.Path(kTheme).c_str());
    EXPECT_EQ(s->LoadEngineModule(e), 1);
    // One recorder takes all five types, so the notices of scans (1), optimises (2) and undos (5)
    // land in one list in the order they arrive.
    for (int t = 1; t <= 5; ++t) s->Marshaller()->RegisterTarget(OptCallbackType(t), &recorder);
    return s;
  }
  // The start call is an argument, so the run is already under way when this body begins. A
  // refused start returns false without waiting.
  bool Run(OptEngineSession* s, int started) {
    if (started != 1) return false;
    // Pumping comes first, because the notices arrive through this thread's messages and a bare
    // wait on the worker would dispatch none. The closing notice can come before the thread has
    // ended, hence the wait after it, ahead of the next start.
    bool done = PumpUntil(&recorder.finished);
    WaitForSingleObject(s->WorkerThread(), 20000);
    return done;
  }
  // First software item whose name matches exactly, case included, in the order of the
  // configuration's groups; null if there is none. Use the pointer only while its session lives.
  static IOptSoftItem* Find(OptEngineSession* s, const wchar_t* name) {
    for (CGroupItem* g : s->m_groups)
      for (int i = 0; i < g->GetSubCategoryCount(); ++i)
        for (int k = 0; k < g->GetSubCategory(i)->GetSoftItemCount(); ++k) {
          IOptSoftItem* soft = g->GetSubCategory(i)->GetSoftItem(k);
          if (wcscmp(soft->GetName(), name) == 0) return soft;
        }
    return nullptr;
  }
  LONG EngineLive() const {
    return reinterpret_cast<LONG(__stdcall*)()>(GetProcAddress(engine, "SandboxEngineLiveObjects"))();
  }
  // A held gate stops the engine's worker at a known point. It has to be held before the run
  // starts, or the run may already be past it.
  void HoldGate(const wchar_t* gate, BOOL hold) {
    reinterpret_cast<void(__stdcall*)(const wchar_t*, BOOL)>(GetProcAddress(engine, "SandboxEngineHoldGate"))(gate,
                                                                                                              hold);
  }
  BOOL WaitAtGate(const wchar_t* gate) {
    return reinterpret_cast<BOOL(__stdcall*)(const wchar_t*, DWORD)>(GetProcAddress(engine, "SandboxEngineWaitAtGate"))(
        gate, 20000);
  }

  static constexpr const wchar_t* kTheme = L"Config\\newui\\themes\\default\\VeloxOpt\\VeloxOpt_theme.ui";
  SuiteLayout layout;
  HMODULE kernel = nullptr, engine = nullptr, xml = nullptr;
  Recorder recorder;
};

TEST_F(SandboxSuite, ScanOptimiseRescanAndUndo) {
  OptEngineSession* s = NewSession();
  ASSERT_EQ(s->m_groups.size(), 6u);
  EXPECT_EQ(s->m_diskIgnore, 1);
  EXPECT_EQ(s->m_imeTip, 1);
  ASSERT_TRUE(Run(s, s->StartScan()));

  // Groups in scan order: settings (0), startup (1), services, tasks,
  // plug-ins, tweaks.
  std::vector<std::wstring> order;
  // The comparison with want is exact, so each group may give just one begin notice with a
  // category. A software item's notice that also named its category would add an entry and fail
  // it.
  for (const Notice& n : recorder.notices) {
    EXPECT_TRUE(n.onUiThread);
    if (n.begin && n.category) order.push_back(n.category->GetName());
  }
  const std::vector<std::wstring> want = {L"\u7cfb\u7edf\u8bbe\u7f6e",       L"\u5f00\u673a\u542f\u52a8\u9879",
                                          L"\u7cfb\u7edf\u670d\u52a1",       L"\u8ba1\u5212\u4efb\u52a1",
                                          L"\u53f3\u952e\u4e0e\u63d2\u4ef6", L"\u7cfb\u7edf\u4f18\u5316"};
  EXPECT_EQ(order, want);
  EXPECT_TRUE(recorder.notices.front().begin && !recorder.notices.front().category);
  EXPECT_EQ(recorder.notices.back().type, 1);
  EXPECT_FALSE(recorder.notices.back().category);
  EXPECT_EQ(s->LastStatisticsLine().Find(L"<total="), 0);

  IOptSoftItem* nimbus = Find(s, L"NimbusDrive \u4e91\u76d8");
  IOptSoftItem* pixel = Find(s, L"PixelForge \u56fe\u50cf");
  ASSERT_TRUE(nimbus && pixel);
  ASSERT_EQ(nimbus->GetOptItemCount(), 1);
  EXPECT_EQ(pixel->GetOptItemCount(), 2);
  // Items with match names never look up entries; the template's items do.
  EXPECT_EQ(nimbus->GetOptItem(0)->IsStartupEntry(), 0);
  IOptSoftItem* made = Find(s, L"QuickDictMini");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->IsConfigured(), 0);
  EXPECT_EQ(made->GetOptItem(0)->IsStartupEntry(), 1);
  // The settings sub-category took the SSD order: its last item first.
  CGroupItem* settings = s->m_groups[4];
  // m_groups keeps the configuration's order, not the scan's: settings is scanned first but sits
  // at index 4.
  EXPECT_STREQ(settings->GetSubCategory(0)->GetSoftItem(0)->GetName(), L"\u5176\u4ed6\u8bbe\u7f6e");
  // Software items made for entries the template took.
  size_t softCount = 0;
  for (CGroupItem* g : s->m_groups)
    for (int i = 0; i < g->GetSubCategoryCount(); ++i) softCount += g->GetSubCategory(i)->GetSoftItemCount();
  EXPECT_GT(softCount, 60u);
  // Every one of the 240 tweaks found its configured item by match name.
  CGroupItem* tweaks = s->m_groups[5];
  int tweakItems = 0;
  for (int i = 0; i < tweaks->GetSubCategoryCount(); ++i)
    for (int k = 0; k < tweaks->GetSubCategory(i)->GetSoftItemCount(); ++k)
      tweakItems += tweaks->GetSubCategory(i)->GetSoftItem(k)->GetOptItemCount();
  EXPECT_EQ(tweakItems, 240);
  {
    // The block ends the life of the override right after this check, which needs the sentence
    // from the theme file.
    auto texts = OverrideHook(ScanModelHooksHook(), &kThemeTexts);
    EXPECT_EQ(std::wstring(tweaks->GetScanCountText()), L"已检查240项系统设置") << "one rule per tweak";
  }

  // finished is still true from the scan; without the reset Run would return before the optimise
  // had sent a notice.
  recorder.Reset();
  // One item of the first and two of the second make three items, and the run gives seven notices,
  // the closing end among them.
  ASSERT_TRUE(Run(s, s->StartOptimize({nimbus->GetOptItem(0), pixel->GetOptItem(0), pixel->GetOptItem(1)})));
  ASSERT_EQ(recorder.notices.size(), 7u);
  EXPECT_EQ(recorder.notices.back().type, 2);
  // The items found above go with the session, so later steps look them up again in a new one.
  delete s;
  EXPECT_EQ(EngineLive(), 0);

  // A rescan sees them optimised: they are no longer offered to the items.
  recorder.Reset();
  // The optimised state is kept outside the session: a new one, with a scan of its own, sees it.
  s = NewSession();
  ASSERT_TRUE(Run(s, s->StartScan()));
  EXPECT_EQ(Find(s, L"NimbusDrive \u4e91\u76d8")->GetOptItemCount(), 0);
  EXPECT_EQ(Find(s, L"PixelForge \u56fe\u50cf")->GetOptItemCount(), 0);
  recorder.Reset();
  ASSERT_TRUE(Run(s, s->StartUndoAll()));
  // Run succeeds only on a closing end notice, so the single notice of an undo must be that one.
  ASSERT_EQ(recorder.notices.size(), 1u);
  EXPECT_EQ(recorder.notices[0].type, 5);
  delete s;

  recorder.Reset();
  s = NewSession();
  ASSERT_TRUE(Run(s, s->StartScan()));
  EXPECT_EQ(Find(s, L"NimbusDrive \u4e91\u76d8")->GetOptItemCount(), 1) << "undo put the entry back";
  delete s;
  EXPECT_EQ(EngineLive(), 0) << "no engine object outlives its session";
}

TEST_F(SandboxSuite, StopAtTheEnginesGateEndsWithinThePumpedWait) {
  OptEngineSession* s = NewSession();
  ASSERT_TRUE(Run(s, s->StartScan()));
  IOptSoftItem* nimbus = Find(s, L"NimbusDrive \u4e91\u76d8");
  ASSERT_TRUE(nimbus && nimbus->GetOptItemCount() == 1);
  recorder.Reset();
  // Held before the start, so the item is sure to be still in progress when the second start and
  // the stop come.
  HoldGate(L"optimize", TRUE);
  ASSERT_EQ(s->StartOptimize({nimbus->GetOptItem(0)}), 1);
  ASSERT_TRUE(PumpUntil(&recorder.optimiseBegun));
  ASSERT_TRUE(WaitAtGate(L"optimize"));
  // A session takes one run at a time: a start while the worker is busy answers 0.
  EXPECT_EQ(s->StartScan(), 0);
  s->Stop();  // the abort lets the held item go
  EXPECT_FALSE(s->TerminatedWorker());
  // Opened only after Stop has returned. Opened earlier, the optimise could finish by itself and
  // the test would show nothing about the abort.
  HoldGate(L"optimize", FALSE);
  delete s;
  EXPECT_EQ(EngineLive(), 0);
}

// While an item is optimised the page asks for its software item's progress
// text: the engine's progress record when the item's template asks for one
// and the record carries flag and value, empty otherwise; empty too before
// and after the run.
TEST_F(SandboxSuite, CurrentItemTextIsTheProgressTextOfTheItemBeingOptimised) {
  OptEngineSession* s = NewSession();
  ASSERT_TRUE(Run(s, s->StartScan()));
  // The stale text shows that the call clears its output when it has nothing to tell, rather than
  // leaving it alone.
  CString text = L"stale";
  s->GetCurrentItemText(text);
  EXPECT_TRUE(text.IsEmpty()) << "nothing runs yet";
  struct Case {
    const wchar_t *soft, *want;
  } const cases[] = {
      {L"\u5f00\u673a\u83dc\u5355\u7b49\u5f85",
       L"\u6b63\u5728\u7f29\u77ed\u5f00\u673a\u83dc\u5355\u7b49\u5f85\u65f6\u95f4"},
      {L"\u5173\u673a\u7b49\u5f85", L""},  // its template asks for no record, though the engine has one
      {L"\u9884\u8bfb\u53d6\u7b49\u5f85\u65f6\u95f4", L""},  // no record at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.soft);
    IOptSoftItem* soft = Find(s, c.soft);
    ASSERT_TRUE(soft && soft->GetOptItemCount() > 0);
    recorder.Reset();
    // Run cannot be used here, as the text must be read in mid-run. The gate keeps the item
    // current while the text is read; then the gate opens, the closing notice is pumped and the
    // worker ends, so the next case can start.
    HoldGate(L"optimize", TRUE);
    ASSERT_EQ(s->StartOptimize({soft->GetOptItem(0)}), 1);
    ASSERT_TRUE(PumpUntil(&recorder.optimiseBegun));
    ASSERT_TRUE(WaitAtGate(L"optimize"));
    text = L"stale";
    s->GetCurrentItemText(text);
    EXPECT_EQ(std::wstring(text), c.want);
    HoldGate(L"optimize", FALSE);
    ASSERT_TRUE(PumpUntil(&recorder.finished));
    WaitForSingleObject(s->WorkerThread(), 20000);
    text = L"stale";
    s->GetCurrentItemText(text);
    EXPECT_TRUE(text.IsEmpty()) << "the run has ended";
  }
  recorder.Reset();
  // The optimised state outlives a session, so the undo puts back what the three cases changed.
  ASSERT_TRUE(Run(s, s->StartUndoAll()));
  delete s;
}

}  // namespace
