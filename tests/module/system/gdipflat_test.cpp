// The module's one GDI+ binding: started on need, shut down at the last
// uninit, started again by a later need.
#include <windows.h>

#include <gtest/gtest.h>

#include "module/system/gdipflat.h"

namespace {

// A brush made and deleted: GDI+ answers Ok only while it is started.
bool BrushWorks(const GdipFlat* gdip) {
  Gdiplus::GpSolidFill* brush = nullptr;
  if (!gdip || gdip->CreateSolidFill(0xFF102030, &brush) != Gdiplus::Ok || !brush) return false;
  return gdip->DeleteBrush(brush) == Gdiplus::Ok;
}

TEST(GdipFlat, StartsOnNeedStopsAtShutdownAndStartsAgain) {
  ShutdownGdipFlat();
  EXPECT_FALSE(GdipFlatStarted());
  const GdipFlat* gdip = GetGdipFlat();
  ASSERT_NE(gdip, nullptr);
  EXPECT_TRUE(GdipFlatStarted());
  EXPECT_TRUE(BrushWorks(gdip));
  EXPECT_EQ(GetGdipFlat(), gdip) << "one table for the process";

  ShutdownGdipFlat();
  EXPECT_FALSE(GdipFlatStarted()) << "the last uninit shuts GDI+ down";
  ShutdownGdipFlat();
  EXPECT_FALSE(GdipFlatStarted()) << "a second shutdown finds nothing to stop";

  const GdipFlat* again = GetGdipFlat();
  EXPECT_EQ(again, gdip);
  EXPECT_TRUE(GdipFlatStarted()) << "a need after the shutdown starts GDI+ again";
  EXPECT_TRUE(BrushWorks(again));
  ShutdownGdipFlat();
}

// Threads asking at once all get the started table.
TEST(GdipFlat, ThreadsAskingAtOnceAllGetItStarted) {
  ShutdownGdipFlat();
  struct Ask {
    HANDLE gate;
    const GdipFlat* got = nullptr;
    bool works = false;
    static DWORD WINAPI Run(void* p) {
      Ask* a = static_cast<Ask*>(p);
      WaitForSingleObject(a->gate, INFINITE);
      a->got = GetGdipFlat();
      a->works = BrushWorks(a->got);
      return 0;
    }
  };
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(gate, nullptr);
  Ask asks[4];
  HANDLE threads[4];
  for (int i = 0; i < 4; ++i) {
    asks[i].gate = gate;
    threads[i] = CreateThread(nullptr, 0, Ask::Run, &asks[i], 0, nullptr);
    ASSERT_NE(threads[i], nullptr);
  }
  SetEvent(gate);
  EXPECT_EQ(WaitForMultipleObjects(4, threads, TRUE, 20000), WAIT_OBJECT_0);
  for (int i = 0; i < 4; ++i) {
    CloseHandle(threads[i]);
    EXPECT_NE(asks[i].got, nullptr) << i;
    EXPECT_TRUE(asks[i].works) << i;
  }
  CloseHandle(gate);
  ShutdownGdipFlat();
}

}  // namespace
