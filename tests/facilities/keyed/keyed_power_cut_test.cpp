// Power cuts: a file sync that records, beside the pair, each file's content
// as of its last sync and the directory as of its last sync, and a cut that
// puts back exactly that, dropping every byte and name not yet synced. A
// child runs sessions of each kind and stops dead right after a sync chosen
// at random; the pair must then open and hold the state after the last close
// that had returned 00, or the one being closed when its commit had passed.
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "keyed_test_support.h"
#include "session.h"

namespace txdesk::facilities::keyed {
namespace {

using testing::Bytes;
using testing::make_record;
namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void spill(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Records, in `shadow`, what the disk holds: a copy of each file (by inode)
// as of its last sync and the names of the directory as of its last sync.
class RecordingSync final : public FileSync {
public:
    RecordingSync(fs::path directory, fs::path shadow, bool syncs = true)
        : directory_(std::move(directory)), shadow_(std::move(shadow)), syncs_(syncs) {}

    // The directory as it stands is on the disk.
    void begin() const {
        fs::remove_all(shadow_);
        fs::create_directories(shadow_);
        for (const auto& entry : fs::directory_iterator(directory_)) {
            spill(shadow_ / std::to_string(inode(entry.path())), slurp(entry.path()));
        }
        record_names();
    }
    // Stops the process dead after this many syncs.
    void stop_after(int syncs) { stop_after_ = syncs; }

    int sync_file(int fd) const override {
        if (syncs_) {
            struct stat st {};
            ::fstat(fd, &st);
            // Through /proc, as the descriptor may be open for writing only.
            spill(shadow_ / std::to_string(st.st_ino), slurp("/proc/self/fd/" + std::to_string(fd)));
        }
        return counted();
    }
    int sync_directory(const fs::path&) const override {
        if (syncs_) record_names();
        return counted();
    }

    // The cut: the directory holds the synced names, each with its synced content.
    void cut() const {
        for (const auto& entry : fs::directory_iterator(directory_)) fs::remove(entry.path());
        std::ifstream names(shadow_ / "names");
        std::string name;
        std::uint64_t ino = 0;
        while (names >> name >> ino) spill(directory_ / name, slurp(shadow_ / std::to_string(ino)));
    }

private:
    static std::uint64_t inode(const fs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_ino;
    }
    void record_names() const {
        std::ofstream names(shadow_ / "names");
        for (const auto& entry : fs::directory_iterator(directory_))
            names << entry.path().filename().string() << ' ' << inode(entry.path()) << '\n';
    }
    int counted() const {
        if (stop_after_ > 0 && ++syncs_made_ >= stop_after_) std::_Exit(0);
        return 0;
    }

    fs::path directory_, shadow_;
    bool syncs_;
    int stop_after_ = 0;
    mutable int syncs_made_ = 0;
};

std::string key_for(int i) {
    std::string digits = std::to_string(i);
    return std::string(8 - digits.size(), '0') + digits;
}

class KeyedPowerCutTest : public testing::KeyedDirectory {
protected:
    void SetUp() override {
        KeyedDirectory::SetUp();
        fs::create_directories(pair_dir());
    }
    fs::path pair_dir() const { return dir_ / "pair"; }
    FileDescription layout() const {
        FileDescription d{(pair_dir() / "P.DAT").string(), 27, 8, Access::dynamic};
        // The bytes after the key, the session's fill: every record a session
        // writes takes the same value.
        if (with_alternate) d.alternate_keys = {{8, 4, true}};
        return d;
    }
    bool with_alternate = false;
    using State = std::map<std::string, Bytes>;

    State contents() {
        State state;
        KeyedFile file(layout());
        EXPECT_EQ(file.open(OpenMode::input).text(), "00");
        Bytes record(27);
        while (file.read_next(record).ok()) state[std::string(record.begin(), record.begin() + 8)] = record;
        EXPECT_EQ(file.status().text(), "10");
        if (with_alternate && !state.empty()) {
            // Along the alternate key: the same records, by value.
            State along;
            std::string last_value;
            EXPECT_EQ(file.start(StartCondition::first, {}, 1).text(), "00");
            while (file.read_next(record).ok()) {
                const std::string value(record.begin() + 8, record.begin() + 12);
                EXPECT_LE(last_value, value);
                last_value = value;
                along[std::string(record.begin(), record.begin() + 8)] = record;
            }
            EXPECT_EQ(file.status().text(), "10");
            EXPECT_EQ(along, state);
        }
        return state;
    }

    // Sessions of each kind; the state after each close, the first before any.
    std::vector<State> run_sessions(const FileSync& sync, volatile int* closes) {
        std::vector<State> states;
        State state;
        for (int i = 0; i < 400; ++i) state[key_for(i)] = make_record(key_for(i), 27, 'a');
        states.push_back(state);
        auto session = [&](OpenMode mode, int changes, char fill, int first) {
            KeyedFile file(layout(), process_environment(), sync);
            if (!file.open(mode).ok()) std::_Exit(3);
            for (int i = 0; i < changes; ++i) {
                const int n = first + (i * 7) % (changes + 50);
                Bytes record = make_record(key_for(n), 27, fill);
                FileStatus s;
                if (mode == OpenMode::output) {
                    s = file.write(make_record(key_for(first + i), 27, fill));
                    state[key_for(first + i)] = make_record(key_for(first + i), 27, fill);
                } else if (state.count(key_for(n)) && i % 4 == 0) {
                    s = file.remove(record);
                    state.erase(key_for(n));
                } else if (state.count(key_for(n))) {
                    s = file.rewrite(record);
                    state[key_for(n)] = record;
                } else {
                    s = file.write(record);
                    state[key_for(n)] = record;
                }
                if (!s.ok()) std::_Exit(4);
            }
            if (!file.close().ok()) std::_Exit(5);
            if (closes) *closes = *closes + 1;
            states.push_back(state);
        };
        session(OpenMode::input_output, 300, 'b', 100);  // the log and a new index
        session(OpenMode::input_output, 40, 'c', 0);     // a short session
        state.clear();
        session(OpenMode::output, 200, 'd', 1000);        // a whole new pair
        session(OpenMode::input_output, 150, 'e', 1100);  // past a quarter of the base: written whole
        return states;
    }

    void load_first() {
        KeyedFile file(layout());
        ASSERT_EQ(file.open(OpenMode::output), status::success);
        for (int i = 0; i < 400; ++i)
            ASSERT_TRUE(file.write(make_record(key_for(i), 27, 'a')).ok());  // 02 with the alternate key
        ASSERT_EQ(file.close(), status::success);
    }

    // A cut after each sync of a run of sessions, in turn.
    void cut_after_every_sync();
};

void KeyedPowerCutTest::cut_after_every_sync() {
    // The states after each close, and how many syncs the whole run makes.
    load_first();
    RecordingSync counting(pair_dir(), dir_ / "shadow");
    counting.begin();
    const std::vector<State> states = run_sessions(counting, nullptr);
    ASSERT_EQ(contents(), states.back());
    struct Counter final : FileSync {
        mutable int n = 0;
        int sync_file(int fd) const override {
            ++n;
            return system_file_sync().sync_file(fd);
        }
        int sync_directory(const fs::path& p) const override {
            ++n;
            return system_file_sync().sync_directory(p);
        }
    } counter;
    load_first();
    run_sessions(counter, nullptr);
    const int total_syncs = counter.n;
    ASSERT_GT(total_syncs, 10);

    void* shared = ::mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    volatile int* closes = static_cast<volatile int*>(shared);
    std::set<std::size_t> outcomes;
    for (int cut_at = 1; cut_at <= total_syncs; ++cut_at) {
        SCOPED_TRACE("a cut after sync " + std::to_string(cut_at));
        load_first();
        RecordingSync recording(pair_dir(), dir_ / "shadow");
        recording.begin();
        recording.stop_after(cut_at);
        *closes = 0;
        pid_t pid = ::fork();
        if (pid == 0) {
            run_sessions(recording, closes);
            std::_Exit(0);
        }
        int wstatus = 0;
        ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
        ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
        recording.cut();
        const State after = contents();
        auto it = std::find(states.begin(), states.end(), after);
        ASSERT_NE(it, states.end()) << "the pair holds no closed state: " << after.size() << " records";
        const auto reached = static_cast<std::size_t>(it - states.begin());
        // Every close that returned is kept; the one under way may be too.
        EXPECT_GE(reached, static_cast<std::size_t>(*closes));
        EXPECT_LE(reached, static_cast<std::size_t>(*closes) + 1);
        outcomes.insert(reached);
    }
    EXPECT_EQ(outcomes.size(), states.size());  // the cuts met every state
    ::munmap(shared, sizeof(int));
}

TEST_F(KeyedPowerCutTest, ACutAfterAnySyncLeavesTheLastClosedStateOrTheOneBeingCommitted) { cut_after_every_sync(); }

// The same with an alternate key, whose order the index holds as of the base
// and each open applies the log over.
TEST_F(KeyedPowerCutTest, WithAnAlternateKeyACutLeavesAClosedStateAlongItToo) {
    with_alternate = true;
    cut_after_every_sync();
}

// The cut puts back only what was synced: without the syncs a closed session
// is lost, which is what the test above rules out.
TEST_F(KeyedPowerCutTest, WithoutSyncsACutLosesAClosedSession) {
    load_first();
    RecordingSync unsynced(pair_dir(), dir_ / "shadow", false);
    unsynced.begin();
    const std::vector<State> states = run_sessions(unsynced, nullptr);
    ASSERT_EQ(contents(), states.back());
    unsynced.cut();
    EXPECT_EQ(contents(), states.front());
}

// Whether any of the file's extents is allocated but not yet written (its
// first write would change the file system's record, which a sync commits);
// none when the file system cannot tell.
bool has_unwritten_extent(const fs::path& p) {
    detail::UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
    constexpr unsigned kExtents = 64;
    std::vector<std::uint8_t> buffer(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(buffer.data());
    map->fm_length = ~std::uint64_t{0};
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = kExtents;
    if (!fd || ::ioctl(fd.get(), FS_IOC_FIEMAP, map) != 0) return false;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i)
        if (map->fm_extents[i].fe_flags & FIEMAP_EXTENT_UNWRITTEN) return true;
    return false;
}

// The system's syncs, counted: whole files, and data alone.
struct CountingSync final : FileSync {
    mutable int files = 0, data = 0;
    int sync_file(int fd) const override {
        ++files;
        return system_file_sync().sync_file(fd);
    }
    int sync_data(int fd) const override {
        ++data;
        return system_file_sync().sync_data(fd);
    }
    int sync_directory(const fs::path& p) const override { return system_file_sync().sync_directory(p); }
};

// A close keeps room past the log, written, for the sessions after it: a
// session whose changes fit in it leaves the data file's size as it was
// and syncs its data alone; the room stays a page or so for a small pair.
TEST_F(KeyedPowerCutTest, SessionsThatFitInTheRoomKeptLeaveTheFileAsLongAndSyncItsDataAlone) {
    load_first();
    const fs::path data = pair_dir() / "P.DAT";
    const auto loaded = fs::file_size(data);
    State state = contents();
    std::uintmax_t size = 0;
    for (int session = 0; session < 30; ++session) {
        SCOPED_TRACE(session);
        CountingSync syncs;
        KeyedFile file(layout(), process_environment(), syncs);
        ASSERT_EQ(file.open(OpenMode::input_output), status::success);
        for (int i = 0; i < 3; ++i) {
            const std::string key = key_for((session * 3 + i) % 400);
            ASSERT_EQ(file.rewrite(make_record(key, 27, static_cast<char>('A' + session % 26))), status::success);
            state[key] = make_record(key, 27, static_cast<char>('A' + session % 26));
        }
        ASSERT_EQ(file.close(), status::success);
        EXPECT_EQ(syncs.data, 1);
        EXPECT_EQ(syncs.files, 0);
        EXPECT_FALSE(has_unwritten_extent(data));
        if (session == 0) {
            size = fs::file_size(data);
            EXPECT_LE(size, loaded + 2 * 4096);
        } else {
            EXPECT_EQ(fs::file_size(data), size);  // 30 sessions of 3 changes fit in a page and more
        }
    }
    EXPECT_EQ(contents(), state);
}

// A pair of 256 KiB or more written whole (loaded by open output, in key
// order or not, or folded in by a close whose log grew past a quarter of the
// base) keeps room past its base, written with zeros in the sync its commit
// makes, so the first session after it fits in the room like the sessions
// after that: the file's size stays, and its close syncs data alone.
TEST_F(KeyedPowerCutTest, ALargePairWrittenWholeKeepsRoomForTheSessionAfterIt) {
    constexpr int kRecords = 12000;  // 324,064 bytes of header and base
    const fs::path data = pair_dir() / "P.DAT";
    // The room after the base: more than nothing, at most a 64th of the
    // file and a page, zeros, and allocated as written.
    auto expect_room_after_base = [&](std::size_t records) {
        const std::string bytes = slurp(data);
        const std::size_t base_end = detail::kHeaderSize + records * 27;
        ASSERT_GT(bytes.size(), base_end);
        EXPECT_LE(bytes.size(), base_end + base_end / 64 + 4096);
        EXPECT_EQ(bytes.size() % 4096, 0u);
        EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(base_end), bytes.end(),
                                [](char c) { return c == 0; }));
        EXPECT_FALSE(has_unwritten_extent(data));
    };
    // A session of a few rewrites: in the room, the size as it was.
    auto small_session = [&](State& state, char fill) {
        const auto size = fs::file_size(data);
        CountingSync syncs;
        KeyedFile file(layout(), process_environment(), syncs);
        ASSERT_EQ(file.open(OpenMode::input_output), status::success);
        for (int i = 0; i < 3; ++i) {
            const std::string key = key_for(i * 1009 % kRecords);
            ASSERT_EQ(file.rewrite(make_record(key, 27, fill)), status::success);
            state[key] = make_record(key, 27, fill);
        }
        ASSERT_EQ(file.close(), status::success);
        EXPECT_EQ(syncs.data, 1);
        EXPECT_EQ(syncs.files, 0);
        EXPECT_EQ(fs::file_size(data), size);
        EXPECT_FALSE(has_unwritten_extent(data));
    };
    for (const bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "loaded in key order" : "loaded out of order");
        State state;
        {
            KeyedFile file(layout());
            ASSERT_EQ(file.open(OpenMode::output), status::success);
            for (int i = 0; i < kRecords; ++i) {
                const int n = ascending ? i : static_cast<int>(i * 7919L % kRecords);
                ASSERT_EQ(file.write(make_record(key_for(n), 27, 'a')), status::success);
                state[key_for(n)] = make_record(key_for(n), 27, 'a');
            }
            ASSERT_EQ(file.close(), status::success);
        }
        expect_room_after_base(kRecords);
        small_session(state, 'b');
        // More changes than a quarter of the base: the close folds them in.
        {
            KeyedFile file(layout());
            ASSERT_EQ(file.open(OpenMode::input_output), status::success);
            for (int i = 0; i < kRecords / 4 + 100; ++i) {
                const std::string key = key_for(static_cast<int>(i * 4001L % kRecords));
                ASSERT_EQ(file.rewrite(make_record(key, 27, 'c')), status::success);
                state[key] = make_record(key, 27, 'c');
            }
            ASSERT_EQ(file.close(), status::success);
        }
        expect_room_after_base(kRecords);
        small_session(state, 'd');
        EXPECT_EQ(contents(), state);
    }
}

// The room past the log is kept from session to session, so it may hold
// blocks a session that ended without a close left there. Here a power cut
// lost such a session's first block and kept its second; a later session
// writes fewer bytes than the lost block, exactly as many (its block ends
// where the old second block begins) or more, and closes or dies. The old
// block must never pass for the later session's next one, and the session
// after goes on from the later session's end.
TEST_F(KeyedPowerCutTest, ABlockACrashedSessionLeftInTheRoomIsNotTakenAfterALaterSession) {
    constexpr std::size_t kEntry = 28, kBlock = detail::kLogBlockHeader + detail::kLogFlushEntries * kEntry;
    auto session = [&](int changes, int first, char fill, bool closes, State& state) {
        auto work = [&] {
            KeyedFile file(layout());
            if (!file.open(OpenMode::input_output).ok()) std::_Exit(3);
            for (int i = first; i < first + changes; ++i)
                if (!file.rewrite(make_record(key_for(i), 27, fill)).ok()) std::_Exit(4);
            // Without a close the process ends as if killed: the changes are the kernel's.
            if (closes && !file.close().ok()) std::_Exit(5);
            std::_Exit(0);
        };
        pid_t pid = ::fork();
        if (pid == 0) work();
        int wstatus = 0;
        ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
        ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
        for (int i = first; i < first + changes; ++i) state[key_for(i)] = make_record(key_for(i), 27, fill);
    };
    const fs::path data = pair_dir() / "P.DAT";
    for (const int later : {100, static_cast<int>(detail::kLogFlushEntries), 300}) {
        for (const bool closes : {true, false}) {
            SCOPED_TRACE(std::to_string(later) + (closes ? " closed" : " not closed"));
            load_first();
            State state = contents();
            session(10, 0, 'b', true, state);  // the log the index accounts for
            const std::string synced = slurp(data);
            const std::uint64_t log_end = detail::kHeaderSize + 400 * 27 + detail::kLogBlockHeader + 10 * kEntry;
            // Two blocks, the second from `second` on; then the cut loses the first.
            State lost = state;
            session(static_cast<int>(detail::kLogFlushEntries) + 20, 0, 'x', false, lost);
            std::string cut = slurp(data);
            const std::uint64_t second = log_end + kBlock;
            ASSERT_GT(cut.size(), second + detail::kLogBlockHeader + 20 * kEntry);
            for (std::uint64_t i = log_end; i < second; ++i) cut[i] = i < synced.size() ? synced[i] : '\0';
            spill(data, cut);
            ASSERT_EQ(contents(), state);

            session(later, 0, 'y', closes, state);
            EXPECT_EQ(contents(), state);
            session(200, 100, 'z', true, state);
            EXPECT_EQ(contents(), state);
        }
    }
}

}  // namespace
}  // namespace txdesk::facilities::keyed
