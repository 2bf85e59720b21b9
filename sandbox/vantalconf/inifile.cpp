/*
 * Turns the bytes of an INI file into sections and keys in memory and answers string, name-list
 * and integer reads from them. Load stores the path and reads the file through ReadContent, which
 * runs Decode and then Parse. Later reads enter at ReadString, which takes the lock and hands over
 * to ReadLocked; that calls Refresh to notice a changed or vanished file before it looks anything
 * up. ReadInt goes through ReadString and parses the text. Until a Load has succeeded, ReadString
 * gives an empty string and ReadInt its default.
 */
#include "sandbox/vantalconf/inifile.h"

#include <new>

namespace ini {

namespace {

// A wider set than the space and tab that TrimRequest strips from a requested name.
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\v' || c == L'\f' || c == 0x1A; }

// Both loops stop when the ends meet, so a run of blanks gives an empty string.
std::wstring Trimmed(const wchar_t* begin, const wchar_t* end) {
  while (begin < end && IsBlank(*begin)) ++begin;
  while (end > begin && IsBlank(end[-1])) --end;
  return std::wstring(begin, end);
}

}  // namespace

std::wstring Decode(const BYTE* data, size_t size) {
  std::wstring text;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    // The division drops an odd last byte: 7 bytes are the mark and 2 characters, with one byte
    // ignored.
    text.assign(reinterpret_cast<const wchar_t*>(data + 2), (size - 2) / 2);
  } else if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
    text.resize((size - 2) / 2);
    // High byte first: the bytes 00 41 become 0x0041, L'A'.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<wchar_t>(data[2 + 2 * i] << 8 | data[3 + 2 * i]);
  } else {
    UINT codePage = CP_ACP;
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
      codePage = CP_UTF8;
      data += 3;
      size -= 3;
    }
    // The size can reach 0 here once the mark is taken off, and the conversion below takes its
    // length as an int.
    if (size == 0 || size > 0x7FFFFFFF) return text;
    // The first call only measures. As the length is passed explicitly, no terminating NUL is
    // counted or written.
    int n = MultiByteToWideChar(codePage, 0, reinterpret_cast<const char*>(data), static_cast<int>(size), nullptr, 0);
    if (n <= 0) return text;
    text.resize(n);
    MultiByteToWideChar(codePage, 0, reinterpret_cast<const char*>(data), static_cast<int>(size), &text[0], n);
  }
  // The profile API stops at a NUL.
  size_t nul = text.find(L'\0');
  if (nul != std::wstring::npos) text.resize(nul);
  return text;
}

// Works line by line on the text and adds each key to the section opened last. Repeated sections
// and keys are kept as separate entries; the lookups then take the first match.
std::vector<Section> Parse(const std::wstring& text) {
  std::vector<Section> sections(1);  // the nameless one
  const wchar_t* p = text.c_str();
  const wchar_t* end = p + text.size();
  while (p < end) {
    const wchar_t* lineEnd = p;
    while (lineEnd < end && *lineEnd != L'\r' && *lineEnd != L'\n') ++lineEnd;
    const wchar_t* start = p;
    // Steps over one line-end character only. The LF of a CR LF pair then reads as an empty line,
    // which is skipped.
    p = lineEnd < end ? lineEnd + 1 : lineEnd;
    while (start < lineEnd && IsBlank(*start)) ++start;
    if (start == lineEnd || *start == L';') continue;
    if (*start == L'[') {
      // Searches back from the line's end, so the last ']' closes the header: "[a]b] x" names the
      // section "a]b". With no ']' at all, close ends at start and the line is taken as a key.
      const wchar_t* close = lineEnd;
      while (close > start && close[-1] != L']') --close;
      if (close > start + 1) {
        Section section;
        section.name = Trimmed(start + 1, close - 1);
        sections.push_back(std::move(section));
        continue;
      }
    }
    Key key;
    // The first '=' splits the line: "a=b=c" gives the name "a" and the value "b=c".
    const wchar_t* equals = start;
    while (equals < lineEnd && *equals != L'=') ++equals;
    key.name = Trimmed(start, equals);
    if (equals < lineEnd) {
      // Set for "a=" too, which tells an empty value from a line without '='.
      key.hasValue = true;
      key.value = Trimmed(equals + 1, lineEnd);
    }
    if (!key.name.empty() || key.hasValue) sections.back().keys.push_back(std::move(key));
  }
  return sections;
}

}  // namespace ini

namespace {

// Compares ordinally without case. Lengths are compared first, so the requested name needs no NUL
// at its trimmed end.
bool SameName(const std::wstring& a, const wchar_t* b, size_t bLength) {
  return a.size() == bLength &&
         CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b, static_cast<int>(bLength), TRUE) == CSTR_EQUAL;
}

// A requested name compares without the blanks around it.
void TrimRequest(const wchar_t*& name, size_t& length) {
  length = lstrlenW(name);
  while (length && (*name == L' ' || *name == L'\t')) ++name, --length;
  while (length && (name[length - 1] == L' ' || name[length - 1] == L'\t')) --length;
}

// NUL-separated names ending with an extra NUL. When they do not all fit,
// the last one is cut, two NULs end the buffer and the result is size - 2.
DWORD CopyNameList(const std::vector<const std::wstring*>& names, wchar_t* buffer, DWORD size) {
  // No room for two NULs. ReadString has already turned away a size of 0, so one character can be
  // written.
  if (size < 2) {
    buffer[0] = 0;
    return 0;
  }
  wchar_t* out = buffer;
  DWORD room = size - 1;  // keeps the final NUL
  for (const std::wstring* name : names) {
    DWORD need = static_cast<DWORD>(name->size()) + 1;
    // With size 10 and the names "abc" and "defgh", room is 9, then 5 after "abc". The second name
    // needs 6, so "defg" and two NULs fill the buffer and the result is 8.
    if (need >= room) {
      if (room > 0) {
        memcpy(out, name->c_str(), (room - 1) * sizeof(wchar_t));
        out += room - 1;
        *out++ = 0;
      }
      *out = 0;
      return size - 2;
    }
    memcpy(out, name->c_str(), need * sizeof(wchar_t));
    out += need;
    room -= need;
  }
  *out = 0;
  // Counts the NUL after each name but not the final one: "a" and "b" give 4.
  return static_cast<DWORD>(out - buffer);
}

DWORD CopyValue(const std::wstring& value, wchar_t* buffer, DWORD size) {
  const wchar_t* text = value.c_str();
  size_t length = value.size();
  // One pair of matching quotes is taken off, so "'hi'" reads as "hi". A lone quote or an
  // unmatched pair stays in the value.
  if (length >= 2 && (text[0] == L'"' || text[0] == L'\'') && text[length - 1] == text[0]) {
    ++text;
    length -= 2;
  }
  // Needs a size of at least 1, which ReadString ensures; with 0 the subtraction would wrap and
  // lift the limit.
  if (length > size - 1) length = size - 1;
  memcpy(buffer, text, length * sizeof(wchar_t));
  buffer[length] = 0;
  return static_cast<DWORD>(length);
}

// Integers as the profile API reads them: blanks, a sign, then decimal or
// a "0x", "0o" or "0b" prefixed number; reading stops at the first other
// character.
UINT ParseInteger(const wchar_t* p) {
  while (*p && *p <= L' ') ++p;
  bool negative = false;
  if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
  unsigned base = 10;
  if (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X'))
    base = 16, p += 2;
  else if (p[0] == L'0' && (p[1] == L'o' || p[1] == L'O'))
    base = 8, p += 2;
  else if (p[0] == L'0' && (p[1] == L'b' || p[1] == L'B'))
    base = 2, p += 2;
  UINT value = 0;
  for (;; ++p) {
    unsigned digit;
    if (*p >= L'0' && *p <= L'9')
      digit = *p - L'0';
    else if (*p >= L'a' && *p <= L'f')
      digit = *p - L'a' + 10;
    else if (*p >= L'A' && *p <= L'F')
      digit = *p - L'A' + 10;
    else
      break;
    // A digit too large for the base ends the number: "12ab" gives 12 and "0b12" gives 1.
    if (digit >= base) break;
    // Unsigned arithmetic, so a number that is too long wraps modulo 2^32.
    value = value * base + digit;
  }
  // "-5" gives 0xFFFFFFFB, which a caller can cast back to the signed -5.
  return negative ? 0u - value : value;
}

// 64 MB. The limit also keeps the size within the DWORD that ReadFile takes.
const ULONGLONG kMaxFileSize = 64ull << 20;

}  // namespace

CIniFile::CIniFile() : CRefCounted<IConfigIniFile>(IID_IConfigIniFile) { InitializeCriticalSection(&m_lock); }

CIniFile::~CIniFile() { DeleteCriticalSection(&m_lock); }

// Call with the lock held and m_path set. The sections and the stamp are replaced only after a
// successful read, so a failure leaves the earlier content in place. The stamp was taken before
// the file is opened: if the file is written in between, the stored stamp is the older one and the
// next Refresh reads again.
HRESULT CIniFile::ReadContent(WIN32_FILE_ATTRIBUTE_DATA* stamp) {
  HANDLE file = CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  HRESULT hr = S_OK;
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file, &size)) {
    hr = HRESULT_FROM_WIN32(GetLastError());
  } else if (static_cast<ULONGLONG>(size.QuadPart) > kMaxFileSize) {
    hr = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
  } else {
    std::vector<BYTE> data(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!data.empty() && !::ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &read, nullptr)) {
      hr = HRESULT_FROM_WIN32(GetLastError());
    } else {
      // Uses the count really read, which is smaller than the measured size if the file shrank
      // meanwhile.
      m_sections = ini::Parse(ini::Decode(data.data(), read));
      m_present = true;
      m_written = stamp->ftLastWriteTime;
      m_size = static_cast<ULONGLONG>(stamp->nFileSizeHigh) << 32 | stamp->nFileSizeLow;
    }
  }
  CloseHandle(file);
  return hr;
}

HRESULT CIniFile::Load(const wchar_t* path) {
  if (!path || !*path) return E_INVALIDARG;
  try {
    EnterCriticalSection(&m_lock);
    HRESULT hr = S_OK;
    try {
      m_path = path;
      // Cleared first, so that after a failed Load the object doesn't answer from the file loaded
      // before.
      m_loaded = false;
      m_sections.clear();
      WIN32_FILE_ATTRIBUTE_DATA stamp = {};
      if (!GetFileAttributesExW(path, GetFileExInfoStandard, &stamp)) {
        hr = HRESULT_FROM_WIN32(GetLastError());
      } else if (stamp.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A directory has attributes too, but is reported as a missing file.
        hr = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
      } else {
        hr = ReadContent(&stamp);
      }
      m_loaded = SUCCEEDED(hr);
    } catch (const std::bad_alloc&) {
      // Handled inside the locked part, so that running out of memory still reaches
      // LeaveCriticalSection.
      m_sections.clear();
      hr = E_OUTOFMEMORY;
    }
    LeaveCriticalSection(&m_lock);
    return hr;
  } catch (...) {
    return E_FAIL;
  }
}

void CIniFile::Refresh() {
  WIN32_FILE_ATTRIBUTE_DATA stamp = {};
  if (!GetFileAttributesExW(m_path.c_str(), GetFileExInfoStandard, &stamp) ||
      (stamp.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // Gone: reads give their defaults, as the profile API's would.
    m_sections.clear();
    m_present = false;
    return;
  }
  ULONGLONG size = static_cast<ULONGLONG>(stamp.nFileSizeHigh) << 32 | stamp.nFileSizeLow;
  // m_present is tested as well, because a file that vanished and came back with the same size and
  // time must be read again after its sections were cleared.
  if (m_present && size == m_size && CompareFileTime(&stamp.ftLastWriteTime, &m_written) == 0) return;
  // A file that cannot be read just now keeps what was read last.
  ReadContent(&stamp);
}

// The first section of that name wins. The pointer leads into m_sections, so it holds only until
// the next Refresh or Load and must be used under the lock.
const ini::Section* CIniFile::FindSection(const wchar_t* name) const {
  size_t length = 0;
  TrimRequest(name, length);
  for (const ini::Section& section : m_sections) {
    if (SameName(section.name, name, length)) return &section;
  }
  return nullptr;
}

// A null section lists section names, a null key lists the section's keys, and otherwise one value
// is read. The buffer must hold at least one character and already start with a NUL.
DWORD CIniFile::ReadLocked(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue, wchar_t* buffer,
                           DWORD size) {
  Refresh();
  if (!section) {
    std::vector<const std::wstring*> names;
    for (const ini::Section& s : m_sections) {
      if (!s.name.empty()) names.push_back(&s.name);
    }
    return CopyNameList(names, buffer, size);
  }
  const ini::Section* found = FindSection(section);
  if (!key) {
    std::vector<const std::wstring*> names;
    if (found) {
      for (const ini::Key& k : found->keys) {
        if (!k.name.empty() && k.hasValue) names.push_back(&k.name);
      }
    }
    if (!names.empty()) return CopyNameList(names, buffer, size);
    // No keys to list: a non-empty default is read instead, else an empty
    // list with both its NULs, as the profile API answers.
    if (!defaultValue || !*defaultValue) {
      if (size > 1) buffer[1] = 0;
      return 0;
    }
  } else if (found) {
    size_t length = 0;
    TrimRequest(key, length);
    for (const ini::Key& k : found->keys) {
      if (!SameName(k.name, key, length)) continue;
      if (k.hasValue) return CopyValue(k.value, buffer, size);
      // The first key of that name decides: if it has no '=', the default is used, even when a
      // later duplicate has a value.
      break;
    }
  }
  // The default loses its trailing blanks.
  std::wstring fallback(defaultValue ? defaultValue : L"");
  while (!fallback.empty() && fallback.back() == L' ') fallback.pop_back();
  DWORD length = static_cast<DWORD>(fallback.size());
  // A long default is cut to fit: "hello" with size 4 gives "hel" and the result 3.
  if (length > size - 1) length = size - 1;
  memcpy(buffer, fallback.c_str(), length * sizeof(wchar_t));
  buffer[length] = 0;
  return length;
}

DWORD CIniFile::ReadString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue, wchar_t* buffer,
                           DWORD size) {
  if (!buffer || size == 0) return 0;
  // Ends the buffer before anything can fail, so the failure paths leave an empty string.
  buffer[0] = 0;
  try {
    EnterCriticalSection(&m_lock);
    DWORD result = 0;
    try {
      result = m_loaded ? ReadLocked(section, key, defaultValue, buffer, size) : 0;
    } catch (const std::bad_alloc&) {
      buffer[0] = 0;
      result = 0;
    }
    LeaveCriticalSection(&m_lock);
    return result;
  } catch (...) {
    return 0;
  }
}

UINT CIniFile::ReadInt(const wchar_t* section, const wchar_t* key, INT defaultValue) {
  if (!section || !key) return static_cast<UINT>(defaultValue);
  wchar_t text[30] = {};
  // The empty default makes a missing key and an empty value look the same, and both give
  // defaultValue. Text without a leading number, such as "abc", gives 0 instead.
  if (ReadString(section, key, L"", text, ARRAYSIZE(text)) == 0) return static_cast<UINT>(defaultValue);
  return ParseInteger(text);
}
