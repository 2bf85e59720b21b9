// The file icon loader: key normalisation, answers from the cache, and the
// worker that does all disk and shell work off the UI thread.
#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>

#include <set>
#include <string>

#include "module/suite/iconloader.h"
#include "module/suite/kernel.h"

namespace {

// Object 81 that records the threads it is called on and can hold the
// worker at a gate.
class GateFileHelper final : public IWbxFileHelper {
 public:
  GateFileHelper() {
    InitializeCriticalSection(&lock);
    gate = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  int32_t WBX_CALL Kind() override { return kWbxFileHelper; }
  ULONG WBX_CALL AddRef() override { return 2; }
  ULONG WBX_CALL Release() override {
    SetEvent(released);
    return 1;
  }
  int32_t WBX_CALL IsRedirectionNeeded() override {
    Note();
    WaitForSingleObject(gate, INFINITE);
    return 1;
  }
  int32_t WBX_CALL DisableRedirection(void** state) override {
    Note();
    InterlockedIncrement(&disables);
    *state = this;
    return 1;
  }
  int32_t WBX_CALL RevertRedirection(void*) override { return 1; }
  void Note() {
    // S_FALSE: the calling thread had COM already, as the shell needs.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(com)) CoUninitialize();
    if (com != S_FALSE) InterlockedIncrement(&callsWithoutCom);
    EnterCriticalSection(&lock);
    threads.insert(GetCurrentThreadId());
    LeaveCriticalSection(&lock);
  }
  CRITICAL_SECTION lock;
  std::set<DWORD> threads;
  HANDLE gate, released;
  volatile LONG disables = 0;
  volatile LONG callsWithoutCom = 0;
};

GateFileHelper* g_helper = nullptr;
bool g_offerHelper = true;

HRESULT WBX_CALL FakeKernel(int32_t id, IWbxPlugin** out) {
  if (id < 0) return S_OK;
  *out = id == kWbxFileHelper && g_offerHelper ? g_helper : nullptr;
  return *out ? S_OK : E_NOINTERFACE;
}

class IconLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_helper = new GateFileHelper;
    g_offerHelper = true;
    saved_ = g_pfnWbxPlugin;
    g_pfnWbxPlugin = &FakeKernel;
    drained_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    file_ = std::wstring(system) + L"\\shell32.dll";
  }
  void TearDown() override {
    g_pfnWbxPlugin = saved_;
    CloseHandle(drained_);
  }
  // Asks until the worker answered from the cache; each miss waits for the
  // worker to empty its queue once.
  HICON AskUntilLoaded(FileIconLoader& loader, const std::wstring& key, int size) {
    for (int round = 0; round < 3; ++round) {
      if (HICON icon = loader.RequestIcon(key.c_str(), size, size)) return icon;
      if (WaitForSingleObject(drained_, 10000) != WAIT_OBJECT_0) return nullptr;
    }
    return nullptr;
  }
  PFN_WbxPlugin saved_;
  HANDLE drained_;
  std::wstring file_;
};

TEST(IconKey, Normalisation) {
  struct Case {
    const wchar_t* key;
    const wchar_t* normal;
  } cases[] = {
      {L"C:\\Windows\\System32\\rundll32.exe C:\\X\\Y.DLL,Entry", L"c:\\x\\y.dll"},
      {L"rundll32 shell.dll,Run", L"shell.dll"},
      {L"rundll32.exe ", L"rundll32.exe"},
      {L"\"C:\\Prog\\App.exe\"", L"\"c:\\prog\\app.exe\""},
      {L"\"C:\\Prog\\App.exe\" -silent", L"\"c:\\prog\\app.exe\" -silent"},
      {L"C:\\Prog\\App.exe -silent", L"c:\\prog\\app.exe"},
      {L"C:\\my -app\\tool.exe", L"c:\\my -app\\tool.exe"},
      // Only the first " -" is looked at: one that follows no extension ends
      // the search, so a later option stays.
      {L"C:\\my -app\\tool.exe -s", L"c:\\my -app\\tool.exe -s"},
      {L"x.exe -s", L"x.exe"},
      {L".exe -s", L".exe -s"},  // four characters from the start are too few
      {L"C:\\App.exe /min", L"c:\\app.exe /min"},
      {L"C:\\App.exe //min", L"c:\\app.exe"},
      {L"C:\\App.exe --x", L"c:\\app.exe"},
      {L"C:\\App.exe %1", L"c:\\app.exe"},
      {L"  C:\\App.exe  ", L"c:\\app.exe"},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormaliseIconKey(c.key), c.normal) << c.key;
  EXPECT_EQ(ParseIconLocation(L"\\\\server\\\\share//x\"y.exe\""), L"\\server\\share/xy.exe");
}

TEST_F(IconLoaderTest, AnswersFromTheCacheWithoutTouchingTheUiThread) {
  FileIconLoader loader;
  loader.SetDrainedEvent(drained_);
  std::wstring key = L"\"" + file_ + L"\"";
  ResetEvent(g_helper->gate);  // the worker waits here; the UI thread must not
  EXPECT_EQ(loader.RequestIcon(key.c_str(), 32, 32), nullptr);
  EXPECT_EQ(loader.RequestIcon(key.c_str(), 32, 32), nullptr) << "answered at once while the worker is held";
  SetEvent(g_helper->gate);
  HICON big = AskUntilLoaded(loader, key, 32);
  ASSERT_NE(big, nullptr);
  LONG loads = g_helper->disables;
  EXPECT_NE(loader.RequestIcon(key.c_str(), 16, 16), nullptr);
  EXPECT_NE(loader.RequestIcon(key.c_str(), 48, 48), nullptr);
  EXPECT_EQ(loader.RequestIcon(key.c_str(), 32, 32), big);
  EXPECT_EQ(g_helper->disables, loads) << "the other sizes came from the same load";
  EXPECT_EQ(g_helper->threads.count(GetCurrentThreadId()), 0u) << "no file work on the requesting thread";
  EXPECT_EQ(loader.RequestIcon(key.c_str(), 24, 24), nullptr) << "24 pixels are never cached";
}

// The worker's file and shell work (SHGetFileInfoW among it) runs with COM.
TEST_F(IconLoaderTest, TheWorkerHasComForTheShell) {
  FileIconLoader loader;
  loader.SetDrainedEvent(drained_);
  ASSERT_NE(AskUntilLoaded(loader, L"\"" + file_ + L"\"", 32), nullptr);
  EXPECT_NE(g_helper->disables, 0);
  EXPECT_EQ(g_helper->callsWithoutCom, 0);
}

TEST_F(IconLoaderTest, FilesThatCannotGiveAnIcon) {
  FileIconLoader loader;
  loader.SetDrainedEvent(drained_);
  std::wstring option = file_ + L" /select";  // only " //" cuts: no such file
  EXPECT_EQ(loader.RequestIcon(option.c_str(), 32, 32), nullptr);
  ASSERT_EQ(WaitForSingleObject(drained_, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(loader.RequestIcon(option.c_str(), 32, 32), nullptr);
  EXPECT_EQ(loader.RequestIcon(nullptr, 32, 32), nullptr);
  EXPECT_EQ(loader.RequestIcon(L"", 32, 32), nullptr);
}

TEST_F(IconLoaderTest, WithoutObject81NoIconIsMade) {
  g_offerHelper = false;
  FileIconLoader loader;
  loader.SetDrainedEvent(drained_);
  EXPECT_EQ(loader.RequestIcon(file_.c_str(), 32, 32), nullptr);
  ASSERT_EQ(WaitForSingleObject(drained_, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(loader.RequestIcon(file_.c_str(), 32, 32), nullptr);
}

TEST_F(IconLoaderTest, DuplicateRequestsQueueOnce) {
  FileIconLoader loader;
  loader.SetDrainedEvent(drained_);
  ResetEvent(g_helper->gate);
  // The first request is taken by the worker and held; the next two queue.
  // Each processed request of a missing file switches redirection once.
  loader.RequestIcon(L"C:\\missing\\held.exe", 32, 32);
  loader.RequestIcon(L"C:\\missing\\app.exe", 16, 16);
  loader.RequestIcon(L"C:\\MISSING\\APP.EXE", 16, 16);
  SetEvent(g_helper->gate);
  ASSERT_EQ(WaitForSingleObject(drained_, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(g_helper->disables, 2);
}

TEST_F(IconLoaderTest, DestroyedWhileTheWorkerIsHeld) {
  HANDLE released = g_helper->released;
  {
    FileIconLoader loader;
    ResetEvent(g_helper->gate);
    for (int i = 0; i < 50; ++i) loader.RequestIcon((file_ + L" " + std::to_wstring(i)).c_str(), 32, 32);
  }  // returns after its wait; the held worker is left to finish on its own
  SetEvent(g_helper->gate);
  // The worker stops at the next request, frees the cache and gives object
  // 81 back.
  EXPECT_EQ(WaitForSingleObject(released, 10000), WAIT_OBJECT_0);
}

}  // namespace
