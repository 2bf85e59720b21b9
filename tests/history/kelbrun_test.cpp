// The optimisation records: the registry format, the banned ids and the
// restore object's lifetime, over the stand-in engine.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/kelbrun.h"
#include "tests/history/history_fixture.h"

namespace {

using history_test::Dword;
using history_test::EngineSuite;
using history_test::RawValue;
using history_test::Text;
using history_test::WriteRecord;

// The cases write optimisation records into the registry, build a KelbrunRecordList, call
// LoadRestoreObject and then Load, and check which records come back. The order matters: without a
// restore object Load leaves the list empty. What the list does not report itself, such as how
// often the restore object was reloaded or destroyed, is read from the engine's journal and its
// count of live objects.
class RecordList : public EngineSuite {};

// The length 8 is passed because a std::string built from the pointer alone would end at the first
// zero byte of the number.
RawValue Qword(uint64_t v) { return {REG_QWORD, std::string(reinterpret_cast<const char*>(&v), 8)}; }

TEST_F(RecordList, SubkeysAreAcceptedOnlyInTheirFormat) {
  const RawValue goodTime = Dword(1400000000), goodName = Text(L"abc");
  struct Case {
    const wchar_t* subkey;
    // Must be a REG_DWORD other than zero: the same number stored as a REG_QWORD is rejected.
    RawValue time;
    // 259 characters load and 260 do not, so the longest accepted name fills 260 wide characters
    // with its NUL. An empty name is rejected too.
    RawValue name;
    bool loaded;
    // Main id in the high 16 bits, sub id in the low 16: 12-7 gives 0x000C0007, while 70000-1
    // keeps only 70000 - 65536 = 4464 of its main id. Compared only for rows that load.
    uint32_t id;
  } cases[] = {
      {L"12-7", goodTime, goodName, true, 0x000C0007},
      {L"12--7", goodTime, goodName, true, 0x000C0007},
      {L"12", goodTime, goodName, false, 0},
      {L"12-7-3", goodTime, goodName, false, 0},
      {L"-12-", goodTime, goodName, false, 0},
      {L"12-7", Qword(1400000000), goodName, false, 0},
      {L"12-7", goodTime, Text(L"abc", REG_MULTI_SZ), false, 0},
      {L"12-7", goodTime, Text(std::wstring(260, L'n')), false, 0},
      {L"12-7", goodTime, Text(std::wstring(259, L'n')), true, 0x000C0007},
      {L"12-7", goodTime, Text(L"abc", REG_EXPAND_SZ), true, 0x000C0007},
      {L"12-7", Dword(0), goodName, false, 0},
      {L"12-7", goodTime, Text(L""), false, 0},
      {L"70000-1", goodTime, goodName, true, (4464u << 16) | 1},
  };
  for (const Case& c : cases) {
    // Many rows share the subkey 12-7, so the name's size is printed to tell them apart.
    SCOPED_TRACE(testing::Message() << "subkey " << std::string(c.subkey, c.subkey + wcslen(c.subkey)) << " name bytes "
                                    << c.name.bytes.size());
    // A record left by the row before under another subkey would be counted with this one.
    history_test::ClearRecordKey();
    ASSERT_TRUE(WriteRecord(c.subkey, &c.time, &c.name));
    KelbrunRecordList list;
    ASSERT_EQ(list.LoadRestoreObject(), TRUE);
    list.Load();
    ASSERT_EQ(list.Count(), c.loaded ? 1u : 0u);
    if (!c.loaded) continue;
    const KelbrunRecord& r = list.Records()[0];
    EXPECT_EQ(r.id, c.id);
    EXPECT_EQ(r.time, 1400000000u);
    EXPECT_EQ(r.optimised, 1);
  }
}

// Whether a string value stored without its NUL reads back without one.
bool RegistryKeepsUnterminatedStrings() {
  RawValue n = Text(L"abc", REG_SZ, false), t = Dword(1);
  // A failed write answers false as well, which skips the calling test instead of failing it.
  if (!WriteRecord(L"probe", &t, &n)) return false;
  HKEY key = nullptr;
  std::wstring path = std::wstring(kKelbrunRecordKey) + L"\\probe";
  wchar_t buffer[16] = {};
  DWORD bytes = sizeof(buffer), type = 0;
  bool kept = false;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
    // Three wide characters without a NUL take 6 bytes; 8 would mean that the registry had added
    // one.
    kept = RegQueryValueExW(key, L"name", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) == ERROR_SUCCESS &&
           bytes == 6;
    RegCloseKey(key);
  }
  history_test::ClearRecordKey();
  return kept;
}

TEST_F(RecordList, NameWithoutItsNulIsRejected) {
  if (!RegistryKeepsUnterminatedStrings())
    GTEST_SKIP() << "this registry reads a string stored without its NUL back with one added";
  RawValue t = Dword(1400000000), n = Text(L"abc", REG_SZ, false);
  ASSERT_TRUE(WriteRecord(L"12-7", &t, &n));
  KelbrunRecordList list;
  ASSERT_EQ(list.LoadRestoreObject(), TRUE);
  list.Load();
  EXPECT_EQ(list.Count(), 0u);
}

TEST_F(RecordList, NameIsReadUnexpanded) {
  RawValue t = Dword(1400000000), n = Text(L"%SystemRoot%\\x", REG_EXPAND_SZ);
  ASSERT_TRUE(WriteRecord(L"1-1", &t, &n));
  KelbrunRecordList list;
  ASSERT_EQ(list.LoadRestoreObject(), TRUE);
  list.Load();
  ASSERT_EQ(list.Count(), 1u);
  // Had the list expanded the REG_EXPAND_SZ value, the Windows folder would stand here in place of
  // %SystemRoot%.
  EXPECT_EQ(list.Records()[0].name, L"%SystemRoot%\\x");
}

TEST_F(RecordList, BannedIdsAreSkipped) {
  // The parts junk and 5 are no pairs and drop out. 12-8 shares its main id with the banned 12-7
  // and must still load, as both halves have to match.
  WriteOptConfig("[opt]\r\nban=12-7|3-4|junk|5\r\n");
  // Each record is named after its subkey, so the name that comes back tells which one was kept.
  for (const wchar_t* k : {L"12-7", L"3-4", L"12-8"}) ASSERT_TRUE(WriteRecord(k, 1400000000, k));
  KelbrunRecordList list;
  ASSERT_EQ(list.LoadRestoreObject(), TRUE);
  list.Load();
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.Records()[0].name, L"12-8");

  std::vector<KelbrunRecordId> banned;
  ReadOptConfigLists(banned);
  ASSERT_EQ(banned.size(), 2u);
  EXPECT_TRUE(IsBannedRecordId(banned, 3, 4));
  EXPECT_FALSE(IsBannedRecordId(banned, 4, 3));
}

TEST_F(RecordList, LoadingAgainGivesTheSameRecords) {
  ASSERT_TRUE(WriteRecord(L"1-1", 1400000000, L"NimbusDrive"));
  ASSERT_TRUE(WriteRecord(L"1-2", 1400000100, L"PixelForgeUpdater"));
  KelbrunRecordList list;
  ASSERT_EQ(list.LoadRestoreObject(), TRUE);
  list.Load();
  list.Load();
  // Load replaces the records; if it appended, the second call would make this 4.
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(JournalCount(L"restore|Reload"), 2);
}

TEST_F(RecordList, WithoutTheEngineThereAreNoRecords) {
  ASSERT_TRUE(WriteRecord(L"1-1", 1400000000, L"NimbusDrive"));
  // Either obstacle alone must stop the load: the first row has a check that agrees but no engine
  // file, the second has the fixture's engine and a check that answers 0.
  struct Case {
    std::wstring path;
    KelbrunTrustCheck trust;
  } cases[] = {
      {layout.Path(L"WrenBox\\missing.dll"), &history_test::TrustAll},
      {EnginePath(), [](const wchar_t*) { return 0; }},
  };
  for (const Case& c : cases) {
    // Both overrides are declared before the list, so they are still in place when it is
    // destroyed.
    auto path = OverrideHook(KelbrunEnginePathForTesting(), c.path.c_str());
    auto trust = OverrideHook(KelbrunTrustForTesting(), c.trust);
    KelbrunRecordList list;
    EXPECT_EQ(list.LoadRestoreObject(), FALSE);
    list.Load();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.RestoreObject(), nullptr);
  }
  // The refusal comes before the engine's export is called, not after an object was made.
  EXPECT_EQ(JournalCount(L"export|CreateKelbrunRestore"), 0);
}

TEST_F(RecordList, DestroyingTheListDestroysTheRestoreObject) {
  LONG before = EngineLive();
  {
    KelbrunRecordList list;
    ASSERT_EQ(list.LoadRestoreObject(), TRUE);
    ASSERT_EQ(list.LoadRestoreObject(), TRUE);  // a second call starts over
    EXPECT_EQ(EngineLive(), before + 1);
  }
  EXPECT_EQ(EngineLive(), before);
  // One Destroy comes from the second LoadRestoreObject, the other from the list's destructor.
  EXPECT_EQ(JournalCount(L"restore|Destroy"), 2);
}

}  // namespace
