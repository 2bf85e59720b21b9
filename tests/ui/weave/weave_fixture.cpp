/*
 * Builds the theme folder and the shared state for UI-engine tests that need real layouts,
 * resources and images. The first call of S() paints three small PNGs and hands them, with the
 * layout texts, to a Suite, whose constructor writes the files and initialises the shared loader.
 * WeaveTest::SetUp checks that result, loads the theme and the row resources once per process, and
 * then empties the message queue before every case. The order counts: the loader must be bound
 * before its application and theme folder can be used.
 */
#include "tests/ui/weave/weave_fixture.h"

#include <objidl.h>

#include <gdiplus.h>

#include "ui/weave/loader.h"

namespace weave_test {

namespace {

// Both lists are declared with zero height and autosize, so their size has to come from their
// rows: two of 30 in list 60, one in list 80. The slides 91 to 93 are 100 wide and 10 apart.
const wchar_t kAnimLayout[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" width="640" height="420" background="#FFFFFF" title="weave animations">
  <scroll id="50" rect="0,0,300,200">
    <list id="60" rect="0,0,300,0" autosize="true">
      <panel id="61" height="30" background="#DDEEFF"/>
      <panel id="62" height="30" background="#EEDDFF"/>
    </list>
  </scroll>
  <scroll id="70" rect="320,0,620,200">
    <list id="80" rect="0,0,300,0" autosize="true">
      <panel id="81" height="30" background="#DDFFEE"/>
    </list>
  </scroll>
  <panel id="90" rect="0,210,640,420">
    <panel id="91" rect="10,10,110,60" background="#FF8800"/>
    <panel id="92" rect="120,10,220,60" background="#0088FF"/>
    <panel id="93" rect="230,10,330,60" background="#88CC00"/>
    <panel id="94" rect="100,100,200,130" background="#444444"/>
  </panel>
</layout>
)XML";

// Two irregularities are there on purpose of the data: label 205 stands between the second and
// third tab, so a tab's place among its siblings is not its place among the tabs, and id 202
// belongs both to a tab and to a label directly under the layout.
const wchar_t kTabsLayout[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" width="400" height="260" background="#FFFFFF" title="weave tab bar">
  <panel id="200" rect="0,0,400,36" background="#F0F0F0">
    <tab id="201" rect="0,0,100,32" panel="211" text="One"/>
    <tab id="202" rect="100,0,200,32" panel="212" text="Two"/>
    <label id="205" rect="300,0,310,32" text="|"/>
    <tab id="203" rect="200,0,300,32" panel="213" index="3" text="Three"/>
    <panel id="220" rect="0,32,40,36" background="#1E6FD9"/>
  </panel>
  <panel id="210" rect="0,40,400,260">
    <panel id="211" rect="0,0,400,220" background="#FFD8B0">
      <label id="231" rect="20,20,380,60" size="14" text="First panel"/>
    </panel>
    <panel id="212" rect="0,0,400,220" background="#B0D8FF" visible="false">
      <label id="232" rect="20,20,380,60" size="14" text="Second panel"/>
    </panel>
    <panel id="213" rect="0,0,400,220" background="#B8F0B8" visible="false">
      <label id="233" rect="20,20,380,60" size="14" text="Third panel"/>
    </panel>
  </panel>
  <label id="202" rect="0,250,10,260" text="not a tab"/>
</layout>
)XML";

const wchar_t kCustomLayout[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" width="940" height="250" background="#FFFFFF" title="weave custom drawing">
  <panel id="300" rect="10,10,930,40">
    <label id="301" rect="0,0,10,10"/>
  </panel>
  <panel id="310" rect="0,50,940,250"/>
</layout>
)XML";

const wchar_t kRowResources[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<resources>
  <image name="IDI_PROGRESS_BACKGROUND" file="Image\progress_bk.png"/>
  <image name="IDI_PROGRESS_FOREGROUND" file="Image\progress_fg.png"/>
  <image name="IDI_PROGRESS_RAY" file="Image\progress_ray.png"/>
</resources>
)XML";

::testing::Environment* const g_cleanUp =
    ::testing::AddGlobalTestEnvironment(new velox_test::RemoveTreeWhenCasesEnd([] { return S().root; }));

}  // namespace

Suite& S() {
  // The static makes the files and the loader initialisation happen once, on first use, whichever
  // case comes first.
  static Suite* suite = [] {
    // Columns 0 to 4 and 15 to 19 are the darker grey and 5 to 14 the lighter, so stretched end
    // caps can be told from the middle.
    std::string background = MakePng(20, 4, [](int x, int) { return x < 5 || x >= 15 ? 0xFF808080u : 0xFFD0D0D0u; });
    std::string foreground = MakePng(12, 4, [](int, int) { return 0xFF1E6FD9u; });
    // The column number becomes the green byte, so every column has its own colour: x = 199 gives
    // 0xFF00C730. A width above 256 would spill into the red byte.
    std::string ray = MakePng(200, 4, [](int x, int) { return 0xFF000000u | (uint32_t(x) << 8) | 0x30u; });
    return new Suite({
        {L"VeloxOpt\\Anim.xml", Utf8(kAnimLayout)},
        {L"VeloxOpt\\Tabs.xml", Utf8(kTabsLayout)},
        {L"VeloxOpt\\Custom.xml", Utf8(kCustomLayout)},
        {L"VeloxOpt\\ResouceNew.xml", Utf8(kRowResources)},
        {L"VeloxOpt\\Image\\progress_bk.png", background},
        {L"VeloxOpt\\Image\\progress_fg.png", foreground},
        {L"VeloxOpt\\VeloxOpt_theme.ui", velox_test::OneEntryZip("Image/progress_ray.png", ray)},
    });
  }();
  return *suite;
}

void WeaveTest::SetUp() {
  ASSERT_EQ(S().initResult, 1) << "the shared loader did not bind the fixture suite";
  static bool prepared = false;
  // The flag is set before the loads, so they are attempted once per process and not repeated by
  // later cases.
  if (!prepared) {
    prepared = true;
    CWeaveUILoader& loader = GetSharedWeaveLoader();
    // The theme goes first because the ray image named by the row resources is an entry of the
    // theme package, not a file in the Image folder.
    ASSERT_TRUE(LoadWeaveTheme(loader.application, loader.GetThemeFolder()));
    ASSERT_EQ(LoadWeaveResources(GetSharedListResources(), (S().theme + L"\\VeloxOpt\\ResouceNew.xml").c_str()), S_OK);
  }
  DrainMessages();
}

bool SaveWindowPng(HWND hwnd, const std::wstring& file) { return velox_test::SaveClientPng(hwnd, file, 0); }

}  // namespace weave_test
