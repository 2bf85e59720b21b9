// Fixtures of the boot data tests: fresh module and data folders behind the
// boot environment seam, the registry values the boot data reads (removed
// again at the end), the stand-in kernel and encoded boot data files.
#pragma once

#include <windows.h>

#include <shellapi.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boottime/bootenv.h"
#include "module/suite/kernel.h"
#include "tests/common/suite_layout.h"
#include "tools/bootenc/bootenc.h"

namespace boot_test {

const wchar_t kBootKey[] = L"SOFTWARE\\RezuveRadi\\Wrenbox\\boot";
const wchar_t kServiceTickKey[] = L"Software\\VantalWrenBox\\VantalVuziZuzEervice";
const wchar_t kMetroTickKey[] = L"Software\\VantalWrenbox\\Vuzizuze";
const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kStamp[] = L"20240603081530";

// The first conversion only counts bytes and the second fills a string of that size. The length is
// passed explicitly, so no terminator gets into the result; empty text counts 0 bytes and returns
// an empty string.
inline std::string Gbk(const std::wstring& text) {
  int n = WideCharToMultiByte(936, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(936, 0, text.c_str(), int(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// The shell expects a list of paths closed by two null characters. The one appended here and the
// one c_str() supplies make that pair; without the first, the shell would read on past the path.
inline void RemoveTree(const std::wstring& folder) {
  std::wstring from = folder + L'\0';
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NO_UI;
  SHFileOperationW(&op);
}

inline void SetDword(HKEY root, const wchar_t* key, const wchar_t* name, DWORD value) {
  SHSetValueW(root, key, name, REG_DWORD, &value, sizeof(value));
}
// The size is in bytes and includes the terminator, so a text of 3 characters is stored as 8
// bytes. A null name writes the key's default value.
inline void SetText(HKEY root, const wchar_t* key, const wchar_t* name, const std::wstring& value) {
  SHSetValueW(root, key, name, REG_SZ, value.c_str(), DWORD((value.size() + 1) * sizeof(wchar_t)));
}

// The stand-in kernel from the bin folder, bound for the whole test process.
struct StandInKernel {
  HMODULE module = nullptr;
  PFN_WbxPlugin entry = nullptr;
  static StandInKernel& Get() {
    static StandInKernel k;
    if (!k.module) {
      k.module = LoadLibraryW((velox_test::BinFolder() + L"\\wbxkernl.dll").c_str());
      if (k.module) k.entry = reinterpret_cast<PFN_WbxPlugin>(GetProcAddress(k.module, "WbxPlugin"));
    }
    return k;
  }
  // F must match the export's real signature and calling convention, since the cast checks
  // neither, and the callers here use the result without testing it for null.
  template <class F>
  F fn(const char* name) const {
    return reinterpret_cast<F>(GetProcAddress(module, name));
  }
  void SetBootTime(uint32_t ms, int32_t flag = 1) const {
    fn<void(__stdcall*)(uint32_t, int32_t)>("SandboxBootTimeSet")(ms, flag);
  }
  void SetBootServiceAvailable(BOOL on) const { fn<void(__stdcall*)(BOOL)>("SandboxBootTimeAvailable")(on); }
  std::wstring Journal(const char* name) const {
    wchar_t buf[4096] = {};
    fn<int(__stdcall*)(wchar_t*, int)>(name)(buf, 4096);
    return buf;
  }
};

// One test's boot data world: folders, registry, caches, kernel binding.
class BootFixture : public ::testing::Test {
 protected:
  // The environment holds bare pointers into m_module and m_data, so both strings must be set
  // before the pointers are taken and stay unchanged until the test ends.
  void SetUp() override {
    m_module = velox_test::FreshTempFolder(L"velox-boot-module");
    m_data = velox_test::FreshTempFolder(L"velox-boot-data");
    m_env.osClass = 5;  // Windows 7
    m_env.moduleFolder = m_module.c_str();
    m_env.dataFolder = m_data.c_str();
    ClearRegistry();
    ResetBootCachesForTesting();
    g_pfnWbxPlugin = nullptr;
  }
  void TearDown() override {
    ResetBootCachesForTesting();
    ClearRegistry();
    g_pfnWbxPlugin = nullptr;
    RemoveTree(m_module);
    RemoveTree(m_data);
  }

  // The product keys are deleted with all their subkeys, but in the Run key only the one value
  // goes, because other programs keep their entries there.
  static void ClearRegistry() {
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, kBootKey);
    SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VantalWrenBox");
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\VantalWrenbox");
    SHDeleteValueW(HKEY_LOCAL_MACHINE, kRunKey, L"RezuveRaditray");
  }

  void SetOs(int osClass) { m_env.osClass = osClass; }
  void SetProcessors(DWORD n) { m_env.processors = n; }
  // Switches the boot service back on, so a test that turned it off earlier has no effect here.
  // The boot time is not reset; a test that depends on it sets it after this call.
  const StandInKernel& BindKernel() {
    const StandInKernel& k = StandInKernel::Get();
    EXPECT_NE(k.entry, nullptr) << "wbxkernl.dll missing from the bin folder";
    g_pfnWbxPlugin = k.entry;
    k.SetBootServiceAvailable(TRUE);
    return k;
  }

  std::wstring ModuleFile(const wchar_t* name) const { return m_module + L"\\" + name; }
  std::wstring DataFile(const wchar_t* name) const { return m_data + L"\\" + name; }
  void WriteModuleFile(const wchar_t* name, const std::string& bytes) const {
    velox_test::WriteFileBytes(ModuleFile(name), bytes);
  }
  void WriteDataFile(const wchar_t* name, const std::string& bytes) const {
    velox_test::WriteFileBytes(DataFile(name), bytes);
  }

  // The boot key's stamp (also the library's check key) and "stat".
  static void SetBootKey(const std::wstring& stamp, int stat = -1) {
    SetText(HKEY_LOCAL_MACHINE, kBootKey, nullptr, stamp);
    if (stat >= 0) SetDword(HKEY_LOCAL_MACHINE, kBootKey, L"stat", DWORD(stat));
  }

  // "bootitem.ini" with the given decoded entries (empty text: key missing)
  // and the matching check key in the registry.
  void WriteLibrary(const std::vector<std::wstring>& entries, const std::wstring& ckey = kStamp,
                    const std::wstring& count = L"") {
    // Entries are keyed by index and count covers the empty ones too: {A, empty, B} gives count=3
    // with keys 0 and 2. A ckey other than kStamp makes a file that disagrees with the registry
    // stamp written below.
    std::string ini = "[btl]\r\nckey=" + Gbk(ckey) +
                      "\r\ncount=" + (count.empty() ? std::to_string(entries.size()) : Gbk(count)) + "\r\n";
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].empty()) continue;
      ini += std::to_string(i) + "=" + bootenc::LibraryValue(Gbk(entries[i])) + "\r\n";
    }
    WriteDataFile(L"bootitem.ini", ini);
    SetBootKey(kStamp);
  }
  void WriteServiceList(size_t index, const std::wstring& list) {
    std::string ini;
    ini += "[" + std::to_string(index) + "]\r\nvalue=" + bootenc::LibraryValue(Gbk(list)) + "\r\n";
    std::string old;
    WriteDataFile(L"svdl.ini", ini);
  }
  void WriteProcessLog(const std::vector<bootenc::ProcessRecord>& records) {
    std::vector<std::string> texts;
    for (const auto& r : records) texts.push_back(bootenc::RecordText(r));
    WriteDataFile(L"Proc.dat", bootenc::ProcessLog(texts));
  }
  void WriteRanking(const std::wstring& text) { WriteModuleFile(L"stsuglist.dat", bootenc::Container(Gbk(text))); }
  void WriteTimeReferences(const std::wstring& text) {
    WriteModuleFile(L"timerefer.dat", bootenc::Container(Gbk(text)));
  }

  std::wstring m_module, m_data;
  BootEnvironment m_env;
  // Declared after m_env because it takes that member's address; members are destroyed in reverse
  // order, so the override goes first.
  HookSlot<const BootEnvironment*>::Override m_envSlot{BootEnvironmentForTesting(), &m_env};
};

}  // namespace boot_test
