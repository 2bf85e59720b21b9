// The tab dialog and the shared row resources against the stand-in engine.
// Both read the suite folder of the module they are built into, so the cases
// run in a copy of this executable placed in a fixture suite (beside a
// "RezuveRadi.exe"); the parent test only lays the suite out and checks the
// child's exit code.
#include <windows.h>

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/scanmodel.h"
#include "module/entry/wiring.h"
#include "module/suite/suite.h"
#include "platform/atlcom.h"
#include "platform/dialog.h"
#include "sandbox/weaves/weaves_test.h"
#include "tests/common/png_image.h"
#include "tests/common/suite_layout.h"
#include "tests/common/weave_suite.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"
#include "ui/weave/rowresources.h"
#include "ui/weave/tabdialog.h"

namespace {

using velox_test::BinFolder;
using velox_test::MakeFolders;
using velox_test::OneEntryZip;
using velox_test::WriteFileBytes;
using velox_test::WriteUtf8;

constexpr velox_test::FixtureSuite kSuite(L"VELOX_TABDIALOG_SUITE");
const wchar_t kShotVariable[] = L"VELOX_TABDIALOG_SHOT";

// --- Fixture files --------------------------------------------------------------------

const wchar_t kTheme[] =
    LR"(<?xml version="1.0" encoding="utf-8"?>
<theme>
  <color name="skin_change_9" value="#1E6FD9"/>
</theme>
)";

// Title 1029 and body 1184 are direct children of the root; a title inside
// the body (id 1029 again) must not be the one found.
const wchar_t kTabDlg[] =
    LR"(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" width="420" height="300" background="#F4F6F9">
  <resources>
    <string name="IDS_TITLE_RUN" value="Run records"/>
    <string name="IDS_TITLE_HISTORY">优化记录 history</string>
    <string name="IDS_TITLE_BOOTTIME" value="Boot time"/>
  </resources>
  <label id="1029" rect="0,0,420,40" background="#1E6FD9" color="#FFFFFF" size="14" bold="true"
         padding="14,0,0,0" text="Layout title"/>
  <panel id="1184" rect="12,52,408,288" background="#FFFFFF" border="#C8CED6">
    <label id="1029" rect="10,10,380,40" color="#333333" text="nested label"/>
    <label id="7" rect="10,50,380,80" color="#333333" text="The hosted page goes here."/>
  </panel>
</layout>
)";

const wchar_t kTabDlgWithoutBody[] =
    LR"(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" width="420" height="300" background="#F4F6F9">
  <resources><string name="IDS_TITLE_RUN" value="Run records"/></resources>
  <label id="1029" rect="0,0,420,40" text="Layout title"/>
  <panel id="9" rect="12,52,408,288"><panel id="1184" rect="0,0,10,10"/></panel>
</layout>
)";

// Icons (IDI_LOADING_CIRCLE left out) and the row templates; 2201 is left
// out too.
const wchar_t kRowResources[] =
    LR"(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" width="400" height="400">
  <resources>
    <image name="IDI_LOADING_1" file="VeloxOpt\Image\dot.png"/>
    <image name="IDI_OPT_ICON_ITEM_SELECT" file="VeloxOpt\Image\dot.png"/>
    <image name="IDI_SOFT_SEL_MARK" file="VeloxOpt\Image\dot.png"/>
    <image name="IDI_ICON_OPTIMIZED" file="VeloxOpt\Image\dot.png"/>
    <image name="IDI_ICON_PENDING" file="VeloxOpt\Image\dot.png"/>
    <image name="IDI_ICON_SOFT_DEFAULT_ICON_16" file="VeloxOpt\Image\dot.png"/>
    <image name="IDI_ICON_SOFT_DEFAULT_ICON_48" file="VeloxOpt\Image\dot.png"/>
    <string name="IDS_SCAN_NORES_RULES">checked %d rules</string>
  </resources>
  <panel id="1043" rect="0,0,400,30"><label id="1" rect="0,0,200,30" text="title row"/></panel>
  <panel id="500" rect="0,30,400,200">
    <panel id="1054" rect="0,0,400,40"/>
    <panel id="1055" rect="0,40,400,80"/>
    <panel id="2200" rect="0,80,400,120"/>
    <panel id="2137" rect="0,120,400,190">
      <panel id="1137" rect="0,0,400,20"/>
      <panel id="1138" rect="0,20,400,46"/>
      <image id="1288" rect="4,4,20,20"/>
    </panel>
  </panel>
  <label id="2295" rect="0,200,200,220" text="tip"/>
</layout>
)";

std::string DotPng() {
  Gdiplus::Bitmap bmp(8, 8, PixelFormat32bppARGB);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) bmp.SetPixel(x, y, Gdiplus::Color(255, 20, 160, 60));
  return velox_test::EncodePng(bmp);
}

struct GdiplusSession {
  ULONG_PTR token = 0;
  GdiplusSession() {
    Gdiplus::GdiplusStartupInput in;
    Gdiplus::GdiplusStartup(&token, &in, nullptr);
  }
  ~GdiplusSession() { Gdiplus::GdiplusShutdown(token); }
};

// --- The child: cases inside the fixture suite -------------------------------------------

// The page factory the tab dialog hosts pages from, as in the DLL.
[[maybe_unused]] const bool g_layersConnected = (ConnectModuleLayers(), true);

int SharedLoader() {
  static const int result = velox_test::InitSharedLoaderWithThemeAt(kSuite.Root());
  return result;
}

using velox_test::EngineFn;

// What a run of the dialog saw from inside its modal loop.
struct Observed {
  bool shown = false;
  std::wstring title;
  LONG style = 0;
  HWND pageWindow = nullptr;
  RECT pageRect = {};
  DWORD pageValues[2] = {};
  RECT bodyRect = {};
  bool hadHost = false;
  std::string png;
  bool titlePixelsWhite = false;
  bool headerBlue = false;
};

class ModalRun;
ModalRun* g_run = nullptr;

// Opens the dialog modally; a thread timer inside the modal loop looks at it
// and then closes it with WM_CLOSE.
class ModalRun {
 public:
  ModalRun(CDlgWeavesTab& dialog, bool shoot) : m_dialog(dialog), m_shoot(shoot) {}

  INT_PTR Run() {
    LONG baseUnits = GetDialogBaseUnits();
    int bx = LOWORD(baseUnits), by = HIWORD(baseUnits);
    if (bx <= 0) bx = 8;
    if (by <= 0) by = 16;
    // 420 x 300 pixels of client area, the layout's size.
    InMemoryDialogTemplate tmpl(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW, 0, 0,
                                short((420 * 4 + bx - 1) / bx), short((300 * 8 + by - 1) / by), L"tab dialog");
    g_run = this;
    m_timer = SetTimer(nullptr, 0, 30, &ModalRun::Tick);
    INT_PTR result = m_dialog.DoModal(nullptr, tmpl.Get());
    if (m_timer) KillTimer(nullptr, m_timer);
    m_timer = 0;
    g_run = nullptr;
    return result;
  }
  Observed seen;

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (g_run) g_run->OnTick();
  }
  void OnTick() {
    ++m_ticks;
    HWND dlg = m_dialog.m_hWnd;
    if (!dlg) {
      if (m_ticks > 300) KillTimer(nullptr, m_timer), m_timer = 0;  // the dialog never came
      return;
    }
    if (m_ticks < 4) return;  // let it paint once
    KillTimer(nullptr, m_timer);
    m_timer = 0;
    Look(dlg);
    PostMessageW(dlg, WM_CLOSE, 0, 0);
  }

  void Look(HWND dlg) {
    seen.shown = IsWindowVisible(dlg) != FALSE;
    seen.style = GetWindowLongW(dlg, GWL_STYLE);
    seen.hadHost = m_dialog.windowHost() != nullptr;
    if (m_dialog.title()) seen.title = GetWeaveControlText(m_dialog.title()).GetString();
    if (m_dialog.body()) m_dialog.body()->GetRect(&seen.bodyRect);
    if (m_dialog.hostedPage()) {
      seen.pageWindow = m_dialog.hostedPage()->PageWindow();
      seen.pageValues[0] = m_dialog.hostedPage()->firstValue();
      seen.pageValues[1] = m_dialog.hostedPage()->secondValue();
      if (seen.pageWindow) {
        GetWindowRect(seen.pageWindow, &seen.pageRect);
        MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&seen.pageRect), 2);
      }
    }
    if (m_shoot) Shoot(dlg);
  }

  // The client area with each child window printed in place, so the picture
  // does not depend on what else is on the screen.
  void Shoot(HWND dlg) {
    RECT c;
    GetClientRect(dlg, &c);
    if (c.right <= 0 || c.bottom <= 0) return;
    Gdiplus::Bitmap shot(c.right, c.bottom, PixelFormat32bppRGB);
    {
      Gdiplus::Graphics g(&shot);
      HDC dc = g.GetHDC();
      PrintWindow(dlg, dc, PW_CLIENTONLY);
      for (HWND child = GetWindow(dlg, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child)) continue;
        RECT r;
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
        POINT old;
        SetViewportOrgEx(dc, r.left, r.top, &old);
        PrintWindow(child, dc, PW_CLIENTONLY);
        SetViewportOrgEx(dc, old.x, old.y, nullptr);
      }
      g.ReleaseHDC(dc);
    }
    seen.png = velox_test::EncodePng(shot);
    auto px = [&](int x, int y) {
      Gdiplus::Color col;
      shot.GetPixel(x, y, &col);
      return RGB(col.GetR(), col.GetG(), col.GetB());
    };
    seen.headerBlue = px(410, 4) == RGB(0x1E, 0x6F, 0xD9);
    int white = 0;
    for (int y = 0; y < 40 && y < c.bottom; ++y)
      for (int x = 0; x < 300 && x < c.right; ++x)
        if (px(x, y) == RGB(255, 255, 255)) ++white;
    seen.titlePixelsWhite = white > 20;
  }

  CDlgWeavesTab& m_dialog;
  bool m_shoot;
  UINT_PTR m_timer = 0;
  int m_ticks = 0;
};

// A frame whose own content step is counted and may be skipped.
class CountingDialog : public CDlgWeavesTab {
 public:
  CountingDialog(IWeaveApplication* app, int kind, bool callBase) : CDlgWeavesTab(app, kind), m_callBase(callBase) {}
  int CreateContent() override {
    ++calls;
    baseResult = m_callBase ? CDlgWeavesTab::CreateContent() : -1;
    return 1;
  }
  int calls = 0;
  int baseResult = -1;

 private:
  bool m_callBase;
};

class SuiteCase : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kSuite.InCopy()) GTEST_SKIP() << "runs only in the fixture suite's copy";
    ASSERT_EQ(SharedLoader(), 1) << "the shared loader did not bind the fixture suite";
  }
};

// Must stay the first case of the child: nothing of the engine is bound yet.
TEST(RowResourcesUnbound, EverythingIsEmptyBeforeTheEngine) {
  if (!kSuite.InCopy()) GTEST_SKIP() << "runs only in the fixture suite's copy";
  ASSERT_FALSE(GetSharedWeaveLoader().application);
  IUnknown* out = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(CreateWeaveOuterObject(&out, L"VeloxOpt\\ResouceNew.xml"), &out);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(CreateWeaveOuterObject(nullptr, L"x.xml"), nullptr);
  EXPECT_EQ(GetListImageCache().GetImage(34285), nullptr);
  EXPECT_TRUE(GetListImageCache().images.empty());
}

struct KindCase {
  int kind;
  const wchar_t* title;
  bool hostsPage;
};

TEST_F(SuiteCase, DialogOpensTitlesByKindAndClosesWithCancel) {
  const KindCase cases[] = {
      {2, L"Run records", false},  {4, L"优化记录 history", false},
      {6, L"Boot time", true},     {1, L"Layout title", false},  // no title name: the layout's text stays
      {9, L"Layout title", false}, {-1, L"Layout title", false},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.kind);
    CDlgWeavesTab dialog(GetSharedWeaveLoader().application, c.kind);
    dialog.m_firstPageValue = 11;
    dialog.m_secondPageValue = 22;
    ModalRun run(dialog, false);
    EXPECT_EQ(run.Run(), IDCANCEL);
    EXPECT_TRUE(run.seen.shown);
    EXPECT_TRUE(run.seen.hadHost);
    EXPECT_EQ(run.seen.title, c.title);
    // Clipping on, caption off.
    EXPECT_EQ(run.seen.style & (WS_CLIPSIBLINGS | WS_CLIPCHILDREN), WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    EXPECT_EQ(run.seen.style & WS_CAPTION, 0);
    EXPECT_EQ(run.seen.style & 0xC000, 0xC000);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    EXPECT_EQ(run.seen.pageWindow != nullptr, c.hostsPage);
    if (c.hostsPage) {
      // The page window took the body's place; the body collapsed.
      EXPECT_EQ(run.seen.pageRect.left, 12);
      EXPECT_EQ(run.seen.pageRect.top, 52);
      EXPECT_EQ(run.seen.pageRect.right, 408);
      EXPECT_EQ(run.seen.pageRect.bottom, 288);
      EXPECT_TRUE(IsRectEmpty(&run.seen.bodyRect));
      // The owner's two values reached the page.
      EXPECT_EQ(run.seen.pageValues[0], 11u);
      EXPECT_EQ(run.seen.pageValues[1], 22u);
    } else {
      EXPECT_EQ(run.seen.bodyRect.left, 12);
      EXPECT_EQ(run.seen.bodyRect.bottom, 288);
    }
  }
}

TEST_F(SuiteCase, ScreenshotShowsTheTitle) {
  GdiplusSession gdiplus;
  CDlgWeavesTab dialog(GetSharedWeaveLoader().application, 2);
  ModalRun run(dialog, true);
  SetCursorPos(1200, 1000);
  EXPECT_EQ(run.Run(), IDCANCEL);
  EXPECT_EQ(run.seen.title, L"Run records");
  ASSERT_FALSE(run.seen.png.empty());
  EXPECT_TRUE(run.seen.headerBlue);
  EXPECT_TRUE(run.seen.titlePixelsWhite);
  wchar_t shot[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableW(kShotVariable, shot, MAX_PATH), 0u);
  WriteFileBytes(shot, run.seen.png);
  EXPECT_NE(GetFileAttributesW(shot), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SuiteCase, DerivedContentRunsInsteadOfTheFrame) {
  CountingDialog dialog(GetSharedWeaveLoader().application, 2, false);
  ModalRun run(dialog, false);
  EXPECT_EQ(run.Run(), IDCANCEL);
  EXPECT_EQ(dialog.calls, 1);
  EXPECT_FALSE(run.seen.hadHost);
  EXPECT_EQ(dialog.title(), nullptr);
}

TEST_F(SuiteCase, WithoutApplicationTheDialogStillOpensEmpty) {
  CountingDialog dialog(nullptr, 6, true);
  ModalRun run(dialog, false);
  EXPECT_EQ(run.Run(), IDCANCEL);
  EXPECT_TRUE(run.seen.shown);
  EXPECT_EQ(dialog.baseResult, 0);
  EXPECT_FALSE(run.seen.hadHost);
  EXPECT_EQ(dialog.hostedPage(), nullptr);
  // SetTitle on an empty dialog does nothing.
  dialog.SetTitle();
}

TEST_F(SuiteCase, LayoutWithoutDirectBodyFailsButStillOpens) {
  std::wstring layout = kSuite.ThemeFolder() + L"\\VeloxOpt\\TabDlg.xml";
  WriteUtf8(layout, kTabDlgWithoutBody);
  CountingDialog dialog(GetSharedWeaveLoader().application, 6, true);
  ModalRun run(dialog, false);
  INT_PTR result = run.Run();
  WriteUtf8(layout, kTabDlg);
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(dialog.baseResult, 0);
  EXPECT_TRUE(run.seen.hadHost);               // what was made stays until destruction
  EXPECT_EQ(run.seen.title, L"Layout title");  // found, but never set
  EXPECT_EQ(dialog.hostedPage(), nullptr);
  EXPECT_EQ(dialog.resources(), nullptr);
}

TEST_F(SuiteCase, DestructionReleasesTheFrameElements) {
  auto live = EngineFn<PFN_SandboxWeaveLiveElements>("SandboxWeaveLiveElements");
  ASSERT_TRUE(live);
  LONG before = live();
  {
    CDlgWeavesTab dialog(GetSharedWeaveLoader().application, 6);
    ModalRun run(dialog, false);
    EXPECT_EQ(run.Run(), IDCANCEL);
    EXPECT_GT(live(), before);  // the object still holds its root
  }
  EXPECT_EQ(live(), before);
}

TEST_F(SuiteCase, IconSetHasEightNamedSlotsAndAnEmptyNinth) {
  const ListItemIcons& icons = GetListItemIcons();
  for (int i = 0; i < 7; ++i) EXPECT_NE(icons.images[i], nullptr) << kListItemIconNames[i];
  EXPECT_EQ(icons.images[kListIconLoadingCircle], nullptr);  // not in the file
  EXPECT_EQ(icons.images[8], nullptr);
  EXPECT_EQ(&GetListItemIcons(), &icons);
  EXPECT_TRUE(*GetSharedListResources());
  // A second load answers the same images from the already filled slot.
  ListItemIcons again = LoadListItemIcons();
  for (int i = 0; i < kListIconSlots; ++i) EXPECT_EQ(again.images[i], icons.images[i]) << i;
}

// The scan model's count texts come from the row resources through the
// module's wiring, whether or not a list has loaded them yet.
TEST_F(SuiteCase, CountTextsComeFromTheRowResourcesThroughTheWiring) {
  CGroupItem* group = new CGroupItem;
  group->m_scanCount = L"rule";
  group->m_noResScanText = L"IDS_SCAN_NORES_RULES";
  EXPECT_EQ(std::wstring(group->GetScanCountText()), L"checked 0 rules");
  EXPECT_EQ(std::wstring(group->m_noResScanText.GetString()), L"checked %d rules");
  group->Delete(kModelDeleteFree);
}

TEST_F(SuiteCase, ImageCacheKeepsHitsAndNeverMisses) {
  ListImageCache& cache = GetListImageCache();
  EXPECT_EQ(cache.GetImage(34285), nullptr);  // no resources yet
  ASSERT_EQ(LoadListImageResources(), S_OK);
  ASSERT_TRUE(cache.resources);
  IWeaveResource* first = cache.resources;
  EXPECT_EQ(LoadListImageResources(), S_OK);
  EXPECT_EQ(cache.resources, first);  // filled once

  struct {
    LONG id;
    bool found;
  } const ids[] = {{34285, true}, {4242, false}, {0, false}, {-5, false}, {70000, false}, {34285, true}, {4242, false}};
  HWEAVEIMAGE hit = nullptr;
  for (auto& c : ids) {
    SCOPED_TRACE(c.id);
    HWEAVEIMAGE image = cache.GetImage(c.id);
    EXPECT_EQ(image != nullptr, c.found);
    if (c.found) {
      if (!hit) hit = image;
      EXPECT_EQ(image, hit);
    }
  }
  ASSERT_EQ(cache.images.size(), 1u);
  EXPECT_EQ(cache.images.begin()->first, 34285);
}

TEST_F(SuiteCase, TemplatesAreFoundOnceAndMissingOnesStayEmpty) {
  ListTemplates& t = GetListTemplateRoot();
  ASSERT_TRUE(t.root);
  EXPECT_EQ(&GetListTemplateRoot(), &t);

  CComPtr<IWeaveElement> title = GetTitleRowTemplate();
  ASSERT_TRUE(title);
  EXPECT_EQ(GetWeaveElementId(title), 1043);
  EXPECT_EQ(GetTitleRowTemplate().p, title.p);

  struct {
    int flag;
    WORD first, second;
  } const forms[] = {{0, 1054, 1055}, {1, 2200, 0}, {-3, 2200, 0}};
  for (auto& f : forms) {
    SCOPED_TRACE(f.flag);
    const IconRowTemplates& g = GetIconRowTemplates(f.flag);
    ASSERT_TRUE(g.first);
    EXPECT_EQ(GetWeaveElementId(g.first.p), f.first);
    if (f.second) {
      ASSERT_TRUE(g.second);
      EXPECT_EQ(GetWeaveElementId(g.second.p), f.second);
    } else {
      EXPECT_FALSE(g.second);  // 2201 is not in the file
    }
  }

  const DetailRowTemplates& d = GetDetailRowTemplates();
  ASSERT_TRUE(d.row && d.header && d.line && d.image);
  EXPECT_EQ(GetWeaveElementId(d.row.p), 2137);
  EXPECT_EQ(GetWeaveElementId(d.header.p), 1137);
  EXPECT_EQ(GetWeaveElementId(d.line.p), 1138);
  EXPECT_EQ(d.lineHeight, 26);
  EXPECT_EQ(&GetDetailRowTemplates(), &d);

  CComPtr<IWeaveElement> tip = GetTitleTipTemplate();
  ASSERT_TRUE(tip);
  EXPECT_EQ(GetWeaveElementId(tip), 2295);
}

TEST_F(SuiteCase, OuterObjectsOnlyFromBuildableFiles) {
  struct {
    const wchar_t* file;
    bool built;
  } const files[] = {
      {L"VeloxOpt\\ResouceNew.xml", true}, {L"VeloxOpt//ResouceNew.xml", true},   {L"VeloxOpt\\Broken.xml", false},
      {L"VeloxOpt\\Missing.xml", false},   {L"C:\\velox\\nowhere\\x.xml", false}, {L"", false},
  };
  for (auto& f : files) {
    SCOPED_TRACE(f.file);
    CComPtr<IUnknown> out;
    CreateWeaveOuterObject(&out, f.file);
    EXPECT_EQ(out != nullptr, f.built);
  }
  CComPtr<IUnknown> none;
  CreateWeaveOuterObject(&none, nullptr);
  EXPECT_FALSE(none);
}

// --- The parent: lays out the suite and runs the copy --------------------------------------

// The engine and its proxy, a theme of the dialog's own layouts and
// pictures, and a module folder.
struct TabDialogSuite : velox_test::ParentSuite {
  TabDialogSuite() : ParentSuite(kSuite, L"velox-tabdialog", Layout::kEngine) {
    MakeFolders(root + L"\\WrenBox");
    // The child's own PNG resources stand in for the module's.
    velox_test::CopyThisExecutable(root + L"\\WrenBox\\VeloxOpt.dll");
    WriteFileBytes(root + L"\\RezuveRadi.exe", "MZ");
    WriteUtf8(theme + L"\\theme_veloxopt2.xml", kTheme);
    WriteFileBytes(theme + L"\\VeloxOpt\\VeloxOpt_theme.ui", OneEntryZip("readme.txt", "tab dialog fixture"));
    WriteUtf8(theme + L"\\VeloxOpt\\TabDlg.xml", kTabDlg);
    WriteUtf8(theme + L"\\VeloxOpt\\ResouceNew.xml", kRowResources);
    WriteFileBytes(theme + L"\\VeloxOpt\\Broken.xml", "<layout><panel");
    GdiplusSession gdiplus;
    WriteFileBytes(theme + L"\\VeloxOpt\\Image\\dot.png", DotPng());
  }
};

TEST(TabDialog, CasesPassInAFixtureSuite) {
  if (kSuite.InCopy()) GTEST_SKIP() << "the copy runs the cases themselves";
  TabDialogSuite suite;
  const std::wstring shot = velox_test::WorkingFolder() + L"\\tabdialog_screenshot.png";
  DeleteFileW(shot.c_str());
  suite.RunCases(L"tabdialog_child.exe", L"-TabDialog.*", {{kShotVariable, shot}}, 200000);
  EXPECT_NE(GetFileAttributesW(shot.c_str()), INVALID_FILE_ATTRIBUTES) << "no screenshot";
}

}  // namespace
