// The top levels of a large pair's index: the first key of each table page
// and the first value of each page of an alternate key's order, read with
// the header. Random sessions (loads, folds, changes of the log alone)
// against a model, with the index's tops checked against its pages after
// every close; damaged or disagreeing top pages give 30 and change nothing;
// an index written before the tops still opens; a rebuild reads the table
// behind them; small pairs get none.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "crc32c.h"
#include "format.h"
#include "keyed_test_support.h"

namespace txdesk::facilities::keyed {
namespace {

using testing::Bytes;
using testing::KeyedDirectory;

// 20 records a block and 33 table rows a page: 660 records a table page,
// so a few thousand records make a table of more than eight pages; the
// order's rows (60 + 120 bytes) fill a page every 22 records.
constexpr std::size_t kRecordLength = 200, kKeyLength = 120, kValueAt = 120, kValueLength = 60;
constexpr int kLoaded = 8000;

using testing::padded;
std::string prime(int n) { return padded("K%06d", n, kKeyLength); }
std::string value(int v) { return padded("V%06d", v, kValueLength); }
Bytes record(int n, int v, char fill = ' ') {
    Bytes r(kRecordLength, static_cast<std::uint8_t>(fill));
    const std::string p = prime(n), a = value(v);
    std::copy(p.begin(), p.end(), r.begin());
    std::copy(a.begin(), a.end(), r.begin() + kValueAt);
    return r;
}

class KeyedTopLevelTest : public KeyedDirectory {
protected:
    FileDescription layout(bool alternate = true) const {
        FileDescription d = description("BIG.DAT", kRecordLength, kKeyLength);
        if (alternate) d.alternate_keys.push_back({kValueAt, kValueLength, false});
        return d;
    }
    std::string index_bytes() const {
        std::ifstream in(path("BIG.IDX"), std::ios::binary | std::ios::ate);
        std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
        in.seekg(0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }
    void put_index(const std::string& bytes) const {
        std::ofstream(path("BIG.IDX"), std::ios::binary | std::ios::trunc) << bytes;
    }
    // Records n in [0, count) with value 3n.
    void load(int count, bool alternate = true) {
        KeyedFile file(layout(alternate));
        ASSERT_EQ(file.open(OpenMode::output), status::success);
        for (int n = 0; n < count; ++n) ASSERT_EQ(file.write(record(n, 3 * n)), status::success) << n;
        ASSERT_EQ(file.close(), status::success);
    }
    static const std::uint8_t* at(const std::string& bytes, std::uint64_t offset) {
        return reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset;
    }

    struct Parsed {
        detail::IndexHead head;
        detail::IndexLayout parts;
    };
    // The stored index as the facility reads it: its header and where its
    // parts lie.
    std::optional<Parsed> parse(const std::string& bytes, bool alternate) const {
        auto head = detail::parse_index_head({at(bytes, 0), std::min<std::size_t>(bytes.size(), 128)});
        if (!head) return std::nullopt;
        const std::uint64_t base = head->header.base_count();
        const std::uint64_t blocks = (base + 19) / 20;
        std::vector<std::size_t> values;
        if (alternate) values.push_back(kValueLength);
        const bool tops = head->header.version() >= detail::kIndexTopVersion;
        const bool levels = head->header.version() >= detail::kIndexLevelsVersion;
        return Parsed{*head,
                      detail::index_layout(true, tops, kKeyLength, blocks, base, values, kKeyLength, {}, levels)};
    }

    // Every page of the stored index passes its checksum, and each top
    // entry is the first key (value) of its page of the table (order).
    void expect_tops_agree(bool alternate) const {
        const std::string bytes = index_bytes();
        auto parsed = parse(bytes, alternate);
        ASSERT_TRUE(parsed);
        const detail::IndexLayout& parts = parsed->parts;
        const std::uint64_t body = parsed->head.body_at, id = parsed->head.header.pair_id();
        ASSERT_EQ(parsed->head.header.version(), detail::kIndexTopVersion);
        ASSERT_EQ(bytes.size(), body + parts.bytes);
        auto agree = [&](const detail::TableLayout& part, std::uint64_t part_at, const detail::TableLayout& top,
                         std::uint64_t top_at) {
            ASSERT_EQ(top.blocks, part.pages());
            for (std::uint64_t p = 0; p < top.pages(); ++p)
                ASSERT_TRUE(detail::table_page_sound(top, id, p, at(bytes, top_at + p * 4096))) << "top page " << p;
            for (std::uint64_t p = 0; p < part.pages(); ++p) {
                ASSERT_TRUE(detail::table_page_sound(part, id, p, at(bytes, part_at + p * 4096))) << "page " << p;
                ASSERT_EQ(0, std::memcmp(at(bytes, top_at + top.row_at(p)), at(bytes, part_at + p * 4096), top.row))
                    << "page " << p;
            }
        };
        agree(parts.table, body + parts.table_at, parts.table_top, body + parts.top_at);
        if (alternate)
            agree(parts.orders[0], body + parts.orders_at[0], parts.order_tops[0], body + parts.order_tops_at[0]);
    }
};

// Sessions of random writes, rewrites and deletes (some long enough to fold
// the log into a new base, some closing with a header slot alone, now and
// then a whole new load), each followed by reads by both keys against the
// model and a check of the stored index's top levels.
TEST_F(KeyedTopLevelTest, RandomSessionsKeepTheTopsInStepWithTheTableAndTheOrder) {
    load(kLoaded);
    std::map<int, std::pair<int, char>> model;  // prime number -> value, fill
    for (int n = 0; n < kLoaded; ++n) model[n] = {3 * n, ' '};
    std::map<int, int> holder;  // value -> prime number
    for (auto& [n, r] : model) holder[r.first] = n;
    expect_tops_agree(true);

    std::mt19937 random(1223);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    int folds_seen = 0, slots_seen = 0;
    for (int session = 0; session < 14 && !HasFailure(); ++session) {
        SCOPED_TRACE("session " + std::to_string(session));
        if (session == 9) {  // a whole new load, in random order
            KeyedFile file(layout());
            ASSERT_EQ(file.open(OpenMode::output), status::success);
            model.clear();
            holder.clear();
            for (int i = 0; i < 6000; ++i) {
                const int n = pick(20000), v = pick(60000);
                const FileStatus s = file.write(record(n, v, 'n'));
                const bool expected = !model.contains(n) && !holder.contains(v);
                ASSERT_EQ(s, expected ? status::success : status::duplicate_key);
                if (expected) {
                    model[n] = {v, 'n'};
                    holder[v] = n;
                }
            }
            ASSERT_EQ(file.close(), status::success);
            expect_tops_agree(true);
            continue;
        }
        const std::string before = index_bytes();
        KeyedFile file(layout());
        ASSERT_EQ(file.open(OpenMode::input_output), status::success);
        const int length = pick(3) == 0 ? 6000 + pick(1000) : 1 + pick(60);
        for (int i = 0; i < length && !HasFailure(); ++i) {
            const int n = pick(3 * kLoaded), v = pick(4 * kLoaded);
            const char fill = static_cast<char>('a' + pick(26));
            const int r = pick(3);
            auto it = model.find(n);
            if (r == 0) {
                const FileStatus s = file.write(record(n, v, fill));
                const bool taken = it != model.end() || holder.contains(v);
                ASSERT_EQ(s, taken ? status::duplicate_key : status::success) << n;
                if (!taken) {
                    model[n] = {v, fill};
                    holder[v] = n;
                }
            } else if (r == 1) {
                const FileStatus s = file.rewrite(record(n, v, fill));
                if (it == model.end()) {
                    ASSERT_EQ(s, status::not_found);
                } else if (auto h = holder.find(v); h != holder.end() && h->second != n) {
                    ASSERT_EQ(s, status::duplicate_key);
                } else {
                    ASSERT_EQ(s, status::success);
                    holder.erase(it->second.first);
                    it->second = {v, fill};
                    holder[v] = n;
                }
            } else {
                const std::string key = prime(n);
                ASSERT_EQ(file.remove(testing::bytes_of(key)), it == model.end() ? status::not_found : status::success);
                if (it != model.end()) {
                    holder.erase(it->second.first);
                    model.erase(it);
                }
            }
        }
        ASSERT_EQ(file.close(), status::success);
        const std::string after = index_bytes();
        // A session that grew the log past a quarter of the base wrote the
        // pair whole (the body changed); others wrote a header slot alone.
        const bool folded = after.size() != before.size() || after.compare(128, std::string::npos, before, 128) != 0;
        folds_seen += folded;
        slots_seen += !folded;
        expect_tops_agree(true);

        KeyedFile reader(layout());
        ASSERT_EQ(reader.open(OpenMode::input), status::success);
        for (int probe = 0; probe < 300; ++probe) {
            const int n = pick(3 * kLoaded);
            Bytes area = record(n, 0);
            auto it = model.find(n);
            ASSERT_EQ(reader.read(area), it == model.end() ? status::not_found : status::success) << n;
            if (it != model.end()) {
                ASSERT_EQ(area, record(n, it->second.first, it->second.second));
            }
            const int v = pick(4 * kLoaded);
            Bytes by_value = record(0, v);
            auto h = holder.find(v);
            ASSERT_EQ(reader.read(by_value, 1), h == holder.end() ? status::not_found : status::success) << v;
            if (h != holder.end()) {
                ASSERT_EQ(by_value, record(h->second, v, model[h->second].second));
            }
        }
        // The first and last of each key.
        Bytes area(kRecordLength);
        ASSERT_EQ(reader.start(StartCondition::first, {}), status::success);
        ASSERT_EQ(reader.read_next(area), status::success);
        EXPECT_EQ(area, record(model.begin()->first, model.begin()->second.first, model.begin()->second.second));
        ASSERT_EQ(reader.start(StartCondition::last, {}, 1), status::success);
        ASSERT_EQ(reader.read_next(area), status::success);
        const int last = holder.rbegin()->second;
        EXPECT_EQ(area, record(last, model[last].first, model[last].second));
        ASSERT_EQ(reader.close(), status::success);
    }
    EXPECT_GT(folds_seen, 0);
    EXPECT_GT(slots_seen, 0);
}

// A top page met by a search gives 30 when it is damaged or names a first
// key (value) its page does not begin with, even with a sound checksum; a
// write that meets it gives 30 and changes nothing; the other key, where it
// does not pass the damaged top, serves as before.
TEST_F(KeyedTopLevelTest, ADamagedOrDisagreeingTopPageGives30AndChangesNothing) {
    load(kLoaded);
    const std::string sound = index_bytes();
    auto parsed = parse(sound, true);
    ASSERT_TRUE(parsed);
    const detail::IndexLayout& parts = parsed->parts;
    const std::uint64_t body = parsed->head.body_at, id = parsed->head.header.pair_id();
    struct Case {
        const char* name;
        bool order;     // the order's top, else the table's
        bool disagree;  // an entry changed and its page sealed again, else a flipped byte
    } cases[] = {{"table top damaged", false, false},
                 {"table top disagrees", false, true},
                 {"order top damaged", true, false},
                 {"order top disagrees", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const detail::TableLayout& top = c.order ? parts.order_tops[0] : parts.table_top;
        const std::uint64_t top_at = body + (c.order ? parts.order_tops_at[0] : parts.top_at);
        std::string bytes = sound;
        // The entry of the part's page 5 (records or values from 3300 or 110 on).
        const std::uint64_t entry = top_at + top.row_at(5);
        bytes[entry + 3] = static_cast<char>(bytes[entry + 3] ^ 0x01);  // a digit of the key or value
        if (c.disagree) {
            std::vector<std::uint8_t> page(bytes.begin() + top_at, bytes.begin() + top_at + top.page_length(0));
            const std::uint32_t crc =
                detail::crc32c(detail::block_seed(~id, top.first_page), page.data(), page.size() - 4);
            detail::put_u32(page.data() + page.size() - 4, crc);
            ASSERT_TRUE(detail::table_page_sound(top, id, 0, page.data()));
            std::copy(page.begin(), page.end(), bytes.begin() + top_at);
        }
        put_index(bytes);
        {
            KeyedFile file(layout());
            ASSERT_EQ(file.open(OpenMode::input_output), status::success);
            // Page 5 of the table holds the records from 3300, of the order
            // the values of records from 110 on.
            const int met = c.order ? 120 : 3400;
            Bytes area = record(met, 3 * met);
            EXPECT_EQ(file.read(area, c.order ? 1 : prime_key), status::permanent_error);
            Bytes added = c.order ? record(kLoaded + 1, 3 * met + 1) : record(met, 1);
            if (!c.order) std::copy_n("K003400+", 8, added.begin());  // a new key on the same table page
            EXPECT_EQ(file.write(added), status::permanent_error);
            // A search by the prime key that does not pass the damage
            // serves (by the alternate key, its record is then looked up by
            // the prime key too).
            if (c.order || c.disagree) {
                Bytes other = record(100, 0);
                EXPECT_EQ(file.read(other), status::success);
                EXPECT_EQ(other, record(100, 300));
            }
            ASSERT_EQ(file.close(), status::success);
        }
        put_index(sound);
        KeyedFile file(layout());
        ASSERT_EQ(file.open(OpenMode::input), status::success);
        Bytes area(kRecordLength);
        int count = 0;
        ASSERT_EQ(file.start(StartCondition::first, {}), status::success);
        while (file.read_next(area) == status::success) ++count;
        EXPECT_EQ(count, kLoaded);
        ASSERT_EQ(file.close(), status::success);
    }
}

// A damaged table page under a top: the search the top sends there gives 30
// to a read, a rewrite and a delete, which change nothing; a key the top
// sends to another page is served.
TEST_F(KeyedTopLevelTest, ADamagedTablePageUnderATopGives30AndChangesNothing) {
    load(kLoaded, false);
    const std::string sound = index_bytes();
    auto parsed = parse(sound, false);
    ASSERT_TRUE(parsed);
    ASSERT_TRUE(parsed->parts.tops);
    const detail::TableLayout& table = parsed->parts.table;
    // Page 5 of the table holds the rows of the records from 3300 on; a
    // byte of one of its later rows, which the page's first row does not show.
    std::string bytes = sound;
    const std::uint64_t row =
        parsed->head.body_at + parsed->parts.table_at + table.row_at(5 * table.rows_per_page() + 7);
    bytes[row + 2] = static_cast<char>(bytes[row + 2] ^ 0x01);
    put_index(bytes);
    {
        KeyedFile file(layout(false));
        ASSERT_EQ(file.open(OpenMode::input_output), status::success);
        Bytes area = record(3400, 0);
        EXPECT_EQ(file.read(area), status::permanent_error);
        EXPECT_EQ(file.rewrite(record(3400, 1, 'r')), status::permanent_error);
        EXPECT_EQ(file.remove(record(3400, 0)), status::permanent_error);
        Bytes other = record(100, 0);
        EXPECT_EQ(file.read(other), status::success);
        EXPECT_EQ(other, record(100, 300));
        ASSERT_EQ(file.close(), status::success);
    }
    put_index(sound);
    KeyedFile file(layout(false));
    ASSERT_EQ(file.open(OpenMode::input), status::success);
    Bytes area = record(3400, 0);
    ASSERT_EQ(file.read(area), status::success);
    EXPECT_EQ(area, record(3400, 3 * 3400));
    EXPECT_EQ(file.record_count(), static_cast<std::size_t>(kLoaded));
    ASSERT_EQ(file.close(), status::success);
}

// An index written before the tops (versions 5 and 6: the table, and the
// orders, right after the header slots) opens and serves every record; a
// close that changes only the log keeps its version, and the next whole
// write of the pair gives it its tops.
TEST_F(KeyedTopLevelTest, AnIndexWithoutTopsOpensAndTheNextWholeWriteGivesItTops) {
    for (bool alternate : {false, true}) {
        SCOPED_TRACE(alternate ? "with an alternate key" : "prime key alone");
        load(kLoaded, alternate);
        const std::string topped = index_bytes();
        auto parsed = parse(topped, alternate);
        ASSERT_TRUE(parsed);
        // The same index as a version 5 or 6 writer left it.
        const std::uint64_t body = parsed->head.body_at;
        std::string older = topped.substr(0, body) + topped.substr(body + parsed->parts.table_at);
        detail::Header header = parsed->head.header;
        header.set_version(alternate ? detail::kIndexOrderPagesVersion : detail::kIndexPagesVersion);
        const auto& sealed = header.seal();
        std::copy(sealed.begin(), sealed.end(), older.begin());
        put_index(older);
        {
            KeyedFile file(layout(alternate));
            ASSERT_EQ(file.open(OpenMode::input_output), status::success);
            for (int n = 0; n < kLoaded; n += 97) {
                Bytes area = record(n, 3 * n);
                ASSERT_EQ(file.read(area), status::success) << n;
                if (alternate) {
                    ASSERT_EQ(file.read(area, 1), status::success) << n;
                }
            }
            ASSERT_EQ(file.rewrite(record(5, 5, 'x')), status::success);
            ASSERT_EQ(file.close(), status::success);
        }
        const std::string slotted = index_bytes();
        ASSERT_EQ(slotted.size(), older.size());
        EXPECT_EQ(slotted[64 + 8], older[8]);  // the slot written keeps the version
        EXPECT_EQ(slotted.substr(128), older.substr(128));
        {
            KeyedFile file(layout(alternate));
            ASSERT_EQ(file.open(OpenMode::input_output), status::success);
            Bytes area = record(5, 0);
            ASSERT_EQ(file.read(area), status::success);
            EXPECT_EQ(area, record(5, 5, 'x'));
            // Enough changes to fold the log into a new base.
            for (int n = 0; n < kLoaded / 4 + 10; ++n) ASSERT_EQ(file.rewrite(record(n, 3 * n, 'y')), status::success);
            ASSERT_EQ(file.close(), status::success);
        }
        expect_tops_agree(alternate);
        ASSERT_TRUE(std::filesystem::remove(path("BIG.DAT")));
        ASSERT_TRUE(std::filesystem::remove(path("BIG.IDX")));
    }
}

// A rebuild checks the base's blocks against the table behind the tops: a
// byte changed outside a record's key loses that block's records alone.
TEST_F(KeyedTopLevelTest, ARebuildChecksTheBlocksAgainstTheTableBehindTheTops) {
    load(kLoaded, false);
    {
        std::fstream data(path("BIG.DAT"), std::ios::in | std::ios::out | std::ios::binary);
        data.seekp(64 + (3 * 20 + 2) * kRecordLength + 150);
        data.put('#');
    }
    const RebuildResult rebuilt = rebuild_pair(dos("BIG.DAT"));
    ASSERT_EQ(rebuilt.status, status::success);
    EXPECT_EQ(rebuilt.records, static_cast<std::size_t>(kLoaded - 20));
    ASSERT_EQ(rebuilt.lost.size(), 20u);
    EXPECT_EQ(rebuilt.lost[0].reason, "its block fails its checksum");
    EXPECT_EQ(rebuilt.lost[0].key, testing::bytes_of(prime(60)));
}

// A pair whose table and orders fit in a few pages keeps the index of
// before: version 5 (6 with alternate keys), the parts right after the slots.
TEST_F(KeyedTopLevelTest, ASmallPairsIndexHasNoTops) {
    for (bool alternate : {false, true}) {
        load(alternate ? 150 : 5000, alternate);  // 8 table pages; 7 order pages
        const std::string bytes = index_bytes();
        auto parsed = parse(bytes, alternate);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->head.header.version(),
                  alternate ? detail::kIndexOrderPagesVersion : detail::kIndexPagesVersion);
        EXPECT_EQ(parsed->parts.table_at, 0u);
        EXPECT_EQ(bytes.size(), 128 + parsed->parts.bytes);
        ASSERT_TRUE(std::filesystem::remove(path("BIG.DAT")));
        ASSERT_TRUE(std::filesystem::remove(path("BIG.IDX")));
    }
}

// A pair whose order's top level takes more than eight pages: 120-byte
// prime keys and values, 17 records a block and 17 order rows a page, 34
// entries a page of a top level; 6,000 records make 353 order pages, a
// top of 11 pages over them and a level of one page over that.
namespace deep {
constexpr std::size_t kRecord = 240, kKey = 120, kValueAt = 120, kValue = 120;
constexpr int kLoaded = 6000;
std::string prime(int n) { return padded("K%06d", n, kKey); }
std::string value(int v) { return padded("V%06d", v, kValue); }
Bytes record(int n, int v, char fill = ' ') {
    Bytes r(kRecord, static_cast<std::uint8_t>(fill));
    const std::string p = prime(n), a = value(v);
    std::copy(p.begin(), p.end(), r.begin());
    std::copy(a.begin(), a.end(), r.begin() + kValueAt);
    return r;
}
}  // namespace deep

class KeyedTopLevelsTest : public KeyedTopLevelTest {
protected:
    FileDescription deep_layout() const {
        FileDescription d = description("BIG.DAT", deep::kRecord, deep::kKey);
        d.alternate_keys.push_back({deep::kValueAt, deep::kValue, false});
        return d;
    }
    void load_deep() {
        KeyedFile file(deep_layout());
        ASSERT_EQ(file.open(OpenMode::output), status::success);
        for (int n = 0; n < deep::kLoaded; ++n) ASSERT_EQ(file.write(deep::record(n, 3 * n)), status::success) << n;
        ASSERT_EQ(file.close(), status::success);
    }
    std::optional<Parsed> parse_deep(const std::string& bytes) const {
        auto head = detail::parse_index_head({at(bytes, 0), std::min<std::size_t>(bytes.size(), 128)});
        if (!head) return std::nullopt;
        const std::uint64_t base = head->header.base_count();
        const std::uint32_t version = head->header.version();
        return Parsed{
            *head, detail::index_layout(true, version >= detail::kIndexTopVersion, deep::kKey, (base + 16) / 17, base,
                                        {deep::kValue}, deep::kKey, {}, version >= detail::kIndexLevelsVersion)};
    }
    // Every page of every level passes its checksum, and each entry of a
    // level is the first row's leading bytes of its page of the level (or
    // part) below.
    void expect_levels_agree() const {
        const std::string bytes = index_bytes();
        auto parsed = parse_deep(bytes);
        ASSERT_TRUE(parsed);
        const detail::IndexLayout& parts = parsed->parts;
        const std::uint64_t body = parsed->head.body_at, id = parsed->head.header.pair_id();
        ASSERT_EQ(bytes.size(), body + parts.bytes);
        ASSERT_EQ(parts.part_tops.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i == 0 ? "table" : "order");
            detail::TableLayout below = i == 0 ? parts.table : parts.orders[0];
            std::uint64_t below_at = body + (i == 0 ? parts.table_at : parts.orders_at[0]);
            const auto& levels = parts.part_tops[i];
            for (std::size_t d = 0; d < levels.levels.size(); ++d) {
                SCOPED_TRACE("level " + std::to_string(d));
                const detail::TableLayout& level = levels.levels[d];
                const std::uint64_t level_at = body + levels.at[d];
                ASSERT_EQ(level.blocks, below.pages());
                for (std::uint64_t p = 0; p < level.pages(); ++p)
                    ASSERT_TRUE(detail::table_page_sound(level, id, p, at(bytes, level_at + p * 4096))) << p;
                for (std::uint64_t p = 0; p < below.pages(); ++p) {
                    ASSERT_TRUE(detail::table_page_sound(below, id, p, at(bytes, below_at + p * 4096))) << p;
                    ASSERT_EQ(0, std::memcmp(at(bytes, level_at + level.row_at(p)), at(bytes, below_at + p * 4096),
                                             level.row))
                        << p;
                }
                below = level;
                below_at = level_at;
            }
        }
    }
};

// The order's top gets a level over it (version 9), and the front an open
// reads with the header holds the table's top and that level, not the
// order's top; random sessions (folds, changes of the log alone, a new
// load) keep every level in step with the pages below it and serve every
// record by both keys as a model has them.
TEST_F(KeyedTopLevelsTest, ALargeTopGetsALevelOverItAndRandomSessionsKeepThemInStep) {
    load_deep();
    {
        const std::string bytes = index_bytes();
        auto parsed = parse_deep(bytes);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->head.header.version(), detail::kIndexLevelsVersion);
        const auto& order = parsed->parts.part_tops[1];
        ASSERT_EQ(order.levels.size(), 2u);
        EXPECT_EQ(order.levels[0].pages(), 11u);
        EXPECT_EQ(order.levels[1].pages(), 1u);
        EXPECT_EQ(parsed->parts.part_tops[0].levels.size(), 1u);
        EXPECT_EQ(parsed->parts.front, parsed->parts.table_top.bytes() + order.levels[1].bytes());
        EXPECT_EQ(order.at[0], parsed->parts.front);
    }
    expect_levels_agree();
    std::map<int, std::pair<int, char>> model;  // prime number -> value, fill
    std::map<int, int> holder;                  // value -> prime number
    for (int n = 0; n < deep::kLoaded; ++n) {
        model[n] = {3 * n, ' '};
        holder[3 * n] = n;
    }
    std::mt19937 random(4711);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int session = 0; session < 8 && !HasFailure(); ++session) {
        SCOPED_TRACE("session " + std::to_string(session));
        KeyedFile file(deep_layout());
        if (session == 5) {  // a new load in random order
            ASSERT_EQ(file.open(OpenMode::output), status::success);
            model.clear();
            holder.clear();
            for (int i = 0; i < 7000; ++i) {
                const int n = pick(20000), v = pick(60000);
                const bool fresh = !model.contains(n) && !holder.contains(v);
                ASSERT_EQ(file.write(deep::record(n, v, 'n')), fresh ? status::success : status::duplicate_key);
                if (fresh) {
                    model[n] = {v, 'n'};
                    holder[v] = n;
                }
            }
        } else {
            ASSERT_EQ(file.open(OpenMode::input_output), status::success);
            // Now and then long enough to fold the log into a new base.
            const int length = session % 2 == 0 ? 1700 + pick(300) : 1 + pick(40);
            for (int i = 0; i < length && !HasFailure(); ++i) {
                const int n = pick(3 * deep::kLoaded), v = pick(4 * deep::kLoaded);
                const char fill = static_cast<char>('a' + pick(26));
                auto it = model.find(n);
                auto h = holder.find(v);
                switch (pick(3)) {
                    case 0: {
                        const bool taken = it != model.end() || h != holder.end();
                        ASSERT_EQ(file.write(deep::record(n, v, fill)),
                                  taken ? status::duplicate_key : status::success);
                        if (!taken) {
                            model[n] = {v, fill};
                            holder[v] = n;
                        }
                        break;
                    }
                    case 1:
                        if (it == model.end()) {
                            ASSERT_EQ(file.rewrite(deep::record(n, v, fill)), status::not_found);
                        } else if (h != holder.end() && h->second != n) {
                            ASSERT_EQ(file.rewrite(deep::record(n, v, fill)), status::duplicate_key);
                        } else {
                            ASSERT_EQ(file.rewrite(deep::record(n, v, fill)), status::success);
                            holder.erase(it->second.first);
                            it->second = {v, fill};
                            holder[v] = n;
                        }
                        break;
                    default:
                        ASSERT_EQ(file.remove(testing::bytes_of(deep::prime(n))),
                                  it == model.end() ? status::not_found : status::success);
                        if (it != model.end()) {
                            holder.erase(it->second.first);
                            model.erase(it);
                        }
                }
            }
        }
        ASSERT_EQ(file.close(), status::success);
        expect_levels_agree();
        KeyedFile reader(deep_layout());
        ASSERT_EQ(reader.open(OpenMode::input), status::success);
        for (int probe = 0; probe < 300; ++probe) {
            const int v = pick(4 * deep::kLoaded);
            Bytes area = deep::record(0, v);
            auto h = holder.find(v);
            ASSERT_EQ(reader.read(area, 1), h == holder.end() ? status::not_found : status::success) << v;
            if (h != holder.end()) {
                ASSERT_EQ(area, deep::record(h->second, v, model[h->second].second));
            }
        }
        // Along the alternate key from the first value: every record, in order.
        Bytes area(deep::kRecord);
        ASSERT_EQ(reader.start(StartCondition::first, {}, 1), status::success);
        auto expected = holder.begin();
        while (reader.read_next(area) == status::success && expected != holder.end()) {
            ASSERT_EQ(area, deep::record(expected->second, expected->first, model[expected->second].second));
            ++expected;
        }
        EXPECT_EQ(expected, holder.end());
        ASSERT_EQ(reader.close(), status::success);
    }
}

// A page of the order's upper level, or of the level under it, met by a
// search gives 30 when it is damaged or does not begin with the entry the
// level over it gives it (its checksum sound); a write that meets it gives
// 30 and changes nothing; the prime key serves as before.
TEST_F(KeyedTopLevelsTest, ADamagedOrDisagreeingPageOfAnyLevelGives30AndChangesNothing) {
    load_deep();
    const std::string sound = index_bytes();
    auto parsed = parse_deep(sound);
    ASSERT_TRUE(parsed);
    const auto& order = parsed->parts.part_tops[1];
    ASSERT_EQ(order.levels.size(), 2u);
    const std::uint64_t body = parsed->head.body_at, id = parsed->head.header.pair_id();
    // Page 1 of the order's top covers order pages 34 to 67: the values of
    // records 578 to 1155.
    struct Case {
        const char* name;
        std::size_t level;
        std::uint64_t entry;  // changed
        bool reseal;          // its page's checksum made to pass again
    } cases[] = {{"upper level damaged", 1, 1, false},
                 {"top page damaged", 0, 40, false},
                 {"top page disagrees with the level over it", 0, 34, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const detail::TableLayout& level = order.levels[c.level];
        const std::uint64_t level_at = body + order.at[c.level];
        std::string bytes = sound;
        const std::uint64_t entry = level_at + level.row_at(c.entry);
        bytes[entry + 5] = static_cast<char>(bytes[entry + 5] ^ 0x01);
        if (c.reseal) {
            const std::uint64_t page = c.entry / level.rows_per_page();
            const std::uint64_t page_at = level_at + page * 4096;
            std::vector<std::uint8_t> copy(bytes.begin() + page_at, bytes.begin() + page_at + level.page_length(page));
            detail::put_u32(
                copy.data() + copy.size() - 4,
                detail::crc32c(detail::block_seed(~id, level.first_page + page), copy.data(), copy.size() - 4));
            ASSERT_TRUE(detail::table_page_sound(level, id, page, copy.data()));
            std::copy(copy.begin(), copy.end(), bytes.begin() + page_at);
        }
        put_index(bytes);
        {
            KeyedFile file(deep_layout());
            ASSERT_EQ(file.open(OpenMode::input_output), status::success);
            Bytes area = deep::record(0, 3 * 700);
            EXPECT_EQ(file.read(area, 1), status::permanent_error);
            EXPECT_EQ(file.write(deep::record(deep::kLoaded + 1, 3 * 700 + 1)), status::permanent_error);
            Bytes other = deep::record(700, 0);
            EXPECT_EQ(file.read(other), status::success);
            EXPECT_EQ(other, deep::record(700, 2100));
            ASSERT_EQ(file.close(), status::success);
        }
        put_index(sound);
        KeyedFile file(deep_layout());
        ASSERT_EQ(file.open(OpenMode::input), status::success);
        Bytes area(deep::kRecord);
        int count = 0;
        ASSERT_EQ(file.start(StartCondition::first, {}, 1), status::success);
        while (file.read_next(area) == status::success) ++count;
        EXPECT_EQ(count, deep::kLoaded);
        ASSERT_EQ(file.close(), status::success);
    }
}

// The same pair's index as a version 7 writer left it (each top alone, the
// order's whole top in the front) opens and serves both keys; a close that
// changes only the log keeps version 7, and the next whole write gives the
// order's top its level.
TEST_F(KeyedTopLevelsTest, AVersion7IndexWithALargeTopOpensAndTheNextWholeWriteGivesItALevel) {
    load_deep();
    const std::string levelled = index_bytes();
    auto parsed = parse_deep(levelled);
    ASSERT_TRUE(parsed);
    const detail::IndexLayout& parts = parsed->parts;
    const std::uint64_t body = parsed->head.body_at;
    auto piece = [&](std::uint64_t from, std::uint64_t length) { return levelled.substr(body + from, length); };
    std::string older = levelled.substr(0, body) + piece(parts.top_at, parts.table_top.bytes()) +
                        piece(parts.order_tops_at[0], parts.order_tops[0].bytes()) +
                        piece(parts.table_at, std::string::npos);
    detail::Header header = parsed->head.header;
    header.set_version(detail::kIndexTopVersion);
    const auto& sealed = header.seal();
    std::copy(sealed.begin(), sealed.end(), older.begin());
    put_index(older);
    {
        KeyedFile file(deep_layout());
        ASSERT_EQ(file.open(OpenMode::input_output), status::success);
        for (int n = 0; n < deep::kLoaded; n += 59) {
            Bytes area = deep::record(n, 3 * n);
            ASSERT_EQ(file.read(area), status::success) << n;
            ASSERT_EQ(file.read(area, 1), status::success) << n;
            ASSERT_EQ(area, deep::record(n, 3 * n));
        }
        ASSERT_EQ(file.rewrite(deep::record(5, 15, 'x')), status::success);
        ASSERT_EQ(file.close(), status::success);
    }
    const std::string slotted = index_bytes();
    EXPECT_EQ(slotted[64 + 8], detail::kIndexTopVersion);
    EXPECT_EQ(slotted.substr(128), older.substr(128));
    {
        KeyedFile file(deep_layout());
        ASSERT_EQ(file.open(OpenMode::input_output), status::success);
        for (int n = 0; n < deep::kLoaded / 4 + 10; ++n)
            ASSERT_EQ(file.rewrite(deep::record(n, 3 * n, 'y')), status::success);
        ASSERT_EQ(file.close(), status::success);
    }
    EXPECT_EQ(index_bytes()[8], detail::kIndexLevelsVersion);
    expect_levels_agree();
}

// With the pair out of the page cache a search asks for the pages about
// where a key would lie along with the ones it reads: every answer is the
// same as with the pair cached, for keys at the ends, between two records
// and past the last, by both keys.
TEST_F(KeyedTopLevelsTest, AColdSearchFindsWhatAWarmOneFinds) {
    load_deep();
    for (const char* name : {"BIG.IDX", "BIG.DAT"}) {
        const int fd = ::open(path(name).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
    KeyedFile file(deep_layout());
    ASSERT_EQ(file.open(OpenMode::input), status::success);
    for (int n : {0, 1, 577, 578, 3001, 4999, deep::kLoaded - 1}) {
        Bytes area = deep::record(0, 3 * n);
        ASSERT_EQ(file.read(area, 1), status::success) << n;
        EXPECT_EQ(area, deep::record(n, 3 * n)) << n;
        area = deep::record(n + 1, 0);
        ASSERT_EQ(file.read(area), n + 1 < deep::kLoaded ? status::success : status::not_found) << n;
    }
    for (int v : {-1, 1, 3 * 577 + 2, 3 * deep::kLoaded}) {
        Bytes area = deep::record(0, v);
        EXPECT_EQ(file.read(area, 1), status::not_found) << v;
    }
    Bytes area(deep::kRecord);
    const std::string after = deep::value(3 * 1000 + 1);
    ASSERT_EQ(file.start(StartCondition::greater, testing::bytes_of(after), 1), status::success);
    ASSERT_EQ(file.read_next(area), status::success);
    EXPECT_EQ(area, deep::record(1001, 3003));
    ASSERT_EQ(file.close(), status::success);
}

// Where a cold search guesses a key lies among the keys between two it
// knows: digits past the shared bytes read as a decimal number, other
// bytes as a binary one, keys outside the two at the ends.
TEST(KeyInterpolation, GuessesThePlaceOfAKeySpreadEvenlyBetweenTwo) {
    struct Case {
        const char *low, *high, *key;
        std::size_t length;
        std::uint64_t count, place;
    } cases[] = {
        {"000100", "000200", "000150", 6, 100, 50},
        {"0990", "1010", "1000", 4, 20, 10},       // decimal, where bytes would say 19
        {"K0100.", "K0200.", "K0150.", 6, 10, 5},  // digits between a letter and fill
        {"\0\0\0\0", "\0\0\1\0", "\0\0\0\x80", 4, 16, 8},
        {"000100", "000200", "000050", 6, 100, 0},   // below the first
        {"000100", "000200", "000250", 6, 100, 99},  // past the last
        {"000100", "000200", "000199", 6, 1, 0},
        {"K0100.", "K0200.", "J0150.", 6, 10, 0},    // below in the bytes the two share
        {"K0100.", "K0200.", "L0000.", 6, 10, 9},    // above in them
        {"000100", "000200", "000200", 6, 100, 99},  // the last itself
        {"000100", "000100", "000100", 6, 100, 0},   // the two the same
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto bytes = [](const char* text) { return reinterpret_cast<const std::uint8_t*>(text); };
        EXPECT_EQ(detail::interpolate(bytes(c.low), bytes(c.high), bytes(c.key), c.length, c.count), c.place);
    }
}

// A search that starts where a key would lie finds what a halving search
// finds, however far the guess is off: keys dense, in runs of one key,
// bunched at the ends or growing fast, ranges of one page and of several,
// keys held and keys between them.
TEST(KeySearchFromAGuess, FindsWhatAHalvingSearchFinds) {
    std::mt19937 random(7);
    const std::function<std::uint32_t(std::uint32_t)> spreads[] = {
        [](std::uint32_t i) { return i * 3; },
        [](std::uint32_t i) { return i / 37 * 1000; },
        [](std::uint32_t i) { return i < 1500 ? i : 4000000000u - (3000 - i); },
        [](std::uint32_t i) { return i * i * (i / 500 + 1); },
        [](std::uint32_t i) { return i % 10 == 9 ? i * 1000 + 900 : i / 10 * 10000 + i % 10; },
    };
    const auto put_big_endian = [](std::uint8_t* at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    constexpr std::uint32_t kRows = 3000;
    const detail::TableLayout layout{8, kRows, true, 0};
    for (const auto& spread : spreads) {
        std::vector<std::uint32_t> keys(kRows);
        for (std::uint32_t i = 0; i < kRows; ++i) keys[i] = spread(i);
        std::sort(keys.begin(), keys.end());
        std::vector<std::uint8_t> pages(layout.pages() * detail::kIndexPageBytes, 0);
        for (std::uint32_t i = 0; i < kRows; ++i) put_big_endian(pages.data() + layout.row_at(i), keys[i]);
        for (int trial = 0; trial < 4000; ++trial) {
            std::uint64_t low = random() % (kRows + 1), high = random() % (kRows + 1);
            if (trial % 2 == 0) {  // within one page, as after a top level
                const std::uint64_t page = random() % layout.pages(), first = page * layout.rows_per_page();
                low = first + random() % layout.rows_per_page();
                high = first + random() % layout.rows_per_page();
            }
            low = std::min<std::uint64_t>(low, kRows);
            high = std::min<std::uint64_t>(high, kRows);
            if (low > high) std::swap(low, high);
            const std::uint32_t sought =
                trial % 3 == 0 ? static_cast<std::uint32_t>(random()) : keys[random() % kRows] + trial % 3 - 1;
            std::uint8_t sought_bytes[4];
            put_big_endian(sought_bytes, sought);
            const auto expected =
                static_cast<std::uint64_t>(std::lower_bound(keys.begin() + static_cast<std::ptrdiff_t>(low),
                                                            keys.begin() + static_cast<std::ptrdiff_t>(high), sought) -
                                           keys.begin());
            SCOPED_TRACE(::testing::Message() << "rows [" << low << ", " << high << ") sought " << sought);
            const auto below_row = [&](std::uint64_t r) { return keys[r] < sought; };
            EXPECT_EQ(detail::search_from(low, high, low + random() % (high - low + 1), below_row), expected);
            const auto page = [&](std::uint64_t p, std::uint64_t, std::uint64_t) {
                return pages.data() + p * detail::kIndexPageBytes;
            };
            const auto below = [&](const std::uint8_t* row, std::uint64_t) {
                return detail::compare_key_bytes(row, sought_bytes, 4) < 0;
            };
            EXPECT_EQ(detail::search_rows(layout, low, high, page, below, detail::SoughtKey{sought_bytes, 4}),
                      expected);
            EXPECT_EQ(detail::search_rows(layout, low, high, page, below), expected);
        }
    }
}

// A pair whose keys and values are spread far from evenly (runs of close
// keys with a far one after each, a value for every record half of them
// close together and half far apart): every record is found by both keys,
// keys between them are not, and a start between two values reads on from
// the next.
TEST_F(KeyedTopLevelTest, KeysSpreadUnevenlyAreFoundByBothKeys) {
    const auto key = [](int n) { return n % 10 == 9 ? n / 10 * 1000 + 900 : n / 10 * 1000 + n % 10; };
    const auto alternate = [](int n) {
        const int m = n * 7919 % kLoaded;
        return m < kLoaded / 2 ? m : 100000 + m * 97;
    };
    {
        KeyedFile file(layout());
        ASSERT_EQ(file.open(OpenMode::output), status::success);
        for (int n = 0; n < kLoaded; ++n) ASSERT_EQ(file.write(record(key(n), alternate(n))), status::success) << n;
        ASSERT_EQ(file.close(), status::success);
    }
    KeyedFile file(layout());
    ASSERT_EQ(file.open(OpenMode::input), status::success);
    for (int n = 0; n < kLoaded; ++n) {
        const Bytes expected = record(key(n), alternate(n));
        Bytes area = record(key(n), 0);
        ASSERT_EQ(file.read(area), status::success) << n;
        ASSERT_EQ(area, expected) << n;
        area = record(0, alternate(n));
        ASSERT_EQ(file.read(area, 1), status::success) << n;
        ASSERT_EQ(area, expected) << n;
    }
    for (int n : {8, 9, 4008, 4009, kLoaded - 1}) {
        Bytes area = record(key(n) + 1, 0);
        EXPECT_EQ(file.read(area), status::not_found) << n;
    }
    for (int v : {kLoaded / 2, 99999, 100000 + 97 * 5000 + 1, 100000 + 97 * kLoaded}) {
        Bytes area = record(0, v);
        EXPECT_EQ(file.read(area, 1), status::not_found) << v;
    }
    // The first value past 100000 + 97 * m for the m at the middle.
    const int m = kLoaded / 2 + 10;
    Bytes area(kRecordLength);
    ASSERT_EQ(file.start(StartCondition::greater, testing::bytes_of(value(100000 + m * 97)), 1), status::success);
    ASSERT_EQ(file.read_next(area), status::success);
    EXPECT_EQ(std::string(area.begin() + kValueAt, area.begin() + kValueAt + kValueLength),
              value(100000 + (m + 1) * 97));
    ASSERT_EQ(file.close(), status::success);
}

}  // namespace
}  // namespace txdesk::facilities::keyed
