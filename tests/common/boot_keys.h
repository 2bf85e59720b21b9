// The keys the boot record store files a boot under, for fixture rows.
#pragma once

#include <windows.h>

#include <stdint.h>
#include <time.h>

#include <string>

#include "history/bootrecordstore.h"

namespace velox_test {

// The 14-digit key of a boot at local time t.
inline std::string BootKeyAt(int64_t t) {
  __time64_t v = t;
  struct tm local = {};
  _localtime64_s(&local, &v);
  char key[32];
  wsprintfA(key, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
            local.tm_min, local.tm_sec);
  return key;
}

// The day key of local time t; 0 when it has none.
inline int32_t DayKeyAt(int64_t t) {
  int32_t d = 0;
  LocalMidnightOf(t, &d);
  return d;
}

}  // namespace velox_test
