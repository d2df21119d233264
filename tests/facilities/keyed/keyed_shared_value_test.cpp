// An alternate key with duplicates whose values many records share: deletes
// and rewrites among thousands of records of one value, against a model,
// over sessions closed with the log alone, folded into a new base, or
// killed; the index's inverse of the order (each base record's row), which
// such a change reads instead of the value's rows, damaged or at odds with
// the order; an index written before the inverse opened and changed; a
// pair that needs levels over a top as well as the inverse, and its index
// as a version 8 writer left it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>

#include "format.h"
#include "keyed_test_support.h"

namespace txdesk::facilities::keyed {
namespace {

using testing::Bytes;
using testing::KeyedDirectory;

// A 30-byte record: a 4-byte department (alternate key 1, duplicates) at 0,
// the 5-byte prime key at 10, a 6-byte badge (alternate key 2, unique) at 20.
constexpr std::size_t kRecordLength = 30;
constexpr std::size_t kPrimeAt = 10, kPrimeLength = 5;
const std::vector<KeyDescription> kAlternates{{0, 4, true}, {20, 6, false}};

std::string prime_of(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "P%04d", n);
    return text;
}
std::string badge_of(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "B%05d", n);
    return text;
}
Bytes person(const std::string& prime, const std::string& department, const std::string& badge, char fill = '.') {
    Bytes r(kRecordLength, static_cast<std::uint8_t>(fill));
    std::copy(department.begin(), department.end(), r.begin());
    std::copy(prime.begin(), prime.end(), r.begin() + kPrimeAt);
    std::copy(badge.begin(), badge.end(), r.begin() + 20);
    return r;
}
std::string prime_in(const Bytes& record) {
    return std::string(record.begin() + kPrimeAt, record.begin() + kPrimeAt + kPrimeLength);
}

// The records, and along the department (or, for another layout, the
// alternate key with duplicates at `value_at`) the order the facility
// keeps: by value, then by when the record took it.
class Model {
public:
    struct Held {
        Bytes record;
        std::uint64_t arrival;
    };
    std::map<std::string, Held> records;

    Model() = default;
    Model(std::size_t prime_at, std::size_t prime_length, std::size_t value_at, std::size_t value_length)
        : prime_at_(prime_at), prime_length_(prime_length), value_at_(value_at), value_length_(value_length) {}

    // The status a write (or rewrite) of `record` gives, applied.
    std::string put(const Bytes& record, bool rewrite) {
        const std::string prime = prime_in(record), department = department_in(record);
        auto it = records.find(prime);
        if (rewrite != (it != records.end())) return rewrite ? "23" : "22";
        const bool kept = rewrite && department_in(it->second.record) == department;
        std::string status = "00";
        if (!kept && held(department) > 0) status = "02";
        if (rewrite) --per_department_[department_in(it->second.record)];
        ++per_department_[department];
        records[prime] = Held{record, kept ? it->second.arrival : arrival_++};
        return status;
    }
    std::string erase(const std::string& prime) {
        auto it = records.find(prime);
        if (it == records.end()) return "23";
        --per_department_[department_in(it->second.record)];
        records.erase(it);
        return "00";
    }
    std::vector<std::string> along_department() const {
        std::vector<std::tuple<std::string, std::uint64_t, std::string>> order;
        for (const auto& [prime, held] : records) order.emplace_back(department_in(held.record), held.arrival, prime);
        std::sort(order.begin(), order.end());
        std::vector<std::string> primes;
        for (const auto& entry : order) primes.push_back(std::get<2>(entry));
        return primes;
    }

private:
    std::string prime_in(const Bytes& record) const {
        return std::string(record.begin() + prime_at_, record.begin() + prime_at_ + prime_length_);
    }
    std::string department_in(const Bytes& record) const {
        return std::string(record.begin() + value_at_, record.begin() + value_at_ + value_length_);
    }
    int held(const std::string& department) const {
        auto it = per_department_.find(department);
        return it == per_department_.end() ? 0 : it->second;
    }
    std::size_t prime_at_ = kPrimeAt, prime_length_ = kPrimeLength, value_at_ = 0, value_length_ = 4;
    std::map<std::string, int> per_department_;
    std::uint64_t arrival_ = 0;
};

class KeyedSharedValueTest : public KeyedDirectory {
protected:
    FileDescription layout() const {
        FileDescription d = description("STAFF.DAT", kRecordLength, kPrimeLength);
        d.key_position = kPrimeAt;
        d.alternate_keys = kAlternates;
        return d;
    }
    // Records 0 to count - 1 written in key order, those `in_sale` says in
    // SALE, the others spread over three more departments.
    void load(Model& model, int count, const std::function<bool(int)>& in_sale) {
        KeyedFile file(layout());
        ASSERT_EQ(file.open(OpenMode::output), status::success);
        const char* others[] = {"ACCT", "SHIP", "TECH"};
        for (int n = 0; n < count; ++n) {
            const Bytes record = person(prime_of(n), in_sale(n) ? "SALE" : others[n % 3], badge_of(n));
            const std::string expected = model.put(record, false);
            ASSERT_EQ(file.write(record).text(), expected) << n;
        }
        ASSERT_EQ(file.close(), status::success);
    }
    std::vector<std::string> primes_along_department(KeyedFile& file) {
        std::vector<std::string> primes;
        Bytes record(kRecordLength);
        if (!file.start(StartCondition::first, {}, 1).ok()) return primes;
        while (file.read_next(record).ok()) primes.push_back(prime_in(record));
        return primes;
    }
    void expect_agrees(const Model& model) {
        KeyedFile file(layout());
        ASSERT_EQ(file.open(OpenMode::input), status::success);
        EXPECT_EQ(file.record_count(), model.records.size());
        EXPECT_EQ(primes_along_department(file), model.along_department());
        // Every record by its prime key, as the model holds it.
        for (const auto& [prime, held] : model.records) {
            Bytes area = person(prime, "", "");
            ASSERT_EQ(file.read(area), status::success) << prime;
            ASSERT_EQ(area, held.record) << prime;
        }
    }
    std::string contents(const char* name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void put_back(const char* name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary | std::ios::trunc) << bytes;
    }
    // Where the stored index's parts lie, as a pair of `count` records
    // written whole now has them.
    static detail::IndexLayout parts(std::uint64_t count) {
        const std::uint64_t per_block = detail::records_per_block(kRecordLength);
        return detail::index_layout(true, true, kPrimeLength, (count + per_block - 1) / per_block, count,
                                    {kAlternates[0].length, kAlternates[1].length}, kPrimeLength, {true, false});
    }
    static std::uint32_t version_of(const std::string& index) {
        auto head = detail::parse_index_head({reinterpret_cast<const std::uint8_t*>(index.data()), 128});
        return head ? head->header.version() : 0;
    }
};

struct Change {
    char kind;  // 'w' write, 'r' rewrite, 'd' delete
    Bytes record;
    std::string expected;
};

// Changes mostly among SALE's records: deletes, rewrites that move a record
// to another department or into SALE (last there), rewrites that keep it,
// and writes; each applied to the model, with the status it gives. `kept`:
// rewrites of records held alone, all but one in fifty keeping the department, so that
// each department's records stay mostly in key order along it.
std::vector<Change> changes_for(Model& model, std::mt19937& random, int count, int& next_badge, bool kept = false) {
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* departments[] = {"SALE", "SALE", "SALE", "ACCT", "SHIP"};
    std::vector<Change> changes;
    for (int i = 0; i < count; ++i) {
        std::string prime = prime_of(pick(4000));
        if (kept) prime = std::next(model.records.begin(), pick(static_cast<int>(model.records.size())))->first;
        auto it = model.records.find(prime);
        int r = pick(10);
        if (kept) r = pick(50) == 0 ? 4 : 8;
        Change change;
        if (it != model.records.end() && r < 4) {
            change = {'d', person(prime, "", ""), model.erase(prime)};
        } else if (it != model.records.end()) {
            Bytes record = it->second.record;
            record[29] = static_cast<std::uint8_t>('a' + pick(26));
            if (r < 8) std::copy_n(departments[pick(5)], 4, record.begin());
            if (r == 9) std::copy_n(badge_of(next_badge++).begin(), 6, record.begin() + 20);
            change = {'r', record, model.put(record, true)};
        } else {
            const Bytes record = person(prime, departments[pick(5)], badge_of(next_badge++));
            change = {'w', record, model.put(record, false)};
        }
        changes.push_back(change);
    }
    return changes;
}

// The first change whose status is not the model's, or -1.
int apply(KeyedFile& file, const std::vector<Change>& changes) {
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const Change& c = changes[i];
        const FileStatus s = c.kind == 'w'   ? file.write(c.record)
                             : c.kind == 'r' ? file.rewrite(c.record)
                                             : file.remove(c.record);
        if (s.text() != c.expected) return static_cast<int>(i);
    }
    return -1;
}

// A session of `changes` on the pair `layout` describes, each giving the
// model's status: closed, or (`killed`) ended by SIGKILL after its last
// change, in a child.
void run_session(const FileDescription& layout, const std::vector<Change>& changes, bool killed) {
    if (killed) {
        pid_t pid = ::fork();
        if (pid == 0) {
            KeyedFile file(layout);
            if (!file.open(OpenMode::input_output).ok()) std::_Exit(3);
            if (apply(file, changes) >= 0) std::_Exit(4);
            ::raise(SIGKILL);
            std::_Exit(5);
        }
        int wstatus = 0;
        ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(wstatus)) << "the child ended with " << wstatus;
        return;
    }
    KeyedFile file(layout);
    ASSERT_EQ(file.open(OpenMode::input_output), status::success);
    const int wrong = apply(file, changes);
    ASSERT_EQ(wrong, -1) << "change " << wrong << " " << changes[static_cast<std::size_t>(wrong)].kind << " "
                         << std::string(changes[static_cast<std::size_t>(wrong)].record.begin(),
                                        changes[static_cast<std::size_t>(wrong)].record.end());
    ASSERT_EQ(file.close(), status::success);
}

// 3000 records, 2400 of them in SALE; sessions closed with the log alone
// (the next open takes the changes from the log's map), long enough to fold
// the log into a new base (one of them keeping almost every department, so
// each stays mostly in key order), or killed after their last change (the
// next open replays the log entry by entry over the stored order and its
// inverse).
TEST_F(KeyedSharedValueTest, ChangesAmongThousandsOfOneValueAgreeWithTheModelOverEveryKindOfSession) {
    Model model;
    load(model, 3000, [](int n) { return n % 5 != 0; });
    expect_agrees(model);
    ASSERT_EQ(version_of(contents("STAFF.IDX")), detail::kIndexInverseVersion);
    std::mt19937 random(4177);
    int next_badge = 50000;
    enum Kind { closed, folded, killed, refilled };
    for (Kind kind : {refilled, closed, killed, closed, folded, killed, closed, killed, folded, closed}) {
        SCOPED_TRACE("session of kind " + std::to_string(kind));
        const int count = kind == folded || kind == refilled ? 900 : 250;
        const std::vector<Change> changes = changes_for(model, random, count, next_badge, kind == refilled);
        ASSERT_NO_FATAL_FAILURE(run_session(layout(), changes, kind == killed));
        expect_agrees(model);
        if (HasFailure()) return;
    }
}

// 5000 records in SALE: its order fills eleven pages, its inverse (two
// bytes a record) three. A delete or rewrite reads its record's row alone,
// so a damaged page of the order elsewhere in SALE's rows is not met; a
// damaged page of the inverse, or an inverse that names a row of another
// record, gives 30 to the changes that meet it and changes nothing.
TEST_F(KeyedSharedValueTest, AChangeReadsItsRowAloneAndADamagedOrDisagreeingInverseGives30) {
    constexpr int kCount = 5000;
    Model model;
    load(model, kCount, [](int) { return true; });
    const detail::IndexLayout stored = parts(kCount);
    const std::string sound = contents("STAFF.IDX");
    ASSERT_EQ(sound.size(), 128 + stored.bytes);
    const detail::TableLayout& inverse = stored.inverses[0];
    ASSERT_EQ(inverse.row, 2u);
    ASSERT_EQ(inverse.pages(), 3u);
    const std::uint64_t order_at = 128 + stored.orders_at[0], inverse_at = 128 + stored.inverses_at[0];
    auto session = [&](const std::function<void(KeyedFile&)>& work) {
        KeyedFile file(layout());
        ASSERT_EQ(file.open(OpenMode::input_output), status::success);
        work(file);
        ASSERT_EQ(file.close(), status::success);
    };

    // The order's first page (SALE's first 454 rows) damaged.
    std::string broken = sound;
    broken[order_at + 100] ^= 0x01;
    put_back("STAFF.IDX", broken);
    // (TECH sorts after SALE: a search for it reads the order's last page.)
    session([&](KeyedFile& file) {
        EXPECT_EQ(file.remove(person(prime_of(4000), "", "")), status::success);
        EXPECT_EQ(file.rewrite(person(prime_of(4001), "TECH", badge_of(4001))), status::success);
        EXPECT_EQ(file.remove(person(prime_of(5), "", "")), status::permanent_error);
        EXPECT_EQ(file.rewrite(person(prime_of(6), "TECH", badge_of(6))), status::permanent_error);
        Bytes area = person("", "SALE", "");
        EXPECT_EQ(file.read(area, 1), status::permanent_error);
    });
    put_back("STAFF.IDX", sound);  // the slot the close wrote set aside: the log replays over the sound index
    model.erase(prime_of(4000));
    model.put(person(prime_of(4001), "TECH", badge_of(4001)), true);
    expect_agrees(model);

    // The inverse's first page (records 0 to 2045) damaged.
    const std::string before_inverse = contents("STAFF.IDX");
    broken = before_inverse;
    broken[inverse_at + 10] ^= 0x01;
    put_back("STAFF.IDX", broken);
    session([&](KeyedFile& file) {
        EXPECT_EQ(file.remove(person(prime_of(100), "", "")), status::permanent_error);
        EXPECT_EQ(file.rewrite(person(prime_of(101), "ACCT", badge_of(101))), status::permanent_error);
        // A rewrite that keeps the department reads neither.
        EXPECT_EQ(file.rewrite(person(prime_of(102), "SALE", badge_of(102), 'k')), status::success);
        EXPECT_EQ(file.remove(person(prime_of(4500), "", "")), status::success);
    });
    put_back("STAFF.IDX", before_inverse);
    model.put(person(prime_of(102), "SALE", badge_of(102), 'k'), true);
    model.erase(prime_of(4500));
    expect_agrees(model);

    // The inverse's second page sealed again with records 3000 and 3001's
    // rows swapped: each names the other's row.
    {
        const std::string index = contents("STAFF.IDX");
        auto head = detail::parse_index_head({reinterpret_cast<const std::uint8_t*>(index.data()), 128});
        ASSERT_TRUE(head);
        std::vector<std::uint8_t> rows(kCount * inverse.row);
        for (std::uint64_t b = 0; b < kCount; ++b)
            std::memcpy(&rows[b * inverse.row], index.data() + inverse_at + inverse.row_at(b), inverse.row);
        std::swap_ranges(rows.begin() + 3000 * 2, rows.begin() + 3001 * 2, rows.begin() + 3001 * 2);
        std::vector<std::uint8_t> pages;
        detail::append_table_pages(inverse, head->header.pair_id(), rows.data(), pages);
        std::string swapped = index;
        std::copy(pages.begin(), pages.end(), swapped.begin() + static_cast<std::ptrdiff_t>(inverse_at));
        ASSERT_NE(swapped, index);
        put_back("STAFF.IDX", swapped);
    }
    session([&](KeyedFile& file) {
        EXPECT_EQ(file.remove(person(prime_of(3000), "", "")), status::permanent_error);
        EXPECT_EQ(file.rewrite(person(prime_of(3001), "ACCT", badge_of(3001))), status::permanent_error);
        EXPECT_EQ(file.remove(person(prime_of(3002), "", "")), status::success);
        EXPECT_EQ(file.record_count(), model.records.size() - 1);
    });
    model.erase(prime_of(3002));
    expect_agrees(model);  // 3000 and 3001 in their places along SALE
}

// An index written before the inverse (version 7, the tops and no
// inverse; version 6, neither) opens, gives up rows by walking the value's,
// keeps its version through a close that changes only the log, and is
// written with the inverse at the next whole write of the pair.
TEST_F(KeyedSharedValueTest, AnIndexWithoutTheInverseOpensAndItsNextWholeWriteGivesItOne) {
    constexpr int kCount = 3000;
    for (std::uint32_t version : {detail::kIndexTopVersion, detail::kIndexOrderPagesVersion}) {
        SCOPED_TRACE("version " + std::to_string(version));
        Model model;
        load(model, kCount, [](int n) { return n % 7 != 0; });
        const std::string current = contents("STAFF.IDX");
        const detail::IndexLayout stored = parts(kCount);
        // The body without the inverse, and for version 6 without the tops.
        const std::uint64_t tops = version == detail::kIndexTopVersion ? 0 : stored.table_at;
        std::string older =
            current.substr(0, 128) + current.substr(128 + tops, stored.bytes - tops - stored.inverse_bytes);
        auto head = detail::parse_index_head({reinterpret_cast<const std::uint8_t*>(older.data()), 128});
        ASSERT_TRUE(head);
        detail::Header header = head->header;
        header.set_version(version);
        const auto& sealed = header.seal();
        std::copy(sealed.begin(), sealed.end(), older.begin());
        put_back("STAFF.IDX", older);
        expect_agrees(model);

        std::mt19937 random(version);
        int next_badge = 60000;
        const std::vector<Change> few = changes_for(model, random, 200, next_badge);
        {
            KeyedFile file(layout());
            ASSERT_EQ(file.open(OpenMode::input_output), status::success);
            EXPECT_EQ(apply(file, few), -1);
            ASSERT_EQ(file.close(), status::success);
        }
        const std::string slotted = contents("STAFF.IDX");
        EXPECT_EQ(slotted.size(), older.size());
        EXPECT_EQ(version_of(slotted), version);
        expect_agrees(model);

        const std::vector<Change> many = changes_for(model, random, 900, next_badge);
        {
            KeyedFile file(layout());
            ASSERT_EQ(file.open(OpenMode::input_output), status::success);
            EXPECT_EQ(apply(file, many), -1);
            ASSERT_EQ(file.close(), status::success);
        }
        const std::string rewritten = contents("STAFF.IDX");
        EXPECT_EQ(version_of(rewritten), detail::kIndexInverseVersion);
        EXPECT_EQ(rewritten.size(), 128 + parts(model.records.size()).bytes);
        expect_agrees(model);
        ASSERT_TRUE(std::filesystem::remove(path("STAFF.DAT")));
        ASSERT_TRUE(std::filesystem::remove(path("STAFF.IDX")));
    }
}

// A pair that needs both a level over a top and an inverse: 120-byte prime
// keys and a 120-byte group (an alternate key with duplicates), 17 order
// rows a page and 34 entries a page of a top, so an order of a few thousand
// records has a top of more than eight pages.
namespace wide {
using testing::padded;
constexpr std::size_t kRecord = 240, kPrime = 120, kGroupAt = 120, kGroup = 120;
std::string prime(int n) { return padded("K%06d", n, kPrime); }
std::string group(int g) { return padded("G%03d", g, kGroup); }
Bytes record(int n, int g, char fill = ' ') {
    Bytes r(kRecord, static_cast<std::uint8_t>(fill));
    const std::string p = prime(n), v = group(g);
    std::copy(p.begin(), p.end(), r.begin());
    std::copy(v.begin(), v.end(), r.begin() + kGroupAt);
    return r;
}
}  // namespace wide

class KeyedLevelsAndInverseTest : public KeyedSharedValueTest {
protected:
    FileDescription wide_layout() const {
        FileDescription d = description("STAFF.DAT", wide::kRecord, wide::kPrime);
        d.alternate_keys.push_back({wide::kGroupAt, wide::kGroup, true});
        return d;
    }
    static Model wide_model() { return Model(0, wide::kPrime, wide::kGroupAt, wide::kGroup); }
    static detail::IndexLayout wide_parts(std::uint64_t count, bool levels) {
        const std::uint64_t per_block = detail::records_per_block(wide::kRecord);
        return detail::index_layout(true, true, wide::kPrime, (count + per_block - 1) / per_block, count,
                                    {wide::kGroup}, wide::kPrime, {true}, levels);
    }
    // The fewest records whose order's top is longer than eight pages.
    static int smallest_levelled() {
        int count = 1;
        while (!wide_parts(count, true).has_uppers()) count *= 2;
        int low = count / 2;
        while (low + 1 < count) {
            const int mid = low + (count - low) / 2;
            (wide_parts(mid, true).has_uppers() ? count : low) = mid;
        }
        return count;
    }
    // Records 0 to count - 1 in key order, three in four in group 0.
    void load_wide(Model& model, int count) {
        KeyedFile file(wide_layout());
        ASSERT_EQ(file.open(OpenMode::output), status::success);
        for (int n = 0; n < count; ++n) {
            const Bytes record = wide::record(n, n % 4 == 0 ? 1 + n % 5 : 0);
            ASSERT_EQ(file.write(record).text(), model.put(record, false)) << n;
        }
        ASSERT_EQ(file.close(), status::success);
    }
    void expect_wide_agrees(const Model& model) {
        KeyedFile file(wide_layout());
        ASSERT_EQ(file.open(OpenMode::input), status::success);
        EXPECT_EQ(file.record_count(), model.records.size());
        std::vector<std::string> along;
        Bytes area(wide::kRecord);
        if (file.start(StartCondition::first, {}, 1).ok()) {
            while (file.read_next(area).ok()) along.push_back(std::string(area.begin(), area.begin() + wide::kPrime));
        }
        EXPECT_EQ(along, model.along_department());
        for (const auto& [prime, held] : model.records) {
            area = testing::bytes_of(prime);
            area.resize(wide::kRecord);
            ASSERT_EQ(file.read(area), status::success);
            ASSERT_EQ(area, held.record);
        }
    }
    // The stored index's version, and its size as a base of its count laid
    // out for that version has it.
    void expect_index_of(std::uint32_t version) {
        const std::string index = contents("STAFF.IDX");
        ASSERT_EQ(version_of(index), version);
        auto head = detail::parse_index_head({reinterpret_cast<const std::uint8_t*>(index.data()), 128});
        ASSERT_TRUE(head);
        EXPECT_EQ(index.size(),
                  128 + wide_parts(head->header.base_count(), version >= detail::kIndexLevelsVersion).bytes);
    }
};

// Deletes, and rewrites that leave or join group 0, among the records 0 to
// `range` - 1; writes of new records, most into group 0, a few more than
// the deletes.
std::vector<Change> wide_changes(Model& model, std::mt19937& random, int count, int range) {
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::vector<Change> changes;
    for (int i = 0; i < count; ++i) {
        const int r = pick(10), n = pick(range);
        const std::string prime = wide::prime(n);
        const bool held = model.records.contains(prime);
        if (held && r < 3) {
            Bytes key = testing::bytes_of(prime);
            key.resize(wide::kRecord, ' ');
            changes.push_back({'d', key, model.erase(prime)});
        } else if (held && r < 6) {
            const Bytes record = wide::record(n, pick(3) == 0 ? 0 : 1 + pick(5), static_cast<char>('a' + pick(26)));
            changes.push_back({'r', record, model.put(record, true)});
        } else {
            const Bytes record = wide::record(range + pick(range), pick(4) == 0 ? 1 : 0, 'w');
            changes.push_back({'w', record, model.put(record, false)});
        }
    }
    return changes;
}

// The fewest records whose order's top needs a level make a version 9
// index (one fewer, version 8): the front, the levels, the table, the
// order and its inverse where the layout says. Deletes and rewrites among
// the records of a value thousands share then agree with the model over
// sessions closed with the log alone, killed (the log replayed over the
// stored order through its inverse) and folded into a new base.
TEST_F(KeyedLevelsAndInverseTest, APairNeedingALevelAndAnInverseIsWrittenAsVersion9AndChangesAgreeWithTheModel) {
    const int smallest = smallest_levelled();
    ASSERT_FALSE(wide_parts(smallest - 1, true).has_uppers());
    {
        Model fewer = wide_model();
        load_wide(fewer, smallest - 1);
        expect_index_of(detail::kIndexInverseVersion);
        ASSERT_TRUE(std::filesystem::remove(path("STAFF.DAT")));
        ASSERT_TRUE(std::filesystem::remove(path("STAFF.IDX")));
    }
    Model model = wide_model();
    load_wide(model, smallest);
    expect_index_of(detail::kIndexLevelsVersion);
    const detail::IndexLayout stored = wide_parts(smallest, true);
    ASSERT_EQ(stored.part_tops[1].levels.size(), 2u);
    EXPECT_EQ(stored.part_tops[1].levels[0].pages(), detail::kTopLevelPages + 1);
    EXPECT_EQ(stored.inverses[0].blocks, static_cast<std::uint64_t>(smallest));
    EXPECT_EQ(stored.inverses_at[0] + stored.inverse_bytes, stored.bytes);
    expect_wide_agrees(model);

    std::mt19937 random(9091);
    enum Kind { closed, killed, folded };
    for (Kind kind : {closed, killed, folded, closed, folded}) {
        SCOPED_TRACE("session of kind " + std::to_string(kind));
        const std::vector<Change> changes = wide_changes(model, random, kind == folded ? 1400 : 200, smallest);
        ASSERT_NO_FATAL_FAILURE(run_session(wide_layout(), changes, kind == killed));
        expect_wide_agrees(model);
        // Each fold leaves more records than the first base: still levelled.
        ASSERT_GT(model.records.size(), static_cast<std::size_t>(smallest));
        expect_index_of(detail::kIndexLevelsVersion);
        if (HasFailure()) return;
    }
}

// A damaged page of the level over the order's top gives 30 to every
// change and read that meets the order (each order page is checked against
// its top's entry when first read, and the top's page against the level
// over it), and the changes it refuses leave nothing; a rewrite that keeps
// the group and a read by the prime key serve as before. An index of a
// version after the newest is refused.
TEST_F(KeyedLevelsAndInverseTest, ADamagedUpperLevelPageGives30AndAnUnknownVersionIsRefused) {
    const int smallest = smallest_levelled();
    Model model = wide_model();
    load_wide(model, smallest);
    const detail::IndexLayout stored = wide_parts(smallest, true);
    const detail::IndexLayout::Levels& order = stored.part_tops[1];
    ASSERT_EQ(order.levels.size(), 2u);
    const std::string sound = contents("STAFF.IDX");
    {
        std::string newer = sound;
        auto head = detail::parse_index_head({reinterpret_cast<const std::uint8_t*>(newer.data()), 128});
        ASSERT_TRUE(head);
        ASSERT_EQ(head->slot, 0u);
        detail::Header header = head->header;
        header.set_version(detail::kIndexLevelsVersion + 1);
        const auto& sealed = header.seal();
        std::copy(sealed.begin(), sealed.end(), newer.begin());
        put_back("STAFF.IDX", newer);
        KeyedFile file(wide_layout());
        EXPECT_EQ(file.open(OpenMode::input), status::permanent_error);
    }
    std::string broken = sound;
    broken[128 + order.at[1] + order.levels[1].row_at(3) + 2] ^= 0x01;
    put_back("STAFF.IDX", broken);
    {
        KeyedFile file(wide_layout());
        ASSERT_EQ(file.open(OpenMode::input_output), status::success);
        Bytes area = wide::record(0, 0);
        EXPECT_EQ(file.read(area, 1), status::permanent_error);
        EXPECT_EQ(file.write(wide::record(smallest + 1, 0)), status::permanent_error);
        Bytes key = testing::bytes_of(wide::prime(10));
        key.resize(wide::kRecord, ' ');
        EXPECT_EQ(file.remove(key), status::permanent_error);
        EXPECT_EQ(file.rewrite(wide::record(14, 3)), status::permanent_error);
        const Bytes kept = wide::record(11, 0, 'k');
        EXPECT_EQ(file.rewrite(kept), status::success);
        EXPECT_EQ(model.put(kept, true), "00");
        area = testing::bytes_of(wide::prime(13));
        area.resize(wide::kRecord);
        EXPECT_EQ(file.read(area), status::success);
        EXPECT_EQ(area, model.records[wide::prime(13)].record);
        ASSERT_EQ(file.close(), status::success);
    }
    put_back("STAFF.IDX", sound);  // the slot the close wrote set aside: the log replays over the sound index
    expect_wide_agrees(model);
}

// The same pair's index as a version 8 writer left it (each top alone, the
// order's whole top in the front, the inverse's pages numbered on after
// the tops) opens and serves both keys; deletes and rewrites among the
// shared value find their rows through its inverse; a close that changes
// only the log keeps version 8, and the next whole write gives version 9.
TEST_F(KeyedLevelsAndInverseTest, AVersion8IndexWithALargeTopOpensAndTheNextWholeWriteGivesItALevel) {
    const int smallest = smallest_levelled();
    Model model = wide_model();
    load_wide(model, smallest);
    const std::string levelled = contents("STAFF.IDX");
    const detail::IndexLayout now = wide_parts(smallest, true), before = wide_parts(smallest, false);
    ASSERT_FALSE(before.has_uppers());
    auto head = detail::parse_index_head({reinterpret_cast<const std::uint8_t*>(levelled.data()), 128});
    ASSERT_TRUE(head);
    auto piece = [&](std::uint64_t from, std::uint64_t length) { return levelled.substr(128 + from, length); };
    const detail::TableLayout& inverse = now.inverses[0];
    std::vector<std::uint8_t> rows(inverse.blocks * inverse.row), repaged;
    for (std::uint64_t b = 0; b < inverse.blocks; ++b)
        std::memcpy(&rows[b * inverse.row], levelled.data() + 128 + now.inverses_at[0] + inverse.row_at(b),
                    inverse.row);
    detail::append_table_pages(before.inverses[0], head->header.pair_id(), rows.data(), repaged);
    std::string older = levelled.substr(0, 128) + piece(now.top_at, now.table_top.bytes()) +
                        piece(now.order_tops_at[0], now.order_tops[0].bytes()) +
                        piece(now.table_at, now.inverses_at[0] - now.table_at) +
                        std::string(repaged.begin(), repaged.end());
    ASSERT_EQ(older.size(), 128 + before.bytes);
    detail::Header header = head->header;
    header.set_version(detail::kIndexInverseVersion);
    const auto& sealed = header.seal();
    std::copy(sealed.begin(), sealed.end(), older.begin());
    put_back("STAFF.IDX", older);
    expect_wide_agrees(model);

    std::mt19937 random(8008);
    ASSERT_NO_FATAL_FAILURE(run_session(wide_layout(), wide_changes(model, random, 200, smallest), false));
    const std::string slotted = contents("STAFF.IDX");
    EXPECT_EQ(static_cast<std::uint8_t>(slotted[64 + 8]), detail::kIndexInverseVersion);
    EXPECT_EQ(slotted.substr(128), older.substr(128));
    expect_wide_agrees(model);

    ASSERT_NO_FATAL_FAILURE(run_session(wide_layout(), wide_changes(model, random, 1400, smallest), false));
    ASSERT_GT(model.records.size(), static_cast<std::size_t>(smallest));
    expect_index_of(detail::kIndexLevelsVersion);
    expect_wide_agrees(model);
}

}  // namespace
}  // namespace txdesk::facilities::keyed
