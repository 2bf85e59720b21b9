/*
 * Builds the shared font table from the system's GUI font, replacing face, height and weight for
 * each entry. Initialising again first releases the earlier fonts, so code that uses them has to
 * fetch the new handles from the table.
 */
#include "ui/framework/fonts.h"

#include "module/system/osinfo.h"

HFONT g_FontTable[kFontTableSize] = {};
HFONT* g_pFontTable = nullptr;

namespace {

struct FontStyle {
  LONG height;
  LONG weight;
};

// Negative heights ask for the character height without internal leading, in pixels here, so -12
// gives 12-pixel characters.
const FontStyle kFonts[kFontTableSize] = {
    {-11, FW_NORMAL}, {-11, FW_BOLD},   {-12, FW_NORMAL}, {-12, FW_BOLD}, {-13, FW_NORMAL},
    {-13, FW_BOLD},   {-16, FW_NORMAL}, {-16, FW_BOLD},   {-14, FW_BOLD},
};

}  // namespace

const wchar_t* GetFrameworkFontFace(int osClass) { return osClass >= kOsWin7 ? L"微软雅黑" : L"Tahoma"; }

void InitFontTableForOs(int osClass) {
  ReleaseFontTable();
  // Everything but face, height and weight follows the system's GUI font.
  LOGFONTW base = {};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(base), &base);
  lstrcpynW(base.lfFaceName, GetFrameworkFontFace(osClass), LF_FACESIZE);
  for (int i = 0; i < kFontTableSize; ++i) {
    LOGFONTW lf = base;
    lf.lfHeight = kFonts[i].height;
    lf.lfWeight = kFonts[i].weight;
    g_FontTable[i] = CreateFontIndirectW(&lf);
  }
  g_pFontTable = g_FontTable;
}

void InitFontTable() { InitFontTableForOs(GetOsInfo()->osClass); }

void ReleaseFontTable() {
  for (HFONT& font : g_FontTable) {
    // A handle is cleared only once it is deleted, so a repeated release skips it.
    if (font && DeleteObject(font)) font = nullptr;
  }
}
