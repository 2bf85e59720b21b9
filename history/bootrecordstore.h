// The machine's boot history in "veloxopt.db", through the plug-in kernel's
// SQL object (kernel object 80): one row per boot, filled once from the boot
// assistant's "wbxextrainfo2.ini" while the boot table is empty.
//
// A store opens the database when constructed and closes it when
// destroyed; it belongs to the thread that made it. A file that is no
// database or has no boot table is kept aside as "<db>.damaged" and the
// store goes on over a fresh import, with the removals still readable in
// the damaged file. An unopened store (no kernel, a host other than the
// suite's two programs, a file busy or unusable) answers every query with
// nothing and changes nothing. Queries return live records (not removed)
// only, ascending by boot key.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "history/bootrecord.h"
#include "history/boottableanswers.h"
#include "iface/suite/wbxplugin.h"
#include "platform/atlstr.h"
#include "platform/hookslot.h"

struct ConfigEntry;

// Leaves a record's bytes unfilled when the list grows: a row's decoding
// fills what it uses, and a query may read thousands of 2 KiB records.
template <class T>
struct UnfilledAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnfilledAllocator<U>;
  };
  UnfilledAllocator() = default;
  template <class U>
  UnfilledAllocator(const UnfilledAllocator<U>&) {}
  template <class U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using BootRecordList = std::vector<BootRecord, UnfilledAllocator<BootRecord>>;

class BootRecordStore {
 public:
  BootRecordStore();
  ~BootRecordStore();
  BootRecordStore(const BootRecordStore&) = delete;
  BootRecordStore& operator=(const BootRecordStore&) = delete;

  bool IsOpened() const { return m_opened != FALSE; }

  // Several questions in one read transaction, for as long as it lives: the
  // file is locked and its header checked once for all of them, and they
  // answer from one state of the file. Questions only: a removal inside is
  // refused. Nests.
  class Reading {
   public:
    explicit Reading(BootRecordStore& store);
    ~Reading();
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

   private:
    BootRecordStore& m_store;
  };

  // The latest live record of the days up to today.
  BOOL QueryLatestUpTo(BootRecord* out);
  BOOL HasLatestUpTo();
  // The records of the latest seven recorded days, at most 40.
  void QueryLatest(std::vector<BootRecord>& out);
  // The records of the latest seven days with a day key up to `dayKey`.
  void QueryDaysBefore(int32_t dayKey, std::vector<BootRecord>& out);
  // The records of the earliest seven days from `dayKey` up to today.
  void QueryDaysFrom(int32_t dayKey, std::vector<BootRecord>& out);
  // The records after day `dayKey` up to today, at most 40.
  void QueryRecordsAfter(int32_t dayKey, std::vector<BootRecord>& out);
  // The most recently stored records up to min(dayKey, today), at most 40.
  void QueryPage(int32_t dayKey, std::vector<BootRecord>& out);
  // The distinct days of the live records up to today, in boot-key order,
  // and the dates ("%d/%02d/%02d") of the first and the last record.
  BOOL QueryDayKeys(CString& lastDay, CString& firstDay, std::vector<int32_t>& days);
  // The lower-cased new-item keys of that day's live records.
  void QueryByDayKey(int32_t dayKey, std::vector<CString>& out);
  // The same, grouped by the records' boot times.
  void QueryNewItemsByBoot(int32_t dayKey, std::map<uint32_t, std::vector<CString>>& out);
  // The same over several days in one statement: the groups of every day
  // together, each group's lists in no particular day order.
  void QueryNewItemsByBoot(const std::vector<int32_t>& dayKeys, std::map<uint32_t, std::vector<CString>>& out);
  // Whether QueryDaysFrom of `dayKey` would find a record, from one row.
  bool HasRecordsFrom(int32_t dayKey);
  // Whether QueryDaysBefore of `upTo` and QueryDaysFrom of `from` would
  // find records, in one statement; false (both answers false) when it
  // failed.
  bool HasRecordsAround(int32_t upTo, int32_t from, bool* before, bool* after);
  // The description of one new item; `description` is left alone without one.
  void QueryNewItem(const CString& key, CString& description);
  // Marks the boot's rows removed; they stay in the table. True when the
  // mark was stored: false for a store not open, a key it does not hold or
  // a failed write (or one asked within a Reading, whose end would commit
  // it), so a caller does not show a removal that is not kept.
  bool RemoveRecord(const CString& bootKey);

  // Boot keys compared case-insensitively as multi-byte text of the ANSI
  // code page: true when `a` sorts before `b`.
  static bool CompareRecords(const BootRecord& a, const BootRecord& b);
  // The pieces between commas, empty ones included, and a non-empty rest.
  static void SplitList(const CString& text, std::vector<CString>& out);

 private:
  void Open();
  void Close();
  // Clears a read-only attribute; true when the file exists.
  static bool ClearReadOnly(const std::string& path);
  bool OpenOrCreate(const std::string& path, bool existed);
  void CreateIndexes();
  // Marks removed here what the file set aside at `aside` held as removed.
  void CarryRemovalsFrom(const std::string& aside);
  static int __cdecl OnRemovedKeyRow(void* context, int columns, char** values, char** names);
  // The boot table as a day query names it: walking `index` once the
  // indexes exist, or else (and for a null `index`) none, where the plain
  // scan's row order is the answer.
  std::string BootTable(const char* index) const;
  void ImportFromIni();
  void ImportBoots(ConfigEntry* settings);
  static std::vector<int32_t> ReadDayKeys(ConfigEntry* settings);
  static std::vector<CString> ReadDayBootKeys(ConfigEntry* settings, int32_t day);
  static CString ReadNewbornList(ConfigEntry* settings, const CString& bootKey);
  static CString ReadItemDescription(ConfigEntry* settings, const CString& itemKey);
  static int __cdecl OnBootRecordRow(void* context, int columns, char** values, char** names);
  static int __cdecl OnNewItemRow(void* context, int columns, char** values, char** names);
  // Whole-table readers that keep only what they answer with: the greatest
  // record, or each record's day and key.
  static int __cdecl OnLatestRow(void* context, int columns, char** values, char** names);
  static int __cdecl OnDayRow(void* context, int columns, char** values, char** names);
  // The day list read from the table up to `today`; false when the read failed.
  bool ScanDayKeys(int32_t today, std::vector<int32_t>& days);

  HRESULT Exec(const std::string& sql, WbxSqlRowCallback callback = nullptr);
  // The common frame: empties the record list and runs the query; false when
  // it failed or gave no rows.
  bool RunQuery(const std::string& sql);
  // The same with the retry at 30 rows; the statement is made for a limit.
  template <class MakeStatement>
  bool RunPagedQuery(MakeStatement make);
  // Runs `read(held)` in one read transaction, `held` telling whether it
  // began: the file is locked and its header checked once for all the
  // statements, not once each. Within a Reading, in its transaction.
  template <class Read>
  bool InReadTransaction(Read read);
  void BeginReading();
  void EndReading();
  void SortRecords();
  const std::vector<uint32_t>& SortedOrder();

  // What a whole-table read of the file as it is now would be filed under;
  // false when such reads cannot be kept.
  // The file's stamp is read again only after a commit: another
  // connection's shows in `pragma data_version`, this one's writes forget it.
  bool AnswerKeyNow(struct BootAnswerKey* key);
  // True when each row's day key is a whole number no less than the previous
  // row's (the store's and the boot assistant's appends leave them so): rows
  // in (day, row) order are then in table order, and a day index gives a
  // limit's first rows without reading the rest. Read once per state of the
  // file (its stamp) for the process, and known to the store while no other
  // connection commits; `version` is the connection's data version it holds
  // for. Asked in a read transaction.
  bool DayOrdered(int64_t* version);
  static int __cdecl OnDayOrderRow(void* context, int columns, char** values, char** names);
  // The connection's count of other connections' commits.
  bool DataVersion(int64_t* version);
  static int __cdecl OnDataVersionRow(void* context, int columns, char** values, char** names);
  // A paged query whose answer is the first rows in table order: by
  // `ordered` on a file in day order, else by `plain`.
  template <class MakeOrdered, class MakePlain>
  bool RunTableOrderQuery(MakeOrdered ordered, MakePlain plain);

  CString m_settingsPath;
  std::string m_path;  // of the database
  void CopyOut(std::vector<BootRecord>& out) const;

  BootRecordList m_records;  // rows of the last query
  std::vector<NewItemRecord> m_newItems;
  std::vector<uint32_t> m_order;  // scratch of the sort
  std::vector<char> m_sortKeys;   // scratch of the sort: the keys side by side
  // The day-key query keeps, for each day, its least boot key (where the
  // day first shows in boot-key order; ties go to the earlier row), and the
  // greatest key overall (ties to the later row), so that only the days are
  // sorted, not every record.
  struct DaySpan {
    int32_t dkey;
    uint32_t row;  // of the least key, counted among the rows kept
    char key[sizeof(BootRecord::bootkey)];
  };
  struct DayScan {
    std::vector<DaySpan> days;
    std::vector<uint32_t> byDay;  // the spans in rising day keys
    size_t current = 0;           // the span of the previous row
    uint32_t rows = 0;
    int32_t lastDkey = 0;
    char lastKey[sizeof(BootRecord::bootkey)];
  };
  DayScan m_dayScan;
  struct DayOrderScan {
    bool any = false;
    bool broken = false;  // a row out of order, or no whole number
    int64_t last = 0;
  };
  DayOrderScan m_orderScan;
  struct DayOrderKnown {
    bool known = false;
    int64_t version = 0;
    bool inOrder = false;
  };
  DayOrderKnown m_dayOrder;
  struct StampKnown {
    bool known = false;
    int64_t version = 0;
    BootFileStamp stamp;
  };
  StampKnown m_stamp;
  int64_t m_dataVersion = -1;         // of the pragma running
  bootsql::BootRowColumns m_columns;  // of the statement running
  BootRecord m_slots[2];              // the greatest record so far and the row being read
  int m_best = -1;
  bool m_transactionWrote = true;  // since the last "begin"; true outside one
  int m_readings = 0;              // Readings alive
  bool m_readingHeld = false;      // their transaction began
  BOOL m_opened = FALSE;
  bool m_indexed = false;           // the day indexes exist: the day queries name them
  IWbxSqlDatabase* m_db = nullptr;  // one reference
  uint32_t m_handle = 0;
};

// Constructs a store for the question alone: is any boot recorded up to today?
BOOL HasLatestBootRecord();

// The database path for the running process (ANSI), empty when the process
// is neither of the suite's two programs or the path does not fit.
std::string GetBootRecordDbPath();

// The local midnight of the day holding `time` (seconds since 1970), false
// when it cannot be computed or falls outside 1970 to 2038.
bool LocalMidnightOf(int64_t time, int32_t* dayKey);
// The day key of the current local date.
int32_t TodayDayKey();

// Test seams: the clock behind "today" (seconds since 1970; NULL: the
// system clock) and the import source (NULL: the suite data folder's file;
// the text must outlive its use).
typedef int64_t (*BootStoreClock)();
HookSlot<BootStoreClock>& BootStoreClockForTesting();
HookSlot<const wchar_t*>& BootStoreSettingsPathForTesting();
// false: stores opened from now on make no indexes and query without them.
HookSlot<bool>& BootStoreIndexesForTesting();
// The short form of a folder, as GetShortPathNameW (NULL: that function).
typedef DWORD(WINAPI* BootStoreShortPath)(const wchar_t* path, wchar_t* out, DWORD chars);
HookSlot<BootStoreShortPath>& BootStoreShortPathForTesting();
