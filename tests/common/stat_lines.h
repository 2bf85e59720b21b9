// The usage-statistics lines a test's code writes, caught in process: while
// a StatLinesCatcher lives, reporters loaded from then on write into an
// in-process log that keeps every line (version tag included).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "iface/suite/vantalbase.h"
#include "module/config/usagestat.h"

namespace velox_test {

class StatLinesCatcher {
 public:
  StatLinesCatcher() { Lines().clear(); }
  StatLinesCatcher(const StatLinesCatcher&) = delete;
  StatLinesCatcher& operator=(const StatLinesCatcher&) = delete;
  HookSlot<PFN_CreateObject>::Override m_factory{StatLogFactoryForTesting(), &Create};

  // The lines written so far, without the version tag each one ends with.
  std::vector<std::wstring> Written() const {
    std::vector<std::wstring> out;
    const std::wstring tag = L"<funver=" VELOX_USAGE_FUNVER L">";
    for (std::wstring line : Lines()) {
      if (line.size() >= tag.size() && line.compare(line.size() - tag.size(), tag.size(), tag) == 0)
        line.resize(line.size() - tag.size());
      out.push_back(line);
    }
    return out;
  }
  void Clear() { Lines().clear(); }

 private:
  static std::vector<std::wstring>& Lines() {
    static std::vector<std::wstring> lines;
    return lines;
  }
  class Log final : public IStatLogFile {
   public:
    HRESULT __stdcall QueryInterface(REFIID iid, void** out) override {
      if (!out) return E_POINTER;
      *out = nullptr;
      if (iid != IID_IUnknown && iid != IID_IStatLogFile) return E_NOINTERFACE;
      *out = static_cast<IStatLogFile*>(this);
      AddRef();
      return S_OK;
    }
    ULONG __stdcall AddRef() override { return ULONG(InterlockedIncrement(&m_refs)); }
    ULONG __stdcall Release() override {
      const LONG n = InterlockedDecrement(&m_refs);
      if (n == 0) delete this;
      return ULONG(n);
    }
    HRESULT __stdcall Open(const StatLogRecord* record) override { return record ? S_OK : E_POINTER; }
    HRESULT __stdcall Close() override { return S_OK; }
    HRESULT __stdcall WriteLine(const wchar_t* text) override {
      Lines().push_back(text ? text : L"");
      return S_OK;
    }

   private:
    LONG m_refs = 1;
  };
  static HRESULT __stdcall Create(REFCLSID clsid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (clsid != CLSID_StatLogFile) return CLASS_E_CLASSNOTAVAILABLE;
    *out = static_cast<IStatLogFile*>(new Log);
    return S_OK;
  }
};

}  // namespace velox_test
