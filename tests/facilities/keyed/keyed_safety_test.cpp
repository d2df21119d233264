// Crash safety (children killed with SIGKILL mid-load and mid-add), damaged,
// truncated and foreign files, two processes on one pair, and a full disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "crc32c.h"
#include "format.h"
#include "keyed_test_support.h"
#include "session.h"

namespace txdesk::facilities::keyed {
namespace {

using testing::Bytes;
using testing::make_record;
using Clock = std::chrono::steady_clock;

std::string key_for(int i, std::size_t length) {
    std::string digits = std::to_string(i);
    return std::string(length - digits.size(), '0') + digits;
}

Bytes numbered_record(int i, char fill, std::size_t record_length = 256, std::size_t key_length = 18) {
    return make_record(key_for(i, key_length), record_length, fill);
}

class KeyedSafetyTest : public testing::KeyedDirectory {
protected:
    bool keyfile_check(const std::string& base) {
        std::string command = std::string(TXDESK_BIN_DIR) + "/KEYFILE check '" + dos(base) + "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    // The records of a pair, in key order; the open status must be 00.
    std::vector<Bytes> contents(const std::string& base, std::size_t record_length = 256, std::size_t key_length = 18) {
        KeyedFile file(description(base, record_length, key_length));
        EXPECT_EQ(file.open(OpenMode::input).text(), "00");
        std::vector<Bytes> records;
        Bytes record(record_length);
        while (file.read_next(record).ok()) records.push_back(record);
        EXPECT_EQ(file.status().text(), "10");
        return records;
    }

    void load(const std::string& base, int count, char fill, std::size_t record_length = 256,
              std::size_t key_length = 18) {
        KeyedFile file(description(base, record_length, key_length));
        ASSERT_EQ(file.open(OpenMode::output), status::success);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(file.write(numbered_record(i, fill, record_length, key_length)), status::success);
        ASSERT_EQ(file.close(), status::success);
    }

    // Runs `work` in a child and kills it with SIGKILL after `delay`
    // (or lets it finish); returns whether it finished on its own.
    static bool run_child(const std::function<void()>& work, std::chrono::microseconds delay) {
        pid_t pid = ::fork();
        if (pid == 0) {
            work();
            std::_Exit(0);
        }
        std::this_thread::sleep_for(delay);
        ::kill(pid, SIGKILL);
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
    }

    std::chrono::microseconds duration_of(const std::function<void()>& work) {
        auto begin = Clock::now();
        pid_t pid = ::fork();
        if (pid == 0) {
            work();
            std::_Exit(0);
        }
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin);
    }
};

constexpr int kTrials = 40;

// Records written in key order become the new pair as they stand; records
// written out of order are sorted into it at close: both must commit whole.
TEST_F(KeyedSafetyTest, AKilledLoadLeavesTheOldPairOrTheNewOne) {
    std::vector<Bytes> old_state, new_state;
    for (int i = 0; i < 30; ++i) old_state.push_back(numbered_record(i * 2, 'o'));
    for (int i = 0; i < 200; ++i) new_state.push_back(numbered_record(i, 'n'));
    std::vector<Bytes> shuffled = new_state;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
    for (const auto* written : {&new_state, &shuffled}) {
        SCOPED_TRACE(written == &new_state ? "in key order" : "out of order");
        auto work = [&] {
            KeyedFile file(description("MPMSTR01.DAT", 256, 18));
            if (!file.open(OpenMode::output).ok()) std::_Exit(3);
            for (const Bytes& r : *written)
                if (!file.write(r).ok()) std::_Exit(4);
            if (!file.close().ok()) std::_Exit(5);
        };
        auto reset_old = [&] {
            KeyedFile file(description("MPMSTR01.DAT", 256, 18));
            ASSERT_EQ(file.open(OpenMode::output), status::success);
            for (const Bytes& r : old_state) ASSERT_EQ(file.write(r), status::success);
            ASSERT_EQ(file.close(), status::success);
        };
        reset_old();
        auto full = duration_of(work);
        std::mt19937 random(4);
        int saw_old = 0, saw_new = 0;
        for (int trial = 0; trial < kTrials; ++trial) {
            SCOPED_TRACE(trial);
            reset_old();
            auto delay = std::chrono::microseconds(random() % (full.count() + 1));
            bool finished = run_child(work, delay);
            auto records = contents("MPMSTR01.DAT");
            ASSERT_TRUE(keyfile_check("MPMSTR01.DAT"));
            ASSERT_TRUE(records == old_state || records == new_state) << records.size() << " records";
            if (finished) {
                ASSERT_EQ(records, new_state);
            }
            (records == old_state ? saw_old : saw_new)++;
        }
        // The delays spread over the whole run, so both outcomes turn up.
        EXPECT_GT(saw_old, 0);
        EXPECT_GT(saw_new, 0);
    }
}

// A killed session keeps every change it acknowledged: the child counts the
// operations that returned 00 in memory shared with the parent.
TEST_F(KeyedSafetyTest, AKilledAddLeavesThePairWithAPrefixOfTheRecordsWrittenAndEveryOneAcknowledged) {
    void* shared = ::mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    volatile int* acknowledged = static_cast<volatile int*>(shared);
    auto work = [&] {
        KeyedFile file(description("MPMSTR01.DAT", 256, 18));
        if (!file.open(OpenMode::input_output).ok()) std::_Exit(3);
        // Rewrites, deletes and new records mixed, each a step in the prefix.
        for (int i = 0; i < 300; ++i) {
            FileStatus s = i % 3 == 2    ? file.rewrite(numbered_record(i / 3, 'r'))
                           : i % 10 == 1 ? file.remove(testing::bytes_of(key_for(200 + i, 18)))
                                         : file.write(numbered_record(1000 + i, 'a'));
            if (!s.ok()) std::_Exit(4);
            *acknowledged = i + 1;
        }
        if (!file.close().ok()) std::_Exit(5);
    };
    // The state after each step of `work`, from the same starting pair.
    std::vector<std::map<std::string, Bytes>> states(1);
    for (int i = 0; i < 500; ++i) states[0][key_for(i, 18)] = numbered_record(i, 'o');
    for (int i = 0; i < 300; ++i) {
        auto next = states.back();
        if (i % 3 == 2) {
            next[key_for(i / 3, 18)] = numbered_record(i / 3, 'r');
        } else if (i % 10 == 1) {
            next.erase(key_for(200 + i, 18));
        } else {
            next[key_for(1000 + i, 18)] = numbered_record(1000 + i, 'a');
        }
        states.push_back(std::move(next));
    }
    std::mt19937 random(7);
    std::set<std::size_t> steps_seen;
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(trial);
        load("MPMSTR01.DAT", 500, 'o');
        *acknowledged = 0;
        // Killed once a chosen number of operations has been acknowledged, so the
        // trials spread over the session however busy the machine is.
        const int target = static_cast<int>(random() % 301);
        pid_t pid = ::fork();
        if (pid == 0) {
            work();
            std::_Exit(0);
        }
        int wstatus = 0;
        bool ended = false;
        while (*acknowledged < target && !(ended = ::waitpid(pid, &wstatus, WNOHANG) == pid))
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
        }
        const bool finished = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
        auto records = contents("MPMSTR01.DAT");
        ASSERT_TRUE(keyfile_check("MPMSTR01.DAT"));
        std::map<std::string, Bytes> found;
        for (const Bytes& r : records) found[std::string(r.begin(), r.begin() + 18)] = r;
        auto it = std::find(states.begin(), states.end(), found);
        ASSERT_NE(it, states.end()) << "the pair holds no prefix of the operations: " << records.size() << " records";
        ASSERT_GE(it - states.begin(), *acknowledged) << "an acknowledged change is lost";
        if (finished) {
            ASSERT_EQ(it, states.end() - 1);
        }
        steps_seen.insert(static_cast<std::size_t>(it - states.begin()));
    }
    EXPECT_GT(steps_seen.size(), 3u);
    ::munmap(shared, sizeof(int));
}

// Sessions killed one after another on one pair, with no load between: each
// open takes the blocks the killed sessions left and goes on after them in
// the room kept, over whatever a kill left half written past them; every
// change acknowledged with 00 survives, and the pair holds a prefix of each
// session's changes. Some sessions close, and fold the log in.
TEST_F(KeyedSafetyTest, SessionsKilledOneAfterAnotherKeepEveryAcknowledgedChange) {
    void* shared = ::mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    volatile int* acknowledged = static_cast<volatile int*>(shared);
    constexpr int kRecords = 2000, kChanges = 300;
    load("K.DAT", kRecords, 'o');
    std::map<std::string, Bytes> state;
    for (int i = 0; i < kRecords; ++i) state[key_for(i, 18)] = numbered_record(i, 'o');
    // Trial t rewrites records t * 37 + i * 7 (mod the records) with a fill of its own.
    auto change = [&](int trial, int i) { return numbered_record((trial * 37 + i * 7) % kRecords, 'a' + trial % 26); };
    std::mt19937 random(17);
    for (int trial = 0; trial < 24 && !HasFailure(); ++trial) {
        SCOPED_TRACE(trial);
        const bool closes = trial % 6 == 5;
        const int target = static_cast<int>(random() % (kChanges + 1));
        *acknowledged = 0;
        pid_t pid = ::fork();
        if (pid == 0) {
            KeyedFile file(description("K.DAT", 256, 18));
            if (!file.open(OpenMode::input_output).ok()) std::_Exit(3);
            for (int i = 0; i < kChanges; ++i) {
                if (!file.rewrite(change(trial, i)).ok()) std::_Exit(4);
                *acknowledged = i + 1;
            }
            if (closes && !file.close().ok()) std::_Exit(5);
            ::pause();  // killed here at the latest
            std::_Exit(0);
        }
        int wstatus = 0;
        bool ended = false;
        while (*acknowledged < (closes ? kChanges : target) && !(ended = ::waitpid(pid, &wstatus, WNOHANG) == pid))
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        if (closes) std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the close's work
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
        }
        ASSERT_TRUE(WIFSIGNALED(wstatus)) << std::hex << wstatus;
        std::map<std::string, Bytes> found;
        for (const Bytes& r : contents("K.DAT")) found[std::string(r.begin(), r.begin() + 18)] = r;
        // The state after some prefix of the session's changes, at least the acknowledged ones.
        int prefix = 0;
        for (; prefix < *acknowledged; ++prefix) {
            const Bytes r = change(trial, prefix);
            state[std::string(r.begin(), r.begin() + 18)] = r;
        }
        while (found != state && prefix < kChanges) {
            const Bytes r = change(trial, prefix++);
            state[std::string(r.begin(), r.begin() + 18)] = r;
        }
        ASSERT_EQ(found.size(), state.size());
        ASSERT_TRUE(found == state) << "no prefix of the session's changes from " << *acknowledged;
        if (closes) {
            EXPECT_EQ(prefix, kChanges);
        }
        ASSERT_TRUE(keyfile_check("K.DAT"));
    }
    ::munmap(shared, sizeof(int));
}

// An add stopped after each of its instructions, as a kill may stop it: every
// state the data file passes through reopens with the records acknowledged
// before it, in a block's middle and where the add starts a new block.
TEST_F(KeyedSafetyTest, AnAddCutAfterAnyInstructionKeepsEveryAcknowledgedRecord) {
    constexpr std::size_t kRecord = 12, kKey = 4, kEntry = kRecord + 1, kBase = 3;
    for (const int acknowledged : {5, static_cast<int>(detail::kLogFlushEntries)}) {
        SCOPED_TRACE(acknowledged);
        load("P.DAT", kBase, 'o', kRecord, kKey);
        std::vector<Bytes> before, after;
        for (std::size_t i = 0; i < kBase; ++i)
            before.push_back(numbered_record(static_cast<int>(i), 'o', kRecord, kKey));
        for (int i = 0; i < acknowledged; ++i) before.push_back(numbered_record(100 + i, 'a', kRecord, kKey));
        after = before;
        after.push_back(numbered_record(100 + acknowledged, 'a', kRecord, kKey));

        pid_t pid = ::fork();
        if (pid == 0) {
            if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) std::_Exit(2);
            KeyedFile file(description("P.DAT", kRecord, kKey));
            if (!file.open(OpenMode::input_output).ok()) std::_Exit(3);
            for (int i = 0; i < acknowledged; ++i)
                if (!file.write(numbered_record(100 + i, 'a', kRecord, kKey)).ok()) std::_Exit(4);
            ::raise(SIGSTOP);  // the parent steps the next add
            if (!file.write(numbered_record(100 + acknowledged, 'a', kRecord, kKey)).ok()) std::_Exit(4);
            ::raise(SIGSTOP);
            std::_Exit(0);
        }
        struct Reaper {  // a failed assertion leaves no stopped child behind
            pid_t pid;
            ~Reaper() {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        };
        int wstatus = 0;
        ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
        Reaper reaper{pid};
        if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 2) GTEST_SKIP() << "no ptrace here";
        ASSERT_TRUE(WIFSTOPPED(wstatus) && WSTOPSIG(wstatus) == SIGSTOP) << std::hex << wstatus;

        // The log as replay reads it: the base, then the blocks up to the new entry.
        const std::uint64_t blocks = (acknowledged + detail::kLogFlushEntries) / detail::kLogFlushEntries;
        const std::size_t log_end =
            detail::kHeaderSize + kBase * kRecord + (acknowledged + 1) * kEntry + blocks * detail::kLogBlockHeader;
        const std::string copy = path("C.DAT").string();
        std::filesystem::copy_file(path("P.IDX"), path("C.IDX"));
        detail::UniqueFd data(::open(path("P.DAT").c_str(), O_RDONLY | O_CLOEXEC));
        std::string seen, now(log_end, '\0');
        int states = 0;
        for (long steps = 0;; ++steps) {
            ASSERT_EQ(::pread(data.get(), now.data(), log_end, 0), static_cast<ssize_t>(log_end));
            if (now != seen) {
                seen = now;
                std::ofstream(copy, std::ios::binary | std::ios::trunc) << now;
                auto records = contents("C.DAT", kRecord, kKey);
                ASSERT_TRUE(records == before || records == after) << records.size() << " records";
                ++states;
            }
            if (steps > 0 && WSTOPSIG(wstatus) == SIGSTOP) break;  // the add has returned
            ASSERT_EQ(::ptrace(PTRACE_SINGLESTEP, pid, nullptr, nullptr), 0);
            ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
            ASSERT_TRUE(WIFSTOPPED(wstatus)) << std::hex << wstatus;
        }
        EXPECT_EQ(contents("C.DAT", kRecord, kKey), after);
        EXPECT_GT(states, 2);
        std::filesystem::remove(path("C.IDX"));
    }
}

// Every bit flipped, every truncation and every foreign file of each kind is
// refused, at open or by the read that meets the damage (30); none crashes,
// none reads a wrong record.
TEST_F(KeyedSafetyTest, DamagedTruncatedAndForeignFilesAreRefused) {
    load("P.DAT", 5, 'p', 12, 4);
    load("Q.DAT", 5, 'p', 12, 4);  // the same attributes, another pair
    const auto data = path("P.DAT"), index = path("P.IDX");
    auto slurp = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto spill = [](const std::filesystem::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    };
    const std::string good_data = slurp(data), good_index = slurp(index);
    std::vector<Bytes> records;
    for (int i = 0; i < 5; ++i) records.push_back(numbered_record(i, 'p', 12, 4));
    // The open's status, or else the first read that fails; "00" only when
    // every record reads back as written, "wrong" when one reads back otherwise.
    auto open_status = [&] {
        KeyedFile file(description("P.DAT", 12, 4));
        FileStatus s = file.open(OpenMode::input);
        if (!s.ok()) return std::string(s.text());
        Bytes record(12);
        for (const Bytes& expected : records) {
            if (!(s = file.read_next(record)).ok()) return std::string(s.text());
            if (record != expected) return std::string("wrong");
        }
        if ((s = file.read_next(record)) != status::end_of_file) return std::string(s.text());
        for (const Bytes& expected : records) {
            record = expected;
            if (!(s = file.read(record)).ok()) return std::string(s.text());
        }
        return std::string("00");
    };
    ASSERT_EQ(open_status(), "00");
    for (auto [target, good] : {std::pair{data, good_data}, std::pair{index, good_index}}) {
        SCOPED_TRACE(target.filename().string());
        for (std::size_t i = 0; i < good.size(); ++i) {
            for (int bit : {0, 7}) {
                std::string bad = good;
                bad[i] = static_cast<char>(bad[i] ^ (1 << bit));
                spill(target, bad);
                const std::string outcome = open_status();
                // The index's spare header slot (bytes 64 to 127) is not read
                // while the slot in use is sound.
                const bool spare_slot = target == index && i >= 64 && i < 128;
                if (!spare_slot) {
                    ASSERT_NE(outcome, "00") << "byte " << i << " bit " << bit;
                }
                ASSERT_NE(outcome, "wrong") << "byte " << i << " bit " << bit;
            }
        }
        for (std::size_t length = 0; length < good.size(); length += (length < 70 ? 1 : 5)) {
            spill(target, good.substr(0, length));
            ASSERT_NE(open_status(), "00") << "cut to " << length;
        }
        for (const std::string& foreign :
             {std::string("This is not a keyed file.\n"), std::string(4096, '\0'), std::string(200, '\xff')}) {
            spill(target, foreign);
            ASSERT_EQ(open_status(), "30");
        }
        spill(target, good);
    }
    // Each file of the pair swapped for its like from another pair.
    std::filesystem::copy_file(path("Q.IDX"), index, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(open_status(), "30");
    spill(index, good_index);
    std::filesystem::copy_file(path("Q.DAT"), data, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(open_status(), "30");
    spill(data, good_data);
    std::filesystem::remove(index);
    EXPECT_EQ(open_status(), "30");
    spill(index, good_index);
    EXPECT_EQ(open_status(), "00");
    EXPECT_TRUE(keyfile_check("Q.IDX"));  // the index file's name stands for its pair
}

// A close that changed only the log writes the index's spare header slot in
// place; either slot damaged, the other stands and the log after it is
// replayed, so no closed session is lost; both damaged, the open gives 30.
TEST_F(KeyedSafetyTest, AnIndexHeaderSlotDamagedLeavesTheOtherStanding) {
    load("S.DAT", 40, 's', 27, 8);
    const auto index = path("S.IDX");
    struct stat before {};
    ASSERT_EQ(::stat(index.c_str(), &before), 0);
    for (int session = 0; session < 2; ++session) {
        KeyedFile file(description("S.DAT", 27, 8));
        ASSERT_EQ(file.open(OpenMode::input_output), status::success);
        ASSERT_EQ(file.write(numbered_record(100 + session, 'n', 27, 8)), status::success);
        ASSERT_EQ(file.rewrite(numbered_record(session, 'r', 27, 8)), status::success);
        ASSERT_EQ(file.close(), status::success);
    }
    struct stat after {};
    ASSERT_EQ(::stat(index.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    const std::vector<Bytes> expected = contents("S.DAT", 27, 8);
    ASSERT_EQ(expected.size(), 42u);
    std::string good;
    {
        std::ifstream in(index, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto damage = [&](std::initializer_list<std::size_t> slots) {
        std::string bad = good;
        for (std::size_t slot : slots) bad[slot * 64 + 30] ^= 0x10;
        std::ofstream(index, std::ios::binary | std::ios::trunc) << bad;
    };
    for (std::size_t slot : {0u, 1u}) {
        SCOPED_TRACE(slot);
        damage({slot});
        EXPECT_EQ(contents("S.DAT", 27, 8), expected);
        EXPECT_TRUE(keyfile_check("S.DAT"));
    }
    damage({0, 1});
    KeyedFile file(description("S.DAT", 27, 8));
    EXPECT_EQ(file.open(OpenMode::input).text(), "30");
}

// An index of one header, as pairs were written before the slots, opens as
// before; the first close that changes something writes it anew with slots.
TEST_F(KeyedSafetyTest, AnIndexOfOneHeaderOpensAndIsWrittenWithSlotsAtClose) {
    load("O.DAT", 700, 'o', 27, 8);
    const auto index = path("O.IDX");
    std::string bytes;
    {
        std::ifstream in(index, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t slotted_size = bytes.size();
    auto header = detail::Header::parse(detail::HeaderKind::index,
                                        {reinterpret_cast<const std::uint8_t*>(bytes.data()), detail::kHeaderSize});
    ASSERT_TRUE(header);
    // Its table fits in one page: the rows, then the page's checksum.
    ASSERT_LT(bytes.size(), 2 * detail::kHeaderSize + detail::kIndexPageBytes);
    const std::string rows = bytes.substr(2 * detail::kHeaderSize, bytes.size() - 2 * detail::kHeaderSize - 4);
    header->set_version(detail::kFormatVersion);
    header->set_body_crc(detail::crc32c(0, rows.data(), rows.size()));
    const auto& sealed = header->seal();
    const std::string old_form = std::string(sealed.begin(), sealed.end()) + rows;
    std::ofstream(index, std::ios::binary | std::ios::trunc) << old_form;
    const std::vector<Bytes> loaded = contents("O.DAT", 27, 8);
    ASSERT_EQ(loaded.size(), 700u);
    EXPECT_TRUE(keyfile_check("O.DAT"));
    {
        KeyedFile file(description("O.DAT", 27, 8));
        ASSERT_EQ(file.open(OpenMode::input_output), status::success);
        ASSERT_EQ(file.rewrite(numbered_record(5, 'r', 27, 8)), status::success);
        ASSERT_EQ(file.close(), status::success);
    }
    EXPECT_EQ(std::filesystem::file_size(index), slotted_size);
    std::vector<Bytes> expected = loaded;
    expected[5] = numbered_record(5, 'r', 27, 8);
    EXPECT_EQ(contents("O.DAT", 27, 8), expected);
}

// A log written before its blocks were chained (each block's checksum
// seeded with the pair id and its place alone, its count without a tag)
// replays as before, and the blocks a later session adds are chained after
// it. An unchained block after a chained one is not the log's: the room past
// the log may hold such a block, left from before, that would pass alone.
TEST_F(KeyedSafetyTest, AnUnchainedLogReplaysAndChainedBlocksGoOnAfterIt) {
    constexpr std::size_t kRecord = 27, kKey = 8, kEntry = kRecord + 1, kBase = 1300;  // 308 changes: no full write
    load("U.DAT", kBase, 'u', kRecord, kKey);
    std::map<std::string, Bytes> expected;
    for (std::size_t i = 0; i < kBase; ++i)
        expected[key_for(static_cast<int>(i), kKey)] = numbered_record(i, 'u', kRecord, kKey);
    auto session = [&](int first, int changes, char fill) {
        KeyedFile file(description("U.DAT", kRecord, kKey));
        ASSERT_EQ(file.open(OpenMode::input_output), status::success);
        for (int i = first; i < first + changes; ++i) {
            const Bytes record = numbered_record(i, fill, kRecord, kKey);
            ASSERT_EQ(i < static_cast<int>(kBase) ? file.rewrite(record) : file.write(record), status::success);
            expected[key_for(i, kKey)] = record;
        }
        ASSERT_EQ(file.close(), status::success);
    };
    auto as_map = [&] {
        std::map<std::string, Bytes> found;
        for (const Bytes& r : contents("U.DAT", kRecord, kKey)) found[std::string(r.begin(), r.begin() + kKey)] = r;
        return found;
    };
    session(0, 300, 'a');  // two blocks: 256 entries and 44
    std::string bytes;
    {
        std::ifstream in(path("U.DAT"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto* data = reinterpret_cast<std::uint8_t*>(bytes.data());
    const std::uint64_t pair_id = detail::get_u64(data + 24);
    // The first block as one written whole, the second as one written entry by entry.
    std::uint64_t at = detail::kHeaderSize + kBase * kRecord;
    for (const bool whole : {true, false}) {
        const std::uint32_t count = detail::get_u32(data + at) & detail::kLogBlockCountMask;
        const std::uint32_t field = count | (whole ? 0 : detail::kLogBlockRunning);
        detail::put_u32(data + at, field);
        const std::uint8_t* entries = data + at + detail::kLogBlockHeader;
        std::uint32_t crc = detail::block_seed(pair_id, at);
        if (whole) crc = detail::crc32c(crc, data + at, 4);
        crc = detail::crc32c(crc, entries, count * kEntry);
        if (!whole) crc = detail::crc32c(crc, data + at, 4);
        detail::put_u32(data + at + 4, crc);
        at += detail::kLogBlockHeader + count * kEntry;
    }
    std::ofstream(path("U.DAT"), std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(as_map(), expected);
    EXPECT_TRUE(keyfile_check("U.DAT"));

    session(10, 5, 'b');  // chained after the unchained blocks
    EXPECT_EQ(as_map(), expected);
    // An unchained block of one entry where the log's next block would go.
    at += detail::kLogBlockHeader + 5 * kEntry;
    {
        std::ifstream in(path("U.DAT"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GE(bytes.size(), at + detail::kLogBlockHeader + kEntry);
    data = reinterpret_cast<std::uint8_t*>(bytes.data());
    detail::put_u32(data + at, 1);
    data[at + detail::kLogBlockHeader] = detail::kTagPut;
    const Bytes stray = numbered_record(999, 's', kRecord, kKey);
    std::copy(stray.begin(), stray.end(), data + at + detail::kLogBlockHeader + 1);
    std::uint32_t crc = detail::crc32c(detail::block_seed(pair_id, at), data + at, 4);
    detail::put_u32(data + at + 4, detail::crc32c(crc, data + at + detail::kLogBlockHeader, kEntry));
    std::ofstream(path("U.DAT"), std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(as_map(), expected);
    session(20, 3, 'c');  // and the next session writes over it
    EXPECT_EQ(as_map(), expected);
}

// Open reads no base block; a damaged one gives 30 to each operation that
// meets it and changes nothing, while the other blocks serve as before.
TEST_F(KeyedSafetyTest, ADamagedBlockGives30ToTheOperationsThatMeetItAlone) {
    load("D.DAT", 2000, 'd', 12, 4);  // 341 records to a block
    {
        std::fstream f(path("D.DAT"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(64 + 1100 * 12 + 6);  // record 1100, in block 3
        f.put('!');
    }
    KeyedFile file(description("D.DAT", 12, 4));
    ASSERT_EQ(file.open(OpenMode::input_output), status::success);
    Bytes record = numbered_record(5, ' ', 12, 4);
    EXPECT_EQ(file.read(record), status::success);
    EXPECT_EQ(record, numbered_record(5, 'd', 12, 4));
    record = numbered_record(1050, ' ', 12, 4);
    EXPECT_EQ(file.read(record), status::permanent_error);
    EXPECT_EQ(file.rewrite(numbered_record(1050, 'r', 12, 4)), status::permanent_error);
    EXPECT_EQ(file.remove(numbered_record(1100, ' ', 12, 4)), status::permanent_error);
    EXPECT_EQ(file.write(make_record("1050", 12)), status::permanent_error);
    EXPECT_EQ(file.start(StartCondition::not_less, testing::bytes_of("1200")), status::permanent_error);
    // Backwards the same: the block above serves until a read reaches the damaged one.
    EXPECT_EQ(file.start(StartCondition::less, testing::bytes_of("1364")), status::permanent_error);
    ASSERT_EQ(file.start(StartCondition::not_greater, testing::bytes_of("1365")), status::success);
    EXPECT_EQ(file.read_previous(record), status::success);
    EXPECT_EQ(record, numbered_record(1365, 'd', 12, 4));
    EXPECT_EQ(file.read_previous(record), status::success);
    EXPECT_EQ(file.read_previous(record), status::permanent_error);
    EXPECT_EQ(file.start(StartCondition::last, {}), status::success);
    EXPECT_EQ(file.read_previous(record), status::success);
    EXPECT_EQ(record, numbered_record(1999, 'd', 12, 4));
    EXPECT_EQ(file.rewrite(numbered_record(1999, 'r', 12, 4)), status::success);
    ASSERT_EQ(file.close(), status::success);
    EXPECT_FALSE(keyfile_check("D.DAT"));
    ASSERT_EQ(file.open(OpenMode::input), status::success);
    record = numbered_record(1999, ' ', 12, 4);
    EXPECT_EQ(file.read(record), status::success);
    EXPECT_EQ(record, numbered_record(1999, 'r', 12, 4));
    EXPECT_EQ(file.close(), status::success);
}

// An open after a close that wrote only the log takes the log's changes from
// the map stored after it and reads no base block: a damaged block gives 30
// only to the operations that meet it, even where the log changed one of
// its records. A damaged map is not taken: replay then looks each logged
// key up in the base, meets the damaged block and the open gives 30.
TEST_F(KeyedSafetyTest, TheLogsMapSparesTheOpenTheBlocksTheLogChanged) {
    load("M.DAT", 2000, 'm', 12, 4);  // 341 records to a block
    {
        KeyedFile file(description("M.DAT", 12, 4));
        ASSERT_EQ(file.open(OpenMode::input_output), status::success);
        ASSERT_EQ(file.rewrite(numbered_record(1100, 'r', 12, 4)), status::success);  // block 3
        ASSERT_EQ(file.remove(numbered_record(5, ' ', 12, 4)), status::success);
        ASSERT_EQ(file.write(make_record("5000", 12, 'n')), status::success);
        ASSERT_EQ(file.close(), status::success);
    }
    {
        std::fstream f(path("M.DAT"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(64 + 1050 * 12 + 6);  // record 1050, in block 3
        f.put('!');
    }
    auto head = detail::read_index_head(path("M.IDX"));
    ASSERT_TRUE(head);
    const std::uint64_t log_end = head->header.log_end();
    KeyedFile file(description("M.DAT", 12, 4));
    ASSERT_EQ(file.open(OpenMode::input), status::success);
    Bytes record = numbered_record(1100, ' ', 12, 4);
    EXPECT_EQ(file.read(record), status::permanent_error);
    record = numbered_record(5, ' ', 12, 4);
    EXPECT_EQ(file.read(record), status::not_found);
    record = make_record("5000", 12);
    EXPECT_EQ(file.read(record), status::success);
    EXPECT_EQ(record, make_record("5000", 12, 'n'));
    record = numbered_record(1999, ' ', 12, 4);
    EXPECT_EQ(file.read(record), status::success);
    EXPECT_EQ(record, numbered_record(1999, 'm', 12, 4));
    ASSERT_EQ(file.close(), status::success);
    {
        std::fstream f(path("M.DAT"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(log_end + detail::kLogMapHeader));  // the map's first row
        f.put('!');
    }
    EXPECT_EQ(file.open(OpenMode::input).text(), "30");
}

// A damaged page of the index's table likewise: the open reads no page, an
// operation whose search meets it gives 30, and one that does not is served;
// a close that changed only the log still stores the index.
TEST_F(KeyedSafetyTest, ADamagedIndexPageGives30ToTheOperationsThatMeetItAlone) {
    // 16 records to a block, 186 blocks' rows to a page: three pages.
    load("X.DAT", 7000, 'x');
    {
        std::fstream f(path("X.IDX"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(128 + 2 * 4096 + 30);  // the last page's rows
        f.put('!');
    }
    KeyedFile file(description("X.DAT", 256, 18));
    ASSERT_EQ(file.open(OpenMode::input_output), status::success);
    Bytes record = numbered_record(100, ' ');
    EXPECT_EQ(file.read(record), status::success);
    EXPECT_EQ(record, numbered_record(100, 'x'));
    record = numbered_record(6500, ' ');
    EXPECT_EQ(file.read(record), status::permanent_error);
    EXPECT_EQ(file.rewrite(numbered_record(6500, 'r')), status::permanent_error);
    EXPECT_EQ(file.rewrite(numbered_record(100, 'r')), status::success);
    ASSERT_EQ(file.close(), status::success);
    EXPECT_FALSE(keyfile_check("X.DAT"));
    ASSERT_EQ(file.open(OpenMode::input), status::success);
    record = numbered_record(100, ' ');
    EXPECT_EQ(file.read(record), status::success);
    EXPECT_EQ(record, numbered_record(100, 'r'));
    EXPECT_EQ(file.close(), status::success);
}

TEST_F(KeyedSafetyTest, ASecondProcessGets61WhileTheFirstHoldsThePair) {
    load("L.DAT", 3, 'l', 12, 4);
    struct Holding {
        OpenMode child;
        OpenMode parent;
        const char* expected;
    };
    const Holding cases[] = {
        {OpenMode::output, OpenMode::input, "61"},        {OpenMode::input_output, OpenMode::input, "61"},
        {OpenMode::input_output, OpenMode::output, "61"}, {OpenMode::extend, OpenMode::input_output, "61"},
        {OpenMode::input, OpenMode::input_output, "61"},  {OpenMode::input, OpenMode::output, "61"},
        {OpenMode::input, OpenMode::input, "00"},
    };
    for (const Holding& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.child) * 10 + static_cast<int>(c.parent));
        int ready[2], done[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(done), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            KeyedFile file(description("L.DAT", 12, 4));
            char opened = file.open(c.child).ok() ? 'y' : 'n';
            (void)!::write(ready[1], &opened, 1);
            char byte;
            (void)!::read(done[0], &byte, 1);
            std::_Exit(0);
        }
        char opened = 0;
        ASSERT_EQ(::read(ready[0], &opened, 1), 1);
        ASSERT_EQ(opened, 'y');
        KeyedFile file(description("L.DAT", 12, 4));
        EXPECT_EQ(file.open(c.parent).text(), c.expected);
        file.close();
        (void)!::write(done[1], "x", 1);
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
    }
    // The holder's death frees the pair; the old pair is whole.
    EXPECT_EQ(contents("L.DAT", 12, 4).size(), 3u);
}

// With the file size limit lowered, a write fails with a non-00 status and
// the pair holds every record written before it.
TEST_F(KeyedSafetyTest, NoRoomFailsTheWriteAndLeavesThePairSound) {
    for (OpenMode mode : {OpenMode::input_output, OpenMode::output}) {
        SCOPED_TRACE(static_cast<int>(mode));
        load("F.DAT", 10, 'f');
        const auto limit = std::filesystem::file_size(path("F.DAT")) + 20 * 261 + 100;
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl {
                static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)
            };
            ::setrlimit(RLIMIT_FSIZE, &rl);
            KeyedFile file(description("F.DAT", 256, 18));
            if (!file.open(mode).ok()) std::_Exit(3);
            int written = 0;
            FileStatus s;
            while ((s = file.write(numbered_record(100 + written, 'w'))).ok()) ++written;
            char line[32];
            int n = std::snprintf(line, sizeof line, "%d %c%c\n", written, s.text()[0], s.text()[1]);
            (void)!::write(report[1], line, static_cast<std::size_t>(n));
            std::_Exit(file.close().ok() ? 0 : 6);
        }
        ::close(report[1]);
        char line[32] = {};
        ASSERT_GT(::read(report[0], line, sizeof line - 1), 0);
        ::close(report[0]);
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        ASSERT_TRUE(WIFEXITED(wstatus));
        EXPECT_EQ(WEXITSTATUS(wstatus), 0);
        int written = 0;
        char status_text[3] = {};
        ASSERT_EQ(std::sscanf(line, "%d %2s", &written, status_text), 2);
        EXPECT_STREQ(status_text, "24");
        EXPECT_GT(written, 5);
        EXPECT_LT(written, 40);
        EXPECT_TRUE(keyfile_check("F.DAT"));
        const std::size_t kept = mode == OpenMode::output ? 0 : 10;
        EXPECT_EQ(contents("F.DAT").size(), kept + static_cast<std::size_t>(written));
    }
}

// The room a large pair written whole keeps is no part of the pair: with
// the file size limit leaving no room for it, open output still commits,
// and the data file is its header and records alone, none of the room
// begun left behind.
TEST_F(KeyedSafetyTest, ALargePairWrittenWholeWithoutRoomForItsRoomStillCommits) {
    constexpr int kRecords = 1100;  // 281,664 bytes of header and base: room of a 64th
    const std::uint64_t base_end = 64 + std::uint64_t{kRecords} * 256;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // A part of the room fits, not all of it.
        struct rlimit rl {
            static_cast<rlim_t>(base_end + 1000), static_cast<rlim_t>(base_end + 1000)
        };
        ::setrlimit(RLIMIT_FSIZE, &rl);
        KeyedFile file(description("F.DAT", 256, 18));
        if (!file.open(OpenMode::output).ok()) std::_Exit(3);
        for (int i = 0; i < kRecords; ++i)
            if (!file.write(numbered_record(i, 'w')).ok()) std::_Exit(4);
        std::_Exit(file.close().ok() ? 0 : 5);
    }
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
    EXPECT_EQ(std::filesystem::file_size(path("F.DAT")), base_end);
    EXPECT_TRUE(keyfile_check("F.DAT"));
    EXPECT_EQ(contents("F.DAT").size(), static_cast<std::size_t>(kRecords));
    // Without the limit, the pair written whole again keeps its room.
    load("F.DAT", kRecords, 'x');
    EXPECT_GT(std::filesystem::file_size(path("F.DAT")), base_end);
}

}  // namespace
}  // namespace txdesk::facilities::keyed
