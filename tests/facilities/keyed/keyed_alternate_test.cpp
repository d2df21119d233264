// A prime key inside the record and alternate keys, with and without
// duplicates: named cases for the statuses COBOL gives (02, 22, 23), and
// random operations over many sessions against a model that orders the
// records along each key by value, then by when they took it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "crc32c.h"
#include "format.h"
#include "keyed_test_support.h"
#include "numbered_name.h"
#include "session.h"

namespace txdesk::facilities::keyed {
namespace {

using testing::Bytes;
using testing::bytes_of;
using testing::KeyedDirectory;

// A 30-byte record: a 4-byte department (alternate key 1, duplicates) at 0,
// the 5-byte prime key at 10, a 6-byte badge (alternate key 2, unique) at 20.
constexpr std::size_t kRecordLength = 30;
const KeyDescription kPrime{10, 5, false};
const std::vector<KeyDescription> kAlternates{{0, 4, true}, {20, 6, false}};

Bytes person(const std::string& prime, const std::string& department, const std::string& badge, char fill = '.') {
    Bytes r(kRecordLength, static_cast<std::uint8_t>(fill));
    std::copy(department.begin(), department.end(), r.begin());
    std::copy(prime.begin(), prime.end(), r.begin() + 10);
    std::copy(badge.begin(), badge.end(), r.begin() + 20);
    return r;
}

std::string field(const Bytes& record, const KeyDescription& key) {
    return std::string(record.begin() + static_cast<std::ptrdiff_t>(key.position),
                       record.begin() + static_cast<std::ptrdiff_t>(key.position + key.length));
}

class KeyedAlternateTest : public KeyedDirectory {
protected:
    FileDescription layout(Access access = Access::dynamic) const {
        FileDescription d = description("STAFF.DAT", kRecordLength, kPrime.length, access);
        d.key_position = kPrime.position;
        d.alternate_keys = kAlternates;
        return d;
    }
    std::vector<std::string> primes_along(KeyedFile& file, KeyIndex key, const std::string& from,
                                          std::vector<std::string>* statuses = nullptr) {
        std::vector<std::string> primes;
        Bytes record(kRecordLength);
        const std::string bound = from.empty() ? std::string(1, '\0') : from;
        if (!file.start(StartCondition::not_less, Bytes(bound.begin(), bound.end()), key).ok()) return primes;
        for (FileStatus s; (s = file.read_next(record)).ok();) {
            primes.push_back(field(record, kPrime));
            if (statuses) statuses->emplace_back(s.text());
        }
        return primes;
    }
};

TEST_F(KeyedAlternateTest, DuplicatesComeInTheOrderWrittenWith02AndAUniqueKeyRefusesItsValue) {
    KeyedFile file(layout());
    ASSERT_EQ(file.open(OpenMode::output), status::success);
    EXPECT_EQ(file.write(person("P0003", "SALE", "B00001")), status::success);
    EXPECT_EQ(file.write(person("P0001", "SALE", "B00002")), status::duplicate_alternate);
    EXPECT_EQ(file.write(person("P0002", "ACCT", "B00003")), status::success);
    EXPECT_EQ(file.write(person("P0004", "ACCT", "B00001")), status::duplicate_key);  // the badge is held
    ASSERT_EQ(file.close(), status::success);

    ASSERT_EQ(file.open(OpenMode::input_output), status::success);
    EXPECT_EQ(file.record_count(), 3u);
    EXPECT_EQ(file.write(person("P0005", "SALE", "B00005")), status::duplicate_alternate);
    // Along the department: by value, then in the order the value was taken.
    std::vector<std::string> statuses;
    EXPECT_EQ(primes_along(file, 1, "", &statuses), (std::vector<std::string>{"P0002", "P0003", "P0001", "P0005"}));
    EXPECT_EQ(statuses, (std::vector<std::string>{"00", "02", "02", "00"}));
    // Read by an alternate key gives the first record with the value, 02 when another follows.
    Bytes record = person("", "SALE", "");
    EXPECT_EQ(file.read(record, 1), status::duplicate_alternate);
    EXPECT_EQ(field(record, kPrime), "P0003");
    EXPECT_EQ(file.read_next(record), status::duplicate_alternate);
    EXPECT_EQ(field(record, kPrime), "P0001");
    record = person("", "", "B00003");
    EXPECT_EQ(file.read(record, 2), status::success);
    EXPECT_EQ(field(record, kPrime), "P0002");
    record = person("", "NONE", "");
    EXPECT_EQ(file.read(record, 1), status::not_found);
    EXPECT_EQ(file.read(record, 3), status::read_not_allowed);
    // A rewrite that moves a record to another department puts it last there;
    // one that keeps the value keeps its place; a taken badge is refused.
    EXPECT_EQ(file.rewrite(person("P0003", "SALE", "B00001", 'x')), status::success);
    EXPECT_EQ(file.rewrite(person("P0002", "SALE", "B00003")), status::duplicate_alternate);
    EXPECT_EQ(file.rewrite(person("P0001", "SALE", "B00003")), status::duplicate_key);
    EXPECT_EQ(file.remove(person("P0005", "", "")), status::success);
    ASSERT_EQ(file.close(), status::success);

    ASSERT_EQ(file.open(OpenMode::input), status::success);
    EXPECT_EQ(primes_along(file, 1, "SALE"), (std::vector<std::string>{"P0003", "P0001", "P0002"}));
    EXPECT_EQ(primes_along(file, 2, "B00002"), (std::vector<std::string>{"P0001", "P0002"}));
    EXPECT_EQ(primes_along(file, prime_key, ""), (std::vector<std::string>{"P0001", "P0002", "P0003"}));
    EXPECT_EQ(file.start(StartCondition::greater, bytes_of("SA"), 1), status::not_found);
    EXPECT_EQ(file.start(StartCondition::equal, bytes_of("SA"), 1), status::success);
    // Backwards the duplicates come last written first, 02 while another precedes.
    ASSERT_EQ(file.start(StartCondition::not_greater, bytes_of("SALE"), 1), status::success);
    std::vector<std::string> backwards, statuses_back;
    for (FileStatus s; (s = file.read_previous(record)).ok();) {
        backwards.push_back(field(record, kPrime));
        statuses_back.emplace_back(s.text());
    }
    EXPECT_EQ(file.status(), status::end_of_file);
    EXPECT_EQ(backwards, (std::vector<std::string>{"P0002", "P0001", "P0003"}));
    EXPECT_EQ(statuses_back, (std::vector<std::string>{"02", "02", "00"}));
    EXPECT_EQ(file.start(StartCondition::less, bytes_of("SALE"), 1), status::not_found);
    EXPECT_EQ(file.start(StartCondition::last, {}, 2), status::success);
    EXPECT_EQ(file.read_previous(record), status::success);
    EXPECT_EQ(field(record, kAlternates[1]), "B00003");
    EXPECT_EQ(file.close(), status::success);
}

TEST_F(KeyedAlternateTest, OpenOutputOfThousandsOfRecordsOrdersEveryKeyAsWritten) {
    // Primes in random order, departments of a few values, badges that
    // now and then repeat one written before: every write's status, then
    // each key's order after the close, against what was written.
    std::mt19937 random(1223);
    std::vector<unsigned> numbers(6000);
    for (unsigned i = 0; i < numbers.size(); ++i) numbers[i] = i;
    std::shuffle(numbers.begin(), numbers.end(), random);
    const char* departments[] = {"ACCT", "SALE", "SHIP", "TECH",
                                 "\xFF\x80"
                                 "AB"};
    std::map<std::string, std::vector<std::string>> by_department;  // primes in the order written
    std::map<std::string, std::string> by_badge;
    KeyedFile file(layout());
    ASSERT_EQ(file.open(OpenMode::output), status::success);
    // Names filled out as the record holds them, so that they sort as the file does.
    auto padded = [](std::string name, std::size_t length) {
        name.resize(length, '.');
        return name;
    };
    for (unsigned n : numbers) {
        const std::string prime = padded(txdesk::testing::numbered_name("P", n), kPrime.length);
        const std::string department = departments[random() % 5];
        const std::string badge =
            padded(txdesk::testing::numbered_name("B", static_cast<unsigned>(random() % 9000)), kAlternates[1].length);
        const FileStatus expected = by_badge.contains(badge)             ? status::duplicate_key
                                    : by_department.contains(department) ? status::duplicate_alternate
                                                                         : status::success;
        ASSERT_EQ(file.write(person(prime, department, badge)), expected) << prime;
        if (expected == status::duplicate_key) continue;
        by_department[department].push_back(prime);
        by_badge[badge] = prime;
    }
    ASSERT_EQ(file.close(), status::success);
    ASSERT_EQ(file.open(OpenMode::input), status::success);
    std::vector<std::string> along_department, along_badge;
    for (const auto& [department, primes] : by_department)
        along_department.insert(along_department.end(), primes.begin(), primes.end());
    for (const auto& [badge, prime] : by_badge) along_badge.push_back(prime);
    EXPECT_EQ(primes_along(file, 1, ""), along_department);
    EXPECT_EQ(primes_along(file, 2, ""), along_badge);
}

TEST_F(KeyedAlternateTest, APairOpensOnlyWithTheKeysItWasMadeWith) {
    KeyedFile file(layout());
    ASSERT_EQ(file.open(OpenMode::output), status::success);
    ASSERT_EQ(file.write(person("P0001", "SALE", "B00001")), status::success);
    ASSERT_EQ(file.close(), status::success);
    FileAttributes attributes = read_attributes(dos("STAFF.DAT"));
    ASSERT_EQ(attributes.status, status::success);
    EXPECT_EQ(attributes.key_position, 10u);
    ASSERT_EQ(attributes.alternate_keys.size(), 2u);
    EXPECT_TRUE(attributes.alternate_keys[0].duplicates);
    EXPECT_EQ(attributes.alternate_keys[1].position, 20u);

    FileDescription other = layout();
    other.alternate_keys[0].duplicates = false;
    EXPECT_EQ(KeyedFile(other).open(OpenMode::input), status::attributes_mismatch);
    other = layout();
    other.key_position = 0;
    EXPECT_EQ(KeyedFile(other).open(OpenMode::input), status::attributes_mismatch);
    other = layout();
    other.alternate_keys.pop_back();
    EXPECT_EQ(KeyedFile(other).open(OpenMode::input_output), status::attributes_mismatch);
    other = layout();
    other.alternate_keys[1].position = 26;  // runs past the record
    EXPECT_EQ(KeyedFile(other).open(OpenMode::output), status::attributes_mismatch);
    // A pair with its prime key first and no alternate keys keeps the older
    // format, and the older format opens with no alternate keys.
    KeyedFile plain(description("PLAIN.DAT", 12, 4));
    ASSERT_EQ(plain.open(OpenMode::output), status::success);
    ASSERT_EQ(plain.close(), status::success);
    std::ifstream in(path("PLAIN.DAT"), std::ios::binary);
    char header[12];
    in.read(header, 12);
    EXPECT_EQ(header[8], 2);
    EXPECT_EQ(read_attributes(dos("PLAIN.DAT")).alternate_keys.size(), 0u);
}

// A child writes records whose departments repeat and kills
// itself: the pair opens with every write, in the order written along the
// department.
TEST_F(KeyedAlternateTest, AKilledSessionLeavesTheDuplicatesInTheOrderWritten) {
    {
        KeyedFile file(layout());
        ASSERT_EQ(file.open(OpenMode::output), status::success);
        ASSERT_EQ(file.write(person("P0000", "SALE", "B00000")), status::success);
        ASSERT_EQ(file.close(), status::success);
    }
    const char* departments[] = {"SHIP", "ACCT", "SALE"};
    auto record_of = [&](int i) {
        char prime[16], badge[16];
        std::snprintf(prime, sizeof prime, "P%04d", 1000 - i);  // primes descend as they are written
        std::snprintf(badge, sizeof badge, "B%05d", i + 1);
        return person(prime, departments[i % 3], badge);
    };
    const int writes = 700;
    pid_t pid = ::fork();
    if (pid == 0) {
        KeyedFile file(layout());
        if (!file.open(OpenMode::input_output).ok()) std::_Exit(3);
        for (int i = 0; i < writes; ++i)
            if (!file.write(record_of(i)).ok()) std::_Exit(4);
        ::raise(SIGKILL);
        std::_Exit(5);
    }
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << wstatus;
    KeyedFile file(layout());
    ASSERT_EQ(file.open(OpenMode::input), status::success);
    const std::size_t kept = file.record_count() - 1;
    EXPECT_EQ(kept, static_cast<std::size_t>(writes));  // every write acknowledged with 00
    std::vector<std::string> expected;
    for (const char* d : {"ACCT", "SALE", "SHIP"}) {
        if (std::string(d) == "SALE") expected.push_back("P0000");
        for (std::size_t i = 0; i < kept; ++i)
            if (departments[i % 3] == std::string(d)) expected.push_back(field(record_of(static_cast<int>(i)), kPrime));
    }
    EXPECT_EQ(primes_along(file, 1, ""), expected);
    EXPECT_EQ(primes_along(file, 2, "").size(), kept + 1);
}

// The keys' stored order is the base's: a close that folds nothing in writes
// only the index's spare header slot in place (the index stays the same
// file), whether its rewrites kept every alternate value or gave one, and
// the next open applies the log over the stored order. Each time the pair
// reopens with every record in its place along each key and its new contents.
TEST_F(KeyedAlternateTest, RewritesThatKeepTheValuesLeaveTheOrderAndAChangedValueMovesTheRecord) {
    const char* departments[] = {"SHIP", "ACCT", "SALE"};
    auto record_of = [&](int i, const char* department, char fill) {
        char prime[16], badge[16];
        std::snprintf(prime, sizeof prime, "P%04d", i);
        std::snprintf(badge, sizeof badge, "B%05d", 500 - i);
        return person(prime, department, badge, fill);
    };
    std::map<std::string, Bytes> held;  // prime -> record
    {
        KeyedFile file(layout());
        ASSERT_EQ(file.open(OpenMode::output), status::success);
        for (int i = 0; i < 200; ++i) {
            held[field(record_of(i, "", '.'), kPrime)] = record_of(i, departments[i % 3], '.');
            ASSERT_TRUE(file.write(held[field(record_of(i, "", '.'), kPrime)]).ok());
        }
        ASSERT_EQ(file.close(), status::success);
    }
    auto index_inode = [&] {
        struct stat st {};
        return ::stat(path("STAFF.IDX").c_str(), &st) == 0 ? st.st_ino : 0;
    };
    // Along a key: by value, then in the order the records took it: as they
    // were written (by prime), a record that took its value since last.
    std::set<std::string> moved;
    auto expected_along = [&](const KeyDescription& key) {
        std::vector<std::pair<std::string, std::string>> order;  // (value, rank), the rank ending in the prime
        for (const auto& [prime, record] : held)
            order.emplace_back(field(record, key), (moved.count(prime) ? "~" : "") + prime);
        std::sort(order.begin(), order.end());
        std::vector<std::string> primes;
        for (const auto& entry : order) primes.push_back(entry.second.substr(entry.second.size() - 5));
        return primes;
    };
    auto check_reopened = [&] {
        KeyedFile file(layout());
        ASSERT_EQ(file.open(OpenMode::input), status::success);
        EXPECT_EQ(primes_along(file, 1, ""), expected_along(kAlternates[0]));
        EXPECT_EQ(primes_along(file, 2, ""), expected_along(kAlternates[1]));
        for (const auto& [prime, record] : held) {
            Bytes found(kRecordLength);
            std::copy(record.begin() + 20, record.begin() + 26, found.begin() + 20);
            ASSERT_TRUE(file.read(found, 2).ok()) << prime;
            EXPECT_EQ(found, record) << prime;
        }
    };
    auto session = [&](const std::function<void(KeyedFile&)>& changes) {
        KeyedFile file(layout());
        ASSERT_EQ(file.open(OpenMode::input_output), status::success);
        changes(file);
        ASSERT_EQ(file.close(), status::success);
    };

    const auto before = index_inode();
    // Fewer changes than a quarter of the records, so no close writes the pair whole.
    session([&](KeyedFile& file) {
        for (auto& [prime, record] : held) {
            if (prime.back() != '0' && prime.back() != '5') continue;
            std::fill(record.begin() + 4, record.begin() + 10, 'x');  // outside every key
            ASSERT_TRUE(file.rewrite(record).ok()) << prime;
        }
    });
    EXPECT_EQ(index_inode(), before);  // the slot written in place
    check_reopened();

    // P0004 leaves ACCT for SALE, the last there; then the values kept again.
    session([&](KeyedFile& file) {
        Bytes& moved_record = held["P0004"];
        std::copy_n("SALE", 4, moved_record.begin());
        EXPECT_EQ(file.rewrite(moved_record), status::duplicate_alternate);
    });
    moved.insert("P0004");
    EXPECT_EQ(index_inode(), before);  // still the slot alone
    check_reopened();
    session([&](KeyedFile& file) {
        Bytes& kept = held["P0010"];
        kept[9] = 'y';
        ASSERT_TRUE(file.rewrite(kept).ok());
    });
    check_reopened();
}

// 2000 staff, ten to a department (D000 to D199), badges unique: the
// department's stored order fills five pages of the index, and its
// inverse (a row number of two bytes per record) one.
class KeyedAlternatePagesTest : public KeyedAlternateTest {
protected:
    static constexpr int kStaff = 2000;
    static Bytes staff(int i, char fill = '.') {
        char prime[16], department[16], badge[16];
        std::snprintf(prime, sizeof prime, "P%04d", i);
        std::snprintf(department, sizeof department, "D%03d", i / 10);
        std::snprintf(badge, sizeof badge, "B%05d", 90000 - i);
        return person(prime, department, badge, fill);
    }
    void load() {
        KeyedFile file(layout());
        ASSERT_EQ(file.open(OpenMode::output), status::success);
        for (int i = 0; i < kStaff; ++i) ASSERT_TRUE(file.write(staff(i)).ok()) << i;
        ASSERT_EQ(file.close(), status::success);
    }
    std::string index_bytes() const {
        std::ifstream in(path("STAFF.IDX"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Where the index's parts lie: the tops, the table, the orders, then
    // the department's inverse.
    static detail::IndexLayout parts() {
        const std::uint64_t per_block = detail::records_per_block(kRecordLength);
        return detail::index_layout(true, true, kPrime.length, (kStaff + per_block - 1) / per_block, kStaff,
                                    {kAlternates[0].length, kAlternates[1].length}, kPrime.length, {true, false});
    }
    static std::uint64_t index_size() { return 2 * detail::kHeaderSize + parts().bytes; }
    static detail::TableLayout table() { return parts().table; }
    static std::uint64_t table_at() { return 2 * detail::kHeaderSize + parts().table_at; }
    static detail::TableLayout order(std::size_t k) { return parts().orders[k]; }
    static std::uint64_t order_at(std::size_t k) { return 2 * detail::kHeaderSize + parts().orders_at[k]; }
};

// A damaged page of an alternate key's order gives 30 to each operation
// that reads it and changes nothing; searches that stay on sound pages, and
// the prime key, serve as before.
TEST_F(KeyedAlternatePagesTest, ADamagedOrderPageGives30ToTheOperationsThatMeetIt) {
    load();
    std::string bytes = index_bytes();
    ASSERT_EQ(bytes.size(), index_size());
    // The last page of the department's order: rows 1816 on, D181 to D199.
    bytes[order_at(0) + (order(0).pages() - 1) * detail::kIndexPageBytes + 50] ^= 0x20;
    std::ofstream(path("STAFF.IDX"), std::ios::binary | std::ios::trunc) << bytes;

    KeyedFile file(layout());
    ASSERT_EQ(file.open(OpenMode::input_output), status::success);
    Bytes area = person("", "D010", "");
    EXPECT_EQ(file.read(area, 1), status::duplicate_alternate);
    EXPECT_EQ(area, staff(100));
    area = person("", "D190", "");
    EXPECT_EQ(file.read(area, 1), status::permanent_error);
    EXPECT_EQ(file.start(StartCondition::not_less, bytes_of("D195"), 1), status::permanent_error);
    EXPECT_EQ(file.start(StartCondition::last, {}, 1), status::permanent_error);
    // Changes that would read the page: a write taking a value there, a
    // rewrite and a delete giving one up.
    Bytes added = person("P9999", "D190", "B00001");
    EXPECT_EQ(file.write(added), status::permanent_error);
    Bytes moved = staff(1905);
    std::copy_n("D010", 4, moved.begin());
    EXPECT_EQ(file.rewrite(moved), status::permanent_error);
    EXPECT_EQ(file.remove(person("P1950", "", "")), status::permanent_error);
    // A rewrite that keeps its values reads no order; the badge's order is sound.
    EXPECT_EQ(file.rewrite(staff(1960, 'r')), status::success);
    area = person("", "", "B88040");
    EXPECT_EQ(file.read(area, 2), status::success);
    EXPECT_EQ(area, staff(1960, 'r'));
    EXPECT_EQ(file.record_count(), static_cast<std::uint64_t>(kStaff));
    ASSERT_EQ(file.close(), status::success);

    ASSERT_EQ(file.open(OpenMode::input), status::success);
    for (int i : {1905, 1950, 1960}) {
        area = person(field(staff(i), kPrime), "", "");
        ASSERT_EQ(file.read(area), status::success);
        EXPECT_EQ(area, staff(i, i == 1960 ? 'r' : '.'));
    }
    area = person("P9999", "", "");
    EXPECT_EQ(file.read(area), status::not_found);
}

// A close that changed only the log stores with it each alternate key's
// changes, so the next open reads no page of the orders: a damaged page
// that a change gave up a row in gives 30 to the operations that meet it.
// Without the map the open applies the log over the orders, and when a
// change in it gives up a row in the damaged page the open gives 30 rather
// than leave the record in two places along the key.
TEST_F(KeyedAlternatePagesTest, AnOrderPageTheLogGaveUpARowInGives30WhereverItIsMet) {
    load();
    {
        KeyedFile file(layout());
        ASSERT_EQ(file.open(OpenMode::input_output), status::success);
        Bytes moved = staff(1905);
        std::copy_n("D010", 4, moved.begin());  // gives up D190, in the last page
        EXPECT_EQ(file.rewrite(moved), status::duplicate_alternate);
        ASSERT_EQ(file.close(), status::success);
    }
    std::string bytes = index_bytes();
    bytes[order_at(0) + (order(0).pages() - 1) * detail::kIndexPageBytes + 50] ^= 0x20;
    std::ofstream(path("STAFF.IDX"), std::ios::binary | std::ios::trunc) << bytes;
    {
        KeyedFile file(layout());
        ASSERT_EQ(file.open(OpenMode::input), status::success);
        Bytes area = person("", "D190", "");
        EXPECT_EQ(file.read(area, 1), status::permanent_error);
        area = person("", "D010", "");
        EXPECT_EQ(file.read(area, 1), status::duplicate_alternate);
        EXPECT_EQ(area, staff(100));
        EXPECT_EQ(file.close(), status::success);
    }
    auto head = detail::read_index_head(path("STAFF.IDX"));
    ASSERT_TRUE(head);
    {
        std::fstream f(path("STAFF.DAT"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(head->header.log_end() + detail::kLogMapHeader));
        f.put('!');  // the map's first row: not taken
    }
    KeyedFile file(layout());
    EXPECT_EQ(file.open(OpenMode::input), status::permanent_error);
}

// A pair not in the page cache (its pages dropped after the load's sync) is
// searched the same, asking for the pages of each search ahead of it. Long
// records and keys spread the table over pages, so the page the open probes
// is not the one its headers lie in, and the open finds the pair cold
// (where the file system drops pages it is told to).
TEST_F(KeyedAlternateTest, APairNotInThePageCacheReadsTheSameAlongItsKeys) {
    constexpr int kBig = 300;
    FileDescription big = description("BIG.DAT", 4096, 120);
    big.alternate_keys = {{200, 100, true}, {400, 8, false}};
    auto record_of = [](int i, char fill) {
        Bytes r(4096, static_cast<std::uint8_t>(fill));
        const std::string prime = txdesk::testing::numbered_name("K", static_cast<unsigned>(i));
        const std::string group = txdesk::testing::numbered_name("G", static_cast<unsigned>(i / 10));
        const std::string badge = txdesk::testing::numbered_name("B", static_cast<unsigned>(90000 - i));
        std::copy(prime.begin(), prime.end(), r.begin());
        std::copy(group.begin(), group.end(), r.begin() + 200);
        std::copy(badge.begin(), badge.end(), r.begin() + 400);
        return r;
    };
    {
        KeyedFile file(big);
        ASSERT_EQ(file.open(OpenMode::output), status::success);
        for (int i = 0; i < kBig; ++i) ASSERT_TRUE(file.write(record_of(i, '.')).ok()) << i;
        ASSERT_EQ(file.close(), status::success);
    }
    for (const char* name : {"BIG.IDX", "BIG.DAT"}) {
        const int fd = ::open(path(name).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
    KeyedFile file(big);
    ASSERT_EQ(file.open(OpenMode::input_output), status::success);
    auto area_with = [](const Bytes& record, std::size_t at, std::size_t length) {
        Bytes area(4096, ' ');
        std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(at), length,
                    area.begin() + static_cast<std::ptrdiff_t>(at));
        return area;
    };
    for (int i : {0, 123, 299, 150}) {
        Bytes area = area_with(record_of(i, '.'), 400, 8);
        ASSERT_EQ(file.read(area, 2), status::success) << i;
        EXPECT_EQ(area, record_of(i, '.')) << i;
        area = area_with(record_of(i, '.'), 200, 100);
        ASSERT_EQ(file.read(area, 1), status::duplicate_alternate) << i;
        EXPECT_EQ(area, record_of(i / 10 * 10, '.')) << i;
    }
    // A record moved to the first group comes last in it.
    Bytes moved = record_of(234, '.');
    moved[1000] = 'm';
    const Bytes first_group = record_of(0, '.');
    std::copy_n(first_group.begin() + 200, 100, moved.begin() + 200);
    EXPECT_EQ(file.rewrite(moved), status::duplicate_alternate);
    ASSERT_EQ(file.start(StartCondition::not_greater, Bytes(first_group.begin() + 200, first_group.begin() + 300), 1),
              status::success);
    Bytes record(4096);
    ASSERT_EQ(file.read_previous(record), status::duplicate_alternate);
    EXPECT_EQ(record, moved);
    ASSERT_EQ(file.close(), status::success);
}

// An index written before the orders lay in pages (version 5: after the
// table, each order whole as [count 8] then its rows, under the header's
// body checksum) opens with its orders read whole; the first close that
// changes the pair writes it whole again, with its orders in pages.
TEST_F(KeyedAlternatePagesTest, AnOlderIndexOpensAndItsFirstChangingCloseWritesItInPages) {
    load();
    const std::string paged = index_bytes();
    auto header = detail::Header::parse(detail::HeaderKind::index,
                                        {reinterpret_cast<const std::uint8_t*>(paged.data()), detail::kHeaderSize});
    ASSERT_TRUE(header);
    ASSERT_EQ(header->version(), detail::kIndexInverseVersion);
    std::string sections;
    for (std::size_t k = 0; k < 2; ++k) {
        std::uint8_t count[8];
        detail::put_u64(count, kStaff);
        sections.append(reinterpret_cast<const char*>(count), 8);
        for (std::uint64_t r = 0; r < kStaff; ++r)
            sections.append(paged, order_at(k) + order(k).row_at(r), order(k).row);
    }
    header->set_version(detail::kIndexPagesVersion);
    header->set_body_crc(detail::crc32c(0, sections.data(), sections.size()));
    const auto& sealed = header->seal();
    std::string older(sealed.begin(), sealed.end());
    older += std::string(detail::kHeaderSize, '\0');
    older += paged.substr(table_at(), table().bytes());
    older += sections;
    std::ofstream(path("STAFF.IDX"), std::ios::binary | std::ios::trunc) << older;

    std::vector<std::string> along_department;
    for (int i = 0; i < kStaff; ++i) along_department.push_back(field(staff(i), kPrime));
    {
        KeyedFile file(layout());
        ASSERT_EQ(file.open(OpenMode::input), status::success);
        EXPECT_EQ(primes_along(file, 1, ""), along_department);
        ASSERT_EQ(file.close(), status::success);
    }
    EXPECT_EQ(index_bytes(), older);  // a session that changes nothing writes nothing
    {
        KeyedFile file(layout());
        ASSERT_EQ(file.open(OpenMode::input_output), status::success);
        Bytes moved = staff(5);
        std::copy_n("D001", 4, moved.begin());  // last among D001's
        EXPECT_EQ(file.rewrite(moved), status::duplicate_alternate);
        ASSERT_EQ(file.close(), status::success);
    }
    along_department.erase(along_department.begin() + 5);
    along_department.insert(along_department.begin() + 19, "P0005");
    const std::string rewritten = index_bytes();
    ASSERT_GE(rewritten.size(), detail::kHeaderSize);
    EXPECT_EQ(rewritten[8], static_cast<char>(detail::kIndexInverseVersion));
    EXPECT_EQ(rewritten.size(), index_size());
    KeyedFile file(layout());
    ASSERT_EQ(file.open(OpenMode::input), status::success);
    EXPECT_EQ(primes_along(file, 1, ""), along_department);
    Bytes area = person("", "", "B89995");
    ASSERT_EQ(file.read(area, 2), status::success);
    EXPECT_EQ(field(area, kAlternates[0]), "D001");
}

// Random sessions of writes, rewrites and deletes over a loaded pair, each
// closed with only its log: the next open takes every key's changes from
// the log's map and reads no base block or index page (each one damaged,
// it still opens), and gives each key the order the session left, the same
// as an open that replays the log entry by entry (its map damaged, or
// sealed again over a key's part that does not fit).
TEST_F(KeyedAlternatePagesTest, TheLogsMapGivesTheOrdersReplayGivesAndReadsNoBaseOrIndexPage) {
    load();
    std::mt19937 random(2412);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto contents = [&](const char* name) {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto put_back = [&](const char* name, const std::string& bytes) {
        std::ofstream(path(name), std::ios::binary | std::ios::trunc) << bytes;
    };
    // Every key's order as read along it, with each read's status.
    auto orders = [&](KeyedFile& file) {
        std::vector<std::string> seen;
        for (KeyIndex k : {KeyIndex{0}, KeyIndex{1}, KeyIndex{2}}) {
            std::vector<std::string> statuses;
            for (const std::string& p : primes_along(file, k, "", &statuses)) seen.push_back(p);
            seen.insert(seen.end(), statuses.begin(), statuses.end());
            seen.emplace_back(file.status().text());
        }
        return seen;
    };
    int mapped = 0;
    for (int session = 0; session < 14 && !HasFailure(); ++session) {
        SCOPED_TRACE("session " + std::to_string(session));
        std::vector<std::string> expected;
        {
            KeyedFile file(layout());
            ASSERT_EQ(file.open(OpenMode::input_output), status::success);
            for (int i = 0, n = 1 + pick(70); i < n; ++i) {
                Bytes record = staff(pick(2300), static_cast<char>('a' + pick(26)));
                char value[16];
                if (pick(2)) {
                    std::snprintf(value, sizeof value, "D%03d", pick(250));
                    std::copy_n(value, 4, record.begin());
                }
                if (pick(4) == 0) {
                    std::snprintf(value, sizeof value, "B%05d", 87000 + pick(3000));
                    std::copy_n(value, 6, record.begin() + 20);
                }
                const int r = pick(10);
                const FileStatus s = r < 3 ? file.write(record) : r < 8 ? file.rewrite(record) : file.remove(record);
                ASSERT_NE(s.text(), "30");
            }
            expected = orders(file);
            ASSERT_EQ(file.close(), status::success);
        }
        auto head = detail::read_index_head(path("STAFF.IDX"));
        ASSERT_TRUE(head);
        const std::uint64_t log_end = head->header.log_end();
        const std::uint64_t base_end = detail::kHeaderSize + head->header.base_count() * kRecordLength;
        {
            KeyedFile file(layout());
            ASSERT_EQ(file.open(OpenMode::input), status::success);
            EXPECT_EQ(orders(file), expected);
        }
        if (log_end == base_end) continue;  // the close wrote the pair whole: no log, no map
        ++mapped;
        const std::string data = contents("STAFF.DAT"), index = contents("STAFF.IDX");
        // Every base block and every index page past the header slots damaged.
        std::string broken_data = data, broken_index = index;
        const std::uint64_t block = detail::records_per_block(kRecordLength) * kRecordLength;
        for (std::uint64_t at = detail::kHeaderSize + kRecordLength - 1; at < base_end; at += block)
            broken_data[at] ^= 1;
        for (std::uint64_t at = 2 * detail::kHeaderSize + 100; at < index.size(); at += detail::kIndexPageBytes)
            broken_index[at] ^= 1;
        put_back("STAFF.DAT", broken_data);
        put_back("STAFF.IDX", broken_index);
        {
            KeyedFile file(layout());
            ASSERT_EQ(file.open(OpenMode::input), status::success);
            Bytes area = person("", "D010", "");
            EXPECT_EQ(file.read(area, 1), status::permanent_error);  // the damage is there to meet
            EXPECT_EQ(file.close(), status::success);
        }
        // Replay: the map's first row damaged.
        broken_data = data;
        broken_data[log_end + detail::kLogMapHeader] ^= 1;
        put_back("STAFF.DAT", broken_data);
        {
            KeyedFile file(layout());
            EXPECT_EQ(file.open(OpenMode::input), status::permanent_error);  // replay reads the damaged blocks
        }
        put_back("STAFF.IDX", index);
        {
            KeyedFile file(layout());
            ASSERT_EQ(file.open(OpenMode::input), status::success);
            EXPECT_EQ(orders(file), expected);
        }
        // A map that passes its checksum but whose first key's part does not
        // fit the rest (one place more than it holds) is set aside too.
        {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
            detail::LogChain chain;
            for (std::uint64_t at = base_end; at < log_end;) {
                const std::uint32_t n =
                    detail::log_block_entries(bytes, data.size(), at, head->header.pair_id(), kRecordLength + 1, chain);
                ASSERT_GT(n, 0u);
                at += detail::kLogBlockHeader + std::uint64_t{n} * (kRecordLength + 1);
            }
            const std::uint64_t rows = detail::get_u64(bytes + log_end + 8);
            std::vector<std::uint8_t> map(bytes + log_end, bytes + log_end + detail::log_map_length(rows));
            const std::size_t places = detail::kLogMapHeader + 12;
            detail::put_u32(map.data() + places, detail::get_u32(map.data() + places) + 1);
            detail::seal_log_map(map, log_end, head->header.pair_id(), chain);
            broken_data = data;
            std::copy(map.begin(), map.end(), broken_data.begin() + static_cast<std::ptrdiff_t>(log_end));
            put_back("STAFF.DAT", broken_data);
            put_back("STAFF.IDX", broken_index);
            KeyedFile file(layout());
            EXPECT_EQ(file.open(OpenMode::input), status::permanent_error);  // replayed over the damage
            put_back("STAFF.IDX", index);
            ASSERT_EQ(file.open(OpenMode::input), status::success);
            EXPECT_EQ(orders(file), expected);
        }
        put_back("STAFF.DAT", data);
    }
    EXPECT_GE(mapped, 8);
}

// ----- against a model ---------------------------------------------------------

class Model {
public:
    struct Held {
        Bytes record;
        std::uint64_t arrival[2];  // when it took its value of each alternate key
    };
    std::map<std::string, Held> records;

    // The records along alternate key `k` (1, 2): (value, arrival) -> prime.
    std::map<std::pair<std::string, std::uint64_t>, std::string> along(KeyIndex k) const {
        std::map<std::pair<std::string, std::uint64_t>, std::string> order;
        for (const auto& [prime, held] : records)
            order[{field(held.record, kAlternates[k - 1]), held.arrival[k - 1]}] = prime;
        return order;
    }
    bool held_by_other(KeyIndex k, const std::string& value, const std::string& prime) const {
        for (const auto& [p, held] : records)
            if (p != prime && field(held.record, kAlternates[k - 1]) == value) return true;
        return false;
    }
    FileStatus write_or_rewrite(const Bytes& record, bool rewrite) {
        const std::string prime = field(record, kPrime);
        auto it = records.find(prime);
        if (rewrite ? it == records.end() : it != records.end())
            return rewrite ? status::not_found : status::duplicate_key;
        FileStatus result = status::success;
        for (KeyIndex k : {KeyIndex{2}, KeyIndex{1}}) {
            const std::string value = field(record, kAlternates[k - 1]);
            if (rewrite && field(it->second.record, kAlternates[k - 1]) == value) continue;
            if (!held_by_other(k, value, prime)) continue;
            if (!kAlternates[k - 1].duplicates) return status::duplicate_key;
            result = status::duplicate_alternate;
        }
        Held held{record, {arrival_, arrival_ + 1}};
        arrival_ += 2;
        if (rewrite) {
            for (int k = 0; k < 2; ++k)
                if (field(it->second.record, kAlternates[k]) == field(record, kAlternates[k]))
                    held.arrival[k] = it->second.arrival[k];
        }
        records[prime] = held;
        return result;
    }

    // Read next, read previous and reads by key along the key of reference.
    KeyIndex reference = prime_key;
    bool has_position = false, inclusive = true;
    bool at_open = false;                         // before the first record: read previous finds none
    std::pair<std::string, std::uint64_t> place;  // along the reference; the prime key's value alone for it

    FileStatus next(Bytes& record) {
        if (!has_position) return status::no_next_record;
        if (reference == prime_key) {
            auto it = inclusive ? records.lower_bound(place.first) : records.upper_bound(place.first);
            if (it == records.end()) return end();
            record = it->second.record;
            place = {it->first, 0};
            inclusive = false;
            return status::success;
        }
        auto order = along(reference);
        auto it = inclusive ? order.lower_bound(place) : order.upper_bound(place);
        if (it == order.end()) return end();
        return deliver(order, it, record);
    }
    FileStatus previous(Bytes& record) {
        if (!has_position) return status::no_next_record;
        if (at_open) return end();
        if (reference == prime_key) {
            auto it = inclusive ? records.upper_bound(place.first) : records.lower_bound(place.first);
            if (it == records.begin()) return end();
            --it;
            record = it->second.record;
            place = {it->first, 0};
            inclusive = false;
            return status::success;
        }
        auto order = along(reference);
        auto it = inclusive ? order.upper_bound(place) : order.lower_bound(place);
        if (it == order.begin()) return end();
        return deliver(order, std::prev(it), record, true);
    }
    FileStatus read(KeyIndex k, const std::string& value, Bytes& record) {
        if (k == prime_key) {
            auto it = records.find(value);
            if (it == records.end()) return missing();
            reference = prime_key;
            has_position = true;
            at_open = false;
            record = it->second.record;
            place = {value, 0};
            inclusive = false;
            return status::success;
        }
        auto order = along(k);
        auto it = order.lower_bound({value, 0});
        if (it == order.end() || it->first.first != value) return missing();
        reference = k;
        return deliver(order, it, record);
    }
    FileStatus start(KeyIndex k, StartCondition condition, const std::string& value) {
        const std::size_t length = k == prime_key ? kPrime.length : kAlternates[k - 1].length;
        const bool high = condition == StartCondition::greater || condition == StartCondition::not_greater;
        std::string bound = value.substr(0, length);
        const std::size_t prefix = bound.size();
        bound.resize(length, high ? '\xFF' : '\0');
        // Every key as (value, arrival); the prime key's arrival is 0.
        std::map<std::pair<std::string, std::uint64_t>, std::string> order;
        if (k == prime_key) {
            for (const auto& [p, held] : records) order[{p, 0}] = p;
        } else {
            order = along(k);
        }
        const std::pair<std::string, std::uint64_t> lowest{bound, 0}, highest{bound, ~std::uint64_t{0}};
        auto before = [&](auto it) { return it == order.begin() ? order.end() : std::prev(it); };
        auto it = order.end();
        switch (condition) {
            case StartCondition::greater:
                it = order.upper_bound(highest);
                break;
            case StartCondition::less:
                it = before(order.lower_bound(lowest));
                break;
            case StartCondition::not_greater:
                it = before(order.upper_bound(highest));
                break;
            case StartCondition::first:
                it = order.begin();
                break;
            case StartCondition::last:
                it = before(order.end());
                break;
            default:
                it = order.lower_bound(lowest);
                break;
        }
        if (it == order.end() ||
            (condition == StartCondition::equal && it->first.first.compare(0, prefix, bound, 0, prefix) != 0))
            return missing();
        reference = k;
        has_position = true;
        at_open = false;
        inclusive = true;
        place = it->first;
        return status::success;
    }

private:
    FileStatus end() {
        has_position = false;
        return status::end_of_file;
    }
    FileStatus missing() {
        has_position = false;
        return status::not_found;
    }
    // 02 when the record after, in the direction read, has the same value.
    template <typename Order>
    FileStatus deliver(const Order& order, typename Order::const_iterator it, Bytes& record, bool backward = false) {
        record = records.at(it->second).record;
        place = it->first;
        inclusive = false;
        has_position = true;
        at_open = false;
        if (backward) {
            return it != order.begin() && std::prev(it)->first.first == it->first.first ? status::duplicate_alternate
                                                                                        : status::success;
        }
        auto following = std::next(it);
        return following != order.end() && following->first.first == it->first.first ? status::duplicate_alternate
                                                                                     : status::success;
    }
    std::uint64_t arrival_ = 0;
};

TEST_F(KeyedAlternateTest, RandomOperationsAlongEveryKeyAgreeWithTheModel) {
    Model model;
    std::mt19937 random(77);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto prime = [&] { return txdesk::testing::numbered_name("P", static_cast<unsigned>(1000 + pick(300))); };
    const char* departments[] = {"ACCT", "SALE", "SHIP", "TECH", "LEGL"};
    auto department = [&] { return std::string(departments[pick(5)]); };
    auto badge = [&] { return txdesk::testing::numbered_name("B", static_cast<unsigned>(10000 + pick(600))); };
    {
        KeyedFile file(layout());
        ASSERT_EQ(file.open(OpenMode::output), status::success);
        ASSERT_EQ(file.close(), status::success);
    }
    int operations = 0;
    for (int session = 0; session < 24 && !HasFailure(); ++session) {
        SCOPED_TRACE("session " + std::to_string(session));
        KeyedFile file(layout());
        ASSERT_EQ(file.open(session % 6 == 5 ? OpenMode::input : OpenMode::input_output), status::success);
        const bool input = session % 6 == 5;
        model.has_position = true;
        model.at_open = true;
        model.inclusive = true;
        model.reference = prime_key;
        model.place = {std::string(kPrime.length, '\0'), 0};
        const int length = pick(3) == 0 ? 1 + pick(30) : 300 + pick(500);
        for (int i = 0; i < length && !HasFailure(); ++i, ++operations) {
            const int r = pick(100);
            Bytes record(kRecordLength, '?'), expected_record;
            FileStatus got, expected;
            std::string what;
            if (r < 40 && !input) {
                Bytes candidate = person(prime(), department(), badge(), static_cast<char>('a' + pick(26)));
                const bool rewrite = r >= 22;
                what = (rewrite ? "rewrite " : "write ") + field(candidate, kPrime);
                got = rewrite ? file.rewrite(candidate) : file.write(candidate);
                expected = model.write_or_rewrite(candidate, rewrite);
            } else if (r < 50 && !input) {
                const std::string p = prime();
                what = "delete " + p;
                got = file.remove(person(p, "", ""));
                expected = model.records.erase(p) ? status::success : status::not_found;
            } else if (r < 65) {
                const KeyIndex k = static_cast<KeyIndex>(pick(3));
                const std::string value = k == 0 ? prime() : k == 1 ? department() : badge();
                what = "read along " + std::to_string(k) + " " + value;
                Bytes area = k == 0 ? person(value, "", "") : k == 1 ? person("", value, "") : person("", "", value);
                got = file.read(area, k);
                record = area;
                expected = model.read(k, value, expected_record);
            } else if (r < 78) {
                what = "read next";
                got = file.read_next(record);
                expected = model.next(expected_record);
            } else if (r < 90) {
                what = "read previous";
                got = file.read_previous(record);
                expected = model.previous(expected_record);
            } else {
                const KeyIndex k = static_cast<KeyIndex>(pick(3));
                std::string value = k == 0 ? prime() : k == 1 ? department() : badge();
                value.resize(1 + pick(static_cast<int>(value.size())));
                const auto condition = static_cast<StartCondition>(pick(7));
                what = "start " + std::to_string(static_cast<int>(condition)) + " along " + std::to_string(k) + " " +
                       value;
                got = file.start(condition, Bytes(value.begin(), value.end()), k);
                expected = model.start(k, condition, value);
            }
            ASSERT_EQ(got.text(), expected.text()) << what << " (operation " << i << ")";
            if (got.ok() && !expected_record.empty()) {
                ASSERT_EQ(record, expected_record) << what;
            }
        }
        ASSERT_EQ(file.close(), status::success);
        // Reopened, every key orders the records as the model does.
        KeyedFile check(layout());
        ASSERT_EQ(check.open(OpenMode::input), status::success);
        EXPECT_EQ(check.record_count(), model.records.size());
        for (KeyIndex k : {KeyIndex{0}, KeyIndex{1}, KeyIndex{2}}) {
            std::vector<std::string> expected;
            if (k == prime_key) {
                for (const auto& [p, held] : model.records) expected.push_back(p);
            } else {
                for (const auto& [place, p] : model.along(k)) expected.push_back(p);
            }
            if (expected.empty()) continue;
            EXPECT_EQ(primes_along(check, k, ""), expected) << "along key " << k;
        }
    }
    EXPECT_GT(operations, 5000);
}

}  // namespace
}  // namespace txdesk::facilities::keyed
