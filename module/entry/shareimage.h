// The share picture of a boot result, as the export GenerateShareImage asks
// for it.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "platform/atlstr.h"

// Four 32-bit fields, zeroed by the caller. A module handle left in the first
// one is freed by the caller.
struct ShareImageHolder {
  uintptr_t fields[4];
};
static_assert(sizeof(ShareImageHolder) == 16, "holder of four 32-bit fields");

// Sets `path` to "share.jpg" in the suite data folder and renders the picture
// there from `text` (the callee's own copy). Returns `path`.
CString& GenerateShareImageImpl(ShareImageHolder* holder, CString& path, CString text);
