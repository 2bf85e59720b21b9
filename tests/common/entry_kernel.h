// A copy of the stand-in kernel in a fresh folder with startup entries of a
// test's own: its startup service (object 97) reads them as it would the
// shipped file, keeps its changes beside them and journals every request.
#pragma once

#include <windows.h>

#include <wchar.h>

#include <string>
#include <utility>
#include <vector>

#include "iface/engine/startopt.h"
#include "tests/common/suite_layout.h"

namespace velox_test {

class EntryKernel {
 public:
  using Change = std::pair<int32_t, int32_t>;  // (index, code)

  // `entries`: the text of a "startup_entries.txt".
  bool Open(const char* entries) {
    folder = FreshTempFolder(L"velox-entries");
    std::wstring copy = folder + L"\\entrykernl.dll";
    if (!CopyFileW((BinFolder() + L"\\wbxkernl.dll").c_str(), copy.c_str(), FALSE)) return false;
    WriteFileBytes(folder + L"\\startup_entries.txt", entries);
    module = LoadLibraryW(copy.c_str());
    if (!module) return false;
    entry = reinterpret_cast<PFN_WbxPlugin>(GetProcAddress(module, "WbxPlugin"));
    IWbxPlugin* object = nullptr;
    if (!entry || FAILED(entry(kWbxStartOptimize, &object)) || !object) return false;
    service = static_cast<IStartOptimize2*>(object);
    return true;
  }
  // Releases the service and removes what it can of the folder: the copy
  // stays loaded until the process ends (its notice thread may still hold
  // it), and a later run removes the rest.
  void Close() {
    if (service) service->Release();
    service = nullptr;
    if (!folder.empty()) RemoveTree(folder);
    folder.clear();
  }
  ~EntryKernel() { Close(); }

  int32_t IndexOf(const wchar_t* name) const {
    for (int32_t i = 0; i < service->GetCount(); ++i) {
      IStUpInfo* info = nullptr;
      if (FAILED(service->GetInfo(i, &info))) continue;
      IStUpText* text = nullptr;
      bool match = SUCCEEDED(info->GetName(&text)) && lstrcmpW(text->GetText(), name) == 0;
      if (text) text->Release();
      info->Release();
      if (match) return i;
    }
    return -1;
  }
  int32_t StateOf(const wchar_t* name) const {
    int32_t i = IndexOf(name);
    IStUpInfo* info = nullptr;
    if (i < 0 || FAILED(service->GetInfo(i, &info))) return -1;
    int32_t s = info->GetStartState();
    info->Release();
    return s;
  }
  std::wstring Journal() const {
    auto fn = reinterpret_cast<int(__stdcall*)(wchar_t*, int)>(GetProcAddress(module, "SandboxStartupJournal"));
    std::wstring buf(size_t(fn(nullptr, 0)) + 1, L'\0');
    fn(&buf[0], int(buf.size()));
    buf.resize(wcslen(buf.c_str()));
    return buf;
  }
  void ClearJournal() const {
    reinterpret_cast<void(__stdcall*)()>(GetProcAddress(module, "SandboxStartupClearJournal"))();
  }
  // The state changes asked of the service, in order.
  std::vector<Change> Changes() const {
    std::vector<Change> out;
    std::wstring j = Journal();
    const std::wstring tag = L"service|SetStartState ";
    for (size_t at = j.find(tag); at != std::wstring::npos; at = j.find(tag, at + 1)) {
      int index = 0, code = 0;
      if (swscanf(j.c_str() + at + tag.size(), L"%d %d", &index, &code) == 2) out.push_back({index, code});
    }
    return out;
  }

  std::wstring folder;
  HMODULE module = nullptr;
  PFN_WbxPlugin entry = nullptr;
  IStartOptimize2* service = nullptr;
};

}  // namespace velox_test
