// SQLite as several processes share one database: WAL journal, a busy
// timeout, one connection per client process, every statement its own
// transaction. No syncing (synchronous=OFF), as neither the service nor
// LMDB here syncs.
#include <sqlite3.h>

#include <string>

#include "bench/mu_store.h"

namespace korvan::bench {
namespace {

constexpr const char* kFileName = "mu.db";
// How long SQLite itself keeps trying for a lock before it returns SQLITE_BUSY; a kLocked answer
// from this store normally comes after that wait.
constexpr int kBusyTimeoutMs = 5000;

bool Exec(sqlite3* db, const char* sql, std::string& why) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  why = std::string("sqlite: ") + sql + ": " + (message ? message : "?");
  // The message is allocated by SQLite and has to go back through sqlite3_free, which accepts
  // null.
  sqlite3_free(message);
  return false;
}

bool PrepareStatement(sqlite3* db, const char* sql, sqlite3_stmt*& stmt, std::string& why) {
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) return true;
  why = std::string("sqlite: ") + sql + ": " + sqlite3_errmsg(db);
  return false;
}

// Opens the database with the settings of every connection; null with `why`.
sqlite3* OpenDatabase(std::string& why) {
  sqlite3* db = nullptr;
  if (sqlite3_open(kFileName, &db) != SQLITE_OK) {
    why = std::string("sqlite: open: ") + (db ? sqlite3_errmsg(db) : "out of memory");
    // A failed open usually still yields a handle, which carries the error text and must be
    // closed; it is null only when memory ran out.
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // This setting belongs to the connection and is not stored in the file, so every open repeats
  // it. WAL mode is stored there, which is why only Prepare sets it.
  if (!Exec(db, "PRAGMA synchronous=OFF", why)) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

class SqliteClient final : public StoreClient {
 public:
  SqliteClient(sqlite3* db, sqlite3_stmt* select, sqlite3_stmt* insert)
      : db_(db), select_(select), insert_(insert) {}
  // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
  // ones.
  ~SqliteClient() override {
    sqlite3_finalize(select_);
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }

  Answer Read(const Key& key, uint16_t& record) override {
    // Keys are bound as blobs throughout, since SQLite never treats a blob and a text as equal.
    // SQLITE_STATIC makes no copy: `key` has to stay alive until the statement is reset, and the
    // next request binds its own key before stepping.
    sqlite3_bind_blob(select_, 1, key.text, kKeyLength, SQLITE_STATIC);
    const int rc = sqlite3_step(select_);
    if (rc == SQLITE_ROW) record = uint16_t(sqlite3_column_int(select_, 0));
    // The reset ends the statement's implicit read transaction, so it comes after the column is
    // read and before the result is judged. Without it the connection would go on holding its old
    // snapshot.
    sqlite3_reset(select_);
    if (rc == SQLITE_ROW) return Answer::kOk;
    if (rc == SQLITE_DONE) return Answer::kNotFound;
    return Judge(rc);
  }

  Answer Write(const Key& key, uint16_t record) override {
    sqlite3_bind_blob(insert_, 1, key.text, kKeyLength, SQLITE_STATIC);
    sqlite3_bind_int(insert_, 2, record);
    // The result of the step is what counts: SQLITE_DONE means the row is inserted and committed.
    // A key already in the table breaks the primary key and becomes kWrong.
    const int rc = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    return rc == SQLITE_DONE ? Answer::kOk : Judge(rc);
  }

  std::string LastCode() const override { return last_; }

 private:
  Answer Judge(int rc) {
    last_ = std::string("sqlite ") + sqlite3_errstr(rc) + " (" + std::to_string(rc) + ")";
    // The low byte is the primary code, so extended forms count as busy too: SQLITE_BUSY_SNAPSHOT
    // is 517, and 517 & 0xff is 5, SQLITE_BUSY.
    return (rc & 0xff) == SQLITE_BUSY ? Answer::kLocked : Answer::kWrong;
  }

  sqlite3* db_;
  sqlite3_stmt* select_;
  sqlite3_stmt* insert_;
  std::string last_;
};

class SqliteStore final : public Store {
 public:
  const char* name() const override { return "sqlite"; }
  std::string description() const override {
    return std::string("SQLite ") + sqlite3_libversion() +
           ": one connection per client process, WAL, synchronous=OFF, busy timeout " +
           std::to_string(kBusyTimeoutMs) + " ms, table k BLOB PRIMARY KEY, v INTEGER "
           "WITHOUT ROWID, one statement a transaction";
  }

  bool Prepare(int clients, long prefilled, std::string& why) override {
    sqlite3* db = OpenDatabase(why);
    if (db == nullptr) return false;
    sqlite3_stmt* insert = nullptr;
    // The order matters: the journal mode cannot change to WAL inside a transaction, and the
    // insert can be prepared only once the table exists. BEGIN puts all rows into one transaction
    // instead of one commit each.
    bool ok = Exec(db, "PRAGMA journal_mode=WAL", why) &&
              Exec(db, "CREATE TABLE t(k BLOB PRIMARY KEY, v INTEGER) WITHOUT ROWID", why) &&
              Exec(db, "BEGIN", why) &&
              PrepareStatement(db, "INSERT INTO t(k, v) VALUES(?1, ?2)", insert, why);
    for (long j = 0; ok && j < prefilled; ++j) {
      for (int c = 0; ok && c < clients; ++c) {
        const Key key = KeyOf(c, j);
        sqlite3_bind_blob(insert, 1, key.text, kKeyLength, SQLITE_STATIC);
        sqlite3_bind_int(insert, 2, RecordOf(c, j));
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
        if (!ok) why = std::string("sqlite: preparing: ") + sqlite3_errmsg(db);
      }
    }
    sqlite3_finalize(insert);
    // After a failure the COMMIT is skipped, and closing the connection rolls the open transaction
    // back.
    ok = ok && Exec(db, "COMMIT", why);
    sqlite3_close(db);
    return ok;
  }

  std::unique_ptr<StoreClient> Open(std::string& why) override {
    sqlite3* db = OpenDatabase(why);
    if (db == nullptr) return nullptr;
    sqlite3_stmt *select = nullptr, *insert = nullptr;
    if (!PrepareStatement(db, "SELECT v FROM t WHERE k = ?1", select, why) ||
        !PrepareStatement(db, "INSERT INTO t(k, v) VALUES(?1, ?2)", insert, why)) {
      // `select` is null when its own preparation failed, and finalizing null does nothing, so one
      // path serves both failures.
      sqlite3_finalize(select);
      sqlite3_close(db);
      return nullptr;
    }
    return std::make_unique<SqliteClient>(db, select, insert);
  }

  bool Verify(const std::vector<long>& counts, std::string& why) override {
    sqlite3* db = OpenDatabase(why);
    if (db == nullptr) return false;
    sqlite3_stmt* walk = nullptr;
    // Blobs sort byte by byte, so ORDER BY k gives the ascending walk that ContentsCheck needs.
    bool ok = PrepareStatement(db, "SELECT k, v FROM t ORDER BY k", walk, why);
    ContentsCheck contents(counts);
    int rc = SQLITE_DONE;
    while (ok && (rc = sqlite3_step(walk)) == SQLITE_ROW) {
      const std::string_view key(static_cast<const char*>(sqlite3_column_blob(walk, 0)),
                                 size_t(sqlite3_column_bytes(walk, 0)));
      ok = contents.Next(key, uint32_t(sqlite3_column_int(walk, 1)), why);
    }
    // The loop also ends on a mismatch, where `why` is already set; only a step that stopped on an
    // error is reported here.
    if (ok && rc != SQLITE_DONE) {
      why = std::string("sqlite: walk: ") + sqlite3_errmsg(db);
      ok = false;
    }
    sqlite3_finalize(walk);
    sqlite3_close(db);
    return ok && contents.Finish(why);
  }
};

}  // namespace

std::unique_ptr<Store> MakeSqliteStore() { return std::make_unique<SqliteStore>(); }

}  // namespace korvan::bench
