// The share picture and the hand-over to the share tool: where both pictures
// draw the boot time, the rating and the count (a recording surface), the
// pictures saved for real, and "share.ini" with the stand-in loader's record
// of how the tool was started.
#include "extras/sharetool.h"

#include <fstream>
#include <string>
#include <vector>

#include "boottime/bootdata.h"
#include "boottime/bootenv.h"
#include "boottime/rating.h"
#include "boottime/resulttext.h"
#include "extras/startscreen.h"
#include "module/suite/suite.h"
#include "module/system/osinfo.h"
#include "tests/common/fake_startopt.h"
#include "tests/common/suite_layout.h"
#include "tests/ui/framework/framework_harness.h"
#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"

namespace {

// Checks the share pictures first as recorded draw calls and then as files written into fresh
// folders. In the first group a test fills in the picture's values, passes a RecordingSurface to
// DrawShareImage or DrawShareImageLegacy and compares the stored Draw records with expected ones,
// so no pixels are involved. In the second group ShareFolders points the module and data folders
// at a temporary tree through hooks, and the tests read back share.ini, share.jpg and the loader's
// log. Both groups take their skins from GetSkin, which hands out shared bitmaps, and
// BootTimeGuard sets the boot time for tests that need a given one.
struct Draw {
  Draw(UINT id_, int frame_, int x_, int y_, std::wstring text_ = L"", COLORREF colour_ = 0)
      : id(id_), frame(frame_), x(x_), y(y_), text(std::move(text_)), colour(colour_) {}
  UINT id;  // 0 for a text
  int frame;
  int x, y;
  std::wstring text;
  COLORREF colour;
  // Text and colour are left out, so two texts at the same place compare equal. Tests on texts
  // have to check those two fields themselves.
  bool operator==(const Draw& o) const { return id == o.id && frame == o.frame && x == o.x && y == o.y; }
};

// googletest uses this to print a Draw when a comparison fails; without it the failure would show
// raw bytes.
std::ostream& operator<<(std::ostream& os, const Draw& d) {
  return os << "{" << d.id << " f" << d.frame << " (" << d.x << ", " << d.y << ")}";
}

// Texts measure 10 px a character.
class RecordingSurface : public IShareSurface {
 public:
  // A null image is skipped, so ResourceId is not called on it and the record holds just the
  // images that exist.
  void DrawImage(CWbxBitmap* image, int frame, int x, int y) override {
    if (image) draws.push_back({image->ResourceId(), frame, x, y, L"", 0});
  }
  // Texts go into the same list under id 0, which is how Images and TextStarting tell the two
  // kinds apart.
  void DrawText(const CString& text, HFONT, COLORREF colour, int x, int y) override {
    draws.push_back({0, 0, x, y, text.GetString(), colour});
  }
  // A fixed width keeps expected positions independent of the installed fonts: a three-character
  // text is 30 px wide, so right-aligned to 260 it starts at 230.
  int TextWidth(const CString& text, HFONT) override { return 10 * text.GetLength(); }

  std::vector<Draw> Images() const {
    std::vector<Draw> out;
    for (const Draw& d : draws)
      if (d.id) out.push_back(d);
    return out;
  }
  // Returns the first match in draw order, or null. The pointer goes into draws, so a further draw
  // call may leave it dangling.
  const Draw* TextStarting(const wchar_t* prefix) const {
    for (const Draw& d : draws)
      if (!d.id && d.text.compare(0, wcslen(prefix), prefix) == 0) return &d;
    return nullptr;
  }
  std::vector<Draw> draws;
};

// The images drawn between two resource ids (exclusive), from the first
// occurrence of `after`.
std::vector<Draw> Between(const std::vector<Draw>& images, UINT after, UINT before) {
  std::vector<Draw> out;
  // The order of the three checks keeps both bounds out: `before` is tested ahead of the push and
  // `after` behind it. A `before` that comes ahead of `after` is ignored. Without `after` the
  // result is empty; without `before` it runs to the end.
  bool in = false;
  for (const Draw& d : images) {
    if (in && d.id == before) break;
    if (in) out.push_back(d);
    if (d.id == after) in = true;
  }
  return out;
}

class ShareTool : public fw_test::SkinTablesTest {};

TEST_F(ShareTool, TilePictureDrawsTheBootTimeInDigits) {
  // The frame in the strip equals the digit, so {d, 4, 153, 28} is a 4 drawn at x 153.
  const UINT d = 34301;
  // The split depends on the size. 9870 gives 9, the image 34306, then 8 and 7, with digits 24 px
  // wide. 45678 drops its fraction and gives 4 and 5, 26 px apart, starting at 153 instead of 133.
  // 125000 gives 2, 34313, 5, 34314. Whole minutes, such as 120000, end in 34318 and have no
  // seconds digits.
  struct Case {
    uint32_t ms;
    std::vector<Draw> time;
  } cases[] = {
      {45678, {{d, 4, 153, 28}, {d, 5, 179, 28}, {34314, 0, 205, 40}}},
      {120000, {{d, 2, 133, 28}, {34318, 0, 159, 40}}},
      {125000, {{d, 2, 133, 28}, {34313, 0, 159, 40}, {d, 5, 180, 28}, {34314, 0, 206, 40}}},
      {9870, {{d, 9, 133, 28}, {34306, 0, 157, 52}, {d, 8, 161, 28}, {d, 7, 185, 28}, {34314, 0, 209, 40}}},
      {5040, {{d, 5, 133, 28}, {34306, 0, 157, 52}, {d, 0, 161, 28}, {d, 4, 185, 28}, {34314, 0, 209, 40}}},
      {12340,
       {{d, 1, 133, 28}, {d, 2, 157, 28}, {34306, 0, 181, 52}, {d, 3, 185, 28}, {d, 4, 209, 28}, {34314, 0, 233, 40}}},
      {0, {{d, 0, 133, 28}, {34306, 0, 157, 52}, {d, 0, 161, 28}, {d, 0, 185, 28}, {34314, 0, 209, 40}}},
      // Ten minutes and more: the strip holds only 0 to 9, so each minutes
      // digit is drawn on its own, w + 2 apart.
      {599000, {{d, 9, 133, 28}, {34313, 0, 159, 40}, {d, 5, 180, 28}, {d, 9, 206, 28}, {34314, 0, 232, 40}}},
      {600000, {{d, 1, 133, 28}, {d, 0, 159, 28}, {34318, 0, 185, 40}}},
      {3599000,
       {{d, 5, 133, 28}, {d, 9, 159, 28}, {34313, 0, 185, 40}, {d, 5, 206, 28}, {d, 9, 232, 28}, {34314, 0, 258, 40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    ShareImageParams p;
    p.background = GetSkin(34302);
    p.digits = GetSkin(34301);
    p.bootTimeMs = c.ms;
    RecordingSurface s;
    DrawShareImage(s, p, L"");
    std::vector<Draw> images = s.Images();
    // Must be an ASSERT: images[0] and begin() + 1 below are undefined on an empty list.
    ASSERT_FALSE(images.empty());
    EXPECT_EQ((Draw{34302, 0, 0, 0}), images[0]);
    // The whole remainder is compared, so an extra image, such as an icon although none was set,
    // fails the case too.
    EXPECT_EQ(c.time, std::vector<Draw>(images.begin() + 1, images.end()));
  }
}

TEST_F(ShareTool, TilePictureRatingTextsAndSummary) {
  // The row of icons is centred on x 84.5: five icons 17 px apart take 85 px and start at 42, one
  // starts at 76, and three icons 23 px apart take 69 px and start at 50. With a count of 0
  // nothing is drawn and firstX is not looked at.
  struct Case {
    UINT icon;
    int count;
    int firstX;
  } cases[] = {{34321, 5, 42}, {34321, 1, 76}, {33067, 3, 50}, {34321, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    ShareImageParams p;
    p.icon = GetSkin(c.icon);
    p.iconCount = c.count;
    p.bootTimeMs = 45678;
    p.beatPercent = 87;
    p.SetLevelText(L"\x5149\x901f");  // 光速
    p.SetBadgeText(nullptr);
    RecordingSurface s;
    DrawShareImage(s, p, L"first$nsecond$nthird");
    std::vector<Draw> icons;
    // The surface also records images other than the icons, so the list is narrowed to the icon's
    // id before counting.
    for (const Draw& dr : s.Images())
      if (dr.id == c.icon) icons.push_back(dr);
    ASSERT_EQ(size_t(c.count), icons.size());
    const int width = c.icon == 34321 ? 17 : 23;
    for (int i = 0; i < c.count; ++i) EXPECT_EQ((Draw{c.icon, 0, c.firstX + i * width, 189}), icons[i]);

    // The search uses just the first two characters; the full text, with the 87 from beatPercent
    // in it, is compared afterwards.
    const Draw* beat = s.TextStarting(L"\x51fb\x8d25");  // 击败全国 87% 的电脑
    ASSERT_NE(nullptr, beat);
    EXPECT_EQ(L"\x51fb\x8d25\x5168\x56fd 87% \x7684\x7535\x8111", beat->text);
    EXPECT_EQ(33, beat->x);
    EXPECT_EQ(72, beat->y);
    const Draw* level = s.TextStarting(L"\x5149\x901f");
    ASSERT_NE(nullptr, level);
    EXPECT_EQ(35, level->x);
    EXPECT_EQ(240, level->y);
    const Draw* third = s.TextStarting(L"third");
    ASSERT_NE(nullptr, third);
    EXPECT_EQ(42, third->x);
    EXPECT_EQ(290 + 36, third->y);
    for (const Draw& dr : s.draws)
      if (!dr.id) {
        EXPECT_EQ(RGB(255, 255, 255), dr.colour) << dr;
      }
  }
}

TEST_F(ShareTool, OlderPictureDrawsTimeStripRatingAndCount) {
  // The percentage picks the digit strip and the pairs of rows pin its limits: 60 takes 33068 and
  // 59 takes 33073, 31 takes 33073 and 30 takes 33074. The time splits as in the tile picture:
  // 80000 is 1, 33064, 2, 0, 33065, while 60000 is 1 and 34127. Digits step 22 px, or 20 px when
  // hundredths are shown.
  struct Case {
    uint32_t ms;
    int beat;
    UINT strip;
    std::vector<Draw> time;
  } cases[] = {
      {80000,
       65,
       33068,
       {{33068, 1, 153, 55}, {33064, 0, 175, 62}, {33068, 2, 193, 55}, {33068, 0, 215, 55}, {33065, 0, 237, 62}}},
      {60000, 60, 33068, {{33068, 1, 153, 55}, {34127, 0, 175, 62}}},
      {45000, 59, 33073, {{33073, 4, 153, 55}, {33073, 5, 175, 55}, {33065, 0, 197, 62}}},
      {9870,
       31,
       33073,
       {{33073, 9, 153, 55}, {34315, 0, 173, 71}, {33073, 8, 177, 55}, {33073, 7, 197, 55}, {33065, 0, 219, 62}}},
      {9870,
       30,
       33074,
       {{33074, 9, 153, 55}, {34315, 0, 173, 71}, {33074, 8, 177, 55}, {33074, 7, 197, 55}, {33065, 0, 219, 62}}},
      {600000, 65, 33068, {{33068, 1, 153, 55}, {33068, 0, 175, 55}, {34127, 0, 197, 62}}},
      {725000,
       65,
       33068,
       {{33068, 1, 153, 55}, {33068, 2, 175, 55}, {33064, 0, 197, 62}, {33068, 5, 215, 55}, {33065, 0, 237, 62}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ms << " ms, " << c.beat << "%");
    LegacyShareValues v;
    v.bootTimeMs = c.ms;
    v.beatPercent = c.beat;
    // This is the number of grey icons out of five, not of coloured ones.
    v.starBarCount = 2;
    v.startupCount = 23;
    v.levelText = L"L";
    v.summary = L"a$nb";
    RecordingSurface s;
    DrawShareImageLegacy(s, v);
    std::vector<Draw> images = s.Images();
    ASSERT_GE(images.size(), 4u);
    EXPECT_EQ((Draw{34010, 0, 0, 0}), images[0]);
    // The images 33062 and 33051 enclose the time in draw order. If either bound moved, the range
    // would come out empty or too long and the comparison would fail.
    EXPECT_EQ(c.time, Between(images, 33062, 33051));

    // Two grey icons, then three coloured ones, each its width + 1 on.
    const bool cups = c.beat <= 30;
    // At 30 percent and below both icon images change, and the row sits at y 101 instead of 98.
    const UINT grey = cups ? 33072 : 33071, coloured = cups ? 33067 : 33052;
    std::vector<Draw> rating;
    for (const Draw& d : Between(images, 33051, 33091)) rating.push_back(d);
    // Has to stop the test on failure, since the loop below indexes five entries.
    ASSERT_EQ(5u, rating.size());
    int x = 140;
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ((Draw{i < 2 ? grey : coloured, 0, x, cups ? 101 : 98}), rating[i]) << i;
      // The step comes from the skin itself, so grey and coloured icons may differ in width
      // without a change here.
      CWbxBitmap* icon = GetSkin(rating[i].id);
      icon->Load();
      x += icon->FrameWidth() + 1;
    }
  }

  LegacyShareValues v;
  v.beatPercent = 65;
  v.startupCount = 23;
  RecordingSurface s;
  DrawShareImageLegacy(s, v);
  const Draw* count = s.TextStarting(L"23");
  ASSERT_NE(nullptr, count);
  EXPECT_EQ(L"23\x4e2a", count->text);  // 23个, right-aligned to 260
  EXPECT_EQ(260 - 30, count->x);
  EXPECT_EQ(164, count->y);
  EXPECT_EQ(RGB(249, 0, 25), count->colour);
  // The counter is also the index for the expected x, so one missing dot shifts the expectation
  // for those after it. From 50 to 255 in steps of 5 makes 205 / 5 + 1 = 42.
  int dots = 0;
  for (const Draw& d : s.Images())
    if (d.id == 33091 && d.y == 156) {
      EXPECT_EQ(50 + 5 * dots, d.x);
      ++dots;
    }
  EXPECT_EQ(42, dots);  // 50 to 255
}

// --- The pictures and the share files for real --------------------------------------

uint32_t TrustEverything(DWORD) { return 1; }

// Binary mode keeps the byte order mark and line ends as they are. A file that cannot be opened
// gives an empty string, not an error.
std::string ReadBytes(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// Takes the bytes as UTF-16 without converting; an odd last byte is dropped, and a byte order mark
// would stay as the first character.
std::wstring ReadWide(const std::wstring& path) {
  std::string bytes = ReadBytes(path);
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}
// A missing file or key gives an empty string, and a value longer than 2047 characters is cut.
// Windows strips one pair of quotes around a value.
std::wstring IniValue(const std::wstring& ini, const wchar_t* key) {
  wchar_t value[2048] = {};
  GetPrivateProfileStringW(L"Share", key, L"", value, 2048, ini.c_str());
  return value;
}

// No test in this file changes it, so the system is 8.1 throughout, and the launch test looks for
// that name in the share text.
StartScreenClass g_class = kStartScreenWin81;
StartScreenClass ClassUnderTest() { return g_class; }

// A module folder and a data folder, both with spaces in their paths.
struct ShareFolders {
  std::wstring root, module, data;
  BootEnvironment env;
  // The override is given the address of env, so env must be declared above it. Members are
  // destroyed in reverse order, which removes the override before env goes.
  HookSlot<const BootEnvironment*>::Override installed{BootEnvironmentForTesting(), &env};
  HookSlot<DriverQueryFn>::Override trust{DriverQueryForTesting(), TrustEverything};
  HookSlot<StartScreenClassFn>::Override screenClass{StartScreenClassForTesting(), ClassUnderTest};
  // Without the loader the module folder stays empty, which is enough for tests that just draw and
  // save pictures.
  explicit ShareFolders(int osClass, bool withLoader = true) {
    root = velox_test::FreshTempFolder(L"velox-share tool");
    module = root + L"\\Wren Box";
    data = root + L"\\data folder";
    velox_test::MakeFolders(module);
    velox_test::MakeFolders(data);
    if (withLoader)
      CopyFileW((velox_test::BinFolder() + L"\\Pellavo.dll").c_str(), (module + L"\\Pellavo.dll").c_str(), FALSE);
    env.osClass = osClass;
    env.moduleFolder = module.c_str();
    env.dataFolder = data.c_str();
  }
  // Windows does not delete a DLL that is still loaded or a file that is held open, so whatever
  // uses the tree must be released before this runs.
  ~ShareFolders() { velox_test::RemoveTree(root); }
  std::wstring Data(const wchar_t* name) const { return data + L"\\" + name; }
  // The log lies next to the copied loader. If the loader was not started there is no file and the
  // result is empty.
  std::wstring Journal() const { return ReadWide(module + L"\\Pellavo.log"); }
};

// Looks just at the start marker FF D8 and does not decode the picture. The casts matter because
// char may be signed, which would make FF compare as -1.
bool IsJpeg(const std::string& bytes) {
  return bytes.size() > 4 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xD8;
}

TEST_F(ShareTool, LaunchWritesTheFilesAndStartsTheTool) {
  ShareFolders folders(kOsWin8OrLater);
  // A real window is needed because its handle appears as a decimal number in the tool's command
  // line, checked below.
  HWND owner = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, owner);
  ShareToolModule module;
  LaunchShareTool(module, owner, nullptr);
  ASSERT_NE(nullptr, module.module);
  EXPECT_NE(nullptr, module.getNotifyExeWnd);

  const std::wstring ini = folders.Data(L"share.ini");
  std::string bytes = ReadBytes(ini);
  // FF FE marks the file as UTF-16. Without the mark the Windows profile functions treat it as
  // ANSI text, and the Chinese characters could be lost.
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(0xFF, uint8_t(bytes[0]));
  EXPECT_EQ(0xFE, uint8_t(bytes[1]));
  std::wstring text = IniValue(ini, L"Text_Line1");
  EXPECT_NE(std::wstring::npos, text.find(L"Windows 8.1")) << text;
  EXPECT_NE(std::wstring::npos, text.find(L"\x63a2\x7d22\x8005\x52cb\x7ae0")) << text;  // 探索者勋章
  EXPECT_EQ(folders.Data(L"share.jpg"), IniValue(ini, L"Pic_File1"));
  EXPECT_EQ(L"1", IniValue(ini, L"DeletePic"));
  EXPECT_TRUE(IsJpeg(ReadBytes(folders.Data(L"share.jpg"))));

  wchar_t shortIni[MAX_PATH] = {};
  // The command line carries the short form of the path, so Windows is asked for the same form
  // here. The call works on an existing file, which is why it comes after the launch.
  ASSERT_GT(GetShortPathNameW(ini.c_str(), shortIni, MAX_PATH), 0u);
  const std::wstring expected = std::wstring(L"2.3.2.1135|-Share:Ini:\"") + shortIni +
                                L"\" -Share:From:veloxopt -From:veloxopt -Share:Feed_attention:";
  std::wstring journal = folders.Journal();
  // A result of 0 means that the journal begins with the expected text, not just that it contains
  // it.
  EXPECT_EQ(0u, journal.find(expected)) << journal;
  // The record is checked at its two ends; what stands between "Feed_attention:" and ":1" is left
  // open.
  const std::wstring tail = L":1 -Share:Handle:" + std::to_wstring(reinterpret_cast<uintptr_t>(owner)) + L"|1\n";
  // Keeps the unsigned subtraction in the next line from wrapping when the journal is too short.
  ASSERT_GT(journal.size(), tail.size());
  EXPECT_EQ(tail, journal.substr(journal.size() - tail.size()));

  // Release has to clear the function pointers along with the module handle, since they would
  // point into an unloaded DLL. It also frees the loader file so that the folder can be deleted.
  module.Release();
  EXPECT_EQ(nullptr, module.module);
  EXPECT_EQ(nullptr, module.loadNotifyExe);
  DestroyWindow(owner);
}

// Answers 0 to each query, and with that answer IsTrustedSiblingFile refuses the copied loader,
// which the test confirms before it launches.
uint32_t TrustNothing(DWORD) { return 0; }

TEST_F(ShareTool, WithoutATrustedLoaderNothingIsWritten) {
  struct Case {
    const char* what;
    bool loader;
    DriverQueryFn trust;
  } cases[] = {{"no loader", false, TrustEverything}, {"untrusted loader", true, TrustNothing}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShareFolders folders(kOsWin8OrLater, c.loader);
    // Lies over the override that ShareFolders already holds. Declared later, it is destroyed
    // first, so the two come off in reverse order.
    auto trust = OverrideHook(DriverQueryForTesting(), c.trust);
    if (c.loader) {
      ASSERT_FALSE(IsTrustedSiblingFile((folders.module + L"\\Pellavo.dll").c_str()))
          << "this test needs a loader the trust check refuses";
    }
    ShareToolModule module;
    LaunchShareTool(module, nullptr, nullptr);
    EXPECT_EQ(nullptr, module.module);
    // Neither file may exist, so the loader has to be checked before anything is written, not just
    // before the tool is started.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(folders.Data(L"share.ini").c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(folders.Data(L"share.jpg").c_str()));
    EXPECT_TRUE(folders.Journal().empty());
  }
}

// The export's path on both system families; the older picture leaves the
// shared sunburst skin as it was.
TEST_F(ShareTool, PicturesSavedForBothFamilies) {
  CWbxBitmap* sunburst = GetSkin(34010);
  ASSERT_NE(nullptr, sunburst);
  sunburst->Load();
  ASSERT_NE(nullptr, sunburst->Handle());
  // Copies the bitmap's raw pixels, so calling it before and after the exports shows whether
  // anything painted on the shared skin.
  auto bits = [&] {
    BITMAP bm = {};
    GetObjectW(sunburst->Handle(), sizeof(bm), &bm);
    // bmWidthBytes is the length of a row in bytes with its padding, so this product is the size
    // of the whole buffer.
    std::vector<uint8_t> out(size_t(bm.bmWidthBytes) * bm.bmHeight);
    GetBitmapBits(static_cast<HBITMAP>(sunburst->Handle()), LONG(out.size()), out.data());
    return out;
  };
  const std::vector<uint8_t> before = bits();

  struct Case {
    int osClass;
    const wchar_t* shot;
    int width, height;
  } cases[] = {{kOsWin8OrLater, L"share_tile.png", 298, 401}, {kOsWin7, L"share_older.png", 298, 298}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.osClass);
    ShareFolders folders(c.osClass, false);
    ShareToolModule module;
    CString path = GenerateShareImageImpl(module, 23);
    EXPECT_EQ(folders.Data(L"share.jpg"), std::wstring(path.GetString()));
    ASSERT_TRUE(IsJpeg(ReadBytes(folders.Data(L"share.jpg"))));
    // GDI+ keeps the file open as long as the Bitmap lives. It is declared after folders and so is
    // destroyed first, which lets the tree be removed.
    Gdiplus::Bitmap saved(path.GetString());
    EXPECT_EQ(UINT(c.width), saved.GetWidth());
    EXPECT_EQ(UINT(c.height), saved.GetHeight());
    // The older picture leaves its rendered bitmap in the module, to be let go by Release; the
    // tile picture leaves none.
    EXPECT_EQ(c.osClass != kOsWin8OrLater, module.renderedPicture != nullptr);
    // The class id of the PNG encoder in GDI+. Save takes an encoder's class, not an image format
    // id.
    const CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
    // The name is relative, so the shot lands in the current folder and outlives the temporary
    // tree.
    EXPECT_EQ(Gdiplus::Ok, saved.Save(c.shot, &png, nullptr));
    module.Release();
    EXPECT_EQ(nullptr, module.renderedPicture);
  }
  // A plain EXPECT_TRUE keeps googletest from printing the pixel arrays on a failure.
  EXPECT_TRUE(before == bits()) << "the shared skin was drawn over";
}

// The tile picture at the minute boundaries, saved as PNG beside the test to
// be looked at; on the bare black buffer, where the fixture pictures' red
// digits and units show against the red tiles they would vanish in.
TEST_F(ShareTool, TilePictureAtTheMinuteBoundariesSaved) {
  struct Case {
    uint32_t ms;
    const wchar_t* shot;
  } cases[] = {{599000, L"share_tile_9m59s.png"}, {600000, L"share_tile_10m.png"}, {3599000, L"share_tile_59m59s.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    ShareFolders folders(kOsWin8OrLater, false);
    ShareImageParams p;
    p.digits = GetSkin(34301);
    p.bootTimeMs = c.ms;
    p.SetOutputPath(folders.Data(L"share.jpg").c_str());
    ASSERT_TRUE(RenderShareImage(p));
    Gdiplus::Bitmap saved(p.outputPath.GetString());
    ASSERT_EQ(UINT(298), saved.GetWidth());
    const CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
    EXPECT_EQ(Gdiplus::Ok, saved.Save(c.shot, &png, nullptr));
  }
}

// The stand-in kernel's boot time for one test, with the boot caches
// forgotten on the way in and out.
struct BootTimeGuard {
  explicit BootTimeGuard(uint32_t ms) { Set(ms); }
  ~BootTimeGuard() { Set(38472); }  // the stand-in's own
  static void Set(uint32_t ms) {
    // The time is set before the caches are reset; the other way round, a read in between could
    // cache the old value again.
    fw_test::KernelFn<void(__stdcall*)(uint32_t, int32_t)>("SandboxBootTimeSet")(ms, 1);
    ResetBootCachesForTesting();
  }
};

TEST_F(ShareTool, BootTimeTextSecondsUnderTwentyThenMinutes) {
  struct Case {
    uint32_t ms;
    // The last text is made of two literals because a hex escape takes in each hex digit that
    // follows: \x5206 directly before a 5 would be read as one longer code.
    const wchar_t* text;
  } cases[] = {
      {9870, L"9.87\x79d2"},    // 9.87秒
      {5040, L"5.04\x79d2"},    //
      {19994, L"19.99\x79d2"},  //
      {20000, L"20\x79d2"},     // 20秒
      {45678, L"45\x79d2"},     //
      {120000, L"2\x5206"},     // 2分
      {125000,
       L"2\x5206"
       L"5\x79d2"},  // 2分5秒
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    BootTimeGuard boot(c.ms);
    // Confirms that the set time got through the caches; otherwise the text below would be judged
    // against the wrong input. Seconds are cut, not rounded: 45678 gives 45, not 46.
    ASSERT_EQ(c.ms, GetLastBootTimeMs());
    EXPECT_EQ(std::wstring(c.text), std::wstring(FormatShareBootTime().GetString()));
  }
}

// Before Windows 8: the feed template's text, and the older picture counts
// the service's booting entries when no count is given.
TEST_F(ShareTool, OlderSystemsShareTheFeedTextAndTheServicesCount) {
  ShareFolders folders(kOsWin7, false);
  BootTimeGuard boot(9870);
  // Entry 0 keeps its defaults and entry 1 is merely delayed, so both count. The disabled and the
  // invalid one do not, which makes 2 of 4.
  std::vector<velox_test::FakeEntry> entries(4);
  entries[1].state = kStartStateDelayed;
  entries[2].state = kStartStateDisabled;
  entries[3].invalid = 1;
  velox_test::FakeService* service = new velox_test::FakeService(entries);  // two start at boot

  ShareToolModule module;
  CString ini = WriteShareIni(module, service);
  ASSERT_FALSE(ini.IsEmpty());
  // The percentage and the level come from the same functions the code under test can use, so the
  // expectation follows the set boot time and needs no fixed numbers.
  CString expected;
  // 经Zadezedivod鉴定，本人今日开机时间为 %s，击败全国%d%%用户，获得“%s”称号~！
  expected.Format(
      L"\x7ecfZadezedivod\x9274\x5b9a\xff0c\x672c\x4eba\x4eca\x65e5\x5f00\x673a\x65f6\x95f4\x4e3a %s\xff0c"
      L"\x51fb\x8d25\x5168\x56fd%d%%\x7528\x6237\xff0c\x83b7\x5f97\x201c%s\x201d\x79f0\x53f7~\xff01",
      L"9.87\x79d2", GetBeatPercentCached(), GetMachineLevelText().GetString());
  const std::wstring iniPath = folders.Data(L"share.ini");
  EXPECT_EQ(std::wstring(expected.GetString()), IniValue(iniPath, L"Text_Line1"));
  EXPECT_EQ(folders.Data(L"share.jpg"), IniValue(iniPath, L"Pic_File1"));
  // Kept in memory because the loop below writes its pictures to the same path.
  const std::string fromService = ReadBytes(folders.Data(L"share.jpg"));
  ASSERT_TRUE(IsJpeg(fromService));
  module.Release();
  service->Release();

  // The same picture as the export's with a count of 2, not 3.
  for (int count : {2, 3}) {
    ShareToolModule other;
    GenerateShareImageImpl(other, count);
    // Equal inputs must give byte-equal files. The count of 3 has to differ, which proves that the
    // number shows in the picture and that the match for 2 means something.
    EXPECT_EQ(count == 2, fromService == ReadBytes(folders.Data(L"share.jpg"))) << count;
    other.Release();
  }
}

TEST(ShareCount, ShareIniHoldsOnlyTheMarkAfterRecreating) {
  std::wstring folder = velox_test::FreshTempFolder(L"velox-sharebom");
  std::wstring path = folder + L"\\share.ini";
  // The old text is longer than the mark, so the exact comparison below shows that the file was
  // cut and not just overwritten at its start.
  velox_test::WriteFileBytes(path, "old contents");
  EXPECT_TRUE(RecreateFileWithBom(path.c_str(), 0xFF, 0xFE));
  EXPECT_EQ(std::string("\xFF\xFE"), ReadBytes(path));
  // A missing parent folder is not created, and a null path is refused as well.
  EXPECT_FALSE(RecreateFileWithBom((folder + L"\\missing\\share.ini").c_str(), 0xFF, 0xFE));
  EXPECT_FALSE(RecreateFileWithBom(nullptr, 0xFF, 0xFE));
  velox_test::RemoveTree(folder);
}

}  // namespace

// The environment is registered before RUN_ALL_TESTS, which sets it up ahead of the first test.
// googletest owns the object and deletes it, so it must come from new.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new fw_test::FrameworkEnvironment);
  return RUN_ALL_TESTS();
}
