/*
 * Reads a file's version resource and serves its strings by name. CreateForFile loads the whole
 * block, takes the first language and code page listed in it, and passes the block to a
 * FileVersionInfoWin, which owns it from then on. The named getters go through GetStringValue to
 * GetValue, which tries several language and code page pairs with QueryString. A string that
 * cannot be found comes out empty.
 */
#include "module/system/fileversion.h"

#include <stdio.h>
#include <wchar.h>

#include <new>

#include "module/system/knownpath.h"

namespace {

const WORD kWesternCodePage = 1252;

// Matches one four-byte entry of the resource's translation list, so the fields must keep their
// order and size.
struct LangAndCodePage {
  WORD language;
  WORD codePage;
};

}  // namespace

// Returns a new object that the caller must delete, or NULL when the file has no readable version
// block or lists no translation, even if it holds strings.
FileVersionInfo* FileVersionInfo::CreateForFile(const wchar_t* path) {
  if (!path || !*path) return nullptr;
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  if (size == 0) return nullptr;
  std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[size]());
  if (!data || !GetFileVersionInfoW(path, 0, size, data.get())) return nullptr;

  void* value = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(data.get(), L"\\VarFileInfo\\Translation", &value, &len) || !value ||
      len < sizeof(LangAndCodePage))
    return nullptr;
  // Just the first translation is used, copied out before the block changes owner.
  LangAndCodePage first = *static_cast<const LangAndCodePage*>(value);
  return new (std::nothrow) FileVersionInfoWin(std::move(data), first.language, first.codePage);
}

FileVersionInfo* FileVersionInfo::CreateForCurrentModule() {
  CString path;
  if (!GetKnownPath(kPathModuleFile, path)) return nullptr;
  return CreateForFile(path);
}

FileVersionInfoWin::FileVersionInfoWin(std::unique_ptr<BYTE[]> data, WORD language, WORD codePage)
    : data_(std::move(data)), language_(language), code_page_(codePage), fixed_file_info_(nullptr) {
  void* fixed = nullptr;
  UINT len = 0;
  // The fixed part points into the block held by data_, so it is valid only as long as this
  // object. It stays NULL when the root value is missing or too short.
  if (data_ && VerQueryValueW(data_.get(), L"\\", &fixed, &len) && fixed && len >= sizeof(VS_FIXEDFILEINFO))
    fixed_file_info_ = static_cast<VS_FIXEDFILEINFO*>(fixed);
}

FileVersionInfoWin::~FileVersionInfoWin() = default;

bool FileVersionInfoWin::QueryString(WORD language, WORD codePage, const wchar_t* name, CString& out) {
  wchar_t query[MAX_PATH];
  int n = _snwprintf(query, MAX_PATH, L"\\StringFileInfo\\%04x%04x\\%ls", language, codePage, name);
  // A cut-off query would name a different value.
  if (n < 0 || n >= MAX_PATH) return false;
  void* value = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(data_.get(), query, &value, &len) || !value) return false;
  // The length counts characters, usually with the terminator; trust neither
  // it nor the terminator alone.
  const wchar_t* text = static_cast<const wchar_t*>(value);
  // Stops at the terminator or the reported length, whichever comes first: "1.0" with a length of
  // 4 gives three characters, and so does a length of 3 with no terminator.
  out = CString(text, static_cast<int>(wcsnlen(text, len)));
  return true;
}

// The file's own pair goes first, then the user's language, then both languages again with code
// page 1252. For a file marked 0407/04b0 and a user of 0409 the order is 0407/04b0, 0409/04b0,
// 0407/04e4, 0409/04e4. The first value found ends the search, even an empty one.
bool FileVersionInfoWin::GetValue(const wchar_t* name, CString& out) {
  if (!name || !data_) return false;
  const WORD user = GetUserDefaultLangID();
  const LangAndCodePage tries[] = {
      {language_, code_page_},
      {user, code_page_},
      {language_, kWesternCodePage},
      {user, kWesternCodePage},
  };
  for (const LangAndCodePage& t : tries) {
    if (QueryString(t.language, t.codePage, name, out)) return true;
  }
  return false;
}

// Callers cannot tell a missing value from an empty one.
CString FileVersionInfoWin::GetStringValue(const wchar_t* name) {
  CString value;
  if (!GetValue(name, value)) value.Empty();
  return value;
}

CString FileVersionInfoWin::company_name() { return GetStringValue(L"CompanyName"); }
CString FileVersionInfoWin::company_short_name() { return GetStringValue(L"CompanyShortName"); }
CString FileVersionInfoWin::product_name() { return GetStringValue(L"ProductName"); }
CString FileVersionInfoWin::product_short_name() { return GetStringValue(L"ProductShortName"); }
CString FileVersionInfoWin::internal_name() { return GetStringValue(L"InternalName"); }
CString FileVersionInfoWin::product_version() { return GetStringValue(L"ProductVersion"); }
CString FileVersionInfoWin::private_build() { return GetStringValue(L"PrivateBuild"); }
CString FileVersionInfoWin::special_build() { return GetStringValue(L"SpecialBuild"); }
CString FileVersionInfoWin::comments() { return GetStringValue(L"Comments"); }
CString FileVersionInfoWin::original_filename() { return GetStringValue(L"OriginalFilename"); }
CString FileVersionInfoWin::file_description() { return GetStringValue(L"FileDescription"); }
CString FileVersionInfoWin::file_version() { return GetStringValue(L"FileVersion"); }
CString FileVersionInfoWin::legal_copyright() { return GetStringValue(L"LegalCopyright"); }
CString FileVersionInfoWin::legal_trademarks() { return GetStringValue(L"LegalTrademarks"); }
CString FileVersionInfoWin::last_change() { return GetStringValue(L"LastChange"); }

// Needs exactly "1"; a missing value or any other text gives false.
bool FileVersionInfoWin::is_official_build() { return GetStringValue(L"Official Build") == L"1"; }
