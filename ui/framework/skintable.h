// The module-wide skin table: 200 records made when the module loads, each
// loaded on its first draw and kept until the module unloads; with the
// white brush and the record of the module's small icon.
#pragma once

#include <windows.h>

#include "ui/framework/wbxbitmap.h"

constexpr int kSkinTableSize = 200;

// Records by resource id, in table order. Ids that several records share
// are told apart by occurrence: 33051 has three one-frame records, 34000 a
// one-frame record (occurrence 0) and a nine-part one (occurrence 1). NULL
// when the table has no such record.
CWbxBitmap* GetSkin(UINT id, int occurrence = 0);
CWbxBitmapHorizen3Part* GetSkinH3(UINT id);
CWbxBitmapVertical3Part* GetSkinV3(UINT id);
CWbxBitmap9Part* GetSkin9(UINT id);
// 0 to kSkinTableSize - 1: the one-image records first, then the
// horizontal three-part, vertical three-part and nine-part ones.
CWbxBitmap* GetSkinAt(int index);

// The stock white brush.
extern HBRUSH g_hWhiteBrush;
// Icon group 101 at the small-icon size, drawn at 16 by 16; NULL when it
// could not be made.
extern CWbxBitmap* g_pAppIconSkin;

// The module's static constructor and destructor of the fonts, the brush and
// the icon record; releasing also empties every table record.
void InitSkinTable();
void ReleaseSkinTable();
