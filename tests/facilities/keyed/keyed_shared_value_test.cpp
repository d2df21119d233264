// An alternate key with duplicates whose values many records share: deletes
// and rewrites among thousands of records of one value, against a model,
// over sessions closed with the log alone, folded into a new base, or
// killed; the index's inverse of the order (each base record's row), which
// such a change reads instead of the value's rows, damaged or at odds with
// the order; an index written before the inverse opened and changed.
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
std::string department_in(const Bytes& record) { return std::string(record.begin(), record.begin() + 4); }

// The records, and along the department the order the facility keeps: by
// value, then by when the record took it.
class Model {
public:
    struct Held {
        Bytes record;
        std::uint64_t arrival;
    };
    std::map<std::string, Held> records;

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
    int held(const std::string& department) const {
        auto it = per_department_.find(department);
        return it == per_department_.end() ? 0 : it->second;
    }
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
        if (kind == killed) {
            pid_t pid = ::fork();
            if (pid == 0) {
                KeyedFile file(layout());
                if (!file.open(OpenMode::input_output).ok()) std::_Exit(3);
                if (apply(file, changes) >= 0) std::_Exit(4);
                ::raise(SIGKILL);
                std::_Exit(5);
            }
            int wstatus = 0;
            ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(wstatus)) << "the child ended with " << wstatus;
        } else {
            KeyedFile file(layout());
            ASSERT_EQ(file.open(OpenMode::input_output), status::success);
            const int wrong = apply(file, changes);
            ASSERT_EQ(wrong, -1) << "change " << wrong << " " << changes[static_cast<std::size_t>(wrong)].kind << " "
                                 << prime_in(changes[static_cast<std::size_t>(wrong)].record);
            ASSERT_EQ(file.close(), status::success);
        }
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

}  // namespace
}  // namespace txdesk::facilities::keyed
