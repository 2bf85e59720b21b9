// Stand-in for the suite's base module: the file-trust answer the module asks
// before it loads or starts a sibling file, and the usage-statistics log.
//
// Trust is driven by "trust_deny.txt" beside this DLL: one file name per
// line (compared without case and without folder); a listed or missing file
// is untrusted, any other existing file is trusted. Build variants drop
// "InitLibs" or make it fail, for the module's binding branches.
//
// The statistics log keeps everything beside this DLL, so that each sandbox
// reads back what was written there: every line as UTF-8 ending in CR LF in
// "statlog.txt", and the record of the last Open byte for byte in
// "statlog_record.bin". A log that cannot open "statlog.txt" does not open.
#include <windows.h>

#include <shlwapi.h>

#include <new>

#include "iface/suite/vantalbase.h"
#include "sandbox/common/comobject.h"

namespace {

HMODULE g_self = nullptr;

bool IsDenied(const wchar_t* path) {
  wchar_t listPath[MAX_PATH] = {};
  GetModuleFileNameW(g_self, listPath, MAX_PATH);
  PathRemoveFileSpecW(listPath);
  PathAppendW(listPath, L"trust_deny.txt");
  HANDLE f = CreateFileW(listPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  char data[8192] = {};
  DWORD read = 0;
  ReadFile(f, data, sizeof(data) - 1, &read, nullptr);
  CloseHandle(f);
  const wchar_t* name = PathFindFileNameW(path);
  char* line = data;
  while (line && *line) {
    char* end = strpbrk(line, "\r\n");
    if (end) *end = 0;
    wchar_t wide[MAX_PATH] = {};
    MultiByteToWideChar(CP_UTF8, 0, line, -1, wide, MAX_PATH);
    if (wide[0] && lstrcmpiW(wide, name) == 0) return true;
    line = end ? end + 1 : nullptr;
    while (line && (*line == '\r' || *line == '\n')) ++line;
  }
  return false;
}

bool IsTrusted(const wchar_t* path) {
  return path && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES && !IsDenied(path);
}

[[maybe_unused]] int __stdcall IsFileTrusted(const wchar_t* path, int) { return IsTrusted(path) ? 1 : 0; }

class CBaseFileInfo final : public CRefCounted<IBaseFileInfo> {
 public:
  CBaseFileInfo() : CRefCounted<IBaseFileInfo>(IID_IUnknown) {}
  int __stdcall Open(const wchar_t* path, int) override {
    if (!path || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return 0;
    m_trusted = !IsDenied(path);
    return 1;
  }
  // Property 4 carries the maker class in bits 12-15: 2 for the suite's own
  // files, 1 for others. Properties 3 and 5 say nothing here.
  int __stdcall QueryProperty(int property, uint32_t* value) override {
    if (!value) return 0;
    switch (property) {
      case 4:
        *value = m_trusted ? 0x2000u : 0x1000u;
        return 1;
      case 3:
      case 5:
        *value = 0;
        return 1;
      default:
        return 0;
    }
  }

 private:
  bool m_trusted = false;
};

bool BesideSelf(const wchar_t* name, wchar_t* path) {
  DWORD n = GetModuleFileNameW(g_self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  PathRemoveFileSpecW(path);
  return PathAppendW(path, name) != FALSE;
}

bool TerminatedWithin(const wchar_t* field, size_t capacity) {
  for (size_t i = 0; i < capacity; ++i) {
    if (!field[i]) return true;
  }
  return false;
}

class CStatLogFile final : public CRefCounted<IStatLogFile> {
 public:
  CStatLogFile() : CRefCounted<IStatLogFile>(IID_IStatLogFile) {}
  ~CStatLogFile() {
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
  }
  HRESULT __stdcall Open(const StatLogRecord* record) override {
    if (!record) return E_POINTER;
    if (m_file != INVALID_HANDLE_VALUE) return E_UNEXPECTED;
    if (record->size != sizeof(StatLogRecord) || !TerminatedWithin(record->product, 256) ||
        !TerminatedWithin(record->feature, 256) || !TerminatedWithin(record->folder, 520) || !record->product[0] ||
        !record->feature[0])
      return E_INVALIDARG;
    wchar_t path[MAX_PATH] = {};
    if (!BesideSelf(L"statlog.txt", path)) return E_FAIL;
    m_file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    if (BesideSelf(L"statlog_record.bin", path)) {
      HANDLE dump =
          CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (dump != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(dump, record, sizeof(*record), &written, nullptr);
        CloseHandle(dump);
      }
    }
    return S_OK;
  }
  HRESULT __stdcall Close() override {
    if (m_file == INVALID_HANDLE_VALUE) return S_FALSE;
    CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    return S_OK;
  }
  HRESULT __stdcall WriteLine(const wchar_t* text) override {
    if (!text) return E_POINTER;
    if (m_file == INVALID_HANDLE_VALUE) return E_UNEXPECTED;
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return E_INVALIDARG;
    char* line = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, bytes + 1));
    if (!line) return E_OUTOFMEMORY;
    WideCharToMultiByte(CP_UTF8, 0, text, -1, line, bytes, nullptr, nullptr);
    line[bytes - 1] = '\r';
    line[bytes] = '\n';
    DWORD written = 0;
    BOOL ok = WriteFile(m_file, line, bytes + 1, &written, nullptr) && written == static_cast<DWORD>(bytes + 1);
    HeapFree(GetProcessHeap(), 0, line);
    return ok ? S_OK : E_FAIL;
  }

 private:
  HANDLE m_file = INVALID_HANDLE_VALUE;
};

}  // namespace

extern "C" {

#ifndef VANTALBASE_NO_INITLIBS
__declspec(dllexport) int __stdcall InitLibs(BaseExportTable* table) {
#ifdef VANTALBASE_INITLIBS_FAILS
  (void)table;
  return 1;
#else
  if (!table || table->count <= kBaseTrustEntry) return 1;
  for (uint32_t i = 0; i < table->count; ++i) table->entries[i] = nullptr;
  table->entries[kBaseTrustEntry] = reinterpret_cast<void*>(&IsFileTrusted);
  table->count = kBaseTrustEntry + 1;
  return 0;
#endif
}
#endif

__declspec(dllexport) HRESULT __stdcall CreateObject(REFCLSID clsid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid == CLSID_BaseFileInfo) {
    *out = static_cast<IBaseFileInfo*>(new (std::nothrow) CBaseFileInfo);
  } else if (clsid == CLSID_StatLogFile) {
    *out = static_cast<IStatLogFile*>(new (std::nothrow) CStatLogFile);
  } else {
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_self = instance;
  return TRUE;
}
