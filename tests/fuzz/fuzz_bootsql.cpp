// The boot record store's statements that carry outside text (boot keys,
// item keys, the new-item list, descriptions): whatever the text, SQLite's
// own parser sees one statement of the template's structure, with no
// parameter, and the value it stores or compares is the text unchanged.
//
// Input: the first value up to the first NUL, the second value after it
// (the store's texts never hold a NUL).
#include "history/bootrecord.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

sqlite3* Database() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    Check(sqlite3_open(":memory:", &d) == SQLITE_OK);
    using namespace bootsql;
    const std::string schema = FormatStatement(
        "create table %s(%s int, %s char, %s char, %s int, %s int, %s int, %s int, %s int);"
        "create table %s(%s char, %s char);",
        {SqlArg::Name(kBootTable), SqlArg::Name(kDayKey), SqlArg::Name(kBootKey), SqlArg::Name(kNewborn),
         SqlArg::Name(kBootTime), SqlArg::Name(kRemoved), SqlArg::Name(kPowerSpeed), SqlArg::Name(kLeakFix),
         SqlArg::Name(kReinstall), SqlArg::Name(kNewItemTable), SqlArg::Name(kItemKey), SqlArg::Name(kDescription)});
    Check(sqlite3_exec(d, schema.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK);
    return d;
  }();
  return db;
}

void Exec(const std::string& sql) {
  Check(sqlite3_exec(Database(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK);
}

// The statement's program, opcode by opcode: what the parser made of it.
std::vector<std::string> Program(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const std::string explain = "explain " + sql;
  Check(sqlite3_prepare_v2(Database(), explain.c_str(), -1, &stmt, &tail) == SQLITE_OK && stmt);
  Check(*tail == 0);  // one statement, nothing after it
  std::vector<std::string> ops;
  while (sqlite3_step(stmt) == SQLITE_ROW)
    ops.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
  sqlite3_finalize(stmt);
  return ops;
}

// One statement with no parameter, of the same program as the template
// filled with a plain value.
void CheckStructure(const std::string& sql, const std::string& plain) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  Check(sqlite3_prepare_v2(Database(), sql.c_str(), -1, &stmt, &tail) == SQLITE_OK && stmt);
  Check(*tail == 0 && sqlite3_bind_parameter_count(stmt) == 0);
  sqlite3_finalize(stmt);
  Check(Program(sql) == Program(plain));
}

// Rows of a query as texts, bytes as stored.
std::vector<std::vector<std::string>> Rows(const std::string& sql,
                                           const std::function<void(sqlite3_stmt*)>& bind = nullptr) {
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(Database(), sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && stmt);
  if (bind) bind(stmt);
  std::vector<std::vector<std::string>> rows;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    rows.emplace_back();
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const unsigned char* text = sqlite3_column_text(stmt, i);
      rows.back().emplace_back(text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt, i))
                                    : std::string());
    }
  }
  Check(rc == SQLITE_DONE);
  sqlite3_finalize(stmt);
  return rows;
}

void InsertBound(const char* sql, const std::string& a, const std::string& b) {
  Rows(sql, [&](sqlite3_stmt* s) {
    sqlite3_bind_text(s, 1, a.data(), int(a.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, b.data(), int(b.size()), SQLITE_TRANSIENT);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bootsql;
  const char* bytes = reinterpret_cast<const char*>(data);
  const size_t first = strnlen(bytes, size);
  const std::string key(bytes, first);
  const std::string other =
      first < size ? std::string(bytes + first + 1, strnlen(bytes + first + 1, size - first - 1)) : std::string("d");
  const std::string decoy = key + "'x";
  Exec("delete from BootRecord; delete from NewItems;");

  // Stored as they stand.
  const std::string insertBoot = InsertBootStatement(-86400, key, other, 42000, 0, 1, 0);
  CheckStructure(insertBoot, InsertBootStatement(-86400, "k", "n", 42000, 0, 1, 0));
  Exec(insertBoot);
  const auto boots = Rows("select dkey, bootkey, newborn, btime, rmflag from BootRecord");
  Check(boots.size() == 1 && boots[0] == std::vector<std::string>({"-86400", key, other, "42000", "0"}));

  const std::string insertItem = InsertNewItemStatement(key, other);
  CheckStructure(insertItem, InsertNewItemStatement("k", "d"));
  Exec(insertItem);
  const auto items = Rows("select dp, description from NewItems");
  Check(items.size() == 1 && items[0] == std::vector<std::string>({key, other}));

  // Compared as they stand: the row of the key, not its decoy.
  InsertBound("insert into NewItems(dp, description) values(?, ?)", decoy, "decoy");
  const std::string selectItem = SelectNewItemStatement(key);
  CheckStructure(selectItem, SelectNewItemStatement("k"));
  const auto found = Rows(selectItem);
  Check(found.size() == 1 && found[0][0] == key && found[0][1] == other);

  InsertBound("insert into BootRecord(bootkey, newborn, rmflag) values(?, ?, 0)", decoy, "decoy");
  const std::string selectBoot = SelectBootKeyStatement(key);
  CheckStructure(selectBoot, SelectBootKeyStatement("k"));
  const auto foundBoot = Rows(selectBoot);
  Check(foundBoot.size() == 1 && foundBoot[0][1] == key);

  const std::string markRemoved = MarkRemovedStatement(key);
  CheckStructure(markRemoved, MarkRemovedStatement("k"));
  Exec(markRemoved);
  Check(sqlite3_changes(Database()) == 1);
  const auto marked = Rows("select bootkey, rmflag from BootRecord order by rowid");
  Check(marked.size() == 2 && marked[0] == std::vector<std::string>({key, "1"}) &&
        marked[1] == std::vector<std::string>({decoy, "0"}));
  return 0;
}
