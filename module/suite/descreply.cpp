#include "module/suite/descreply.h"

#include <limits.h>
#include <wchar.h>

bool ParseDescriptionCount(const wchar_t* reply, int* count) {
  if (!reply || !count) return false;
  const wchar_t* marker = wcsstr(reply, L"<memory>");
  if (!marker) return false;
  // long is wider than int on some targets: saturate as a 32-bit long does.
  const long value = wcstol(marker + 8, nullptr, 10);
  *count = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : int(value);
  return true;
}
