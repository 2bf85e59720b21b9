// Two figures of the optimisation history, best of several rounds each:
// - notice growth: one change notice over 500 disabled entries that are all
//   in the history already, with 100 and with 1,000 further history items;
//   time per (entry + item), the larger over the smaller (1.0: linear);
// - record load cost: KelbrunRecordList::Load over 2,000 record subkeys
//   against a bare walk that enumerates, opens and reads the same subkeys.
//
//   history_bench.exe [rounds]
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "history/historymodel.h"
#include "history/kelbrun.h"
#include "module/suite/kernel.h"
#include "module/system/regmsg.h"
#include "tests/common/fake_startopt.h"
#include "tests/common/suite_layout.h"

namespace {

using velox_test::FakeEntry;
using velox_test::FakeService;

const int kNoticeEntries = 500;
const int kRecords = 2000;

// Set only while NoticeSeconds runs. Outside it the pointer is null and FakeKernel answers E_FAIL.
FakeService* g_service;

// Stands in for the kernel's object factory. On failure the comma expression clears *out before
// returning E_FAIL; on success the caller receives its own reference, so NoticeSeconds still has
// to release the one it got from new.
HRESULT WBX_CALL FakeKernel(int32_t id, IWbxPlugin** out) {
  if (id != kWbxStartOptimize || !g_service) return *out = nullptr, E_FAIL;
  g_service->AddRef();
  *out = g_service;
  return S_OK;
}

// Seconds on the performance counter. Only differences between two calls mean anything.
double Now() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

// Seconds of one notice over the 500 entries with `extra` more items.
double NoticeSeconds(int extra, int rounds) {
  FakeEntry off;
  off.state = kStartStateDisabled;
  off.changeTime = 1400000000;
  // All entries are copies of one disabled entry with the same change time, so nothing differs
  // between one notice and the next.
  g_service = new FakeService(std::vector<FakeEntry>(static_cast<size_t>(kNoticeEntries + extra), off));
  g_pfnWbxPlugin = &FakeKernel;
  double best = 1e9;
  {
    // The inner block destroys the model before the kernel hook is cleared and the fake service is
    // released, so the model never outlives what it was given.
    CVeloxHistory model;
    model.Init(nullptr, 0);
    UINT notice = GetZorbZorbNotifyMsg();
    SendMessageW(model.m_hWnd, notice, kStartNotifyChanged, 0);  // every entry becomes an item
    // Leaves the extra items in the history only. With extra = 100, the first notice covers 600
    // entries, and the measured ones cover 500 entries against 600 items.
    g_service->entries.resize(kNoticeEntries);
    for (int r = 0; r < rounds; ++r) {
      double t0 = Now();
      // SendMessageW returns only after the window procedure has handled the notice, so the
      // handling falls inside the measured time. A posted message would measure just the queueing.
      SendMessageW(model.m_hWnd, notice, kStartNotifyChanged, 0);
      double t = Now() - t0;
      if (t < best) best = t;
    }
  }
  g_pfnWbxPlugin = nullptr;
  g_service->Release();
  g_service = nullptr;
  return best;
}

// Spreads the records over subkeys named by hundreds: i = 0 gives 1-1, i = 250 gives 3-51 and i =
// 1999 gives 20-100. A key that cannot be created is skipped here and shows up later, when main
// compares the counts with kRecords.
void WriteRecords() {
  for (int i = 0; i < kRecords; ++i) {
    HKEY key = nullptr;
    std::wstring path =
        std::wstring(kKelbrunRecordKey) + L"\\" + std::to_wstring(i / 100 + 1) + L"-" + std::to_wstring(i % 100 + 1);
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      continue;
    DWORD time = 1400000000 + static_cast<DWORD>(i);
    std::wstring name = L"record " + std::to_wstring(i);
    RegSetValueExW(key, L"time", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&time), sizeof(time));
    // The size of a REG_SZ value is in bytes and includes the terminating null, hence the + 1
    // before the multiplication.
    RegSetValueExW(key, L"name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                   static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
}

// What Load does at the registry, without our layer.
size_t BareWalk() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKelbrunRecordKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  size_t n = 0;
  for (DWORD i = 0;; ++i) {
    wchar_t name[260];
    // Reset on each pass, because RegEnumKeyExW takes the buffer size in and writes the name's
    // length back.
    DWORD chars = 260;
    if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY sub = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    DWORD time = 0, bytes = sizeof(time), type = 0;
    wchar_t text[260];
    DWORD textBytes = sizeof(text);
    // A record counts only if both values could be read, so a full walk over the records of
    // WriteRecords returns exactly kRecords.
    if (RegQueryValueExW(sub, L"time", nullptr, &type, reinterpret_cast<BYTE*>(&time), &bytes) == ERROR_SUCCESS &&
        RegQueryValueExW(sub, L"name", nullptr, &type, reinterpret_cast<BYTE*>(text), &textBytes) == ERROR_SUCCESS)
      ++n;
    RegCloseKey(sub);
  }
  RegCloseKey(key);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 7;
  if (rounds < 1) rounds = 1;

  double small = NoticeSeconds(100, rounds);
  double large = NoticeSeconds(1000, rounds);
  // The unit is entries plus items: 500 + 600 = 1,100 here and 500 + 1,500 = 2,000 for the large
  // run. If the time grew with entries times items instead, the ratio would be (750,000 / 2,000) /
  // (300,000 / 1,100), about 1.38.
  double perSmall = small / (kNoticeEntries + kNoticeEntries + 100);
  double perLarge = large / (kNoticeEntries + kNoticeEntries + 1000);
  printf("history_notice_ns_per_unit_100 %.1f\n", perSmall * 1e9);
  printf("history_notice_ns_per_unit_1000 %.1f\n", perLarge * 1e9);
  printf("history_notice_growth_ratio %.3f\n", perLarge / perSmall);

  // Records left from an earlier run would be counted as well and fail the check against kRecords.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKelbrunRecordKey);
  WriteRecords();
  std::wstring engine = velox_test::BinFolder() + L"\\VantalOpt.dll";
  const std::wstring configFolder = velox_test::BinFolder();
  // The published pointers come from strings that live until main returns, so they stay valid for
  // the whole time the list is in use.
  KelbrunEnginePathForTesting().Publish(engine.c_str());
  KelbrunTrustForTesting().Publish([](const wchar_t*) { return 1; });
  OptConfigFolderForTesting().Publish(configFolder.c_str());
  double ours = 1e9, bare = 1e9;
  size_t loaded = 0, walked = 0;
  {
    KelbrunRecordList list;
    if (!list.LoadRestoreObject()) {
      fprintf(stderr, "no restore object from %ls\n", engine.c_str());
      return 1;
    }
    // Load and the bare walk take turns within each round, so a slow moment of the machine can hit
    // both sides of the ratio. t1 ends one measurement and starts the other.
    for (int r = 0; r < rounds; ++r) {
      double t0 = Now();
      list.Load();
      double t1 = Now();
      walked = BareWalk();
      double t2 = Now();
      if (t1 - t0 < ours) ours = t1 - t0;
      if (t2 - t1 < bare) bare = t2 - t1;
    }
    // Read after the last Load. The check below expects 2,000 whatever the number of rounds, so a
    // repeated Load has to replace the earlier records, not append to them.
    loaded = list.Count();
  }
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKelbrunRecordKey);
  // Times are printed only if both sides saw every record; otherwise the ratio would compare
  // different amounts of work.
  if (loaded != kRecords || walked != kRecords) {
    fprintf(stderr, "loaded %u and walked %u of %d records\n", static_cast<unsigned>(loaded),
            static_cast<unsigned>(walked), kRecords);
    return 1;
  }
  printf("history_load_ms_2000 %.2f\n", ours * 1e3);
  printf("history_bare_walk_ms_2000 %.2f\n", bare * 1e3);
  printf("history_load_cost_ratio %.3f\n", ours / bare);
  return 0;
}
