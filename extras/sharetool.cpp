/*
 * Draws the last boot's figures into a picture, saves it as JPEG and passes it to an external
 * share tool by way of an ini file. LaunchShareTool loads the tool's loader on first use,
 * WriteShareIni stores the text and the picture's path, and the loader then receives the ini's
 * path on a command line. IsWin8Class chooses between two pictures; both are drawn through
 * IShareSurface into a 32-bit memory bitmap that GDI+ encodes. The ShareToolModule record keeps
 * the loaded library and the finished older picture between calls, until Release.
 */
#include "extras/sharetool.h"

#include <shlwapi.h>

#include <stdio.h>

#include "boottime/bootcore.h"
#include "boottime/bootdata.h"
#include "boottime/bootenv.h"
#include "boottime/rating.h"
#include "boottime/resulttext.h"
#include "engine/entryhelpers.h"
#include "extras/site.h"
#include "extras/startscreen.h"
#include "module/config/settings.h"
#include "module/suite/suite.h"
#include "module/system/gdipflat.h"
#include "module/system/osinfo.h"
#include "ui/framework/dialogs.h"
#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"

namespace {

const wchar_t kShareToolVersion[] = L"2.3.2.1135";
const COLORREF kWhite = RGB(255, 255, 255);

HFONT Regular16() { return g_FontTable[6]; }
HFONT Regular12() { return g_FontTable[2]; }
HFONT Bold12() { return g_FontTable[3]; }

CString Str(UINT id) { return CString(LoadFrameworkString(id).c_str()); }

// Load comes before the width is read because DrawShareImage measures its icon before drawing it.
// A missing image counts as 0 wide, so the pieces after it move up instead of failing.
int ImageWidth(CWbxBitmap* image) {
  if (!image) return 0;
  image->Load();
  return image->FrameWidth();
}

bool IsWin8Class() { return BootOsClass() >= kOsWin8OrLater; }

// Splits at each "$n".
template <class F>
void ForEachSummaryLine(const CString& summary, F&& line) {
  // "A$nB" gives line(0, "A") and line(1, "B"). An empty summary still makes one call with an
  // empty line, and a trailing "$n" adds an empty last line.
  int start = 0, k = 0;
  for (;;) {
    int at = summary.Find(L"$n", start);
    line(k++, at < 0 ? summary.Mid(start) : summary.Mid(start, at - start));
    if (at < 0) break;
    start = at + 2;
  }
}

// Where the boot time's digits and units go in one picture.
struct TimeLayout {
  CWbxBitmap* digits;
  int digitWidth;
  int digitY, unitY, pointY;
  int minutesX;        // the minutes digit
  int secondsStartX;   // seconds when there are no minutes
  int fractionStartX;  // first digit under 20 s
  CWbxBitmap* wholeMinutes;
  CWbxBitmap* minuteSign;
  CWbxBitmap* secondSign;
  CWbxBitmap* point;
  bool legacySecondsAfterLast;  // the older picture puts the sign w + 2 after the last digit
};

// From 20 s on the time is shown as whole minutes and seconds, below that as seconds with two
// decimals. 75400 ms gives 1, minute sign, 1, 5, second sign; 12340 ms gives 12.34 and the second
// sign. x is the running pen position, moved on by each piece.
void DrawBootTime(IShareSurface& s, const TimeLayout& l, uint32_t bootTimeMs) {
  const int w = l.digitWidth;
  if (bootTimeMs >= 20000) {
    // The milliseconds are cut, not rounded: 20999 ms is shown as 20 s.
    const uint32_t seconds = bootTimeMs / 1000, m = seconds / 60, r = seconds % 60;
    int x = l.secondsStartX;
    if (m > 0) {
      // Ten minutes and more are drawn digit by digit: the strips hold only
      // the frames 0 to 9.
      wchar_t text[16] = {};
      swprintf(text, 16, L"%u", static_cast<unsigned>(m));
      x = l.minutesX;
      for (const wchar_t* p = text; *p; ++p) {
        s.DrawImage(l.digits, int(*p - L'0'), x, l.digitY);
        x += w + 2;
      }
      // With no seconds left nothing follows the minutes, so a full 120000 ms gets the
      // wholeMinutes image instead of minuteSign.
      CWbxBitmap* unit = r == 0 ? l.wholeMinutes : l.minuteSign;
      s.DrawImage(unit, 0, x, l.unitY);
      x += ImageWidth(unit) + 2;
    }
    if (r > 0) {
      // A leading zero is left out: 65 s is drawn as 1 minute 5, not 05.
      if (r / 10 != 0) {
        s.DrawImage(l.digits, int(r / 10), x, l.digitY);
        x += w + 2;
      }
      s.DrawImage(l.digits, int(r % 10), x, l.digitY);
      x += w + 2;
      s.DrawImage(l.secondSign, 0, x, l.unitY);
    }
    return;
  }
  wchar_t text[32] = {};
  // This rounds, so 9999 ms becomes "10.00" and 19999 ms "20.00"; the digits are therefore taken
  // from the text and not from the milliseconds.
  swprintf(text, 32, L"%0.2f", bootTimeMs / 1000.0);
  const wchar_t* dot = wcschr(text, L'.');
  if (!dot || wcschr(dot + 1, L'.') || dot == text || !dot[1]) return;  // not exactly two parts
  // The fraction always has two characters, so "05" becomes 5 and is drawn as 5 / 10 = 0 and 5 %
  // 10 = 5, which keeps its leading zero.
  const int whole = _wtoi(text), fraction = _wtoi(dot + 1);
  int x = l.fractionStartX;
  if (whole / 10 % 10 != 0) {
    s.DrawImage(l.digits, whole / 10 % 10, x, l.digitY);
    x += w;
  }
  s.DrawImage(l.digits, whole % 10, x, l.digitY);
  x += w;
  s.DrawImage(l.point, 0, x, l.pointY);
  x += ImageWidth(l.point);
  s.DrawImage(l.digits, fraction / 10 % 10, x, l.digitY);
  x += w;
  s.DrawImage(l.digits, fraction % 10, x, l.digitY);
  // x still stands at the last digit here, so its width has to be added before the sign.
  if (l.legacySecondsAfterLast) {
    s.DrawImage(l.secondSign, 0, x + w + 2, l.unitY);
  } else {
    s.DrawImage(l.secondSign, 0, x + w, l.unitY);
  }
}

// Borrows the device context: the creator selects the bitmap before drawing and deletes the
// context afterwards. Each text call puts the previous font back, so no font of the shared table
// stays selected when the context goes away.
class GdiShareSurface : public IShareSurface {
 public:
  // Without transparent mode TextOutW would fill a box in the background colour behind each text.
  explicit GdiShareSurface(HDC dc) : m_dc(dc) { SetBkMode(dc, TRANSPARENT); }
  void DrawImage(CWbxBitmap* image, int frame, int x, int y) override {
    if (image) DrawSkinFrame(image, m_dc, x, y, frame);
  }
  void DrawText(const CString& text, HFONT font, COLORREF colour, int x, int y) override {
    HGDIOBJ old = SelectObject(m_dc, font);
    SetTextColor(m_dc, colour);
    TextOutW(m_dc, x, y, text, text.GetLength());
    SelectObject(m_dc, old);
  }
  int TextWidth(const CString& text, HFONT font) override {
    HGDIOBJ old = SelectObject(m_dc, font);
    SIZE size = {};
    GetTextExtentPoint32W(m_dc, text, text.GetLength(), &size);
    SelectObject(m_dc, old);
    return size.cx;
  }

 private:
  HDC m_dc;
};

// A 32-bit device-independent picture buffer, bottom-up, all zero at first.
HBITMAP CreatePictureBuffer(int width, int height) {
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  // CreateDIBSection reports the pixel address here. It goes unused because drawing runs through a
  // device context; the pixels belong to the bitmap and go with the caller's DeleteObject.
  void* bits = nullptr;
  return CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
}

// GDI+ selects an encoder by class id; this is its built-in JPEG encoder, so the installed
// encoders need not be enumerated.
const CLSID kJpegEncoder = {0x557cf401, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};

// The caller keeps `picture`; only the GDI+ bitmap made from it is handed to GdipSaveAndDispose. A
// null picture is accepted and returns false, which RenderShareImageLegacy relies on when its
// drawing failed.
bool SaveJpeg(HBITMAP picture, const wchar_t* path) {
  if (!picture || !path || !*path) return false;
  const GdipFlat* f = GetGdipFlat();
  Gdiplus::GpBitmap* bitmap = nullptr;
  if (!f || f->CreateBitmapFromHBITMAP(picture, nullptr, &bitmap) != Gdiplus::Ok) return false;
  return GdipSaveAndDispose(bitmap, path, kJpegEncoder);
}

}  // namespace

// The export pointers lead into the library, so they are cleared before it is unloaded. Every
// member ends up null, so a second call does nothing, and a later launch or render starts afresh.
void ShareToolModule::Release() {
  loadNotifyExe = nullptr;
  getNotifyExeWnd = nullptr;
  if (module) FreeLibrary(module);
  module = nullptr;
  if (renderedPicture) DeleteObject(renderedPicture);
  renderedPicture = nullptr;
}

bool LoadShareToolModule(ShareToolModule& module) {
  CString path = BootModuleFile(L"Pellavo.dll");
  // These checks must stay ahead of LoadLibraryW, since loading a library already runs its
  // start-up code.
  if (path.IsEmpty() || !PathFileExistsW(path) || !IsTrustedSiblingFile(path)) return false;
  module.module = LoadLibraryW(path);
  if (!module.module) return false;
  module.loadNotifyExe =
      reinterpret_cast<PFN_LoadVantalNotifyExe>(GetProcAddress(module.module, "LoadVantalNotifyExe"));
  module.getNotifyExeWnd =
      reinterpret_cast<PFN_GetVantalNotifyExeWnd>(GetProcAddress(module.module, "GetVantalNotifyExeWnd"));
  // Only this export decides success; getNotifyExeWnd may stay null. If it is missing, the library
  // remains in the record, so LaunchShareTool does not load it again before Release.
  return module.loadNotifyExe != nullptr;
}

void LaunchShareTool(ShareToolModule& module, HWND owner, IStartOptimize2* service) {
  if (!module.module) LoadShareToolModule(module);
  // Stops before WriteShareIni, so no share files are written when the tool cannot be started.
  if (!module.loadNotifyExe) return;
  CString ini = WriteShareIni(module, service);
  // Quoted: without 8.3 names the "short" path is the long one and may hold
  // spaces.
  CString commandLine;
  // The owner window travels as a 32-bit decimal number. Window handles have only 32 significant
  // bits on 64-bit Windows too, so the cast loses nothing.
  commandLine.Format(
      L"-Share:Ini:\"%s\" -Share:From:veloxopt -From:veloxopt -Share:Feed_attention:%s:1 -Share:Handle:%u",
      ini.GetString(), kSiteShareAccount, static_cast<unsigned>(reinterpret_cast<uintptr_t>(owner)));
  module.loadNotifyExe(kShareToolVersion, commandLine, 1);
}

bool RecreateFileWithBom(const wchar_t* path, BYTE first, BYTE second) {
  if (!path || !*path) return false;
  // CREATE_ALWAYS would empty an existing file, but it fails on a hidden or system one when asked
  // for normal attributes; deleting first gets round that. A missing file makes the delete fail
  // harmlessly.
  DeleteFileW(path);
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const BYTE bytes[2] = {first, second};
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes, 2, &written, nullptr);
  CloseHandle(file);
  return ok && written == 2;
}

CString WriteShareIni(ShareToolModule& module, IStartOptimize2* service) {
  CString ini = BootDataFile(L"share.ini");
  // The byte order mark must be in place before the first entry: WritePrivateProfileStringW writes
  // UTF-16 only into a file that already starts with it, and otherwise converts the text to the
  // ANSI code page.
  RecreateFileWithBom(ini, 0xFF, 0xFE);
  WritePrivateProfileStringW(L"Share", L"Text_Line1", ComposeShareText(), ini);
  CString picture;
  if (IsWin8Class()) {
    picture = BootDataFile(L"share.jpg");
    ShareImageParams params;
    FillShareImageParams(params, picture);
    // The result is not checked, so the ini names the picture's path even when rendering failed.
    RenderShareImage(params);
  } else {
    picture = RenderShareImageLegacy(module, service, 0);
  }
  WritePrivateProfileStringW(L"Share", L"Pic_File1", picture, ini);
  WritePrivateProfileStringW(L"Share", L"DeletePic", L"1", ini);
  wchar_t shortPath[MAX_PATH] = {};
  // Asked only after the entries are written, because a short path can be had only for an existing
  // file. 0 means failure and a value of MAX_PATH or more a buffer too small; both fall back to
  // the full path.
  DWORD n = GetShortPathNameW(ini, shortPath, MAX_PATH);
  return n > 0 && n < MAX_PATH ? CString(shortPath) : ini;
}

CString GenerateShareImageImpl(ShareToolModule& module, int32_t count) {
  CString path = BootDataFile(L"share.jpg");
  if (IsWin8Class()) {
    ShareImageParams params;
    FillShareImageParams(params, path);
    RenderShareImage(params);
  } else {
    // Without a service nothing can be counted here, so a `count` of 0 is drawn as 0. A picture
    // already kept in `module` is saved again whatever `count` says.
    RenderShareImageLegacy(module, nullptr, count);
  }
  return path;
}

CString FormatShareBootTime() {
  const uint32_t t = GetLastBootTimeMs();
  // The same limit as in DrawBootTime, so that text and picture change their form at the same boot
  // time; change both together.
  if (t >= 20000) return FormatDurationMs(t);
  CString text;
  text.Format(Str(34320), t / 1000.0);
  return text;
}

CString ComposeShareText() {
  CString text;
  if (IsWin8Class()) {
    const StartScreenClass cls = GetStartScreenClass();
    CString system = Str(cls == kStartScreenWin10 ? 34532 : cls == kStartScreenWin81 ? 34345 : 34304);
    // The format comes from a resource and its arguments are not type-checked: it has to take a
    // string, an integer and two strings in this order. GetString is needed because a CString
    // object must not go through a variable argument list.
    text.Format(Str(34319), FormatShareBootTime().GetString(), GetBeatPercentCached(),
                GetMachineLevelText().GetString(), system.GetString());
  } else {
    // This template gets three arguments only; it has no place for a system name.
    text.Format(GetShareTextTemplate(), FormatShareBootTime().GetString(), GetBeatPercentCached(),
                GetMachineLevelText().GetString());
  }
  return text;
}

void FillShareImageParams(ShareImageParams& params, const wchar_t* outputPath) {
  params.background = GetSkin(34302);
  params.bootTimeMs = GetLastBootTimeMs();
  params.beatPercent = GetBeatPercentCached();
  params.digits = GetSkin(34301);
  // Reads params.beatPercent, which must therefore be set first. Red selects the cup, any other
  // colour the star.
  params.icon = GetSkin(BeatColourOf(params.beatPercent) != kBeatRed ? 34321 : 33067);
  // The bars count the missing icons: 2 bars leave 3 icons to draw.
  params.iconCount = 5 - GetStarBarCount();
  params.SetLevelText(GetMachineLevelText());
  params.SetBadgeText(Str(34310));
  params.SetOutputPath(outputPath);
}

void DrawShareImage(IShareSurface& s, const ShareImageParams& p, const CString& summary) {
  // The background comes first because everything later is painted over it at fixed pixel
  // positions.
  s.DrawImage(p.background, 0, 0, 0);
  s.DrawText(Str(34079), Regular16(), kWhite, 33, 36);
  TimeLayout time = {};
  time.digits = p.digits;
  time.digitWidth = 24;
  time.digitY = 28;
  time.unitY = 40;
  time.pointY = 52;
  time.minutesX = 133;
  time.secondsStartX = 153;
  time.fractionStartX = 133;
  time.wholeMinutes = GetSkin(34318);
  time.minuteSign = GetSkin(34313);
  time.secondSign = GetSkin(34314);
  time.point = GetSkin(34306);
  DrawBootTime(s, time, p.bootTimeMs);
  CString beat;
  beat.Format(Str(34311), p.beatPercent);
  s.DrawText(beat, Regular12(), kWhite, 33, 72);
  s.DrawText(Str(34312), Regular12(), kWhite, 33, 110);
  s.DrawText(p.levelText, Regular12(), kWhite, 35, 240);
  if (p.extraImage) s.DrawImage(p.extraImage, 0, 29, 176);
  if (p.icon && p.iconCount > 0) {
    const int iconWidth = ImageWidth(p.icon);
    // Centres the row in a field 121 wide that starts at x 24. Three icons of 20 pixels would
    // start at (121 - 60) / 2 + 24 = 54.
    const int x = (121 - p.iconCount * iconWidth) / 2 + 24;
    for (int i = 0; i < p.iconCount; ++i) s.DrawImage(p.icon, 0, x + i * iconWidth, 189);
  }
  s.DrawText(p.badgeText, Regular12(), kWhite, 161, 240);
  // Lines stand at y 290, 308, 326 and 344. A fifth at 362 would run into the closing text at 369.
  ForEachSummaryLine(summary,
                     [&](int k, const CString& line) { s.DrawText(line, Regular12(), kWhite, 42, 290 + 18 * k); });
  s.DrawText(Str(33113), Regular12(), kWhite, 36, 369);
}

void DrawShareImageLegacy(IShareSurface& s, const LegacyShareValues& v) {
  s.DrawImage(GetSkin(34010), 0, 0, 0);
  s.DrawImage(GetSkin(34012), 0, 32, 54);
  s.DrawImage(GetSkin(34011), 0, 74, 25);
  s.DrawImage(GetSkin(33062), 0, 62, 62);
  TimeLayout time = {};
  time.digits = GetSkin(ByBeatColour<UINT>(v.beatPercent, 33068, 33073, 33074));
  time.digitWidth = 20;
  time.digitY = 55;
  time.unitY = 62;
  time.pointY = 71;
  time.minutesX = 153;
  time.secondsStartX = 153;
  time.fractionStartX = 153;
  time.wholeMinutes = GetSkin(34127);
  time.minuteSign = GetSkin(33064);
  time.secondSign = GetSkin(33065);
  time.point = GetSkin(34315);
  time.legacySecondsAfterLast = true;
  DrawBootTime(s, time, v.bootTimeMs);

  s.DrawImage(GetSkin(33051), 0, 22, 94);
  s.DrawText(v.levelText, Bold12(), kWhite, 36, 99);
  const bool cups = BeatColourOf(v.beatPercent) == kBeatRed;
  CWbxBitmap* grey = GetSkin(cups ? 33072 : 33071);
  CWbxBitmap* coloured = GetSkin(cups ? 33067 : 33052);
  const int iconY = cups ? 101 : 98;
  int x = 140;
  // Clamped to 0 to 5, so the row always has five icons: a count of 2 gives two grey ones followed
  // by three coloured ones.
  const int greyCount = v.starBarCount < 0 ? 0 : v.starBarCount > 5 ? 5 : v.starBarCount;
  for (int i = 0; i < 5; ++i) {
    CWbxBitmap* icon = i < greyCount ? grey : coloured;
    s.DrawImage(icon, 0, x, iconY);
    x += ImageWidth(icon) + 1;
  }

  const COLORREF label = RGB(68, 68, 68), figure = RGB(249, 0, 25);
  s.DrawText(Str(33109), Regular12(), label, 50, 138);
  CString beat;
  beat.Format(Str(33110), v.beatPercent);
  // Right-aligned at x 260: a text 30 wide starts at 230. The startup count below is placed the
  // same way.
  s.DrawText(beat, Regular12(), figure, 260 - s.TextWidth(beat, Regular12()), 135);
  CWbxBitmap* dot = GetSkin(33091);
  auto separator = [&](int y) {
    // Dots at x 50, 55 and so on up to 255, 42 in all.
    for (int sx = 50; sx < 256; sx += 5) s.DrawImage(dot, 0, sx, y);
  };
  separator(156);
  s.DrawText(Str(33111), Regular12(), label, 50, 164);
  CString count;
  count.Format(Str(33112), v.startupCount);
  s.DrawText(count, Regular12(), figure, 260 - s.TextWidth(count, Regular12()), 164);
  separator(183);
  s.DrawText(Str(33113), Bold12(), RGB(73, 68, 45), 50, 192);
  ForEachSummaryLine(v.summary, [&](int k, const CString& line) {
    s.DrawText(line, Regular12(), RGB(105, 99, 73), 50, 212 + 18 * k);
  });
}

bool RenderShareImage(const ShareImageParams& params) {
  HBITMAP picture = CreatePictureBuffer(kShareImageWidth, kShareImageHeight);
  if (!picture) return false;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) {
    DeleteObject(picture);
    return false;
  }
  HGDIOBJ old = SelectObject(dc, picture);
  {
    GdiShareSurface surface(dc);
    DrawShareImage(surface, params, GetSummaryLevelText());
  }
  // The bitmap has to leave the device context before SaveJpeg, as GDI+ must not be given a bitmap
  // that is still selected into one.
  SelectObject(dc, old);
  DeleteDC(dc);
  // Removes the previous picture, so that a failed save does not leave an old one to be taken for
  // the new.
  DeleteFileW(params.outputPath);
  bool saved = SaveJpeg(picture, params.outputPath);
  DeleteObject(picture);
  return saved;
}

CString RenderShareImageLegacy(ShareToolModule& module, IStartOptimize2* service, int32_t count) {
  // Values are gathered only for the first drawing. Later calls with the same record save the kept
  // picture again and ignore `service` and `count`.
  if (!module.renderedPicture) {
    // Drawn on a copy: the sunburst skin is shared by every view.
    HBITMAP canvas = CreatePictureBuffer(kLegacyShareImageSize, kLegacyShareImageSize);
    HDC screen = GetDC(nullptr);
    HDC dc = canvas ? CreateCompatibleDC(screen) : nullptr;
    ReleaseDC(nullptr, screen);
    if (dc) {
      HGDIOBJ old = SelectObject(dc, canvas);
      LegacyShareValues values;
      values.bootTimeMs = GetLastBootTimeMs();
      values.beatPercent = GetBeatPercentCached();
      values.starBarCount = GetStarBarCount();
      // A count given by the caller wins; otherwise the service is asked, and without one the
      // figure is 0.
      values.startupCount = count != 0 ? count : service ? CountBootStartingEntries(service) : 0;
      values.levelText = GetMachineLevelText();
      values.summary = GetSummaryLevelText();
      {
        GdiShareSurface surface(dc);
        DrawShareImageLegacy(surface, values);
      }
      SelectObject(dc, old);
      DeleteDC(dc);
      // From here the record owns the bitmap, and Release deletes it.
      module.renderedPicture = canvas;
    } else if (canvas) {
      DeleteObject(canvas);
    }
  }
  CString path = BootDataFile(L"share.jpg");
  // After a failed drawing the picture is still null: nothing is saved, the path is returned all
  // the same, and the next call tries to draw again.
  SaveJpeg(module.renderedPicture, path);
  return path;
}
