// Suite folders, sibling-module trust and the plug-in kernel entry, asked of
// copies of a probe DLL laid out in folders the way the suite installs them.
#include <windows.h>

#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iface/suite/vantalbase.h"
#include "module/suite/suite.h"
#include "tests/common/suite_layout.h"

namespace {

using velox_test::AppPathsGuard;
using velox_test::SuiteLayout;

// Checks which folder the module takes for its suite and which sibling files it agrees to load.
// Most tests build a folder tree, load a probe DLL from it and ask through the probe's exports.
// The answers hang on App Paths, on what the driver says and on the base module bound in the
// probe, so a test that depends on one of these arranges it before asking. A bind attempt is
// remembered, which is why table cases that bind get a new layout and probe each. The property and
// file tests call the functions directly, with fakes where an object is needed.
TEST(SuiteFolder, Precedence) {
  AppPathsGuard appPaths;
  struct Case {
    const char* name;
    bool exeBesideModule;
    bool exeInParent;
    const wchar_t* appPath;  // NULL: no key
    int expect;              // 0 module folder, 1 parent, 2 the App Paths value, 3 empty
  } const cases[] = {
      {"both: module folder wins", true, true, nullptr, 0},
      {"parent only", false, true, nullptr, 1},
      {"neither: App Paths value", false, false, L"C:\\Program Files\\Suite", 2},
      {"neither, no key", false, false, nullptr, 3},
  };
  for (const Case& c : cases) {
    SuiteLayout layout;
    if (c.exeInParent) layout.Touch(L"RezuveRadi.exe");
    if (c.exeBesideModule) layout.Touch(L"WrenBox\\RezuveRadi.exe");
    // Set anew for each case, so a value from the case before can't leak into one that expects
    // none.
    appPaths.Set(c.appPath, nullptr);
    auto probe = layout.LoadProbe(L"WrenBox");
    ASSERT_TRUE(probe) << c.name;
    // Built inside the loop because the paths belong to this case's layout. "Parent only" has
    // index 1 and so expects the root, one level above the module's folder.
    std::wstring expect[] = {layout.Path(L"WrenBox"), layout.Root(), c.appPath ? c.appPath : L"", L""};
    EXPECT_EQ(probe.SuiteFolder(), expect[c.expect]) << c.name;
  }
}

TEST(TrustCheck, NoSuiteMeansUntrustedUnlessTheDriverVouches) {
  AppPathsGuard appPaths;
  appPaths.Set(nullptr, nullptr);
  SuiteLayout layout;
  layout.Touch(L"WrenBox\\other.dll");
  auto probe = layout.LoadProbe(L"WrenBox");
  ASSERT_TRUE(probe);
  std::wstring file = layout.Path(L"WrenBox\\other.dll");
  EXPECT_EQ(probe.SuiteFolder(), L"");
  EXPECT_EQ(probe.fn<int (*)(const wchar_t*)>("ProbeIsTrustedSiblingFile")(file.c_str()), 0);
  // Nothing but the driver's answer changes between the two queries for the same file, so the
  // refusal before it must not have been remembered.
  probe.SetDriverAnswer(1);
  EXPECT_EQ(probe.fn<int (*)(const wchar_t*)>("ProbeIsTrustedSiblingFile")(file.c_str()), 1);
}

TEST(TrustCheck, AlreadyLoadedModuleOnlyFromTheExpectedPath) {
  SuiteLayout layout;
  layout.Copy(L"wbxkernl.dll", L"WrenBox\\wbxkernl.dll");
  // The same base name in two folders. A lookup by name alone would take the loaded copy for this
  // one.
  layout.Copy(L"wbxkernl.dll", L"elsewhere\\wbxkernl.dll");
  auto probe = layout.LoadProbe(L"WrenBox");
  ASSERT_TRUE(probe);
  auto load = probe.fn<HMODULE (*)(const wchar_t*)>("ProbeLoadTrustedLibrary");
  std::wstring expected = layout.Path(L"WrenBox\\wbxkernl.dll");
  HMODULE mine = LoadLibraryW(expected.c_str());
  ASSERT_NE(mine, nullptr);
  // Loaded from this very file: a further reference without any check.
  HMODULE again = load(expected.c_str());
  EXPECT_EQ(again, mine);
  // Gives back the reference the loader added; the one held by mine is dropped at the end.
  if (again) FreeLibrary(again);
  // The same name from another folder is an unsigned file: refused.
  EXPECT_EQ(load(layout.Path(L"elsewhere\\wbxkernl.dll").c_str()), nullptr);
  FreeLibrary(mine);
}

TEST(TrustCheck, GuardedLoaderBySignature) {
  struct Case {
    const wchar_t* file;
    // The check and the loader are asked separately, because they may differ: resource.dll passes
    // the check with kind 3 and is still not loaded.
    int certificate;  // CheckModuleCertificate
    int kind;
    bool loads;
  } const cases[] = {
      {L"cert0.dll", 1, 0, true},      {L"cert1.dll", 1, 1, true},
      {L"cert2.dll", 1, 2, true},      {L"embedded.dll", 1, 4, true},  // valid signatures load
      {L"resource.dll", 1, 3, false},                                  // the check accepts it, the loader does not
      {L"unsigned.dll", 0, -1, false},
  };
  SuiteLayout layout;
  auto probe = layout.LoadProbe(L"WrenBox");
  ASSERT_TRUE(probe);
  auto check = probe.fn<int (*)(const wchar_t*, int*)>("ProbeCheckModuleCertificate");
  auto load = probe.fn<HMODULE (*)(const wchar_t*)>("ProbeLoadTrustedLibrary");
  for (const Case& c : cases) {
    std::wstring name = std::wstring(L"mods\\") + c.file;
    ASSERT_TRUE(layout.Copy(std::wstring(L"sigfixtures\\") + c.file, name)) << c.file;
    std::wstring path = layout.Path(name);
    // A value that no row expects, so a check that leaves kind unwritten fails the comparison,
    // even for the unsigned file with its -1.
    int kind = 99;
    EXPECT_EQ(check(path.c_str(), &kind), c.certificate) << c.file;
    EXPECT_EQ(kind, c.kind) << c.file;
    HMODULE h = load(path.c_str());
    EXPECT_EQ(h != nullptr, c.loads) << c.file;
    if (h) FreeLibrary(h);
  }
}

TEST(TrustCheck, SignedBaseModuleDecides) {
  SuiteLayout layout;
  // Makes the root the suite folder, which is where the base module is laid out.
  layout.Touch(L"RezuveRadi.exe");
  ASSERT_TRUE(layout.Copy(L"VantalBase.dll", L"VantalBase.dll"));  // signed by the build
  layout.Copy(L"wbxkernl.dll", L"WrenBox\\wbxkernl.dll");
  // The same file under a second name. Since the contents are equal, a different answer can come
  // from the name alone.
  layout.Copy(L"wbxkernl.dll", L"WrenBox\\denied.dll");
  layout.Write(L"trust_deny.txt", "denied.dll\r\n");
  auto probe = layout.LoadProbe(L"WrenBox");
  ASSERT_TRUE(probe);
  auto trusted = probe.fn<int (*)(const wchar_t*)>("ProbeIsTrustedSiblingFile");
  EXPECT_EQ(trusted(layout.Path(L"WrenBox\\wbxkernl.dll").c_str()), 1);
  EXPECT_EQ(trusted(layout.Path(L"WrenBox\\denied.dll").c_str()), 0);
  EXPECT_EQ(trusted(layout.Path(L"WrenBox\\missing.dll").c_str()), 0);
  int tried = 0, bound = 0, count = 0;
  // No bind was asked for here: the trust queries above have bound the base module on their own.
  // The return value tells whether its module is held.
  EXPECT_NE(probe.fn<int (*)(int*, int*, int*)>("ProbeBaseState")(&tried, &bound, &count), 0);
  EXPECT_EQ(bound, 1);
}

TEST(TrustCheck, BaseModuleBindingVariants) {
  struct Case {
    const char* name;
    const wchar_t* variant;  // folder under bin/variants, or NULL for the stand-in itself
    int bound;
    // 256 is the preset and 11 what InitLibs leaves, so the count tells whether the table was
    // filled. The failed and the missing InitLibs both leave 256.
    int tableCount;
    bool moduleKept;
  } const cases[] = {
      {"InitLibs fills the table", nullptr, 1, 11, true},
      {"CreateObject only: count stays at the preset", L"base_noinit", 1, 256, true},
      {"InitLibs fails: freed, not retried", L"base_initfails", 0, 256, false},
  };
  for (const Case& c : cases) {
    SuiteLayout layout;
    layout.Touch(L"RezuveRadi.exe");
    layout.Copy(c.variant ? std::wstring(L"variants\\") + c.variant + L"\\VantalBase.dll" : L"VantalBase.dll",
                L"VantalBase.dll");
    layout.Touch(L"WrenBox\\trusted.dat");
    auto probe = layout.LoadProbe(L"WrenBox");
    ASSERT_TRUE(probe) << c.name;
    // The stand-in base module carries no signature: let the driver vouch
    // for the load, and ask the base module directly.
    probe.SetDriverAnswer(1);
    auto bind = probe.fn<int (*)(const wchar_t*)>("ProbeBindBase");
    auto query = probe.fn<int (*)(const wchar_t*)>("ProbeQueryBaseTrust");
    std::wstring base = layout.Path(L"VantalBase.dll");
    EXPECT_EQ(bind(base.c_str()), c.bound) << c.name;
    int tried = 0, bound = 0, count = 0;
    int kept = probe.fn<int (*)(int*, int*, int*)>("ProbeBaseState")(&tried, &bound, &count);
    // Set by a failed attempt as well, which is what keeps a second call from trying again.
    EXPECT_EQ(tried, 1) << c.name;
    EXPECT_EQ(bound, c.bound) << c.name;
    EXPECT_EQ(count, c.tableCount) << c.name;
    EXPECT_EQ(kept != 0, c.moduleKept) << c.name;
    // Follows the binding: the same file is trusted with the base module bound and refused where
    // InitLibs failed.
    EXPECT_EQ(query(layout.Path(L"WrenBox\\trusted.dat").c_str()), c.bound) << c.name;
    EXPECT_EQ(query(layout.Path(L"WrenBox\\missing.dat").c_str()), 0) << c.name;
    // A second attempt answers from the first, whatever it was.
    EXPECT_EQ(bind(base.c_str()), c.bound) << c.name;
  }
}

// The base module's file-information object, as the trust query reads it.
struct FakeFileInfo : IBaseFileInfo {
  // Indexed by the property number itself, so 5 is the highest that may be asked for.
  uint32_t props[6] = {};
  bool fail[6] = {};
  int opens = 0;
  std::vector<int> asked;
  HRESULT __stdcall QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // Fixed answers: the object lives on the test's stack, and its life doesn't depend on the count.
  ULONG __stdcall AddRef() override { return 2; }
  ULONG __stdcall Release() override { return 1; }
  int __stdcall Open(const wchar_t*, int) override { return ++opens, 1; }
  int __stdcall QueryProperty(int p, uint32_t* v) override {
    // Noted before the failure test, so a query that fails still appears in the order compared.
    asked.push_back(p);
    if (fail[p]) return 0;
    *v = props[p];
    return 1;
  }
};
// FakeCreateObject is a plain function pointer with no room for a context, so the current fake is
// passed through this global.
FakeFileInfo* g_fake;
HRESULT __stdcall FakeCreateObject(REFCLSID clsid, void** out) {
  if (clsid != CLSID_BaseFileInfo) return E_FAIL;
  *out = static_cast<IBaseFileInfo*>(g_fake);
  return S_OK;
}

TEST(TrustCheck, FileInformationProperties) {
  struct Case {
    const char* name;
    uint32_t p4, p5, p3;
    bool fail4;
    int expect;
    // The queries run 4, 5, 3 and stop at the first match. 0x3ABC has 3 in bits 12 to 15 and ends
    // after property 4, the low bits being ignored; 0x1000 has 1 there and goes on. A failed query
    // counts as no match even though 0x2000 would have matched.
    std::vector<int> asked;
  } const cases[] = {
      {"p4 class 2", 0x2000, 0, 0, false, 1, {4}},
      {"p4 class 3", 0x3ABC, 0, 0, false, 1, {4}},
      {"p4 class 1 asks on", 0x1000, 0, 0, false, 0, {4, 5, 3}},
      {"p5 bits 16-19 = 3", 0x1000, 0x30000, 0, false, 1, {4, 5}},
      {"p5 other bits only", 0x1000, 0x0FFFF, 0, false, 0, {4, 5, 3}},
      {"p3 bits 8-11 = 3", 0x1000, 0, 0x300, false, 1, {4, 5, 3}},
      {"failed p4 is no match", 0x2000, 0, 0x300, true, 1, {4, 5, 3}},
  };
  for (const Case& c : cases) {
    FakeFileInfo fake;
    fake.props[4] = c.p4;
    fake.props[5] = c.p5;
    fake.props[3] = c.p3;
    fake.fail[4] = c.fail4;
    g_fake = &fake;
    CVantalBaseExportFuncs state;
    state.CreateObject = &FakeCreateObject;  // bound without a table: the object decides
    EXPECT_EQ(QueryBaseLibraryFileTrust(state, L"C:\\any.dll"), c.expect) << c.name;
    EXPECT_EQ(fake.asked, c.asked) << c.name;
    state.CreateObject = nullptr;
  }
}

TEST(Files, ReadWholeFile) {
  SuiteLayout layout;
  layout.Write(L"empty.txt", "");
  layout.Write(L"text.txt", "abc");
  // Neither null nor zero, so the checks after the empty file prove that the function resets both
  // outputs itself.
  BYTE* data = reinterpret_cast<BYTE*>(1);
  DWORD size = 7;
  ReadWholeFile(layout.Path(L"empty.txt").c_str(), &data, &size);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  ReadWholeFile(layout.Path(L"missing.txt").c_str(), &data, &size);
  EXPECT_EQ(data, nullptr);
  ReadWholeFile(layout.Path(L"text.txt").c_str(), &data, &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 3u);
  // Building the string without a length relies on the zero that follows the data.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data)), "abc");
  // Eight zero bytes follow the three read, at indexes 3 to 10, so the block has at least 11
  // bytes.
  for (int i = 3; i < 11; ++i) EXPECT_EQ(data[i], 0) << i;
  // The buffer belongs to the caller and comes from the process heap.
  HeapFree(GetProcessHeap(), 0, data);
}

HRESULT __stdcall FailingClassObject(REFCLSID, REFIID, void**) { return CLASS_E_CLASSNOTAVAILABLE; }
// Reports success but hands out no factory, a case the result code alone doesn't reveal.
HRESULT __stdcall EmptyClassObject(REFCLSID, REFIID, void** out) {
  *out = nullptr;
  return S_OK;
}

// Three ways to get no factory, each with its own result: no entry point gives E_FAIL, a failing
// one has its code passed on, and success with a null factory becomes E_NOINTERFACE.
TEST(Files, CreateInstanceFromModuleWithoutFactory) {
  void* out = nullptr;
  LoadedModuleRecord none = {nullptr};
  EXPECT_EQ(CreateInstanceFromModule(CLSID_BaseFileInfo, &none, IID_IUnknown, &out, nullptr), E_FAIL);
  LoadedModuleRecord failing = {&FailingClassObject};
  EXPECT_EQ(CreateInstanceFromModule(CLSID_BaseFileInfo, &failing, IID_IUnknown, &out, nullptr),
            CLASS_E_CLASSNOTAVAILABLE);
  LoadedModuleRecord empty = {&EmptyClassObject};
  EXPECT_EQ(CreateInstanceFromModule(CLSID_BaseFileInfo, &empty, IID_IUnknown, &out, nullptr), E_NOINTERFACE);
}

}  // namespace
