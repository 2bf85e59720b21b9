/*
 * Opens SQLite database files for callers that hold numeric handles, and runs statements on them.
 * Each database object maps its handles to connections under its own lock, which is held for a
 * whole statement, so the statements of one object run one after another. Result codes become
 * HRESULTs in one function, while error texts and result tables stay owned by the connection. A
 * process-wide journal and a one-shot row limit, under a separate lock, let a test watch
 * statements and make one fail.
 */
#include "sandbox/wbxkernl/sqldb.h"

#include <map>
#include <new>
#include <string>

#include "sandbox/common/comobject.h"
#include "sqlite3.h"

namespace {

// How long a statement waits for another connection's lock before it fails
// busy: the boot assistant's writes are short.
const int kBusyTimeoutMs = 1000;

SRWLOCK g_testLock = SRWLOCK_INIT;
std::string* g_journal;    // under g_testLock
std::string g_failMatch;   // under g_testLock
int g_failAfterRows = -1;  // armed when >= 0; one statement only
volatile LONG g_liveObjects = 0;

// The journal string is created on first use. If there is no memory for it the line is dropped and
// the operation goes on.
void Journal(const char* kind, const char* text) {
  AcquireSRWLockExclusive(&g_testLock);
  if (!g_journal) g_journal = new (std::nothrow) std::string;
  if (g_journal) {
    g_journal->append(kind);
    g_journal->push_back(' ');
    g_journal->append(text ? text : "");
    g_journal->push_back('\n');
  }
  ReleaseSRWLockExclusive(&g_testLock);
}

// The row limit armed for this statement, or -1.
int TakeFailAfter(const char* sql) {
  int rows = -1;
  AcquireSRWLockExclusive(&g_testLock);
  // An empty match fits every statement. The limit is disarmed as soon as a statement takes it,
  // even if that statement then returns too few rows to reach it.
  if (g_failAfterRows >= 0 && sql && (g_failMatch.empty() || strstr(sql, g_failMatch.c_str()))) {
    rows = g_failAfterRows;
    g_failAfterRows = -1;
  }
  ReleaseSRWLockExclusive(&g_testLock);
  return rows;
}

// Goes through UTF-16, because sqlite3_open_v2 expects the file name in UTF-8. An empty result
// means the conversion failed or the input was empty.
std::string AnsiToUtf8(const char* ansi) {
  int n = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
  if (n <= 0) return std::string();
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi, -1, &wide[0], n);
  int m = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (m <= 0) return std::string();
  std::string utf8(size_t(m), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &utf8[0], m, nullptr, nullptr);
  // Lengths measured with -1 count the terminator: for "db" m is 3, and the string is cut back to
  // 2.
  utf8.resize(size_t(m - 1));
  return utf8;
}

HRESULT MapResult(int rc, const char* message) {
  // The low byte is the primary result code; extended codes add detail above it.
  // SQLITE_BUSY_SNAPSHOT, 517, becomes 5, which is SQLITE_BUSY.
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return S_OK;
    case SQLITE_NOTADB:
      return WBX_E_SQL_NOTADB;
    case SQLITE_CORRUPT:
      return WBX_E_SQL_CORRUPT;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return WBX_E_SQL_BUSY;
    case SQLITE_ERROR:
      // SQLite reports a missing table under the general SQLITE_ERROR, so only the message tells
      // it apart. 13 is the length of the compared text.
      if (message && strncmp(message, "no such table", 13) == 0) return WBX_E_SQL_NOTABLE;
      return WBX_E_SQL_FAILED;
    default:
      return WBX_E_SQL_FAILED;
  }
}

struct ExecRun {
  WbxSqlRowCallback callback;
  void* context;
  int failAfter;  // -1: no limit
  int delivered;
};

// A non-zero return makes sqlite3_exec stop with SQLITE_ABORT, which MapResult turns into
// WBX_E_SQL_FAILED. With a limit of 2 the third row is refused; a statement that yields only two
// rows still succeeds.
int __cdecl ForwardRow(void* param, int columns, char** values, char** names) {
  auto* run = static_cast<ExecRun*>(param);
  if (run->failAfter >= 0 && run->delivered >= run->failAfter) return 1;
  ++run->delivered;
  return run->callback ? run->callback(run->context, columns, values, names) : 0;
}

class CSqlDatabase final : public CRefCounted<IWbxSqlDatabase> {
 public:
  CSqlDatabase() : CRefCounted<IWbxSqlDatabase>(IID_IWbxSqlDatabase) {
    InitializeCriticalSection(&m_lock);
    InterlockedIncrement(&g_liveObjects);
  }
  ~CSqlDatabase() override {
    for (auto& c : m_connections) Drop(c.second);
    DeleteCriticalSection(&m_lock);
    InterlockedDecrement(&g_liveObjects);
  }

  HRESULT WBX_CALL Open(const char* ansiPath, uint32_t* handle) override {
    if (!handle) return E_POINTER;
    *handle = 0;
    if (!ansiPath || !*ansiPath) return E_INVALIDARG;
    Journal("open", ansiPath);
    std::string path = AnsiToUtf8(ansiPath);
    if (path.empty()) return E_INVALIDARG;
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      // SQLite usually gives back a connection even when opening fails. Its message must be read
      // before the close, and the close is still needed to free it.
      HRESULT hr = MapResult(rc, db ? sqlite3_errmsg(db) : nullptr);
      sqlite3_close_v2(db);
      return FAILED(hr) ? hr : WBX_E_SQL_FAILED;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    EnterCriticalSection(&m_lock);
    // The first handle is 1, so 0 can stand for a failed Open. Counting up keeps a closed handle
    // from being given to the next connection.
    uint32_t id = ++m_lastHandle;
    m_connections[id].db = db;
    LeaveCriticalSection(&m_lock);
    *handle = id;
    return S_OK;
  }

  HRESULT WBX_CALL Close(uint32_t handle) override {
    EnterCriticalSection(&m_lock);
    auto it = m_connections.find(handle);
    HRESULT hr = E_INVALIDARG;
    if (it != m_connections.end()) {
      // The journal's lock is taken here while m_lock is held. Code that holds the journal's lock
      // must therefore never go for m_lock.
      Journal("close", "");
      Drop(it->second);
      m_connections.erase(it);
      hr = S_OK;
    }
    LeaveCriticalSection(&m_lock);
    return hr;
  }

  HRESULT WBX_CALL Exec(uint32_t handle, const char* sql, WbxSqlRowCallback callback, void* context,
                        char** error) override {
    if (error) *error = nullptr;
    if (!sql) return E_INVALIDARG;
    Journal("exec", sql);
    CLock lock(&m_lock);
    Connection* c = Find(handle);
    if (!c) return E_INVALIDARG;
    // The limit is taken only once the handle is known to be good, so a call with a wrong handle
    // does not use it up.
    ExecRun run = {callback, context, TakeFailAfter(sql), 0};
    // Rows are counted in ForwardRow, so an armed limit needs it even when the caller gave no
    // callback.
    bool forward = callback || run.failAfter >= 0;
    char* message = nullptr;
    int rc = sqlite3_exec(c->db, sql, forward ? &ForwardRow : nullptr, &run, &message);
    return Finish(c, rc, message, error);
  }

  HRESULT WBX_CALL GetTable(uint32_t handle, const char* sql, char*** table, int32_t* rows, int32_t* columns,
                            char** error) override {
    if (table) *table = nullptr;
    if (rows) *rows = 0;
    if (columns) *columns = 0;
    if (error) *error = nullptr;
    if (!sql) return E_INVALIDARG;
    Journal("table", sql);
    CLock lock(&m_lock);
    Connection* c = Find(handle);
    if (!c) return E_INVALIDARG;
    // A table lives until the next GetTable on the same handle or until the connection closes. The
    // caller reads it in place and must not free it.
    if (c->table) sqlite3_free_table(c->table);
    c->table = nullptr;
    int nRows = 0, nColumns = 0;
    char* message = nullptr;
    // SQLite puts the column names in front of the rows: 2 rows of 3 columns make 9 pointers, the
    // first 3 being names.
    int rc = sqlite3_get_table(c->db, sql, &c->table, &nRows, &nColumns, &message);
    HRESULT hr = Finish(c, rc, message, error);
    if (SUCCEEDED(hr)) {
      if (table) *table = c->table;
      if (rows) *rows = nRows;
      if (columns) *columns = nColumns;
    }
    return hr;
  }

 private:
  struct Connection {
    sqlite3* db = nullptr;
    char** table = nullptr;
    std::string error;
  };

  class CLock {
   public:
    explicit CLock(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
    ~CLock() { LeaveCriticalSection(m_cs); }
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

   private:
    CRITICAL_SECTION* m_cs;
  };

  static void Drop(Connection& c) {
    if (c.table) sqlite3_free_table(c.table);
    c.table = nullptr;
    sqlite3_close_v2(c.db);
    c.db = nullptr;
  }

  Connection* Find(uint32_t handle) {
    auto it = m_connections.find(handle);
    return it == m_connections.end() ? nullptr : &it->second;
  }

  // Copies SQLite's message into the connection and frees the original. The pointer in *error
  // leads into that copy, so the caller must not free it, and the next statement on the handle
  // overwrites it.
  static HRESULT Finish(Connection* c, int rc, char* message, char** error) {
    HRESULT hr = MapResult(rc, message);
    // Codes that come without a message get SQLite's general text for the code.
    c->error = message ? message : (rc == SQLITE_OK ? "" : sqlite3_errstr(rc));
    sqlite3_free(message);
    if (error && FAILED(hr)) *error = &c->error[0];
    return hr;
  }

  CRITICAL_SECTION m_lock;  // recursive: a row callback may call back in
  std::map<uint32_t, Connection> m_connections;
  uint32_t m_lastHandle = 0;
};

}  // namespace

HRESULT CreateSqlDatabaseObject(IWbxPlugin** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* db = new (std::nothrow) CSqlDatabase;
  if (!db) return E_OUTOFMEMORY;
  // Release is the third slot of both shapes; see IWbxSqlDatabase.
  *out = reinterpret_cast<IWbxPlugin*>(static_cast<IWbxSqlDatabase*>(db));
  return S_OK;
}

extern "C" {

// Copies the journal (lines "open <path>", "close", "exec <sql>", "table
// <sql>", each ended by '\n') into buf; returns its length in bytes.
__declspec(dllexport) int __stdcall SandboxSqlJournal(char* buf, int capacity) {
  AcquireSRWLockShared(&g_testLock);
  int n = g_journal ? static_cast<int>(g_journal->size()) : 0;
  // Copies at most capacity - 1 bytes and a terminator. The length returned is that of the whole
  // journal, so it can be larger than what was copied.
  if (buf && capacity > 0) lstrcpynA(buf, g_journal ? g_journal->c_str() : "", capacity);
  ReleaseSRWLockShared(&g_testLock);
  return n;
}

__declspec(dllexport) void __stdcall SandboxSqlClearJournal() {
  AcquireSRWLockExclusive(&g_testLock);
  if (g_journal) g_journal->clear();
  ReleaseSRWLockExclusive(&g_testLock);
}

// The next Exec whose statement contains `match` (NULL or empty: any) hands
// out at most `rows` rows and then fails; a negative count disarms.
__declspec(dllexport) void __stdcall SandboxSqlFailAfterRows(const char* match, int rows) {
  AcquireSRWLockExclusive(&g_testLock);
  // Arming again replaces a limit that no statement has taken yet. GetTable never takes it.
  g_failMatch = match ? match : "";
  g_failAfterRows = rows;
  ReleaseSRWLockExclusive(&g_testLock);
}

// Counts database objects, not the connections open in them.
__declspec(dllexport) LONG __stdcall SandboxSqlLiveObjects() { return g_liveObjects; }

}  // extern "C"
