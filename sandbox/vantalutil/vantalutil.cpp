// Stand-in for the suite's utility module: the URL opener of its export
// table. Nothing is started in the sandbox; each address is appended as a
// UTF-8 line to "opened_urls.txt" beside this DLL, and the opener answers
// 0 when it cannot record it (so a test makes it fail by putting a folder of
// that name there).
#include <windows.h>

#include <shlwapi.h>

#include "iface/suite/vantalutil.h"

namespace {

HMODULE g_self = nullptr;

int __stdcall OpenUrlEntry(const wchar_t* address) {
  if (!address || !*address) return 0;
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(g_self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 0;
  PathRemoveFileSpecW(path);
  if (!PathAppendW(path, L"opened_urls.txt")) return 0;

  int bytes = WideCharToMultiByte(CP_UTF8, 0, address, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return 0;
  char* line = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, bytes + 2));
  if (!line) return 0;
  WideCharToMultiByte(CP_UTF8, 0, address, -1, line, bytes, nullptr, nullptr);
  line[bytes - 1] = '\r';
  line[bytes] = '\n';

  int opened = 0;
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    opened = WriteFile(file, line, bytes + 1, &written, nullptr) && written == static_cast<DWORD>(bytes + 1);
    CloseHandle(file);
  }
  HeapFree(GetProcessHeap(), 0, line);
  return opened;
}

}  // namespace

extern "C" __declspec(dllexport) int __stdcall InitLibs(BaseExportTable* table) {
  if (!table || table->count <= kUtilOpenUrlEntry) return 1;
  for (uint32_t i = 0; i < table->count; ++i) table->entries[i] = nullptr;
  table->entries[kUtilOpenUrlEntry] = reinterpret_cast<void*>(&OpenUrlEntry);
  table->count = kUtilOpenUrlEntry + 1;
  return 0;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_self = instance;
  return TRUE;
}
