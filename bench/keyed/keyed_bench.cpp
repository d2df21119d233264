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
// one-read session adds to its process; then the same sessions on a store
// of four times as many records, loaded in key order.
//
// Keys: the record number as 18 decimal digits; a 4-byte key, too short for
// a million decimal numbers, holds it as a big-endian binary number.
// Random order: i * 611953 mod 1000003; probes: j * 392113 mod 1000003,
// numbers not below the record count skipped, so every key comes once.
#include <db.h>
#include <fcntl.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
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
};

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

void make_record(const Layout& layout, std::uint32_t n, std::uint8_t salt, Bytes& record) {
    record.resize(layout.record_length);
    if (layout.key_length >= 10) {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%0*u", static_cast<int>(layout.key_length), n);
        std::memcpy(record.data(), digits, layout.key_length);
    } else {
        std::memset(record.data(), 0, layout.key_length);
        for (std::size_t i = 0; i < 4 && i < layout.key_length; ++i)
            record[layout.key_length - 1 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    }
    for (std::size_t i = layout.key_length; i < layout.record_length; ++i)
        record[i] = static_cast<std::uint8_t>('A' + (n + i + salt) % 26);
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
        : layout_(layout), path_(dir / "BENCH.DAT"), file_({path_.string(), layout.record_length, layout.key_length}) {}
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
        check("open", mdb_env_open(env_, path_.c_str(), MDB_NOSUBDIR, 0644));
        MDB_txn* txn;
        check("txn", mdb_txn_begin(env_, nullptr, 0, &txn));
        check("dbi", mdb_dbi_open(txn, nullptr, 0, &dbi_));
        check("commit", mdb_txn_commit(txn));
    }
    void detach() override { close(); }
    std::vector<fs::path> files() const override { return {path_}; }
    void append(const Bytes& record) override { store(record, MDB_APPEND); }
    void begin(bool writing) override { check("begin", mdb_txn_begin(env_, nullptr, writing ? 0 : MDB_RDONLY, &txn_)); }
    void commit() override { check("commit", mdb_txn_commit(txn_)); }
    void put(const Bytes& record) override { store(record, MDB_NOOVERWRITE); }
    void update(const Bytes& record) override { store(record, 0); }
    bool get(const Bytes& key_area, Bytes& record) override {
        MDB_val key{layout_.key_length, const_cast<std::uint8_t*>(key_area.data())}, value;
        if (mdb_get(txn_, dbi_, &key, &value) != 0) return false;
        std::memcpy(record.data(), key_area.data(), layout_.key_length);
        std::memcpy(record.data() + layout_.key_length, value.mv_data, value.mv_size);
        return true;
    }
    void erase(const Bytes& key_area) override {
        MDB_val key{layout_.key_length, const_cast<std::uint8_t*>(key_area.data())};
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
    void store(const Bytes& record, unsigned flags) {
        MDB_val key{layout_.key_length, const_cast<std::uint8_t*>(record.data())};
        MDB_val value{layout_.record_length - layout_.key_length,
                      const_cast<std::uint8_t*>(record.data() + layout_.key_length)};
        check("put", mdb_put(txn_, dbi_, &key, &value, flags));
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
    MDB_dbi dbi_ = 0;
};

// Berkeley DB's B-tree without an environment: a phase opens the database,
// works in its cache and ends with a sync and close, which write it to disk.
class BdbEngine : public Engine {
public:
    BdbEngine(const Layout& layout, fs::path dir) : layout_(layout), path_(dir / "bench.bdb") {}
    ~BdbEngine() override {
        if (db_) db_->close(db_, 0);
    }
    const char* name() const override { return "bdb"; }
    void create() override { fs::remove(path_); }
    std::vector<fs::path> files() const override { return {path_}; }
    void begin(bool) override {
        check("create", db_create(&db_, nullptr, 0));
        check("cache", db_->set_cachesize(db_, 0, 512u << 20, 1));
        check("open", db_->open(db_, nullptr, path_.c_str(), nullptr, DB_BTREE, DB_CREATE, 0644));
    }
    void commit() override {
        check("sync", db_->sync(db_, 0));
        check("close", db_->close(db_, 0));
        db_ = nullptr;
    }
    void put(const Bytes& record) override { store(record, DB_NOOVERWRITE); }
    void update(const Bytes& record) override { store(record, 0); }
    bool get(const Bytes& key_area, Bytes& record) override {
        DBT key{}, value{};
        key.data = const_cast<std::uint8_t*>(key_area.data());
        key.size = static_cast<u_int32_t>(layout_.key_length);
        value.data = record.data() + layout_.key_length;
        value.ulen = static_cast<u_int32_t>(layout_.record_length - layout_.key_length);
        value.flags = DB_DBT_USERMEM;
        if (db_->get(db_, nullptr, &key, &value, 0) != 0) return false;
        std::memcpy(record.data(), key_area.data(), layout_.key_length);
        return true;
    }
    void erase(const Bytes& key_area) override {
        DBT key{};
        key.data = const_cast<std::uint8_t*>(key_area.data());
        key.size = static_cast<u_int32_t>(layout_.key_length);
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
    std::uint64_t size() override { return bytes_on_disk(path_); }

private:
    void store(const Bytes& record, u_int32_t flags) {
        DBT key{}, value{};
        key.data = const_cast<std::uint8_t*>(record.data());
        key.size = static_cast<u_int32_t>(layout_.key_length);
        value.data = const_cast<std::uint8_t*>(record.data() + layout_.key_length);
        value.size = static_cast<u_int32_t>(layout_.record_length - layout_.key_length);
        check("put", db_->put(db_, nullptr, &key, &value, flags));
    }
    void check(const char* what, int rc) {
        if (rc != 0) die("bdb", what, db_strerror(rc));
    }
    Layout layout_;
    fs::path path_;
    DB* db_ = nullptr;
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
        for (sqlite3_stmt* s : {insert_, update_, select_, delete_, scan_, scan_backward_}) sqlite3_finalize(s);
        insert_ = update_ = select_ = delete_ = scan_ = scan_backward_ = nullptr;
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
    }
    Layout layout_;
    fs::path path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt *insert_ = nullptr, *update_ = nullptr, *select_ = nullptr, *delete_ = nullptr, *scan_ = nullptr;
    sqlite3_stmt* scan_backward_ = nullptr;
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

// The peak resident memory, in bytes, that `work` adds to a process: run in
// a child, against a child that does nothing.
long added_resident(const std::function<void()>& work) {
    auto peak = [](const std::function<void()>& task) {
        std::fflush(stdout);
        pid_t pid = ::fork();
        if (pid == 0) {
            task();
            std::_Exit(0);
        }
        int status = 0;
        struct rusage usage {};
        ::wait4(pid, &status, 0, &usage);
        return usage.ru_maxrss * 1024L;
    };
    const long idle = peak([] {});
    return std::max(0L, peak(work) - idle);
}

// Whole sessions, from a closed store: one read or one rewrite of a key
// chosen at random, warm or with the store's pages dropped first.
class Sessions {
public:
    Sessions(Engine& engine, const Layout& layout, const std::vector<std::uint32_t>& probes)
        : engine_(engine), layout_(layout), probes_(probes), found_(layout.record_length) {}

    void run(bool rewrite, bool cold) {
        if (cold) drop_cached(engine_.files());
        engine_.attach();
        const std::uint32_t n = probes_[probe_++ % probes_.size()];
        engine_.begin(rewrite);
        if (rewrite) {
            make_record(layout_, n, 2, record_);
            engine_.update(record_);
        } else {
            make_record(layout_, n, 0, key_area_);
            if (!engine_.get(key_area_, found_)) die(engine_.name(), "session read", "not found");
        }
        engine_.commit();
        engine_.detach();
    }
    // A warm series starts with the store's pages all in the page cache (the
    // cold series before it dropped them), a cold one drops them before each
    // session.
    double per_second(bool rewrite, bool cold, int sessions) {
        if (!cold) load_cached(engine_.files());
        return sessions / seconds_of([&] {
                   for (int i = 0; i < sessions; ++i) run(rewrite, cold);
               });
    }
    // Open-read-close warm and cold, open-rewrite-close warm and cold, into
    // rates[first] to rates[first + 3] for engine e.
    void measure(std::vector<std::vector<double>>& rates, std::size_t first, std::size_t e) {
        rates[first][e] = per_second(false, false, 100);
        rates[first + 1][e] = per_second(false, true, 20);
        rates[first + 2][e] = per_second(true, false, 20);
        rates[first + 3][e] = per_second(true, true, 10);
    }
    // The peak resident memory a cold one-read session adds.
    long resident() {
        return added_resident([&] { run(false, true); });
    }

private:
    Engine& engine_;
    const Layout& layout_;
    const std::vector<std::uint32_t>& probes_;
    Bytes record_, key_area_, found_;
    std::size_t probe_ = 0;
};

std::vector<std::unique_ptr<Engine>> all_engines(const Layout& layout, const fs::path& dir) {
    std::vector<std::unique_ptr<Engine>> engines;
    engines.push_back(std::make_unique<FacilityEngine>(layout, dir));
    engines.push_back(std::make_unique<LmdbEngine>(layout, dir));
    engines.push_back(std::make_unique<BdbEngine>(layout, dir));
    engines.push_back(std::make_unique<SqliteEngine>(layout, dir));
    return engines;
}

// The session lines of a store of `count` records loaded in key order.
void run_sessions(const Layout& layout, std::uint64_t count, const fs::path& dir) {
    const auto probes = order(count, 392113);
    const std::vector<std::unique_ptr<Engine>> engines = all_engines(layout, dir);
    const std::string n = std::to_string(count / 1000000) + "M";
    const std::string names[] = {"open-read-close-" + n + "-warm", "open-read-close-" + n + "-cold",
                                 "open-rewrite-close-" + n + "-warm", "open-rewrite-close-" + n + "-cold"};
    std::vector<std::vector<double>> rates(std::size(names), std::vector<double>(engines.size()));
    std::vector<long> resident(engines.size());
    for (std::size_t e = 0; e < engines.size(); ++e) {
        Engine& engine = *engines[e];
        Bytes record;
        engine.create();
        engine.begin(true);
        for (std::uint32_t i = 0; i < count; ++i) {
            make_record(layout, i, 0, record);
            engine.append(record);
        }
        engine.commit();
        engine.detach();
        Sessions sessions(engine, layout, probes);
        sessions.measure(rates, 0, e);
        resident[e] = sessions.resident();
        engine.attach();
        engine.create();  // leave no large files behind
    }
    for (std::size_t w = 0; w < std::size(names); ++w) {
        std::printf("keyed %s %s", layout.name, names[w].c_str());
        for (std::size_t e = 0; e < engines.size(); ++e) std::printf(" %s=%.0f/s", engines[e]->name(), rates[w][e]);
        std::printf("\n");
    }
    std::printf("keyed %s rss-open-read-close-%s", layout.name, n.c_str());
    for (std::size_t e = 0; e < engines.size(); ++e) std::printf(" %s=%ld", engines[e]->name(), resident[e]);
    std::printf("\n");
    std::fflush(stdout);
}

void run_layout(const Layout& layout, std::uint64_t count, const fs::path& dir) {
    const auto in_key_order = order(count, 1);
    const auto random_order = order(count, 611953);
    const auto probes = order(count, 392113);
    const std::vector<std::unique_ptr<Engine>> engines = all_engines(layout, dir);

    const char* workloads[] = {"load-key-order", "load-random-order", "random-read",  "scan",
                               "random-rewrite", "random-delete",     "scan-backward"};
    std::vector<std::vector<double>> rates(std::size(workloads), std::vector<double>(engines.size()));
    const std::string n = count >= 1000000 ? std::to_string(count / 1000000) + "M" : std::to_string(count / 1000) + "k";
    const std::string session_names[] = {"next-session-after-rewrite-" + n, "open-read-close-" + n + "-warm",
                                         "open-read-close-" + n + "-cold", "open-rewrite-close-" + n + "-warm",
                                         "open-rewrite-close-" + n + "-cold"};
    std::vector<std::vector<double>> session_rates(std::size(session_names), std::vector<double>(engines.size()));
    std::vector<long> resident(engines.size());
    std::vector<std::uint64_t> sizes(engines.size());
    for (std::size_t e = 0; e < engines.size(); ++e) {
        Engine& engine = *engines[e];
        Bytes record, key_area;
        auto load = [&](const std::vector<std::uint32_t>& numbers, bool ascending) {
            engine.create();
            engine.begin(true);
            for (std::uint32_t n : numbers) {
                make_record(layout, n, 0, record);
                ascending ? engine.append(record) : engine.put(record);
            }
            engine.commit();
        };
        auto rate = [&](double seconds) { return static_cast<double>(count) / seconds; };
        rates[0][e] = rate(seconds_of([&] { load(in_key_order, true); }));
        rates[1][e] = rate(seconds_of([&] { load(random_order, false); }));
        sizes[e] = engine.size();
        rates[2][e] = rate(seconds_of([&] {
            engine.begin(false);
            Bytes found(layout.record_length);
            for (std::uint32_t n : probes) {
                make_record(layout, n, 0, key_area);
                if (!engine.get(key_area, found) || found != key_area) die(engine.name(), "read", "wrong record");
            }
            engine.commit();
        }));
        rates[3][e] = rate(seconds_of([&] {
            engine.begin(false);
            if (engine.scan() != count) die(engine.name(), "scan", "wrong count");
            engine.commit();
        }));
        rates[6][e] = rate(seconds_of([&] {
            engine.begin(false);
            if (engine.scan_backward() != count) die(engine.name(), "scan-backward", "wrong count");
            engine.commit();
        }));
        rates[4][e] = rate(seconds_of([&] {
            engine.begin(true);
            for (std::uint32_t n : probes) {
                make_record(layout, n, 1, record);
                engine.update(record);
            }
            engine.commit();
        }));
        Sessions sessions(engine, layout, probes);
        engine.detach();
        session_rates[0][e] = sessions.per_second(true, false, 1);  // the first after the full rewrite
        sessions.measure(session_rates, 1, e);
        resident[e] = sessions.resident();
        engine.attach();
        rates[5][e] = rate(seconds_of([&] {
            engine.begin(true);
            for (std::uint32_t n : random_order) {
                make_record(layout, n, 0, key_area);
                engine.erase(key_area);
            }
            engine.commit();
        }));
        engine.create();  // leave no large files behind
    }
    for (std::size_t w = 0; w < std::size(workloads); ++w) {
        std::printf("keyed %s %s", layout.name, workloads[w]);
        for (std::size_t e = 0; e < engines.size(); ++e) std::printf(" %s=%.0f/s", engines[e]->name(), rates[w][e]);
        std::printf("\n");
    }
    for (std::size_t w = 0; w < std::size(session_names); ++w) {
        std::printf("keyed %s %s", layout.name, session_names[w].c_str());
        for (std::size_t e = 0; e < engines.size(); ++e)
            std::printf(" %s=%.0f/s", engines[e]->name(), session_rates[w][e]);
        std::printf("\n");
    }
    std::printf("keyed %s rss-open-read-close-%s", layout.name, n.c_str());
    for (std::size_t e = 0; e < engines.size(); ++e) std::printf(" %s=%ld", engines[e]->name(), resident[e]);
    std::printf("\n");
    std::printf("keyed %s size", layout.name);
    for (std::size_t e = 0; e < engines.size(); ++e)
        std::printf(" %s=%llu", engines[e]->name(), static_cast<unsigned long long>(sizes[e]));
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main() {
    std::uint64_t count = 1000000;
    if (const char* text = std::getenv("TXDESK_BENCH_RECORDS")) count = std::strtoull(text, nullptr, 10);
    if (count == 0 || count > 1000000) count = 1000000;
    fs::path dir = fs::temp_directory_path() / ("txdesk-keyed-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const Layout& layout : {Layout{"256/18", 256, 18}, Layout{"12/4", 12, 4}}) run_layout(layout, count, dir);
    // Sessions on four times as many records: what grows with the store's size.
    if (count >= 1000000) {
        for (const Layout& layout : {Layout{"256/18", 256, 18}, Layout{"12/4", 12, 4}})
            run_sessions(layout, 4 * count, dir);
    }
    fs::remove_all(dir);
    return 0;
}
