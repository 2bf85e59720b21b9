// The framework's nine fonts. Markup font numbers index the table; entry 2 is
// the default text font and entry 3 its bold form.
#pragma once

#include <windows.h>

constexpr int kFontTableSize = 9;

extern HFONT g_FontTable[kFontTableSize];
// The table's first entry once the fonts exist.
extern HFONT* g_pFontTable;

// "微软雅黑" from Windows 7 on (OS class 5 and up), "Tahoma" before and on
// the servers of version 6.
const wchar_t* GetFrameworkFontFace(int osClass);
// Creates the fonts for the running system; fonts made earlier are released
// first.
void InitFontTable();
void InitFontTableForOs(int osClass);
void ReleaseFontTable();
