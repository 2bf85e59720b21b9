/*
 * Turns the host's text into a count and draws the picture with a share-tool record that lasts for
 * one call.
 */
#include "module/entry/shareimage.h"

#include "extras/sharetool.h"

int32_t ParseShareCount(const wchar_t* text) {
  if (!text) return 0;
  while (*text == L' ' || *text == L'\t') ++text;
  int64_t value = 0;
  const wchar_t* p = text;
  for (; *p >= L'0' && *p <= L'9'; ++p) {
    value = value * 10 + (*p - L'0');
    // Checked after each digit, so the 64-bit value cannot overflow: 2147483648 returns 0 here.
    if (value > INT32_MAX) return 0;
  }
  if (p == text) return 0;
  while (*p == L' ' || *p == L'\t') ++p;
  return *p ? 0 : static_cast<int32_t>(value);
}

CString GenerateShareImageFromText(const CString& text) {
  ShareToolModule module;
  CString path = GenerateShareImageImpl(module, ParseShareCount(text));
  module.Release();
  return path;
}
