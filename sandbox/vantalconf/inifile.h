// The configuration object: an INI file parsed into memory and parsed again
// whenever the file's size or time of last write changes, read with the
// meaning of the profile API.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "iface/suite/vantalconf.h"
#include "sandbox/common/comobject.h"

namespace ini {

struct Key {
  std::wstring name;
  std::wstring value;
  bool hasValue = false;  // a line without "=" names a key with no value
};

struct Section {
  std::wstring name;
  std::vector<Key> keys;
};

// Sections in file order; keys before the first header go to a nameless one.
std::vector<Section> Parse(const std::wstring& text);
// File bytes to text: UTF-16 (either order) or UTF-8 with a byte-order
// mark, else the ANSI code page, as the profile API reads them.
std::wstring Decode(const BYTE* data, size_t size);

}  // namespace ini

class CIniFile final : public CRefCounted<IConfigIniFile> {
 public:
  CIniFile();
  ~CIniFile() override;

  HRESULT __stdcall Load(const wchar_t* path) override;
  DWORD __stdcall ReadString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue, wchar_t* buffer,
                             DWORD size) override;
  UINT __stdcall ReadInt(const wchar_t* section, const wchar_t* key, INT defaultValue) override;

 private:
  // Reads the file again when it changed; the lock is held.
  void Refresh();
  HRESULT ReadContent(WIN32_FILE_ATTRIBUTE_DATA* stamp);
  const ini::Section* FindSection(const wchar_t* name) const;
  DWORD ReadLocked(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue, wchar_t* buffer,
                   DWORD size);

  CRITICAL_SECTION m_lock;
  std::wstring m_path;
  bool m_loaded = false;
  bool m_present = false;  // the file existed at the last look
  FILETIME m_written = {};
  ULONGLONG m_size = 0;
  std::vector<ini::Section> m_sections;
};
