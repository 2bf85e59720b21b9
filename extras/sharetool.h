// The share picture of the last boot and the hand-over to the suite's share
// tool: "share.jpg" and "share.ini" in the suite data folder, then the tool
// started through its loader "Pellavo.dll" beside this module. Two pictures:
// 298 x 401 in the tile style from Windows 8 on, 298 x 298 on a sunburst
// before. UI thread only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "iface/engine/startopt.h"
#include "iface/suite/pellavo.h"
#include "platform/atlstr.h"
#include "ui/framework/wbxbitmap.h"

// The share tool's loader, kept by its owner (a result view, or the export's
// local) for as long as it lives.
struct ShareToolModule {
  HMODULE module = nullptr;
  PFN_LoadVantalNotifyExe loadNotifyExe = nullptr;
  PFN_GetVantalNotifyExeWnd getNotifyExeWnd = nullptr;
  // The older systems' picture, drawn once per record on a copy of the
  // shared sunburst skin; the record owns it.
  HBITMAP renderedPicture = nullptr;

  // Clears the exports, frees the loader and deletes the picture.
  void Release();
};

// Input of the Windows 8 picture.
struct ShareImageParams {
  CWbxBitmap* background = nullptr;  // 34302
  uint32_t bootTimeMs = 0;
  int32_t beatPercent = 0;
  CWbxBitmap* digits = nullptr;  // 34301, ten digit frames of 24 x 29
  CWbxBitmap* extraImage = nullptr;
  CWbxBitmap* icon = nullptr;  // 34321 star or 33067 cup
  int32_t iconCount = 0;
  CString levelText;
  CString badgeText;
  CString outputPath;

  void SetLevelText(const wchar_t* text) { levelText = text ? text : L""; }
  void SetBadgeText(const wchar_t* text) { badgeText = text ? text : L""; }
  void SetOutputPath(const wchar_t* path) { outputPath = path ? path : L""; }
};

// What the pictures draw on: the real one draws into a device context,
// tests record the calls.
class IShareSurface {
 public:
  // Frame `frame` of `image`, unscaled, top-left at (x, y); NULL draws nothing.
  virtual void DrawImage(CWbxBitmap* image, int frame, int x, int y) = 0;
  // One line, transparent background, top-left at (x, y).
  virtual void DrawText(const CString& text, HFONT font, COLORREF colour, int x, int y) = 0;
  virtual int TextWidth(const CString& text, HFONT font) = 0;

 protected:
  ~IShareSurface() = default;
};

// The older systems' picture as values.
struct LegacyShareValues {
  uint32_t bootTimeMs = 0;
  int32_t beatPercent = 0;
  int32_t starBarCount = 0;  // grey icons; 5 minus it in colour
  int32_t startupCount = 0;
  CString levelText;
  CString summary;  // "$n" between lines
};

constexpr int kShareImageWidth = 298;
constexpr int kShareImageHeight = 401;
constexpr int kLegacyShareImageSize = 298;

// Writes the share files and starts the share tool; nothing at all without a
// trusted loader that has "LoadVantalNotifyExe".
void LaunchShareTool(ShareToolModule& module, HWND owner, IStartOptimize2* service);
// Loads the trusted "Pellavo.dll" beside this module and resolves its
// exports; true when the tool can be started.
bool LoadShareToolModule(ShareToolModule& module);
// Rewrites "share.ini" (UTF-16LE) with the share text and the picture it
// renders; returns the ini's short path (its full path when there is no
// short one).
CString WriteShareIni(ShareToolModule& module, IStartOptimize2* service);
// Renders "share.jpg" for the running system (`count` startup programs on
// the older picture); returns its full path, also when drawing failed.
CString GenerateShareImageImpl(ShareToolModule& module, int32_t count);
CString ComposeShareText();
// "%0.2f秒" under 20 s, else minutes and seconds.
CString FormatShareBootTime();

// Fills `params` from the last boot.
void FillShareImageParams(ShareImageParams& params, const wchar_t* outputPath);
// Draws and saves the Windows 8 picture as JPEG at params.outputPath.
bool RenderShareImage(const ShareImageParams& params);
// Draws the older picture (once per record) and saves it as "share.jpg";
// returns its full path.
CString RenderShareImageLegacy(ShareToolModule& module, IStartOptimize2* service, int32_t count);

// The drawing steps of the two pictures, on any surface.
void DrawShareImage(IShareSurface& surface, const ShareImageParams& params, const CString& summary);
void DrawShareImageLegacy(IShareSurface& surface, const LegacyShareValues& values);

// Deletes `path` and creates it anew holding only the two bytes.
bool RecreateFileWithBom(const wchar_t* path, BYTE first, BYTE second);
