// The keyed-file facility against LMDB, Berkeley DB's B-tree and SQLite on
// the same workloads: 1,000,000 records (TXDESK_BENCH_RECORDS to change it)
// of the 256/18 and 12/4 layouts; load in key order, load in random order,
// random reads, a full scan, a full scan from the highest key down, random
// rewrites, random deletes. Each phase is
// one transaction (for the facility: one open and close) and durable at its end.
// Then whole sessions, each opening the store from nothing: the first one
// after the full rewrite (what the rewrite left to do), open + one keyed read
// + close and open + one rewrite + close, warm and cold (the store's pages
// dropped from the page cache first), and the peak resident memory a
// one-read session adds to its process (the series with every engine's
// store in place, one session of each engine a round, so that all meet the
// same disk); then the same sessions on stores of
// a tenth and four times as many records, loaded in key order; then a store
// with one alternate key (load, reads by it, the sessions reading by it),
// and a store whose alternate key allows duplicates and has ten values,
// each shared by a tenth of the records, from which random records are
// deleted (each delete gives up the record's place among the many of its
// value).
// `keyed_bench --help` gives the options that run a part alone.
//
// Keys: the record number as 18 decimal digits; a 4-byte key, too short for
// a million decimal numbers, holds it as a big-endian binary number. The
// alternate key, right after the prime key and as long, holds a permutation
// of the record number the same way (unique, in another order than the
// prime key's); rewrites leave it as it is.
// Random order: i * 611953 mod 1000003; probes: j * 392113 mod 1000003,
// numbers not below the record count skipped, so every key comes once.
#include <db.h>
#include <fcntl.h>
#include <lmdb.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/keyed_file.h"

namespace {

namespace fs = std::filesystem;
using namespace txdesk::facilities::keyed;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kPrime = 1000003;
constexpr std::uint64_t kLargePrime = 4000037;  // for the sessions on 4M records

struct Layout {
    const char* name;
    std::size_t record_length, key_length;
    bool alternate = false;  // one alternate key, right after the prime key and as long
    // With the alternate key: 0 for a unique one; else it allows duplicates
    // and record n holds n mod this.
    std::uint32_t shared_values = 0;
    std::size_t alternate_position() const { return key_length; }
};
constexpr std::uint32_t kSharedValues = 10;

// Each number below `count` once: i * multiplier mod a prime above the count.
std::vector<std::uint32_t> order(std::uint64_t count, std::uint64_t multiplier) {
    const std::uint64_t prime = count <= kPrime ? kPrime : kLargePrime;
    std::vector<std::uint32_t> numbers;
    numbers.reserve(count);
    for (std::uint64_t i = 0; i < prime && numbers.size() < count; ++i) {
        std::uint64_t n = (i * multiplier) % prime;
        if (n < count) numbers.push_back(static_cast<std::uint32_t>(n));
    }
    return numbers;
}

// A key field of `length` bytes at `at` holding `n`.
void put_number(std::uint8_t* at, std::size_t length, std::uint32_t n) {
    if (length >= 10) {
        // Decimal, zero-filled, written from the right: the records are made
        // inside the timed phases, where a formatted print per record would
        // be a good part of a fast engine's time.
        for (std::size_t i = length; i-- > 0; n /= 10) at[i] = static_cast<std::uint8_t>('0' + n % 10);
    } else {
        std::memset(at, 0, length);
        for (std::size_t i = 0; i < 4 && i < length; ++i) at[length - 1 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    }
}

// The alternate key's value of record n: a permutation of the record
// numbers, or one of a few values shared by many.
std::uint32_t alternate_number(const Layout& layout, std::uint32_t n) {
    if (layout.shared_values != 0) return n % layout.shared_values;
    return static_cast<std::uint32_t>((std::uint64_t{n} * 611953 + 17) % kLargePrime);
}

void make_record(const Layout& layout, std::uint32_t n, std::uint8_t salt, Bytes& record) {
    record.resize(layout.record_length);
    put_number(record.data(), layout.key_length, n);
    std::size_t payload = layout.key_length;
    if (layout.alternate) {
        put_number(record.data() + layout.alternate_position(), layout.key_length, alternate_number(layout, n));
        payload += layout.key_length;
    }
    // Byte i is 'A' + (n + i + salt) % 26: a run of the alphabet repeated,
    // copied from where the record's first payload byte falls in it.
    static constexpr std::string_view kAlphabets =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (std::size_t i = payload; i < layout.record_length;) {
        const std::size_t from = (n + i + salt) % 26;
        const std::size_t run = std::min(layout.record_length - i, kAlphabets.size() - from);
        std::memcpy(record.data() + i, kAlphabets.data() + from, run);
        i += run;
    }
}

// The operations a workload needs, each engine's own way.
class Engine {
public:
    virtual ~Engine() = default;
    virtual const char* name() const = 0;
    virtual void create() = 0;  // an empty store, replacing any before
    virtual void begin(bool writing) = 0;
    virtual void commit() = 0;
    virtual void put(const Bytes& record) = 0;  // insert
    // Insert, each key above the last: the store may append.
    virtual void append(const Bytes& record) { put(record); }
    // Closes the store whole, and opens it again as it stands, for sessions
    // that start from nothing; stores that open at begin need neither.
    virtual void detach() {}
    virtual void attach() {}
    virtual std::vector<fs::path> files() const = 0;
    virtual void update(const Bytes& record) = 0;
    virtual bool get(const Bytes& key_area, Bytes& record) = 0;
    // Read by the alternate key, whose value `area` holds where the record has it.
    virtual bool get_alternate(const Bytes& area, Bytes& record) = 0;
    virtual void erase(const Bytes& key_area) = 0;
    virtual std::size_t scan() = 0;
    // Every record from the highest key down.
    virtual std::size_t scan_backward() = 0;
    virtual std::uint64_t size() = 0;
};

void die(const char* engine, const char* what, const std::string& detail) {
    std::fprintf(stderr, "keyed bench: %s: %s: %s\n", engine, what, detail.c_str());
    std::exit(1);
}

std::uint64_t bytes_on_disk(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

class FacilityEngine : public Engine {
public:
    FacilityEngine(const Layout& layout, fs::path dir)
        : layout_(layout), path_(dir / "BENCH.DAT"), file_(description(layout, path_)) {}
    static FileDescription description(const Layout& layout, const fs::path& path) {
        FileDescription d{path.string(), layout.record_length, layout.key_length};
        if (layout.alternate)
            d.alternate_keys.push_back({layout.alternate_position(), layout.key_length, layout.shared_values != 0});
        return d;
    }
    const char* name() const override { return "facility"; }
    void create() override {
        fs::remove(path_);
        fs::remove(index_path_for(path_));
        creating_ = true;
    }
    void begin(bool writing) override {
        OpenMode mode = creating_ ? OpenMode::output : writing ? OpenMode::input_output : OpenMode::input;
        creating_ = false;
        check("open", file_.open(mode));
    }
    void commit() override { check("close", file_.close()); }
    void put(const Bytes& record) override { check("write", file_.write(record)); }
    void update(const Bytes& record) override { check("rewrite", file_.rewrite(record)); }
    bool get(const Bytes& key_area, Bytes& record) override {
        std::memcpy(record.data(), key_area.data(), layout_.key_length);
        return file_.read(record).ok();
    }
    bool get_alternate(const Bytes& area, Bytes& record) override {
        std::memcpy(record.data() + layout_.alternate_position(), area.data() + layout_.alternate_position(),
                    layout_.key_length);
        return file_.read(record, 1).ok();
    }
    void erase(const Bytes& key_area) override { check("delete", file_.remove(key_area)); }
    std::size_t scan() override {
        Bytes record(layout_.record_length);
        std::size_t count = 0;
        while (file_.read_next(record).ok()) ++count;
        return count;
    }
    std::size_t scan_backward() override {
        Bytes record(layout_.record_length);
        std::size_t count = 0;
        if (!file_.start(StartCondition::last, {}).ok()) return 0;
        while (file_.read_previous(record).ok()) ++count;
        return count;
    }
    std::uint64_t size() override { return bytes_on_disk(path_) + bytes_on_disk(index_path_for(path_)); }
    std::vector<fs::path> files() const override { return {path_, index_path_for(path_)}; }

private:
    void check(const char* what, FileStatus s) {
        if (!s.ok()) die("facility", what, std::string(s.text()));
    }
    Layout layout_;
    fs::path path_;
    KeyedFile file_;
    bool creating_ = false;
};

// LMDB: one environment; with the alternate key a second sub-database,
// kept by the bench, maps its value to the prime key (a value shared by
// many records to each of their prime keys, sorted duplicates).
class LmdbEngine : public Engine {
public:
    LmdbEngine(const Layout& layout, fs::path dir) : layout_(layout), path_(dir / "bench.mdb") {}
    ~LmdbEngine() override { close(); }
    const char* name() const override { return "lmdb"; }
    void create() override {
        close();
        fs::remove(path_);
        fs::remove(fs::path(path_.string() + "-lock"));
        attach();
    }
    void attach() override {
        check("env", mdb_env_create(&env_));
        check("mapsize", mdb_env_set_mapsize(env_, std::size_t{8} << 30));
        if (layout_.alternate) check("maxdbs", mdb_env_set_maxdbs(env_, 2));
        check("open", mdb_env_open(env_, path_.c_str(), MDB_NOSUBDIR, 0644));
        MDB_txn* txn;
        check("txn", mdb_txn_begin(env_, nullptr, 0, &txn));
        check("dbi", mdb_dbi_open(txn, layout_.alternate ? "records" : nullptr, MDB_CREATE, &dbi_));
        if (layout_.alternate) {
            const unsigned flags = MDB_CREATE | (layout_.shared_values != 0 ? MDB_DUPSORT : 0);
            check("dbi", mdb_dbi_open(txn, "alternate", flags, &alternate_dbi_));
        }
        check("commit", mdb_txn_commit(txn));
    }
    void detach() override { close(); }
    std::vector<fs::path> files() const override { return {path_}; }
    void append(const Bytes& record) override { store(record, MDB_APPEND); }
    void begin(bool writing) override { check("begin", mdb_txn_begin(env_, nullptr, writing ? 0 : MDB_RDONLY, &txn_)); }
    void commit() override { check("commit", mdb_txn_commit(txn_)); }
    void put(const Bytes& record) override { store(record, MDB_NOOVERWRITE); }
    void update(const Bytes& record) override {
        if (layout_.alternate) {
            // The alternate entry moves only when the record's value of it changes.
            MDB_val key = prime_of(record.data()), old;
            check("get", mdb_get(txn_, dbi_, &key, &old));
            const std::size_t at = layout_.alternate_position() - layout_.key_length;
            if (std::memcmp(static_cast<const std::uint8_t*>(old.mv_data) + at,
                            record.data() + layout_.alternate_position(), layout_.key_length) != 0) {
                MDB_val old_value{layout_.key_length, static_cast<std::uint8_t*>(old.mv_data) + at};
                delete_alternate(old_value, key);
                put_alternate(record);
            }
        }
        put_record(record, 0);
    }
    bool get(const Bytes& key_area, Bytes& record) override { return get_by_prime(key_area.data(), record); }
    bool get_alternate(const Bytes& area, Bytes& record) override {
        MDB_val value{layout_.key_length, const_cast<std::uint8_t*>(area.data() + layout_.alternate_position())}, key;
        if (mdb_get(txn_, alternate_dbi_, &value, &key) != 0) return false;
        return get_by_prime(static_cast<const std::uint8_t*>(key.mv_data), record);
    }
    void erase(const Bytes& key_area) override {
        MDB_val key = prime_of(key_area.data()), old;
        if (layout_.alternate) {
            check("get", mdb_get(txn_, dbi_, &key, &old));
            MDB_val old_value{layout_.key_length, static_cast<std::uint8_t*>(old.mv_data) +
                                                      layout_.alternate_position() - layout_.key_length};
            delete_alternate(old_value, key);
        }
        check("del", mdb_del(txn_, dbi_, &key, nullptr));
    }
    std::size_t scan() override { return walk(MDB_FIRST, MDB_NEXT); }
    std::size_t scan_backward() override { return walk(MDB_LAST, MDB_PREV); }
    std::size_t walk(MDB_cursor_op from, MDB_cursor_op step) {
        MDB_cursor* cursor;
        check("cursor", mdb_cursor_open(txn_, dbi_, &cursor));
        MDB_val key, value;
        std::size_t count = 0;
        Bytes record(layout_.record_length);
        for (int rc = mdb_cursor_get(cursor, &key, &value, from); rc == 0;
             rc = mdb_cursor_get(cursor, &key, &value, step)) {
            std::memcpy(record.data(), key.mv_data, key.mv_size);
            std::memcpy(record.data() + key.mv_size, value.mv_data, value.mv_size);
            ++count;
        }
        mdb_cursor_close(cursor);
        return count;
    }
    std::uint64_t size() override { return bytes_on_disk(path_); }

private:
    MDB_val prime_of(const std::uint8_t* record) const {
        return {layout_.key_length, const_cast<std::uint8_t*>(record)};
    }
    bool get_by_prime(const std::uint8_t* prime, Bytes& record) {
        MDB_val key = prime_of(prime), value;
        if (mdb_get(txn_, dbi_, &key, &value) != 0) return false;
        std::memcpy(record.data(), prime, layout_.key_length);
        std::memcpy(record.data() + layout_.key_length, value.mv_data, value.mv_size);
        return true;
    }
    void store(const Bytes& record, unsigned flags) {
        if (layout_.alternate) put_alternate(record);
        put_record(record, flags);
    }
    void put_record(const Bytes& record, unsigned flags) {
        MDB_val key = prime_of(record.data());
        MDB_val value{layout_.record_length - layout_.key_length,
                      const_cast<std::uint8_t*>(record.data() + layout_.key_length)};
        check("put", mdb_put(txn_, dbi_, &key, &value, flags));
    }
    void put_alternate(const Bytes& record) {
        MDB_val value{layout_.key_length, const_cast<std::uint8_t*>(record.data() + layout_.alternate_position())};
        MDB_val key = prime_of(record.data());
        check("put", mdb_put(txn_, alternate_dbi_, &value, &key, layout_.shared_values != 0 ? 0 : MDB_NOOVERWRITE));
    }
    // A shared value's entry for this prime key alone.
    void delete_alternate(MDB_val& value, MDB_val& prime) {
        check("del", mdb_del(txn_, alternate_dbi_, &value, layout_.shared_values != 0 ? &prime : nullptr));
    }
    void check(const char* what, int rc) {
        if (rc != 0) die("lmdb", what, mdb_strerror(rc));
    }
    void close() {
        if (env_) mdb_env_close(env_);
        env_ = nullptr;
    }
    Layout layout_;
    fs::path path_;
    MDB_env* env_ = nullptr;
    MDB_txn* txn_ = nullptr;
    MDB_dbi dbi_ = 0, alternate_dbi_ = 0;
};

// Berkeley DB's B-tree without an environment: a phase opens the database,
// works in its cache and ends with a sync and close, which write it to disk.
// The alternate key is a secondary database associated with it (sorted
// duplicates for a shared value).
class BdbEngine : public Engine {
public:
    BdbEngine(const Layout& layout, fs::path dir)
        : layout_(layout), path_(dir / "bench.bdb"), alternate_path_(dir / "bench-alternate.bdb") {}
    ~BdbEngine() override { close(); }
    const char* name() const override { return "bdb"; }
    void create() override {
        fs::remove(path_);
        fs::remove(alternate_path_);
    }
    std::vector<fs::path> files() const override {
        if (layout_.alternate) return {path_, alternate_path_};
        return {path_};
    }
    void begin(bool) override {
        db_ = open_database(path_);
        if (layout_.alternate) {
            alternate_ = open_database(alternate_path_, layout_.shared_values != 0);
            alternate_->app_private = &layout_;
            check("associate", db_->associate(db_, nullptr, alternate_, alternate_value, 0));
        }
    }
    void commit() override {
        if (alternate_) check("sync", alternate_->sync(alternate_, 0));
        check("sync", db_->sync(db_, 0));
        close();
    }
    void put(const Bytes& record) override { store(record, DB_NOOVERWRITE); }
    void update(const Bytes& record) override { store(record, 0); }
    bool get(const Bytes& key_area, Bytes& record) override {
        DBT key = bytes_of(key_area.data(), layout_.key_length), value = value_into(record);
        if (db_->get(db_, nullptr, &key, &value, 0) != 0) return false;
        std::memcpy(record.data(), key_area.data(), layout_.key_length);
        return true;
    }
    bool get_alternate(const Bytes& area, Bytes& record) override {
        DBT alternate = bytes_of(area.data() + layout_.alternate_position(), layout_.key_length);
        DBT key{}, value = value_into(record);
        key.data = record.data();
        key.ulen = static_cast<u_int32_t>(layout_.key_length);
        key.flags = DB_DBT_USERMEM;
        return alternate_->pget(alternate_, nullptr, &alternate, &key, &value, 0) == 0;
    }
    void erase(const Bytes& key_area) override {
        DBT key = bytes_of(key_area.data(), layout_.key_length);
        check("del", db_->del(db_, nullptr, &key, 0));
    }
    std::size_t scan() override { return walk(DB_NEXT); }
    // A cursor not yet placed starts at the first record for DB_NEXT, the last for DB_PREV.
    std::size_t scan_backward() override { return walk(DB_PREV); }
    std::size_t walk(u_int32_t direction) {
        DBC* cursor;
        check("cursor", db_->cursor(db_, nullptr, &cursor, 0));
        DBT key{}, value{};
        std::size_t count = 0;
        Bytes record(layout_.record_length);
        while (cursor->get(cursor, &key, &value, direction) == 0) {
            std::memcpy(record.data(), key.data, key.size);
            std::memcpy(record.data() + key.size, value.data, value.size);
            ++count;
        }
        cursor->close(cursor);
        return count;
    }
    std::uint64_t size() override {
        std::uint64_t total = 0;
        for (const fs::path& file : files()) total += bytes_on_disk(file);
        return total;
    }

private:
    // The secondary's key: the alternate key's bytes in the primary's value.
    static int alternate_value(DB* secondary, const DBT*, const DBT* value, DBT* result) {
        const auto* layout = static_cast<const Layout*>(secondary->app_private);
        *result = DBT{};
        result->data = static_cast<std::uint8_t*>(value->data) + layout->alternate_position() - layout->key_length;
        result->size = static_cast<u_int32_t>(layout->key_length);
        return 0;
    }
    static DBT bytes_of(const std::uint8_t* data, std::size_t length) {
        DBT dbt{};
        dbt.data = const_cast<std::uint8_t*>(data);
        dbt.size = static_cast<u_int32_t>(length);
        return dbt;
    }
    DBT value_into(Bytes& record) const {
        DBT value{};
        value.data = record.data() + layout_.key_length;
        value.ulen = static_cast<u_int32_t>(layout_.record_length - layout_.key_length);
        value.flags = DB_DBT_USERMEM;
        return value;
    }
    DB* open_database(const fs::path& path, bool duplicates = false) {
        DB* db = nullptr;
        check("create", db_create(&db, nullptr, 0));
        check("cache", db->set_cachesize(db, 0, 512u << 20, 1));
        if (duplicates) check("flags", db->set_flags(db, DB_DUPSORT));
        check("open", db->open(db, nullptr, path.c_str(), nullptr, DB_BTREE, DB_CREATE, 0644));
        return db;
    }
    void close() {
        // The secondary first: closing the primary leaves it unusable.
        if (alternate_) alternate_->close(alternate_, 0);
        if (db_) db_->close(db_, 0);
        alternate_ = db_ = nullptr;
    }
    void store(const Bytes& record, u_int32_t flags) {
        DBT key = bytes_of(record.data(), layout_.key_length);
        DBT value = bytes_of(record.data() + layout_.key_length, layout_.record_length - layout_.key_length);
        check("put", db_->put(db_, nullptr, &key, &value, flags));
    }
    void check(const char* what, int rc) {
        if (rc != 0) die("bdb", what, db_strerror(rc));
    }
    Layout layout_;
    fs::path path_, alternate_path_;
    DB* db_ = nullptr;
    DB* alternate_ = nullptr;
};

class SqliteEngine : public Engine {
public:
    SqliteEngine(const Layout& layout, fs::path dir) : layout_(layout), path_(dir / "bench.sqlite") {}
    ~SqliteEngine() override { close(); }
    const char* name() const override { return "sqlite"; }
    void create() override {
        close();
        fs::remove(path_);
        fs::remove(fs::path(path_.string() + "-journal"));
        open_database();
        exec("CREATE TABLE records(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID");
        if (layout_.alternate) {
            const char* index = layout_.shared_values != 0 ? "CREATE INDEX" : "CREATE UNIQUE INDEX";
            exec((std::string(index) + " records_alternate ON records(" + alternate_sql() + ")").c_str());
        }
        prepare_all();
    }
    void attach() override {
        open_database();
        prepare_all();
    }
    void detach() override { close(); }
    std::vector<fs::path> files() const override { return {path_}; }
    void open_database() {
        if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) die("sqlite", "open", sqlite3_errmsg(db_));
        exec("PRAGMA cache_size=-524288");
    }
    void prepare_all() {
        insert_ = prepare("INSERT INTO records(k, v) VALUES(?1, ?2)");
        update_ = prepare("UPDATE records SET v = ?2 WHERE k = ?1");
        select_ = prepare("SELECT v FROM records WHERE k = ?1");
        delete_ = prepare("DELETE FROM records WHERE k = ?1");
        scan_ = prepare("SELECT k, v FROM records ORDER BY k");
        scan_backward_ = prepare("SELECT k, v FROM records ORDER BY k DESC");
        if (layout_.alternate)
            select_alternate_ = prepare(("SELECT k, v FROM records WHERE " + alternate_sql() + " = ?1").c_str());
    }
    // The alternate key: its bytes in the value, as the index's expression.
    std::string alternate_sql() const {
        return "substr(v, " + std::to_string(layout_.alternate_position() - layout_.key_length + 1) + ", " +
               std::to_string(layout_.key_length) + ")";
    }
    void begin(bool) override { exec("BEGIN"); }
    void commit() override { exec("COMMIT"); }
    void put(const Bytes& record) override { step_record(insert_, record); }
    void update(const Bytes& record) override { step_record(update_, record); }
    bool get(const Bytes& key_area, Bytes& record) override {
        sqlite3_bind_blob(select_, 1, key_area.data(), static_cast<int>(layout_.key_length), SQLITE_STATIC);
        bool found = sqlite3_step(select_) == SQLITE_ROW;
        if (found) {
            std::memcpy(record.data(), key_area.data(), layout_.key_length);
            std::memcpy(record.data() + layout_.key_length, sqlite3_column_blob(select_, 0),
                        static_cast<std::size_t>(sqlite3_column_bytes(select_, 0)));
        }
        sqlite3_reset(select_);
        return found;
    }
    bool get_alternate(const Bytes& area, Bytes& record) override {
        sqlite3_bind_blob(select_alternate_, 1, area.data() + layout_.alternate_position(),
                          static_cast<int>(layout_.key_length), SQLITE_STATIC);
        bool found = sqlite3_step(select_alternate_) == SQLITE_ROW;
        if (found) {
            std::memcpy(record.data(), sqlite3_column_blob(select_alternate_, 0), layout_.key_length);
            std::memcpy(record.data() + layout_.key_length, sqlite3_column_blob(select_alternate_, 1),
                        static_cast<std::size_t>(sqlite3_column_bytes(select_alternate_, 1)));
        }
        sqlite3_reset(select_alternate_);
        return found;
    }
    void erase(const Bytes& key_area) override {
        sqlite3_bind_blob(delete_, 1, key_area.data(), static_cast<int>(layout_.key_length), SQLITE_STATIC);
        if (sqlite3_step(delete_) != SQLITE_DONE) die("sqlite", "delete", sqlite3_errmsg(db_));
        sqlite3_reset(delete_);
    }
    std::size_t scan() override { return walk(scan_); }
    std::size_t scan_backward() override { return walk(scan_backward_); }
    std::size_t walk(sqlite3_stmt* statement) {
        std::size_t count = 0;
        Bytes record(layout_.record_length);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::memcpy(record.data(), sqlite3_column_blob(statement, 0), layout_.key_length);
            std::memcpy(record.data() + layout_.key_length, sqlite3_column_blob(statement, 1),
                        static_cast<std::size_t>(sqlite3_column_bytes(statement, 1)));
            ++count;
        }
        sqlite3_reset(statement);
        return count;
    }
    std::uint64_t size() override { return bytes_on_disk(path_); }

private:
    void step_record(sqlite3_stmt* statement, const Bytes& record) {
        sqlite3_bind_blob(statement, 1, record.data(), static_cast<int>(layout_.key_length), SQLITE_STATIC);
        sqlite3_bind_blob(statement, 2, record.data() + layout_.key_length,
                          static_cast<int>(layout_.record_length - layout_.key_length), SQLITE_STATIC);
        if (sqlite3_step(statement) != SQLITE_DONE) die("sqlite", "write", sqlite3_errmsg(db_));
        sqlite3_reset(statement);
    }
    void exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) die("sqlite", sql, error ? error : "");
    }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) die("sqlite", sql, sqlite3_errmsg(db_));
        return statement;
    }
    void close() {
        for (sqlite3_stmt* s : {insert_, update_, select_, delete_, scan_, scan_backward_, select_alternate_})
            sqlite3_finalize(s);
        insert_ = update_ = select_ = delete_ = scan_ = scan_backward_ = select_alternate_ = nullptr;
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
    }
    Layout layout_;
    fs::path path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt *insert_ = nullptr, *update_ = nullptr, *select_ = nullptr, *delete_ = nullptr, *scan_ = nullptr,
                 *scan_backward_ = nullptr, *select_alternate_ = nullptr;
};

double seconds_of(const std::function<void()>& work) {
    auto begin = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// Drops the files' pages from the page cache (they are clean after a commit).
void drop_cached(const std::vector<fs::path>& files) {
    for (const fs::path& file : files) {
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// Brings the files' pages into the page cache, so that a warm series finds
// the whole store there whatever ran before it.
void load_cached(const std::vector<fs::path>& files) {
    std::vector<char> buffer(1 << 20);
    for (const fs::path& file : files) {
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
}

// The mean time of `reads` reads of a page at random places in the files,
// past every page cache of this system (O_DIRECT): what a cold session's
// wait costs on the disk as it stands for this store (whatever caches the
// disk has below the system, a virtual machine's host's among them).
double direct_read_seconds(const std::vector<fs::path>& files, int reads) {
    constexpr std::size_t kPage = 4096;
    void* buffer = std::aligned_alloc(kPage, kPage);
    double seconds = 0;
    int done = 0;
    std::uint64_t seed = 88172645463325252ull;
    for (const fs::path& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        const std::uint64_t pages = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) / kPage : 0;
        for (int i = 0; pages > 0 && i < reads; ++i) {
            seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
            const off_t at = static_cast<off_t>(seed % pages * kPage);
            seconds += seconds_of([&] { (void)::pread(fd, buffer, kPage, at); });
            ++done;
        }
        ::close(fd);
    }
    std::free(buffer);
    return done ? seconds / done : 0;
}

// Reads the files through once past this system's page cache (O_DIRECT),
// all at once in proportion to their sizes (each step a part of every
// file, so that they all end together): whatever the disk keeps below the
// system (a virtual machine's host caches what its guest wrote and read
// last) then holds every file as recently read as every other. A store
// built first would else be the one the lower cache has given up, and its
// cold sessions would wait on the disk proper where a store built last is
// read from that cache.
void read_past_cache(const std::vector<fs::path>& files) {
    constexpr std::uint64_t kPage = 4096, kStep = 1 << 20;
    struct Open {
        int fd;
        std::uint64_t size;
    };
    std::vector<Open> open;
    std::uint64_t largest = 0;
    for (const fs::path& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
        struct stat st {};
        if (fd < 0) continue;
        if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
            ::close(fd);
            continue;
        }
        open.push_back({fd, static_cast<std::uint64_t>(st.st_size)});
        largest = std::max(largest, open.back().size);
    }
    const std::uint64_t steps = (largest + kStep - 1) / kStep;
    std::vector<std::uint64_t> part(open.size());
    for (std::size_t f = 0; f < open.size(); ++f) part[f] = (open[f].size / steps + kPage) / kPage * kPage;
    void* buffer = std::aligned_alloc(kPage, kStep + kPage);
    for (std::uint64_t step = 0; step < steps; ++step) {
        for (std::size_t f = 0; f < open.size(); ++f) {
            const std::uint64_t at = step * part[f];
            if (at < open[f].size) (void)::pread(open[f].fd, buffer, part[f], static_cast<off_t>(at));
        }
    }
    std::free(buffer);
    for (const Open& o : open) ::close(o.fd);
}

// A figure of this process's memory from /proc/self/status, in bytes:
// `VmHWM`, the high-water mark of its own address space (which starts afresh
// at exec), or `VmRSS`, what it holds now.
long status_bytes(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    const std::string format = std::string(field) + ": %ld kB";
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, format.c_str(), &kib) == 1) break;
    }
    std::fclose(status);
    return kib * 1024L;
}

// Runs this program again with `arguments` and gives back the number it
// prints (a fresh process: none of this one's heap or mappings in it).
long run_child(const std::vector<std::string>& arguments) {
    std::fflush(stdout);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) die("bench", "pipe", std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> argv{const_cast<char*>("keyed_bench")};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (error != 0) die("bench", "spawn", std::strerror(error));
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("bench", "child", "failed");
    return std::strtol(text.c_str(), nullptr, 10);
}

// Whole sessions, from a closed store: one read (by the prime key, or by the
// alternate key) or one rewrite of a key chosen at random, warm or with the
// store's pages dropped first.
class Sessions {
public:
    Sessions(Engine& engine, const Layout& layout, const std::vector<std::uint32_t>& probes)
        : engine_(engine), layout_(layout), probes_(probes), found_(layout.record_length) {}

    // One session, timed from the open; a cold one first drops the store's pages.
    double run(bool rewrite, bool cold) {
        if (cold) drop_cached(engine_.files());
        return measured([&] {
            engine_.attach();
            const std::uint32_t n = probes_[probe_++ % probes_.size()];
            engine_.begin(rewrite);
            if (rewrite) {
                make_record(layout_, n, 2, record_);
                engine_.update(record_);
            } else {
                make_record(layout_, n, 0, key_area_);
                const bool found =
                    layout_.alternate ? engine_.get_alternate(key_area_, found_) : engine_.get(key_area_, found_);
                if (!found || std::memcmp(found_.data(), key_area_.data(), layout_.key_length) != 0)
                    die(engine_.name(), "session read", "not found");
            }
            note_resident();
            engine_.commit();
            engine_.detach();
        });
    }
    // The measures of a session around no session: what they cost a fresh
    // process (the code that reads the counts and the clock, a few hundred
    // KB of the C library's pages) is the measuring's, not the engine's.
    void measure_nothing() {
        (void)measured([&] { note_resident(); });
    }
    // The most this process held at any point noted (before each close),
    // when asked to note it: the high-water mark the system keeps is taken
    // from counts it sums late, and falls up to tens of KB short of what a
    // process held just before it unmapped a file; what it holds now is
    // counted exactly.
    void note_resident_before_close() { noting_ = true; }
    long noted_resident() const { return noted_; }
    // The one session right after a rewrite of every record, warm, timed alone.
    double first_after_rewrite() {
        load_cached(engine_.files());
        return run(true, false);
    }
    // The times the last session waited (for the disk: the process gives up
    // the processor only to wait), and the bytes it read from the disk.
    long last_waits() const { return last_waits_; }
    long last_read_bytes() const { return last_read_bytes_; }
    const char* engine_name() const { return engine_.name(); }
    // Brings the store's pages into the page cache, for a warm series.
    void warm_up() { load_cached(engine_.files()); }
    // The peak resident memory a cold one-read session adds to a process:
    // the session run alone in a fresh process (this program again), against
    // one that opens nothing. One pair of processes moves by up to a couple
    // of hundred KB (where the libraries land against the system's runs of
    // pages mapped at once, and the system's counts of a process's pages are
    // kept per processor and summed late), so the line is the median of
    // kPairs pairs.
    long resident(const fs::path& dir, const std::string& layout_name) {
        constexpr int kPairs = 9;
        const std::string n = std::to_string(probes_[probe_++ % probes_.size()]);
        auto peak = [&](const std::string& what) {
            drop_cached(engine_.files());
            return run_child({"--session-memory", engine_.name(), layout_name, dir.string(), what});
        };
        std::vector<long> added;
        for (int pair = 0; pair < kPairs; ++pair) {
            const long idle = peak("idle");
            added.push_back(std::max(0L, peak(n) - idle));
        }
        std::sort(added.begin(), added.end());
        return added[kPairs / 2];
    }

private:
    // Runs `work`, timed, with the times it waited and the bytes it read.
    template <typename Work>
    double measured(Work&& work) {
        const long switches_before = voluntary_switches();
        const long read_before = disk_read_bytes();
        const auto begin = std::chrono::steady_clock::now();
        work();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        last_waits_ = voluntary_switches() - switches_before;
        last_read_bytes_ = disk_read_bytes() - read_before;
        return seconds;
    }

    void note_resident() {
        if (noting_) noted_ = std::max(noted_, status_bytes("VmRSS"));
    }

    Engine& engine_;
    const Layout& layout_;
    const std::vector<std::uint32_t>& probes_;
    bool noting_ = false;
    long noted_ = 0;
    Bytes record_, key_area_, found_;
    std::size_t probe_ = 0;
    long last_waits_ = 0, last_read_bytes_ = 0;
    // What the system has read from the disk for this process (`read_bytes`
    // of /proc/self/io), read-ahead it asked for included.
    static long disk_read_bytes() {
        std::FILE* io = std::fopen("/proc/self/io", "r");
        if (!io) return 0;
        char line[128];
        long bytes = 0;
        while (std::fgets(line, sizeof line, io)) {
            if (std::sscanf(line, "read_bytes: %ld", &bytes) == 1) break;
        }
        std::fclose(io);
        return bytes;
    }
    static long voluntary_switches() {
        struct rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_nvcsw;
    }
};

// The reads in flight on the disk that holds a directory (`inflight` of
// its block device). A cold session can return while reads it started go
// on: a file mapped with the system's read-around (LMDB's) asks for
// megabytes a fault and waits only for its page. In turns those reads
// would land on the next engine's session; drain() lets them end first.
class DiskQueue {
public:
    explicit DiskQueue(const fs::path& dir) {
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0) return;
        const std::string path =
            "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) + "/inflight";
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    ~DiskQueue() {
        if (fd_ >= 0) ::close(fd_);
    }
    DiskQueue(const DiskQueue&) = delete;
    DiskQueue& operator=(const DiskQueue&) = delete;
    // Sleeps in steps of 100 us until no read is in flight, at most `most`
    // seconds (the disk is shared: other work may keep it busy); gives the
    // seconds it took.
    double drain(double most) const {
        if (fd_ < 0) return 0;
        const auto begin = std::chrono::steady_clock::now();
        for (;;) {
            const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            if (reads() <= 0 || spent >= most) return spent;
            const struct timespec step { 0, 100000 };
            ::nanosleep(&step, nullptr);
        }
    }

private:
    long reads() const {
        char text[64];
        const ssize_t got = ::pread(fd_, text, sizeof text - 1, 0);
        if (got <= 0) return -1;
        text[got] = '\0';
        return std::strtol(text, nullptr, 10);
    }
    int fd_ = -1;
};

// What one engine's sessions of a series came to.
struct Tally {
    int done = 0;
    double seconds = 0;
    long waits = 0, read_bytes = 0;
    std::vector<double> times;  // each session's
    // Sessions per second: one over the median session (of an even count,
    // the faster middle one), as the session after the full rewrite. On a
    // shared disk one session in twenty can meet a stall of tens of
    // milliseconds that is not its own, and over the series' total time that
    // one stall would set the rate of a series of sessions of half a
    // millisecond; the median moves with what every session costs.
    double per_second() const {
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : 1 / sorted[(sorted.size() - 1) / 2];
    }
    double mean_waits() const { return static_cast<double>(waits) / done; }
    double mean_read_bytes() const { return static_cast<double>(read_bytes) / done; }
};

// The orders of the rounds of a series of n engines, taken in a cycle: n - 1
// rounds (one for n of 1 or 2), each engine once in each, in which every
// engine comes right after every other exactly once, counting the last of
// a round before the first of the next and the cycle's last round before
// its first. What a session leaves behind (a sync's writeback, a
// read-around that keeps the disk busy after it) then falls on every
// engine alike. Orders that shift each round by one give every engine the
// same neighbours within a round but across the rounds' seams one of them
// twice: with four engines the facility came right after LMDB in half its
// sessions. Found by search (at most 24 orders a round for four engines);
// for more engines than a search can afford, plain rotation.
std::vector<std::vector<std::size_t>> balanced_rounds(std::size_t n) {
    std::vector<std::size_t> first(n);
    std::iota(first.begin(), first.end(), std::size_t{0});
    std::vector<std::vector<std::size_t>> rounds{first};
    if (n <= 2) return rounds;           // 0 1 0 1 ...: each after the other alike
    std::vector<int> follows(n * n, 0);  // [before * n + after]
    // Adds `by` to the pairs `order` makes, after `before`; whether none is now used twice.
    auto count = [&](const std::size_t* order, std::size_t length, std::size_t before, int by) {
        bool fits = true;
        for (std::size_t i = 0; i < length; ++i) {
            int& c = follows[before * n + order[i]];
            c += by;
            fits = fits && c <= 1;
            before = order[i];
        }
        return fits;
    };
    count(first.data() + 1, n - 1, first[0], 1);
    // Depth first: each further round an order whose pairs, the seam before
    // it included, are all unused; the last round must leave the seam back
    // to the first unused too.
    std::function<bool()> extend = [&]() {
        if (rounds.size() == n - 1) return follows[rounds.back().back() * n + rounds[0][0]] == 0;
        std::vector<std::size_t> order = first;
        do {
            const std::size_t before = rounds.back().back();
            if (count(order.data(), n, before, 1)) {
                rounds.push_back(order);
                if (extend()) return true;
                rounds.pop_back();
            }
            count(order.data(), n, before, -1);
        } while (std::next_permutation(order.begin(), order.end()));
        return false;
    };
    if (n <= 5 && extend()) return rounds;
    rounds.assign(n, first);  // more engines than the search affords: plain rotation
    for (std::size_t r = 0; r < n; ++r)
        std::rotate(rounds[r].begin(), rounds[r].begin() + static_cast<std::ptrdiff_t>(r), rounds[r].end());
    return rounds;
}

// One series for every engine of `group`, in turns: round r runs one
// session of each, in the order balanced_rounds() gives, so a moment of a busy disk
// (a session of 0.4 ms can take 80 when it meets one) falls on the engines
// alike. A warm series starts with every store's pages in the page cache
// (a cold series before it dropped them); a cold session drops its own
// store's pages first. An engine leaves the series after `sessions`, or
// once its sessions have taken `bound` seconds, so a store whose sessions
// take long stays in bounds. The time counted is the sessions' own, the
// dropping of pages not in it; a session that read from the disk counts on
// to the end of the reads it left in flight (at most 50 ms after its close
// returned: see DiskQueue).
// With a `trace`, each session also writes a line there: the series' name,
// the round, the engine, its seconds (the drain included), waits and bytes.
std::vector<Tally> in_turns(const std::vector<Sessions*>& group, const DiskQueue& disk, bool rewrite, bool cold,
                            int sessions, double bound, std::FILE* trace = nullptr, const std::string& line = {}) {
    if (!cold) {
        for (Sessions* s : group) s->warm_up();
    }
    std::vector<Tally> tallies(group.size());
    const std::vector<std::vector<std::size_t>> rounds = balanced_rounds(group.size());
    for (std::size_t round = 0;; ++round) {
        bool ran = false;
        for (std::size_t k = 0; k < group.size(); ++k) {
            const std::size_t e = rounds[round % rounds.size()][k];
            Tally& t = tallies[e];
            if (t.done >= sessions || t.seconds >= bound) continue;
            double seconds = group[e]->run(rewrite, cold);
            // Only a session that read from the disk can have left reads in flight.
            if (group[e]->last_read_bytes() > 0) seconds += disk.drain(0.05);
            t.seconds += seconds;
            t.times.push_back(seconds);
            if (trace)
                std::fprintf(trace, "%s %zu %s %.6f %ld %ld\n", line.c_str(), round, group[e]->engine_name(), seconds,
                             group[e]->last_waits(), group[e]->last_read_bytes());
            t.waits += group[e]->last_waits();
            t.read_bytes += group[e]->last_read_bytes();
            ++t.done;
            ran = true;
        }
        if (!ran) return tallies;
    }
}

struct Options {
    std::uint64_t records = 1000000;
    std::vector<std::string> layouts;  // empty: both
    std::vector<std::string> engines;  // empty: all four
    std::vector<std::uint64_t> sizes;  // stores of the session parts; empty: a tenth, one and four times `records`
    bool phases = true, sessions = true, alternate = true;
    bool shared = true;             // the alternate part's store of shared values, which may run alone
    std::vector<std::string> only;  // session lines whose name holds one of these texts; empty: all

    bool wants(const std::string& line) const {
        return only.empty() || std::any_of(only.begin(), only.end(),
                                           [&](const std::string& t) { return line.find(t) != std::string::npos; });
    }
};

std::vector<std::unique_ptr<Engine>> all_engines(const Layout& layout, const fs::path& dir, const Options& options) {
    std::vector<std::unique_ptr<Engine>> engines;
    engines.push_back(std::make_unique<FacilityEngine>(layout, dir));
    engines.push_back(std::make_unique<LmdbEngine>(layout, dir));
    engines.push_back(std::make_unique<BdbEngine>(layout, dir));
    engines.push_back(std::make_unique<SqliteEngine>(layout, dir));
    if (!options.engines.empty()) {
        std::erase_if(engines, [&](const std::unique_ptr<Engine>& engine) {
            return std::find(options.engines.begin(), options.engines.end(), engine->name()) == options.engines.end();
        });
    }
    return engines;
}

std::string size_name(std::uint64_t count) {
    if (count >= 1000000 && count % 1000000 == 0) return std::to_string(count / 1000000) + "M";
    if (count >= 1000 && count % 1000 == 0) return std::to_string(count / 1000) + "k";
    return std::to_string(count);
}

// The lines of one layout: each a workload and every engine's figure, in the
// order the workloads were first measured.
class Report {
public:
    Report(const Layout& layout, const std::vector<std::unique_ptr<Engine>>& engines)
        : layout_(layout), engines_(engines) {}
    void rate(const std::string& line, std::size_t e, double value) { row(line, true)[e] = value; }
    void bytes(const std::string& line, std::size_t e, double value) { row(line, false)[e] = value; }
    void count(const std::string& line, std::size_t e, double value) {
        row(line, false)[e] = value;
        fractions_.push_back(line);
    }
    void print() const {
        for (const Line& line : lines_) {
            std::printf("keyed %s %s", layout_.name, line.name.c_str());
            for (std::size_t e = 0; e < engines_.size(); ++e) {
                const double v = line.values[e];
                // Rates below ten with two decimals, so a slow store's shows.
                if (std::find(fractions_.begin(), fractions_.end(), line.name) != fractions_.end()) {
                    std::printf(" %s=%.1f", engines_[e]->name(), v);
                } else if (!line.rate) {
                    std::printf(" %s=%.0f", engines_[e]->name(), v);
                } else {
                    std::printf(v < 10 ? " %s=%.2f/s" : " %s=%.0f/s", engines_[e]->name(), v);
                }
            }
            std::printf("\n");
        }
        std::fflush(stdout);
    }

private:
    struct Line {
        std::string name;
        bool rate;
        std::vector<double> values;
    };
    std::vector<double>& row(const std::string& name, bool rate) {
        for (Line& line : lines_) {
            if (line.name == name) return line.values;
        }
        lines_.push_back({name, rate, std::vector<double>(engines_.size())});
        return lines_.back().values;
    }
    const Layout& layout_;
    const std::vector<std::unique_ptr<Engine>>& engines_;
    std::vector<Line> lines_;
    std::vector<std::string> fractions_;  // lines of counts with a fraction
};

// A store of `count` records whose alternate key has kSharedValues values,
// loaded in key order (timed); then a hundredth of its records, chosen at
// random, deleted in one session.
void run_shared_deletes(const Layout& layout, std::uint64_t count, const Options& options, const fs::path& dir,
                        Report& report) {
    Layout shared = layout;
    shared.shared_values = kSharedValues;
    const auto in_key_order = order(count, 1);
    auto deleted = order(count, 611953);
    deleted.resize(std::max<std::uint64_t>(1, count / 100));
    const std::vector<std::unique_ptr<Engine>> engines = all_engines(shared, dir, options);
    const std::string suffix = std::string("-").append(size_name(count));
    for (std::size_t e = 0; e < engines.size(); ++e) {
        Engine& engine = *engines[e];
        Bytes record;
        ::sync();
        const double load = seconds_of([&] {
            engine.create();
            engine.begin(true);
            for (std::uint32_t i : in_key_order) {
                make_record(shared, i, 0, record);
                engine.append(record);
            }
            engine.commit();
        });
        report.rate("load-shared-value" + suffix, e, static_cast<double>(count) / load);
        report.bytes("size-shared-value" + suffix, e, static_cast<double>(engine.size()));
        const double seconds = seconds_of([&] {
            engine.begin(true);
            for (std::uint32_t i : deleted) {
                make_record(shared, i, 0, record);
                engine.erase(record);
            }
            engine.commit();
        });
        report.rate("delete-shared-value" + suffix, e, static_cast<double>(deleted.size()) / seconds);
        engine.create();
        engine.detach();
    }
}

// Whether the disk holding `dir` has room for the stores of `engines`
// engines at once, with one more being written whole besides (a rewrite's
// new copy beside the old, a store growing before it gives pages back).
// A store is taken at twice its records' bytes with some for each entry:
// the largest peer's file is 1.6 to 2.8 times the records' bytes.
bool room_for_stores(const fs::path& dir, const Layout& layout, std::uint64_t count, std::size_t engines) {
    std::error_code error;
    const fs::space_info space = fs::space(dir, error);
    if (error) return false;
    std::uint64_t per_record = 2 * (layout.record_length + 16);
    if (layout.alternate) per_record += 2 * (2 * layout.key_length + 16);
    const std::uint64_t needed = (engines + 1) * count * per_record + (std::uint64_t{256} << 20);
    return space.available >= needed;
}

// One store of `count` records. The phases (every workload, the store loaded
// in both orders), or for the session part a load in key order, or for the
// alternate part a load in key order and reads by the alternate key; then a
// rewrite of every record, the session after it, the session series and the
// memory of a one-read session.
enum class Part { phases, sessions, alternate };

void run_store(const Layout& layout, std::uint64_t count, Part part, const Options& options, const fs::path& dir) {
    const auto in_key_order = order(count, 1);
    const auto random_order = order(count, 611953);
    const auto probes = order(count, 392113);
    const std::vector<std::unique_ptr<Engine>> engines = all_engines(layout, dir, options);
    Report report(layout, engines);
    const std::string n = size_name(count);
    const bool phases = part == Part::phases;
    const std::string suffix = phases ? "" : "-" + n;  // the phases' lines name no size, as before
    std::vector<std::unique_ptr<Sessions>> sessions_of(engines.size());
    auto rate = [&](double seconds) { return static_cast<double>(count) / seconds; };
    // An engine's store, its phases, the rewrite and the session after it.
    auto build = [&](std::size_t e) {
        Engine& engine = *engines[e];
        Bytes record, key_area;
        // Every engine starts on a quiet disk: what the one before it wrote or
        // deleted is on the disk before this one's first phase.
        ::sync();
        auto load = [&](const std::vector<std::uint32_t>& numbers, bool ascending) {
            engine.create();
            engine.begin(true);
            for (std::uint32_t i : numbers) {
                make_record(layout, i, 0, record);
                ascending ? engine.append(record) : engine.put(record);
            }
            engine.commit();
        };
        const double key_order_load = rate(seconds_of([&] { load(in_key_order, true); }));
        if (part != Part::sessions) report.rate("load-key-order" + suffix, e, key_order_load);
        if (phases) {
            report.rate("load-random-order", e, rate(seconds_of([&] { load(random_order, false); })));
            report.bytes("size", e, static_cast<double>(engine.size()));
        }
        if (part != Part::sessions) {
            const std::string name = phases ? "random-read" : "random-read-alternate" + suffix;
            report.rate(name, e, rate(seconds_of([&] {
                            engine.begin(false);
                            Bytes found(layout.record_length);
                            for (std::uint32_t i : probes) {
                                make_record(layout, i, 0, key_area);
                                const bool got =
                                    phases ? engine.get(key_area, found) : engine.get_alternate(key_area, found);
                                if (!got || found != key_area) die(engine.name(), "read", "wrong record");
                            }
                            engine.commit();
                        })));
        }
        if (phases) {
            report.rate("scan", e, rate(seconds_of([&] {
                            engine.begin(false);
                            if (engine.scan() != count) die(engine.name(), "scan", "wrong count");
                            engine.commit();
                        })));
        }
        if (phases) {
            report.rate("scan-backward", e, rate(seconds_of([&] {
                            engine.begin(false);
                            if (engine.scan_backward() != count) die(engine.name(), "scan-backward", "wrong count");
                            engine.commit();
                        })));
        }
        if (part == Part::alternate) report.bytes("size" + suffix, e, static_cast<double>(engine.size()));
        auto rewrite_all = [&] {
            engine.begin(true);
            for (std::uint32_t i : probes) {
                make_record(layout, i, 1, record);
                engine.update(record);
            }
            engine.commit();
        };
        const double rewrite_seconds = seconds_of(rewrite_all);
        if (part != Part::sessions) report.rate("random-rewrite" + suffix, e, rate(rewrite_seconds));
        sessions_of[e] = std::make_unique<Sessions>(engine, layout, probes);
        Sessions& sessions = *sessions_of[e];
        engine.detach();
        ::sync();  // the sessions meet none of the phases' writes still on their way
        // The first session after the full rewrite: what the rewrite left to do.
        const std::string after = "next-session-after-rewrite-" + n;
        const std::string after_waits = "waits-" + after;
        if (options.wants(after) || options.wants(after_waits)) {
            std::vector<double> times;
            long waits = 0;
            auto session_after = [&] {
                times.push_back(sessions.first_after_rewrite());
                waits += sessions.last_waits();
            };
            session_after();
            // One session is one sync, which a busy disk can stretch many
            // times over. Outside the phases (whose time this would add to)
            // the rewrite and the session after it run again while that
            // takes at most kAgainSeconds in all, up to five pairs, and the
            // line gives the median session (of an even count, the faster
            // middle one: a hiccup only slows). The times it waited, which
            // a slow disk does not change, come beside it.
            constexpr double kAgainSeconds = 10;
            double spent = 0, last = rewrite_seconds;
            while (!phases && times.size() < 5 && spent + last <= kAgainSeconds) {
                const auto begin = std::chrono::steady_clock::now();
                engine.attach();
                last = seconds_of(rewrite_all);
                engine.detach();
                ::sync();
                session_after();
                spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            }
            std::sort(times.begin(), times.end());
            if (options.wants(after)) report.rate(after, e, 1 / times[(times.size() - 1) / 2]);
            if (options.wants(after_waits))
                report.count(after_waits, e, static_cast<double>(waits) / static_cast<double>(times.size()));
        }
    };
    // Each session of the series, one line each, where TXDESK_BENCH_TRACE names a file.
    const char* trace_path = std::getenv("TXDESK_BENCH_TRACE");
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> trace(trace_path ? std::fopen(trace_path, "a") : nullptr,
                                                                [](std::FILE* f) { return f ? std::fclose(f) : 0; });
    auto traced = [&](const std::string& line) { return std::string(layout.name) + " " + line; };
    // The session series of the engines of `group`, in turns (in_turns), and
    // the memory of a one-read session in a fresh process, engine by engine.
    auto run_series = [&](const std::vector<std::size_t>& group) {
        const DiskQueue disk(dir);
        std::vector<Sessions*> turns;
        for (std::size_t e : group) turns.push_back(sessions_of[e].get());
        // For the cold lines, every store as recently read as every other
        // below the system (read_past_cache); the trace gives what a read
        // past the page cache took before and after.
        const bool cold_wanted = options.wants(n + "-cold") || options.wants("waits-open-read-close-" + n) ||
                                 options.wants("waits-open-rewrite-close-" + n) ||
                                 options.wants("rss-open-read-close-" + n);
        auto direct_reads = [&](const char* when) {
            if (!trace) return;
            for (std::size_t e : group)
                std::fprintf(trace.get(), "%s direct-read-%s %s %.6f\n", traced(n).c_str(), when, engines[e]->name(),
                             direct_read_seconds(engines[e]->files(), 100));
        };
        if (cold_wanted) {
            direct_reads("built");
            std::vector<fs::path> files;
            for (std::size_t e : group) {
                for (const fs::path& file : engines[e]->files()) files.push_back(file);
            }
            const double refresh = seconds_of([&] { read_past_cache(files); });
            if (trace) std::fprintf(trace.get(), "%s read-past-cache %.3f\n", traced(n).c_str(), refresh);
            direct_reads("read");
        }
        auto report_each = [&](const std::vector<Tally>& tallies, auto&& line) {
            for (std::size_t k = 0; k < group.size(); ++k) line(group[k], tallies[k]);
        };
        const struct {
            const char* name;
            bool rewrite, cold;
            int sessions;
        } series[] = {{"open-read-close-", false, false, 100},
                      {"open-read-close-", false, true, 20},
                      {"open-rewrite-close-", true, false, 20},
                      {"open-rewrite-close-", true, true, 10}};
        for (const auto& s : series) {
            const std::string line = s.name + n + (s.cold ? "-cold" : "-warm");
            if (!options.wants(line)) continue;
            report_each(in_turns(turns, disk, s.rewrite, s.cold, s.sessions, 3, trace.get(), traced(line)),
                        [&](std::size_t e, const Tally& t) { report.rate(line, e, t.per_second()); });
        }
        for (bool rewrite : {false, true}) {
            const std::string line = std::string(rewrite ? "waits-open-rewrite-close-" : "waits-open-read-close-") + n;
            if (!options.wants(line)) continue;
            // Ten cold sessions each, unbounded; beside their waits the bytes they read from the disk.
            const std::string bytes_line =
                std::string(rewrite ? "read-bytes-open-rewrite-close-" : "read-bytes-open-read-close-") + n;
            report_each(in_turns(turns, disk, rewrite, true, 10, std::numeric_limits<double>::infinity(), trace.get(),
                                 traced(line)),
                        [&](std::size_t e, const Tally& t) {
                            report.count(line, e, t.mean_waits());
                            report.bytes(bytes_line, e, t.mean_read_bytes());
                        });
        }
        const std::string memory = "rss-open-read-close-" + n;
        if (options.wants(memory)) {
            for (std::size_t e : group)
                report.bytes(memory, e, static_cast<double>(sessions_of[e]->resident(dir, layout.name)));
        }
    };
    // The phases after the sessions, and the store deleted.
    auto finish = [&](std::size_t e) {
        Engine& engine = *engines[e];
        Bytes key_area;
        engine.attach();
        if (phases) {
            report.rate("random-delete", e, rate(seconds_of([&] {
                            engine.begin(true);
                            for (std::uint32_t i : random_order) {
                                make_record(layout, i, 0, key_area);
                                engine.erase(key_area);
                            }
                            engine.commit();
                        })));
        }
        engine.create();  // leave no large files behind
        engine.detach();
        sessions_of[e].reset();
    };
    // Every engine's store in place at once, so that the series meet the
    // same disk; one engine at a time when the disk has no room for that.
    std::vector<std::vector<std::size_t>> groups(1);
    for (std::size_t e = 0; e < engines.size(); ++e) groups[0].push_back(e);
    if (engines.size() > 1 && !room_for_stores(dir, layout, count, engines.size())) {
        std::fprintf(stderr,
                     "keyed bench: %s %s: no room on the disk for every engine's store at once; "
                     "the session series run one engine at a time\n",
                     layout.name, n.c_str());
        groups.assign(engines.size(), {});
        for (std::size_t e = 0; e < engines.size(); ++e) groups[e] = {e};
    }
    for (const auto& group : groups) {
        for (std::size_t e : group) build(e);
        ::sync();  // the series meet none of the last engine's writes still on their way
        run_series(group);
        for (std::size_t e : group) finish(e);
    }
    if (part == Part::alternate && options.shared && options.wants("shared-value"))
        run_shared_deletes(layout, count, options, dir, report);
    report.print();
}

// The child of Sessions::resident: `ENGINE LAYOUT DIR N` reads record N of
// the store in DIR in one session (N `idle`: opens nothing, but takes the
// session's measures all the same), then prints the process's peak resident
// memory: the more of its high-water mark and what it held before the close.
int session_memory(int argc, char** argv) {
    if (argc != 6) return 2;
    const std::string name = argv[3];
    const bool alternate = name.ends_with("+alt");
    const std::string plain = alternate ? name.substr(0, name.size() - 4) : name;
    Layout layout{argv[3], 0, 0, alternate};
    if (plain == "256/18") {
        layout.record_length = 256, layout.key_length = 18;
    } else if (plain == "12/4") {
        layout.record_length = 12, layout.key_length = 4;
    } else {
        return 2;
    }
    Options options;
    options.engines = {argv[2]};
    const auto engines = all_engines(layout, argv[4], options);
    if (engines.size() != 1) return 2;
    const bool idle = std::strcmp(argv[5], "idle") == 0;
    const std::vector<std::uint32_t> probe{idle ? 0 : static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10))};
    Sessions sessions(*engines[0], layout, probe);
    sessions.note_resident_before_close();
    if (idle) {
        sessions.measure_nothing();
    } else {
        (void)sessions.run(false, false);
    }
    std::printf("%ld\n", std::max(status_bytes("VmHWM"), sessions.noted_resident()));
    return 0;
}

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: keyed_bench [options]\n"
                 "  --records N       records of the phases (at most 1000000; default 1000000 or\n"
                 "                    TXDESK_BENCH_RECORDS)\n"
                 "  --layout NAME     only this layout (256/18 or 12/4); may be given again\n"
                 "  --engine NAME     only this engine (facility, lmdb, bdb, sqlite); may be given again\n"
                 "  --part NAME       only this part: phases, sessions, alternate, or shared (the alternate\n"
                 "                    part's store of shared values alone); may be given again\n"
                 "  --size N          the session and alternate parts on a store of N records (at most\n"
                 "                    4000000; default a tenth, one and four times --records, the alternate\n"
                 "                    part a tenth and one); may be given again\n"
                 "  --only TEXT       only the session, memory and shared-value lines whose name holds\n"
                 "                    TEXT; may be given again\n");
}

std::uint64_t count_argument(const char* text, std::uint64_t most) {
    char* end = nullptr;
    const std::uint64_t n = std::strtoull(text, &end, 10);
    if (*text == '\0' || *end != '\0' || n == 0 || n > most) {
        std::fprintf(stderr, "keyed bench: %s: not a record count from 1 to %llu\n", text,
                     static_cast<unsigned long long>(most));
        std::exit(2);
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--session-memory") == 0) return session_memory(argc, argv);
    Options options;
    if (const char* text = std::getenv("TXDESK_BENCH_RECORDS")) options.records = count_argument(text, kPrime - 3);
    bool parts_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            usage(stdout);
            return 0;
        }
        if (i + 1 >= argc) {
            usage(stderr);
            return 2;
        }
        const char* value = argv[++i];
        if (arg == "--records") {
            options.records = count_argument(value, kPrime - 3);
        } else if (arg == "--layout") {
            options.layouts.emplace_back(value);
        } else if (arg == "--engine") {
            options.engines.emplace_back(value);
        } else if (arg == "--size") {
            options.sizes.push_back(count_argument(value, kLargePrime - 37));
        } else if (arg == "--only") {
            options.only.emplace_back(value);
        } else if (arg == "--part") {
            if (!parts_given) options.phases = options.sessions = options.alternate = options.shared = false;
            parts_given = true;
            const std::string part = value;
            if (part == "phases") {
                options.phases = true;
            } else if (part == "sessions") {
                options.sessions = true;
            } else if (part == "alternate") {
                options.alternate = options.shared = true;
            } else if (part == "shared") {
                options.shared = true;
            } else {
                usage(stderr);
                return 2;
            }
        } else {
            usage(stderr);
            return 2;
        }
    }
    std::vector<std::uint64_t> sizes = options.sizes;
    if (sizes.empty()) {
        // Stores of a tenth and four times as many records: what grows with a store's size.
        if (options.records >= 10) sizes.push_back(options.records / 10);
        sizes.push_back(options.records);
        sizes.push_back(4 * options.records);
    }
    fs::path dir = fs::temp_directory_path() / ("txdesk-keyed-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const Layout layouts[] = {{"256/18", 256, 18}, {"12/4", 12, 4}};
    auto chosen = [&](const Layout& layout) {
        return options.layouts.empty() ||
               std::find(options.layouts.begin(), options.layouts.end(), layout.name) != options.layouts.end();
    };
    for (const Layout& layout : layouts) {
        if (!chosen(layout)) continue;
        if (options.phases) run_store(layout, options.records, Part::phases, options, dir);
        // The phases measured the sessions of a store of `records`.
        for (std::uint64_t size : sizes) {
            if (options.sessions && !(options.phases && size == options.records))
                run_store(layout, size, Part::sessions, options, dir);
        }
    }
    for (const Layout& plain : layouts) {
        if (!(options.alternate || options.shared) || !chosen(plain)) continue;
        const std::string name = std::string(plain.name) + "+alt";
        const Layout layout{name.c_str(), plain.record_length, plain.key_length, true};
        for (std::uint64_t size : sizes) {
            // At four times the records only when asked for: the facility's
            // sessions there each read the whole alternate order (seconds).
            if (options.sizes.empty() && size > options.records) continue;
            if (options.alternate) {
                run_store(layout, size, Part::alternate, options, dir);
            } else {
                const auto engines = all_engines(layout, dir, options);
                Report report(layout, engines);
                run_shared_deletes(layout, size, options, dir, report);
                report.print();
            }
        }
    }
    fs::remove_all(dir);
    return 0;
}
