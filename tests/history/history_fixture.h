// A sandbox suite with the stand-in kernel and engine for the optimisation
// history tests: the engine found by the record code, its journal and
// gates, and the record key of the test prefix emptied around each test.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "history/kelbrun.h"
#include "iface/engine/optengine.h"
#include "module/suite/kernel.h"
#include "tests/common/message_pump.h"
#include "tests/common/suite_layout.h"

namespace history_test {

inline int TrustAll(const wchar_t*) { return 1; }

inline void ClearRecordKey() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKelbrunRecordKey); }

// One record subkey with raw values; a NULL value is left out.
struct RawValue {
  DWORD type;
  std::string bytes;
};
inline RawValue Dword(DWORD v) { return {REG_DWORD, std::string(reinterpret_cast<const char*>(&v), 4)}; }
inline RawValue Text(const std::wstring& s, DWORD type = REG_SZ, bool withNul = true) {
  std::wstring t = s;
  if (withNul) t.push_back(L'\0');
  return {type, std::string(reinterpret_cast<const char*>(t.data()), t.size() * sizeof(wchar_t))};
}

// Wine's RegSetValueExW stores a string one character longer when the
// character after its last is a NUL, so each value is handed over followed by
// a character that is not one: what is stored never depends on the memory
// behind the test's bytes.
inline void SetRawValue(HKEY key, const wchar_t* name, const RawValue& value) {
  const std::string followed = value.bytes + "\x7f\x7f";
  RegSetValueExW(key, name, 0, value.type, reinterpret_cast<const BYTE*>(followed.data()),
                 static_cast<DWORD>(value.bytes.size()));
}

inline bool WriteRecord(const std::wstring& subkey, const RawValue* time, const RawValue* name) {
  HKEY key = nullptr;
  std::wstring path = std::wstring(kKelbrunRecordKey) + L"\\" + subkey;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  if (time) SetRawValue(key, L"time", *time);
  if (name) SetRawValue(key, L"name", *name);
  RegCloseKey(key);
  return true;
}

inline bool WriteRecord(const std::wstring& subkey, DWORD time, const std::wstring& name) {
  RawValue t = Dword(time), n = Text(name);
  return WriteRecord(subkey, &t, &n);
}

using velox_test::DrainMessages;

// Pumps this thread until `h` is signalled; false once 20 s pass with neither
// it nor a message.
inline bool PumpUntilSignalled(HANDLE h) {
  for (;;) {
    DWORD r = MsgWaitForMultipleObjects(1, &h, FALSE, 20000, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) return true;
    if (r != WAIT_OBJECT_0 + 1) return false;
    DrainMessages();
  }
}

class EngineSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearRecordKey();
    for (const wchar_t* f : {L"wbxkernl.dll", L"startup_entries.txt", L"VantalOpt.dll", L"vantalopt_items.txt"})
      ASSERT_TRUE(layout.Copy(f, std::wstring(L"WrenBox\\") + f));
    kernel = LoadLibraryW(layout.Path(L"WrenBox\\wbxkernl.dll").c_str());
    ASSERT_NE(kernel, nullptr);
    auto entry = reinterpret_cast<PFN_WbxPlugin>(GetProcAddress(kernel, "WbxPlugin"));
    ASSERT_NE(entry, nullptr);
    entry(kWbxInit, nullptr);
    g_pfnWbxPlugin = entry;
    engine = LoadLibraryW(EnginePath().c_str());
    ASSERT_NE(engine, nullptr);
    ClearJournal();
  }
  void TearDown() override {
    g_pfnWbxPlugin = nullptr;
    if (engine) {
      HoldGate(L"state", FALSE);
      FreeLibrary(engine);
    }
    if (kernel) FreeLibrary(kernel);
    ClearRecordKey();
  }
  const std::wstring& EnginePath() const { return enginePath; }
  std::wstring Journal() const {
    auto fn = reinterpret_cast<int(__stdcall*)(wchar_t*, int)>(GetProcAddress(engine, "SandboxEngineJournal"));
    std::wstring text(static_cast<size_t>(fn(nullptr, 0)) + 1, L'\0');
    fn(&text[0], static_cast<int>(text.size()));
    text.resize(wcslen(text.c_str()));
    return text;
  }
  int JournalCount(const std::wstring& objectAndOperation) const {
    std::wstring j = Journal();
    int n = 0;
    for (size_t at = j.find(objectAndOperation + L"|"); at != std::wstring::npos;
         at = j.find(objectAndOperation + L"|", at + 1))
      if (at == 0 || j[at - 1] == L'\n') ++n;
    return n;
  }
  void ClearJournal() const {
    reinterpret_cast<void(__stdcall*)()>(GetProcAddress(engine, "SandboxEngineClearJournal"))();
  }
  LONG EngineLive() const {
    return reinterpret_cast<LONG(__stdcall*)()>(GetProcAddress(engine, "SandboxEngineLiveObjects"))();
  }
  void HoldGate(const wchar_t* gate, BOOL hold) const {
    reinterpret_cast<void(__stdcall*)(const wchar_t*, BOOL)>(GetProcAddress(engine, "SandboxEngineHoldGate"))(gate,
                                                                                                              hold);
  }
  BOOL WaitAtGate(const wchar_t* gate) const {
    return reinterpret_cast<BOOL(__stdcall*)(const wchar_t*, DWORD)>(GetProcAddress(engine, "SandboxEngineWaitAtGate"))(
        gate, 20000);
  }
  void WriteOptConfig(const std::string& text) const { layout.Write(L"Optconfig.ini", text); }

  velox_test::SuiteLayout layout;
  HMODULE kernel = nullptr, engine = nullptr;
  // After `layout`: each text outlives the slot that holds it.
  const std::wstring enginePath = layout.Path(L"WrenBox\\VantalOpt.dll");
  HookSlot<const wchar_t*>::Override engineSlot{KelbrunEnginePathForTesting(), enginePath.c_str()};
  HookSlot<KelbrunTrustCheck>::Override trustSlot{KelbrunTrustForTesting(), &TrustAll};
  HookSlot<const wchar_t*>::Override optConfigSlot{OptConfigFolderForTesting(), layout.Root().c_str()};
};

}  // namespace history_test
