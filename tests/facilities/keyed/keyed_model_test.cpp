// The facility against a plain ordered map that does what COBOL's indexed
// files do: named sequences of operations, and thousands of random ones over
// sessions long enough to fill whole log blocks, each session closed and the
// pair opened again. A kill after a log block reached the file must leave a
// pair that opens.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <sstream>

#include "keyed_test_support.h"

namespace txdesk::facilities::keyed {
namespace {

using testing::Bytes;
using testing::KeyedDirectory;

constexpr std::size_t kRecordLength = 20;
constexpr std::size_t kKeyLength = 5;

enum class Kind { open, close, write, rewrite, remove, read, read_next, start, read_previous };

struct Op {
    Kind kind;
    std::string key;  // write, rewrite, delete, read, start (start: possibly shorter than a key)
    char fill = ' ';  // write, rewrite: the rest of the record
    OpenMode mode = OpenMode::input_output;
    Access access = Access::dynamic;
    StartCondition condition = StartCondition::equal;
};

Bytes record_of(const std::string& key, char fill) {
    Bytes record(kRecordLength, static_cast<std::uint8_t>(fill));
    std::copy(key.begin(), key.end(), record.begin());
    return record;
}

std::string key_of(const Bytes& record) { return std::string(record.begin(), record.begin() + kKeyLength); }

// What COBOL's indexed files give for each operation, kept in a std::map.
class Model {
public:
    std::map<std::string, Bytes> records;

    // The status of `op`; `record` receives what a read delivers.
    FileStatus apply(const Op& op, Bytes& record) {
        switch (op.kind) {
            case Kind::open:
                if (open_) return status::already_open;
                open_ = true;
                mode_ = op.mode;
                access_ = op.access;
                position_ = std::string(kKeyLength, '\0');
                inclusive_ = true;
                has_position_ = true;
                at_open_ = true;
                last_written_ = records.empty() ? std::nullopt : std::optional(records.rbegin()->first);
                return status::success;
            case Kind::close:
                if (!open_) return status::not_open;
                open_ = false;
                return status::success;
            case Kind::write: {
                if (!open_ || mode_ == OpenMode::input) return status::write_not_allowed;
                if (mode_ == OpenMode::extend && last_written_ && op.key <= *last_written_)
                    return status::sequence_error;
                if (records.count(op.key)) return status::duplicate_key;
                records[op.key] = record_of(op.key, op.fill);
                last_written_ = op.key;
                return status::success;
            }
            case Kind::rewrite:
            case Kind::remove: {
                if (!open_ || mode_ != OpenMode::input_output) return status::rewrite_delete_not_allowed;
                auto it = records.find(op.key);
                if (it == records.end()) return status::not_found;
                if (op.kind == Kind::remove) {
                    records.erase(it);
                } else {
                    it->second = record_of(op.key, op.fill);
                }
                return status::success;
            }
            case Kind::read: {
                if (!readable()) return status::read_not_allowed;
                auto it = records.find(op.key);
                if (it == records.end()) {
                    has_position_ = false;
                    return status::not_found;
                }
                return deliver(it, record);
            }
            case Kind::read_next: {
                if (!readable() || access_ == Access::random) return status::read_not_allowed;
                if (!has_position_) return status::no_next_record;
                auto it = inclusive_ ? records.lower_bound(position_) : records.upper_bound(position_);
                if (it == records.end()) {
                    has_position_ = false;
                    return status::end_of_file;
                }
                return deliver(it, record);
            }
            case Kind::read_previous: {
                if (!readable() || access_ == Access::random) return status::read_not_allowed;
                if (!has_position_) return status::no_next_record;
                auto it = inclusive_ ? records.upper_bound(position_) : records.lower_bound(position_);
                if (at_open_ || it == records.begin()) {
                    has_position_ = false;
                    return status::end_of_file;
                }
                return deliver(std::prev(it), record);
            }
            case Kind::start: {
                if (!readable() || access_ == Access::random) return status::read_not_allowed;
                const std::string prefix = op.key.substr(0, kKeyLength);
                const std::size_t rest = kKeyLength - prefix.size();
                const std::string low = prefix + std::string(rest, '\0'), high = prefix + std::string(rest, '\xFF');
                auto before = [&](std::map<std::string, Bytes>::iterator it) {
                    return it == records.begin() ? records.end() : std::prev(it);
                };
                std::map<std::string, Bytes>::iterator it;
                switch (op.condition) {
                    case StartCondition::greater:
                        it = records.upper_bound(high);
                        break;
                    case StartCondition::less:
                        it = before(records.lower_bound(low));
                        break;
                    case StartCondition::not_greater:
                        it = before(records.upper_bound(high));
                        break;
                    case StartCondition::first:
                        it = records.begin();
                        break;
                    case StartCondition::last:
                        it = before(records.end());
                        break;
                    default:
                        it = records.lower_bound(low);
                        break;
                }
                if (it == records.end() ||
                    (op.condition == StartCondition::equal && it->first.compare(0, prefix.size(), prefix) != 0)) {
                    has_position_ = false;
                    return status::not_found;
                }
                position_ = it->first;
                inclusive_ = true;
                has_position_ = true;
                at_open_ = false;
                return status::success;
            }
        }
        return status::permanent_error;
    }

private:
    bool readable() const { return open_ && (mode_ == OpenMode::input || mode_ == OpenMode::input_output); }
    FileStatus deliver(std::map<std::string, Bytes>::iterator it, Bytes& record) {
        record = it->second;
        position_ = it->first;
        inclusive_ = false;
        has_position_ = true;
        at_open_ = false;
        return status::success;
    }

    bool open_ = false;
    OpenMode mode_ = OpenMode::input;
    Access access_ = Access::dynamic;
    std::string position_;
    bool inclusive_ = true;
    bool has_position_ = false;
    bool at_open_ = false;  // before the first record: read previous finds none
    std::optional<std::string> last_written_;
};

std::string describe(const Op& op) {
    static const char* names[] = {"open", "close",     "write",    "rewrite",      "delete",
                                  "read", "read next", "start eq", "read previous"};
    static const char* conditions[] = {"eq", "gt", "nl", "lt", "le", "fi", "la"};
    std::string text = names[static_cast<int>(op.kind)];
    if (op.kind == Kind::start) text = std::string("start ") + conditions[static_cast<int>(op.condition)];
    if (!op.key.empty()) text += " " + op.key;
    return text;
}

// The facility and the model side by side on one pair.
class KeyedModelTest : public KeyedDirectory {
protected:
    FileDescription layout(Access access) const { return description("MODEL.DAT", kRecordLength, kKeyLength, access); }

    // A pair holding `keys`, each record filled with 'b'.
    void load(const std::vector<std::string>& keys) {
        KeyedFile file(layout(Access::dynamic));
        ASSERT_EQ(file.open(OpenMode::output), status::success);
        for (const auto& key : keys) {
            Bytes record = record_of(key, 'b');
            ASSERT_EQ(file.write(record), status::success);
            model_.records[key] = record;
        }
        ASSERT_EQ(file.close(), status::success);
    }

    // Runs `op` on both; the statuses and any record read must agree.
    FileStatus run(const Op& op) {
        if (op.kind == Kind::open) file_ = std::make_unique<KeyedFile>(layout(op.access));
        Bytes expected_record, record(kRecordLength, '?');
        const FileStatus expected = model_.apply(op, expected_record);
        FileStatus got = status::permanent_error;
        switch (op.kind) {
            case Kind::open:
                got = file_->open(op.mode);
                break;
            case Kind::close:
                got = file_->close();
                break;
            case Kind::write:
                got = file_->write(record_of(op.key, op.fill));
                break;
            case Kind::rewrite:
                got = file_->rewrite(record_of(op.key, op.fill));
                break;
            case Kind::remove:
                got = file_->remove(record_of(op.key, ' '));
                break;
            case Kind::read:
                std::copy(op.key.begin(), op.key.end(), record.begin());
                got = file_->read(record);
                break;
            case Kind::read_next:
                got = file_->read_next(record);
                break;
            case Kind::read_previous:
                got = file_->read_previous(record);
                break;
            case Kind::start:
                got = file_->start(op.condition, Bytes(op.key.begin(), op.key.end()));
                break;
        }
        EXPECT_EQ(got.text(), expected.text()) << describe(op);
        const bool reads = op.kind == Kind::read || op.kind == Kind::read_next || op.kind == Kind::read_previous;
        if (got.ok() && expected.ok() && reads) {
            EXPECT_EQ(key_of(record), key_of(expected_record)) << describe(op);
            EXPECT_EQ(record, expected_record) << describe(op);
        }
        last_record_ = record;
        return got;
    }

    // The pair, opened again for input, holds the model's records and no others.
    void expect_pair_matches_model() {
        KeyedFile file(layout(Access::sequential));
        ASSERT_EQ(file.open(OpenMode::input).text(), "00");
        EXPECT_EQ(file.record_count(), model_.records.size());
        Bytes record(kRecordLength);
        auto it = model_.records.begin();
        while (file.read_next(record).ok()) {
            ASSERT_NE(it, model_.records.end()) << "an extra record " << key_of(record);
            ASSERT_EQ(key_of(record), it->first);
            EXPECT_EQ(record, it->second) << it->first;
            ++it;
        }
        EXPECT_EQ(file.status().text(), "10");
        EXPECT_EQ(it, model_.records.end()) << "missing from " << it->first;
        EXPECT_EQ(file.close(), status::success);
    }

    Model model_;
    std::unique_ptr<KeyedFile> file_;
    Bytes last_record_;
};

// ----- named sequences ---------------------------------------------------------

// A sequence as text: steps split by ';', each a verb and its key:
// "open io|in|ex [random]", "close", "wr K", "rw K", "del K", "rd K", "nx", "pv"
// (read previous), "st eq|gt|nl|lt|le K", "st fi|la", "new N" (N writes of
// keys N0000 on). A step may end in
// "=STATUS" or "=KEY" (status 00 with that record): checked besides the model.
struct Sequence {
    const char* name;
    const char* base;  // "K0010,K0030", or a count of keys K0000 on
    const char* steps;
};

const Sequence kSequences[] = {
    // A record changed twice within a log block after a session's first
    // changes: the pair must open again after close.
    {"write then rewrite after 256 changes", "1000", "open io random; new 256; wr X0001; rw X0001; close=00"},
    {"rewrite twice after 256 changes", "1000", "open io random; new 256; rw K0001; rw K0001; close"},
    {"write then delete after 256 changes", "1000", "open io random; new 256; wr X0001; del X0001; close"},
    {"rewrite then delete after 256 changes", "1000", "open io random; new 256; rw K0002; del K0002; close"},
    {"delete then write again after 256 changes", "1000", "open io; new 256; del K0003; wr K0003; rd K0003; close"},
    {"both sides of the 256th change", "1000", "open io; new 255; wr X0001; rw X0001; rw X0001; close"},
    {"a full block then more", "1000", "open io; new 300; rw N0290; rw N0290; new 300; rw N0290; close"},
    // Read next after deleted base records, one of them written again.
    {"read next finds a deleted record written again", "K0010,K0030",
     "open io; del K0030; wr K0020; rd K0010=K0010; nx=K0020; wr K0030=00; nx=K0030; nx=10"},
    {"the same after start", "K0010,K0030",
     "open io; del K0030; wr K0020; st nl K0015=00; nx=K0020; wr K0030; nx=K0030; nx=10"},
    {"a run of deleted records, the last written again", "K0010,K0020,K0030,K0040",
     "open io; del K0020; del K0030; del K0040; wr K0015; rd K0010; nx=K0015; wr K0040; nx=K0040; nx=10"},
    {"a deleted record rewritten before the scan reaches it", "K0010,K0020,K0030",
     "open io; del K0020; wr K0012; rd K0010; nx=K0012; wr K0020; nx=K0020; nx=K0030"},
    {"a deleted new record written again", "K0010,K0050",
     "open io; wr K0020; wr K0030; del K0030; rd K0010; nx=K0020; wr K0030; nx=K0030; nx=K0050"},
    {"read next at the end, then 46", "K0010", "open io; rd K0010; nx=10; nx=46; wr K0020; nx=46"},
    // Read previous: the same merge of the base with the changes, downwards.
    {"read previous finds a deleted record written again", "K0010,K0030",
     "open io; del K0010; wr K0020; rd K0030=K0030; pv=K0020; wr K0010=00; pv=K0010; pv=10; pv=46; nx=46"},
    {"read previous over a run of deleted records and new ones", "K0010,K0020,K0030,K0040",
     "open io; del K0020; del K0030; wr K0025; st la=00; pv=K0040; pv=K0025; wr K0020; pv=K0020; pv=K0010"},
    {"turning round reads the record after the one read", "K0010,K0020,K0030",
     "open in; rd K0020; pv=K0010; nx=K0020; nx=K0030; pv=K0020; pv=K0010; nx=K0020"},
    {"read previous right after open", "K0010", "open in; pv=10; pv=46; nx=46"},
    {"start less and not greater, then either way", "K0010,K0020,K0030",
     "open in; st le K0025=00; pv=K0020; st le K0025; nx=K0020; st lt K0020; pv=K0010; st le K0020; pv=K0020; "
     "st lt K0010=23; pv=46; st le K002=00; nx=K0020; st lt K002; nx=K0010"},
    {"start first and last", "K0010,K0020,K0030",
     "open in; st la=00; pv=K0030; pv=K0020; st la; nx=K0030; nx=10; st fi=00; pv=K0010; pv=10; st fi; nx=K0010"},
    {"start last over new records above the base", "1000",
     "open io; new 300; st la=00; pv=N0299; del N0298; pv=N0297; st lt N=00; pv=K0999; close"},
    {"start on an empty pair", "", "open io; st fi=23; st la=23; st le K9999=23; pv=46; wr K0005; st la; pv=K0005"},
};

Op parse_step(const std::string& text, std::string& expect, int& fills) {
    std::string body = text;
    expect.clear();
    if (auto at = text.find('='); at != std::string::npos) {
        body = text.substr(0, at);
        expect = text.substr(at + 1);
    }
    std::istringstream in(body);
    std::string verb, arg, key;
    in >> verb >> arg >> key;
    const char fill = static_cast<char>('c' + fills++ % 20);
    if (verb == "open") {
        Op op{Kind::open, ""};
        op.mode = arg == "in" ? OpenMode::input : arg == "ex" ? OpenMode::extend : OpenMode::input_output;
        op.access = key == "random" ? Access::random : Access::dynamic;
        return op;
    }
    if (verb == "close") return Op{Kind::close, ""};
    if (verb == "wr") return Op{Kind::write, arg, fill};
    if (verb == "rw") return Op{Kind::rewrite, arg, fill};
    if (verb == "del") return Op{Kind::remove, arg};
    if (verb == "rd") return Op{Kind::read, arg};
    if (verb == "nx") return Op{Kind::read_next, ""};
    if (verb == "pv") return Op{Kind::read_previous, ""};
    if (verb == "st") {
        Op op{Kind::start, key};
        op.condition = arg == "eq"   ? StartCondition::equal
                       : arg == "gt" ? StartCondition::greater
                       : arg == "lt" ? StartCondition::less
                       : arg == "le" ? StartCondition::not_greater
                       : arg == "fi" ? StartCondition::first
                       : arg == "la" ? StartCondition::last
                                     : StartCondition::not_less;
        return op;
    }
    ADD_FAILURE() << "unknown step " << text;
    return Op{Kind::close, ""};
}

std::string numbered_key(char letter, int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%c%04d", letter, n);
    return text;
}

TEST_F(KeyedModelTest, NamedSequencesAgreeWithTheModelAndThePairOpensAgain) {
    for (const Sequence& sequence : kSequences) {
        SCOPED_TRACE(sequence.name);
        std::filesystem::remove(path("MODEL.DAT"));
        std::filesystem::remove(path("MODEL.IDX"));
        model_ = Model();
        std::vector<std::string> base;
        if (std::isdigit(static_cast<unsigned char>(sequence.base[0]))) {
            for (int i = 0; i < std::atoi(sequence.base); ++i) base.push_back(numbered_key('K', i));
        } else {
            std::istringstream in(sequence.base);
            for (std::string key; std::getline(in, key, ',');) base.push_back(key);
        }
        load(base);
        std::istringstream steps(sequence.steps);
        int fills = 0, new_keys = 0;
        for (std::string step; std::getline(steps, step, ';');) {
            step.erase(0, step.find_first_not_of(' '));
            if (step.rfind("new ", 0) == 0) {
                for (int n = std::atoi(step.c_str() + 4); n > 0; --n)
                    run(Op{Kind::write, numbered_key('N', new_keys++), 'n'});
                continue;
            }
            std::string expect;
            const Op op = parse_step(step, expect, fills);
            const FileStatus got = run(op);
            if (expect.size() == 2) {
                EXPECT_EQ(got.text(), expect) << step;
            } else if (!expect.empty()) {
                EXPECT_EQ(got.text(), "00") << step;
                EXPECT_EQ(key_of(last_record_), expect) << step;
            }
        }
        if (file_ && file_->close().ok()) model_.apply(Op{Kind::close, ""}, last_record_);
        expect_pair_matches_model();
    }
}

// ----- random operations ---------------------------------------------------------

// Sessions of every open mode and both keyed access modes, many long enough
// to fill several log blocks, on keys with a hot few changed again and again.
TEST_F(KeyedModelTest, RandomOperationsOverManySessionsAgreeWithTheModel) {
    std::vector<std::string> base;
    for (int i = 0; i < 1000; ++i) base.push_back(numbered_key('K', 2 * i));
    load(base);
    std::mt19937 random(20261223);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto some_key = [&] { return numbered_key('K', pick(3) ? pick(24) : pick(2400)); };
    int operations = 0;
    for (int session = 0; session < 30 && !HasFailure(); ++session) {
        SCOPED_TRACE("session " + std::to_string(session));
        Op open{Kind::open, ""};
        const int m = pick(10);
        open.mode = m < 7 ? OpenMode::input_output : m < 9 ? OpenMode::input : OpenMode::extend;
        open.access = pick(10) < 7 ? Access::dynamic : Access::random;
        ASSERT_EQ(run(open), status::success);
        const int length = pick(4) == 0 ? 1 + pick(40) : 600 + pick(1400);
        for (int i = 0; i < length && !HasFailure(); ++i, ++operations) {
            const char fill = static_cast<char>('a' + pick(26));
            const int r = pick(100);
            Op op{Kind::read_next, ""};
            if (open.mode == OpenMode::extend) {
                const std::string highest = model_.records.empty() ? "K0000" : model_.records.rbegin()->first;
                const int above = std::atoi(highest.c_str() + 1) + 1 + pick(3);
                op = Op{Kind::write, pick(8) ? numbered_key('K', std::min(above, 9999)) : some_key(), fill};
            } else if (r < 25) {
                op = Op{Kind::write, some_key(), fill};
            } else if (r < 45) {
                op = Op{Kind::rewrite, some_key(), fill};
            } else if (r < 60) {
                op = Op{Kind::remove, some_key()};
            } else if (r < 75) {
                op = Op{Kind::read, some_key()};
            } else if (r < 84) {
                op = Op{Kind::read_next, ""};
            } else if (r < 92) {
                op = Op{Kind::read_previous, ""};
            } else {
                op = Op{Kind::start, some_key().substr(0, 2 + pick(4))};
                op.condition = static_cast<StartCondition>(pick(7));
            }
            run(op);
        }
        ASSERT_EQ(run(Op{Kind::close, ""}), status::success);
        expect_pair_matches_model();
    }
    EXPECT_GT(operations, 10000);
}

// One session that changes more base records than the small table of
// changes holds, so that they move to pages midway: reads, starts and reads
// along the key in both directions before and after the move, records
// changed again after it, then the pair as closed.
TEST_F(KeyedModelTest, ASessionChangingThousandsOfBaseRecordsAgreesWithTheModel) {
    std::vector<std::string> base;
    for (int i = 0; i < 3000; ++i) base.push_back(numbered_key('K', 2 * i));
    load(base);
    std::mt19937 random(20261224);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::vector<int> order(3000);
    for (int i = 0; i < 3000; ++i) order[i] = 2 * i;
    std::shuffle(order.begin(), order.end(), random);
    ASSERT_EQ(run(Op{Kind::open, "", 'a', OpenMode::input_output, Access::dynamic}), status::success);
    for (int i = 0; i < 2600 && !HasFailure(); ++i) {
        // Now and then a record changed before, again.
        const int n = i > 100 && pick(10) == 0 ? order[pick(i)] : order[i];
        const char fill = static_cast<char>('a' + pick(26));
        run(pick(10) < 7 ? Op{Kind::rewrite, numbered_key('K', n), fill} : Op{Kind::remove, numbered_key('K', n)});
        if (pick(4) == 0) run(Op{Kind::read, numbered_key('K', pick(6000))});
        if (pick(25) == 0) {
            Op start{Kind::start, numbered_key('K', pick(6000))};
            start.condition = static_cast<StartCondition>(pick(5));
            run(start);
            const Kind along = pick(2) ? Kind::read_next : Kind::read_previous;
            for (int k = 0; k < 6; ++k) run(Op{along, ""});
        }
    }
    ASSERT_EQ(run(Op{Kind::close, ""}), status::success);
    expect_pair_matches_model();
}

// ----- a kill after a full log block ----------------------------------------------

// A child makes 600 changes, among them records changed again and again
// within one log block, and kills itself: the pair opens, passes KEYFILE
// check and holds the state after every change, each acknowledged with 00.
TEST_F(KeyedModelTest, AKillAfterALogBlockWithRepeatedKeysReachedTheFileLeavesAPairThatOpens) {
    std::vector<std::string> base;
    for (int i = 0; i < 1000; ++i) base.push_back(numbered_key('K', i));
    load(base);
    std::vector<Op> changes;
    for (int i = 0; i < 600; ++i) {
        const char fill = static_cast<char>('a' + i % 26);
        switch (i % 4) {
            case 0:
                changes.push_back(Op{Kind::write, numbered_key('Y', i), fill});
                break;
            case 1:
                changes.push_back(Op{Kind::write, numbered_key('X', i), fill});
                break;
            case 2:
                changes.push_back(Op{Kind::rewrite, numbered_key('K', i % 7), fill});
                break;
            default:
                changes.push_back(Op{Kind::remove, numbered_key('X', i - 2)});
                break;
        }
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        KeyedFile file(layout(Access::random));
        if (!file.open(OpenMode::input_output).ok()) std::_Exit(3);
        for (const Op& op : changes) {
            FileStatus s = op.kind == Kind::write     ? file.write(record_of(op.key, op.fill))
                           : op.kind == Kind::rewrite ? file.rewrite(record_of(op.key, op.fill))
                                                      : file.remove(record_of(op.key, ' '));
            if (!s.ok()) std::_Exit(4);
        }
        ::raise(SIGKILL);
        std::_Exit(5);
    }
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL) << wstatus;

    std::map<std::string, Bytes> on_disk;
    {
        KeyedFile file(layout(Access::sequential));
        ASSERT_EQ(file.open(OpenMode::input).text(), "00");
        Bytes record(kRecordLength);
        while (file.read_next(record).ok()) on_disk[key_of(record)] = record;
        EXPECT_EQ(file.status().text(), "10");
        EXPECT_EQ(file.close(), status::success);
    }
    Bytes ignored;
    model_.apply(Op{Kind::open, ""}, ignored);
    std::size_t longest_prefix = 0;
    bool matched = on_disk == model_.records;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        ASSERT_EQ(model_.apply(changes[i], ignored), status::success);
        if (on_disk == model_.records) {
            matched = true;
            longest_prefix = i + 1;
        }
    }
    EXPECT_TRUE(matched) << "the pair holds no prefix of the changes";
    EXPECT_EQ(longest_prefix, changes.size()) << "an acknowledged change is lost";
    const std::string command =
        std::string(TXDESK_BIN_DIR) + "/KEYFILE check '" + dos("MODEL.DAT") + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace txdesk::facilities::keyed
