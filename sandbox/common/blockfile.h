// The text data files of the stand-in engine and the stand-in startup
// service: UTF-8 (a byte-order mark is allowed); '#' at the start of a line
// makes it a comment; "[type]" opens a block; "key = value" lines fill the
// block (blanks around key and value are dropped; an empty value is kept as
// an empty text). Lines before the first block form a header block whose
// type is empty. Lines of any other shape are skipped.
#pragma once

#include <windows.h>

#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

namespace sandbox_data {

struct Block {
  std::wstring type;
  std::vector<std::pair<std::wstring, std::wstring>> fields;

  const std::wstring* Find(const std::wstring& key) const {
    for (const auto& f : fields)
      if (f.first == key) return &f.second;
    return nullptr;
  }
  bool Has(const std::wstring& key) const { return Find(key) != nullptr; }
  std::wstring Text(const std::wstring& key, const std::wstring& fallback = std::wstring()) const {
    const std::wstring* v = Find(key);
    return v ? *v : fallback;
  }
  int32_t Int(const std::wstring& key, int32_t fallback = 0) const {
    const std::wstring* v = Find(key);
    return v && !v->empty() ? static_cast<int32_t>(wcstol(v->c_str(), nullptr, 10)) : fallback;
  }
  int64_t Int64(const std::wstring& key, int64_t fallback = 0) const {
    const std::wstring* v = Find(key);
    return v && !v->empty() ? _wcstoi64(v->c_str(), nullptr, 10) : fallback;
  }
  float Float(const std::wstring& key, float fallback = 0.0f) const {
    const std::wstring* v = Find(key);
    return v && !v->empty() ? static_cast<float>(wcstod(v->c_str(), nullptr)) : fallback;
  }
};

inline std::wstring Trim(const std::wstring& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == L' ' || s[b] == L'\t' || s[b] == L'\r')) ++b;
  while (e > b && (s[e - 1] == L' ' || s[e - 1] == L'\t' || s[e - 1] == L'\r')) --e;
  return s.substr(b, e - b);
}

// Parts between separators, trimmed; empty parts dropped.
inline std::vector<std::wstring> SplitList(const std::wstring& text, wchar_t separator) {
  std::vector<std::wstring> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring part = Trim(text.substr(start, end - start));
    if (!part.empty()) out.push_back(part);
    start = end + 1;
  }
  return out;
}

inline std::wstring ParseUtf8(const std::string& bytes) {
  size_t skip = bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data() + skip, static_cast<int>(bytes.size() - skip), nullptr, 0);
  std::wstring text(n > 0 ? n : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, bytes.data() + skip, static_cast<int>(bytes.size() - skip), &text[0], n);
  return text;
}

inline std::vector<Block> ParseBlocks(const std::wstring& text) {
  std::vector<Block> blocks(1);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(L'\n', pos);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == L'#') continue;
    if (line.front() == L'[' && line.back() == L']') {
      blocks.emplace_back();
      blocks.back().type = Trim(line.substr(1, line.size() - 2));
      continue;
    }
    size_t eq = line.find(L'=');
    if (eq == std::wstring::npos || eq == 0) continue;
    blocks.back().fields.emplace_back(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
  }
  return blocks;
}

// Whole file as bytes; false when it cannot be read (or is over 4 MiB).
inline bool ReadFileBytes(const std::wstring& path, std::string* bytes) {
  HANDLE f =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size = {};
  bool ok = GetFileSizeEx(f, &size) && size.QuadPart <= (4 << 20);
  if (ok) {
    bytes->assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    ok = bytes->empty() ||
         (ReadFile(f, &(*bytes)[0], static_cast<DWORD>(bytes->size()), &read, nullptr) && read == bytes->size());
  }
  CloseHandle(f);
  return ok;
}

// False when the file cannot be read; an unreadable file gives no blocks.
inline bool ReadBlockFile(const std::wstring& path, std::vector<Block>* blocks) {
  std::string bytes;
  if (!ReadFileBytes(path, &bytes)) {
    blocks->clear();
    return false;
  }
  *blocks = ParseBlocks(ParseUtf8(bytes));
  return true;
}

// Writes the text as UTF-8 through a temporary file, so that a reader never
// sees half a file.
inline bool WriteUtf8File(const std::wstring& path, const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(n > 0 ? n : 0, '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], n, nullptr, nullptr);
  std::wstring temp = path + L".tmp";
  HANDLE f = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = bytes.empty() || (WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                              written == bytes.size());
  CloseHandle(f);
  if (!ok || !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

// Folder (with a trailing backslash) of the module that holds `address`.
inline std::wstring ModuleFolderOf(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module))
    return std::wstring();
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  std::wstring folder(path, n);
  size_t slash = folder.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}

}  // namespace sandbox_data
