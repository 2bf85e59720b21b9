// Text values and fixed info of a file's version resource.
#pragma once

#include <windows.h>

#include <memory>

#include "platform/atlstr.h"

// Each getter returns one value of the version resource, empty when missing.
// Slot order is fixed.
class FileVersionInfo {
 public:
  virtual ~FileVersionInfo() = default;

  // NULL when the file has no readable version resource. Caller deletes.
  static FileVersionInfo* CreateForFile(const wchar_t* path);
  // The file that holds this module's code.
  static FileVersionInfo* CreateForCurrentModule();

  virtual CString company_name() = 0;
  virtual CString company_short_name() = 0;
  virtual CString product_name() = 0;
  virtual CString product_short_name() = 0;
  virtual CString internal_name() = 0;
  virtual CString product_version() = 0;
  virtual CString private_build() = 0;
  virtual CString special_build() = 0;
  virtual CString comments() = 0;
  virtual CString original_filename() = 0;
  virtual CString file_description() = 0;
  virtual CString file_version() = 0;
  virtual CString legal_copyright() = 0;
  virtual CString legal_trademarks() = 0;
  virtual CString last_change() = 0;
  // "Official Build" is exactly "1".
  virtual bool is_official_build() = 0;
};

class FileVersionInfoWin : public FileVersionInfo {
 public:
  // Takes ownership of `data`, a GetFileVersionInfoW block, which must stay
  // where it is: the fixed info points into it.
  FileVersionInfoWin(std::unique_ptr<BYTE[]> data, WORD language, WORD codePage);
  ~FileVersionInfoWin() override;

  CString company_name() override;
  CString company_short_name() override;
  CString product_name() override;
  CString product_short_name() override;
  CString internal_name() override;
  CString product_version() override;
  CString private_build() override;
  CString special_build() override;
  CString comments() override;
  CString original_filename() override;
  CString file_description() override;
  CString file_version() override;
  CString legal_copyright() override;
  CString legal_trademarks() override;
  CString last_change() override;
  bool is_official_build() override;

  // Looks `name` up under the file's language and code page, then with the
  // user's default language, then both again under code page 1252: files are
  // often labelled with one translation but carry their strings under another.
  bool GetValue(const wchar_t* name, CString& out);
  // Empty when missing.
  CString GetStringValue(const wchar_t* name);

  WORD language() const { return language_; }
  WORD code_page() const { return code_page_; }
  // NULL when the resource has none.
  const VS_FIXEDFILEINFO* fixed_file_info() const { return fixed_file_info_; }

 private:
  bool QueryString(WORD language, WORD codePage, const wchar_t* name, CString& out);

  std::unique_ptr<BYTE[]> data_;
  WORD language_;
  WORD code_page_;
  VS_FIXEDFILEINFO* fixed_file_info_;
};
