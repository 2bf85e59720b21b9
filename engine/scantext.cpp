#include "engine/scantext.h"

#include <wchar.h>

bool IsOneIntFormat(const wchar_t* format) {
  if (!format) return false;
  int conversions = 0;
  for (const wchar_t* p = format; *p; ++p) {
    if (*p != L'%') continue;
    ++p;
    if (*p == L'%') continue;
    while (*p && wcschr(L"-+ #0", *p)) ++p;
    // A wide field is a huge allocation for nothing: such a text is shown
    // as it stands.
    int width = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
      width = width * 10 + int(*p - L'0');
      if (width > kScanFormatMaxWidth) return false;
    }
    if (!*p || !wcschr(L"diu", *p)) return false;
    ++conversions;
  }
  return conversions == 1;
}
