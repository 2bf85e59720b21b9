#include "platform/hookslot.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

int One() { return 1; }
int Two() { return 2; }
int Three() { return 3; }
using Fn = int (*)();

TEST(HookSlot, AnOverrideRestoresWhatItReplacedHoweverItsScopeEnds) {
  HookSlot<Fn> slot(&One);
  {
    auto outer = OverrideHook(slot, &Two);
    EXPECT_EQ(slot.Get()(), 2);
    {
      auto inner = OverrideHook(slot, &Three);
      EXPECT_EQ(slot.Get()(), 3);
    }
    EXPECT_EQ(slot.Get()(), 2);
  }
  EXPECT_EQ(slot.Get()(), 1);

  // A test whose assertion throws (or returns early) still leaves the slot
  // as it found it.
  try {
    auto thrown = OverrideHook(slot, nullptr);
    EXPECT_EQ(slot.Get(), nullptr);
    throw std::runtime_error("failed assertion");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(slot.Get()(), 1);
}

// A slot of a record's address: the installed record while there is one,
// the fallback before and after.
TEST(HookSlot, ARecordSlotAnswersTheInstalledRecordElseTheFallback) {
  struct Record {
    int answer;
  };
  const Record real = {1}, test = {2};
  HookSlot<const Record*> slot;
  EXPECT_EQ(&RecordOr(slot, real), &real);
  {
    auto installed = OverrideHook(slot, &test);
    EXPECT_EQ(RecordOr(slot, real).answer, 2);
  }
  EXPECT_EQ(RecordOr(slot, real).answer, 1);
}

TEST(HookSlot, ExchangeAnswersTheReplacedValue) {
  HookSlot<int> slot;
  EXPECT_EQ(slot.Get(), 0);
  EXPECT_EQ(slot.Exchange(7), 0);
  EXPECT_EQ(slot.Exchange(9), 7);
  EXPECT_EQ(slot.Get(), 9);
}

struct Table {
  int first;
  int second;
};

// What was written before the publish is seen with the published pointer.
TEST(HookSlot, AValuePublishedOnOneThreadIsSeenWholeOnAnother) {
  HookSlot<const Table*> slot;
  std::mutex lock;
  std::condition_variable changed;
  bool started = false;
  Table seen = {0, 0};
  std::thread reader([&] {
    {
      std::lock_guard<std::mutex> hold(lock);
      started = true;
    }
    changed.notify_all();
    const Table* table = nullptr;
    while ((table = slot.Get()) == nullptr) std::this_thread::yield();
    seen = *table;
  });
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return started; });
  }
  static Table table;
  table.first = 11;
  table.second = 22;
  slot.Publish(&table);
  reader.join();
  EXPECT_EQ(seen.first, 11);
  EXPECT_EQ(seen.second, 22);
}

}  // namespace
