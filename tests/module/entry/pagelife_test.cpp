// What a page host window leaves behind on its thread once it is destroyed.
#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include "module/suite/kernel.h"
#include "module/entry/pagehost.h"

namespace {

HRESULT WBX_CALL BoundKernelEntry(int32_t id, IWbxPlugin**) { return id == kWbxInit ? S_OK : E_NOINTERFACE; }

struct Outcome {
  bool made = false;
  bool hadPage = false;
  bool pageAfterDestroy = true;
  HRESULT multithreaded = E_FAIL;  // COM as the thread finds it afterwards
};

// On a thread of its own, whose COM state nothing else has touched.
DWORD WINAPI MakeAndDestroy(void* param) {
  auto* out = static_cast<Outcome*>(param);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"VeloxTestLifeParent";
  RegisterClassW(&wc);
  HWND parent = CreateWindowW(L"VeloxTestLifeParent", L"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                              nullptr, nullptr);
  CWndVeloxOpt* record = CreatePageWindow(parent, kPageKindBoottime);
  out->made = record && record->m_hWnd && IsWindow(record->m_hWnd);
  out->hadPage = record && record->page();
  DestroyWindow(parent);
  out->pageAfterDestroy = record && record->page();
  delete record;
  out->multithreaded = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (SUCCEEDED(out->multithreaded)) CoUninitialize();
  return 0;
}

TEST(PageHostLifetime, DestroyEndsThePageAndThreadsComUse) {
  g_pfnWbxPlugin = &BoundKernelEntry;
  Outcome outcome;
  HANDLE thread = CreateThread(nullptr, 0, MakeAndDestroy, &outcome, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  CloseHandle(thread);
  g_pfnWbxPlugin = nullptr;
  ASSERT_TRUE(outcome.made);
  EXPECT_TRUE(outcome.hadPage);
  EXPECT_FALSE(outcome.pageAfterDestroy) << "page object outlived its window";
  EXPECT_EQ(outcome.multithreaded, S_OK) << "the window's apartment was left open";
}

}  // namespace
