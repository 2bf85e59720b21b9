// The layers are connected by the exports themselves, once: nothing is
// connected while the module merely loads (no static initialiser), the first
// export that does work connects every hook, and a later export or call
// leaves what is installed alone.
#include <windows.h>

#include <gtest/gtest.h>

#include "engine/entrystate.h"
#include "engine/scanmodel.h"
#include "engine/startupruns.h"
#include "engine/uihooks.h"
#include "module/config/settings.h"
#include "module/entry/wiring.h"
#include "pages/optimise/tabcontent.h"
#include "platform/caught.h"
#include "ui/weave/tabdialog.h"

extern "C" int IsBramletShowBoottimeNow();
extern "C" int UIMayRemanent();

namespace {

struct Connected {
  const char* hook;
  bool (*filled)();
};
const Connected kHooks[] = {
    {"boot costs", [] { return DefaultBootCostSourcesHook().Get() != nullptr; }},
    {"scan model", [] { return ScanModelHooksHook().Get() != nullptr; }},
    {"tab dialog pages", [] { return TabDialogPageFactoryHook().Get() != nullptr; }},
    {"engine message box", [] { return EngineMessageBoxHook().Get() != nullptr; }},
    {"startup runs", [] { return StartupRunsSourcesHook().Get() != nullptr; }},
    {"start tabs", [] { return StartTabFactoriesHook().Get() != nullptr; }},
    {"caught exceptions", [] { return CaughtExceptionHook().Get() != nullptr; }},
};

int OwnBox(const wchar_t*, UINT) { return IDCANCEL; }

// One case: only the first export of the process shows what it connects.
TEST(ModuleLayers, TheFirstWorkingExportConnectsEveryHookOnce) {
  for (const Connected& c : kHooks) EXPECT_FALSE(c.filled()) << c.hook << " connected before any export";
  EXPECT_EQ(UIMayRemanent(), 1);
  for (const Connected& c : kHooks) EXPECT_FALSE(c.filled()) << c.hook << " connected by a constant export";

  IsBramletShowBoottimeNow();
  for (const Connected& c : kHooks) EXPECT_TRUE(c.filled()) << c.hook;

  // Once: a later export, or a caller connecting again, keeps what was
  // installed since.
  auto box = OverrideHook(EngineMessageBoxHook(), &OwnBox);
  IsBramletShowBoottimeNow();
  ConnectModuleLayers();
  // (Asserted: the framework's box would wait for a click.)
  ASSERT_EQ(EngineMessageBoxHook().Get(), &OwnBox);
  EXPECT_EQ(EngineMessageBox(L"text", MB_OKCANCEL), IDCANCEL);
}

}  // namespace
