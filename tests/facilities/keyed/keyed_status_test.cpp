// Every open mode against every operation, and the sequences that give the
// other statuses: duplicate key, not found, end of file, sequence errors,
// rewrite and delete without a read.
#include <gtest/gtest.h>

#include <cctype>

#include "keyed_test_support.h"
#include "numbered_name.h"

namespace txdesk::facilities::keyed {
namespace {

using testing::Bytes;
using testing::bytes_of;
using testing::KeyedDirectory;
using testing::make_record;

enum class Op {
    write_new,
    write_existing,
    read_found,
    read_missing,
    read_next,
    rewrite_found,
    rewrite_missing,
    delete_found,
    delete_missing,
    start_found,
    start_missing,
    close,
    open_again
};

struct Case {
    const char* name;
    std::optional<OpenMode> mode;  // none: the file is not open
    Access access;
    Op op;
    FileStatus expected;
};

// The file holds "BBBB" and "DDDD" before each case.
const Case kCases[] = {
    {"input write", OpenMode::input, Access::dynamic, Op::write_new, status::write_not_allowed},
    {"input read", OpenMode::input, Access::dynamic, Op::read_found, status::success},
    {"input read missing", OpenMode::input, Access::dynamic, Op::read_missing, status::not_found},
    {"input read next", OpenMode::input, Access::dynamic, Op::read_next, status::success},
    {"input rewrite", OpenMode::input, Access::dynamic, Op::rewrite_found, status::rewrite_delete_not_allowed},
    {"input delete", OpenMode::input, Access::dynamic, Op::delete_found, status::rewrite_delete_not_allowed},
    {"input start", OpenMode::input, Access::dynamic, Op::start_found, status::success},
    {"input start missing", OpenMode::input, Access::dynamic, Op::start_missing, status::not_found},
    {"input open again", OpenMode::input, Access::dynamic, Op::open_again, status::already_open},
    {"input close", OpenMode::input, Access::dynamic, Op::close, status::success},
    {"output write", OpenMode::output, Access::dynamic, Op::write_new, status::success},
    {"output read", OpenMode::output, Access::dynamic, Op::read_found, status::read_not_allowed},
    {"output read next", OpenMode::output, Access::dynamic, Op::read_next, status::read_not_allowed},
    {"output rewrite", OpenMode::output, Access::dynamic, Op::rewrite_found, status::rewrite_delete_not_allowed},
    {"output delete", OpenMode::output, Access::dynamic, Op::delete_found, status::rewrite_delete_not_allowed},
    {"output start", OpenMode::output, Access::dynamic, Op::start_found, status::read_not_allowed},
    {"output close", OpenMode::output, Access::dynamic, Op::close, status::success},
    {"i-o write", OpenMode::input_output, Access::dynamic, Op::write_new, status::success},
    {"i-o write duplicate", OpenMode::input_output, Access::dynamic, Op::write_existing, status::duplicate_key},
    {"i-o read", OpenMode::input_output, Access::random, Op::read_found, status::success},
    {"i-o read missing", OpenMode::input_output, Access::random, Op::read_missing, status::not_found},
    {"i-o rewrite", OpenMode::input_output, Access::random, Op::rewrite_found, status::success},
    {"i-o rewrite missing", OpenMode::input_output, Access::random, Op::rewrite_missing, status::not_found},
    {"i-o delete", OpenMode::input_output, Access::dynamic, Op::delete_found, status::success},
    {"i-o delete missing", OpenMode::input_output, Access::dynamic, Op::delete_missing, status::not_found},
    {"i-o start", OpenMode::input_output, Access::dynamic, Op::start_found, status::success},
    {"i-o sequential write", OpenMode::input_output, Access::sequential, Op::write_new, status::write_not_allowed},
    {"i-o sequential rewrite without read", OpenMode::input_output, Access::sequential, Op::rewrite_found,
     status::no_read_before},
    {"i-o sequential delete without read", OpenMode::input_output, Access::sequential, Op::delete_found,
     status::no_read_before},
    {"i-o random read next", OpenMode::input_output, Access::random, Op::read_next, status::read_not_allowed},
    {"i-o random start", OpenMode::input_output, Access::random, Op::start_found, status::read_not_allowed},
    {"extend write above", OpenMode::extend, Access::sequential, Op::write_new, status::success},
    {"extend write below", OpenMode::extend, Access::sequential, Op::write_existing, status::sequence_error},
    {"extend read", OpenMode::extend, Access::sequential, Op::read_next, status::read_not_allowed},
    {"extend rewrite", OpenMode::extend, Access::sequential, Op::rewrite_found, status::rewrite_delete_not_allowed},
    {"extend delete", OpenMode::extend, Access::sequential, Op::delete_found, status::rewrite_delete_not_allowed},
    {"closed read", std::nullopt, Access::dynamic, Op::read_found, status::read_not_allowed},
    {"closed write", std::nullopt, Access::dynamic, Op::write_new, status::write_not_allowed},
    {"closed rewrite", std::nullopt, Access::dynamic, Op::rewrite_found, status::rewrite_delete_not_allowed},
    {"closed delete", std::nullopt, Access::dynamic, Op::delete_found, status::rewrite_delete_not_allowed},
    {"closed start", std::nullopt, Access::dynamic, Op::start_found, status::read_not_allowed},
    {"closed close", std::nullopt, Access::dynamic, Op::close, status::not_open},
};

class KeyedStatusTest : public KeyedDirectory {
protected:
    void SetUp() override {
        KeyedDirectory::SetUp();
        KeyedFile file(description("T.DAT", 12, 4));
        ASSERT_EQ(file.open(OpenMode::output), status::success);
        ASSERT_EQ(file.write(make_record("BBBB", 12, 'b')), status::success);
        ASSERT_EQ(file.write(make_record("DDDD", 12, 'd')), status::success);
        ASSERT_EQ(file.close(), status::success);
    }

    std::vector<std::string> keys_on_disk() {
        KeyedFile file(description("T.DAT", 12, 4, Access::sequential));
        EXPECT_EQ(file.open(OpenMode::input), status::success);
        std::vector<std::string> keys;
        Bytes record(12);
        while (file.read_next(record).ok()) keys.emplace_back(record.begin(), record.begin() + 4);
        return keys;
    }
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// One named case for each open mode and operation.
class KeyedStatusCaseTest : public KeyedStatusTest, public ::testing::WithParamInterface<Case> {};

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            name.push_back(name.empty() || p[-1] == ' ' || p[-1] == '-' ? static_cast<char>(std::toupper(*p)) : *p);
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(EachOpenModeAgainstEachOperation, KeyedStatusCaseTest, ::testing::ValuesIn(kCases), case_name);

TEST_P(KeyedStatusCaseTest, GivesItsStatusAndChangesOnlyWhatItShould) {
    const Case& c = GetParam();
    {
        KeyedFile file(description("T.DAT", 12, 4, c.access));
        if (c.mode) {
            ASSERT_EQ(file.open(*c.mode), status::success);
        }
        Bytes record;
        FileStatus got;
        // In extend, "new" must sort above the file's keys and "existing" below.
        const std::string new_key = "EEEE", existing_key = c.mode == OpenMode::extend ? "CCCC" : "BBBB";
        switch (c.op) {
            case Op::write_new:
                got = file.write(make_record(new_key, 12, 'n'));
                break;
            case Op::write_existing:
                got = file.write(make_record(existing_key, 12, 'n'));
                break;
            case Op::read_found:
                record = make_record("BBBB", 12, '?');
                got = file.read(record);
                if (got.ok()) {
                    EXPECT_EQ(record, make_record("BBBB", 12, 'b'));
                }
                break;
            case Op::read_missing:
                record = make_record("CCCC", 12);
                got = file.read(record);
                break;
            case Op::read_next:
                record.assign(12, 0);
                got = file.read_next(record);
                if (got.ok()) {
                    EXPECT_EQ(record, make_record("BBBB", 12, 'b'));
                }
                break;
            case Op::rewrite_found:
                got = file.rewrite(make_record("DDDD", 12, 'r'));
                break;
            case Op::rewrite_missing:
                got = file.rewrite(make_record("CCCC", 12, 'r'));
                break;
            case Op::delete_found:
                got = file.remove(bytes_of("DDDD"));
                break;
            case Op::delete_missing:
                got = file.remove(bytes_of("CCCC"));
                break;
            case Op::start_found:
                got = file.start(StartCondition::equal, bytes_of("DDDD"));
                break;
            case Op::start_missing:
                got = file.start(StartCondition::equal, bytes_of("CCCC"));
                break;
            case Op::close:
                got = file.close();
                break;
            case Op::open_again:
                got = file.open(OpenMode::input);
                break;
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(file.status(), c.expected);
        file.close();
        // What the operation did, or did not do, to the stored pair.
        auto keys = keys_on_disk();
        std::vector<std::string> expected{"BBBB", "DDDD"};
        if (c.mode == OpenMode::output) expected.clear();
        if (got.ok() && (c.op == Op::write_new)) expected.push_back(new_key);
        if (got.ok() && c.op == Op::delete_found) expected = {"BBBB"};
        EXPECT_EQ(keys, expected);
    }
}

TEST_F(KeyedStatusTest, ReadNextRunsToEndOfFileThenHasNoNextRecord) {
    KeyedFile file(description("T.DAT", 12, 4, Access::sequential));
    ASSERT_EQ(file.open(OpenMode::input), status::success);
    Bytes record(12);
    EXPECT_EQ(file.read(record), status::success);  // read in sequential access reads the next record
    EXPECT_EQ(record, make_record("BBBB", 12, 'b'));
    EXPECT_EQ(file.read_next(record), status::success);
    EXPECT_EQ(record, make_record("DDDD", 12, 'd'));
    EXPECT_EQ(file.read_next(record), status::end_of_file);
    EXPECT_EQ(file.read_next(record), status::no_next_record);
    Bytes small(11);
    EXPECT_EQ(file.start(StartCondition::not_less, bytes_of("A")), status::success);
    EXPECT_EQ(file.read_next(small), status::record_length_error);
}

TEST_F(KeyedStatusTest, StartPositionsByConditionAndByLeadingPartOfTheKey) {
    {
        KeyedFile file(description("T.DAT", 12, 4));
        ASSERT_EQ(file.open(OpenMode::input_output), status::success);
        for (auto key : {"BBBA", "BBBC", "CAAA"}) ASSERT_EQ(file.write(make_record(key, 12)), status::success);
        ASSERT_EQ(file.close(), status::success);
    }
    struct StartCase {
        StartCondition condition;
        const char* key;
        FileStatus status;
        const char* first;  // the key read next after it
    };
    // Keys: BBBA BBBB BBBC CAAA DDDD
    const StartCase cases[] = {
        {StartCondition::equal, "BBBB", status::success, "BBBB"},
        {StartCondition::equal, "BBBD", status::not_found, nullptr},
        {StartCondition::greater, "BBBB", status::success, "BBBC"},
        {StartCondition::greater, "DDDD", status::not_found, nullptr},
        {StartCondition::not_less, "BBBD", status::success, "CAAA"},
        {StartCondition::not_less, "\xff\xff\xff\xff", status::not_found, nullptr},
        {StartCondition::equal, "BB", status::success, "BBBA"},
        {StartCondition::greater, "BB", status::success, "CAAA"},
        {StartCondition::not_less, "C", status::success, "CAAA"},
        {StartCondition::greater, "D", status::not_found, nullptr},
    };
    KeyedFile file(description("T.DAT", 12, 4));
    ASSERT_EQ(file.open(OpenMode::input), status::success);
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(file.start(c.condition, bytes_of(c.key)), c.status);
        Bytes record(12);
        if (c.first) {
            ASSERT_EQ(file.read_next(record), status::success);
            EXPECT_EQ(std::string(record.begin(), record.begin() + 4), c.first);
        } else {
            EXPECT_EQ(file.read_next(record), status::no_next_record);
        }
    }
}

TEST_F(KeyedStatusTest, SequentialAccessChecksKeyOrderAndTheReadBeforeRewriteAndDelete) {
    KeyedFile out(description("S.DAT", 12, 4, Access::sequential));
    ASSERT_EQ(out.open(OpenMode::output), status::success);
    EXPECT_EQ(out.write(make_record("BBBB", 12)), status::success);
    EXPECT_EQ(out.write(make_record("AAAA", 12)), status::sequence_error);
    EXPECT_EQ(out.write(make_record("BBBB", 12)), status::sequence_error);
    EXPECT_EQ(out.write(make_record("CCCC", 12)), status::success);
    EXPECT_EQ(out.write(make_record("DDDD", 11)), status::record_length_error);
    ASSERT_EQ(out.close(), status::success);

    KeyedFile io(description("S.DAT", 12, 4, Access::sequential));
    ASSERT_EQ(io.open(OpenMode::input_output), status::success);
    Bytes record(12);
    ASSERT_EQ(io.read_next(record), status::success);
    EXPECT_EQ(io.rewrite(make_record("CCCC", 12, 'x')), status::sequence_error);  // key changed since the read
    EXPECT_EQ(io.rewrite(make_record("BBBB", 12, 'x')), status::no_read_before);  // the failed rewrite came between
    ASSERT_EQ(io.read_next(record), status::success);
    EXPECT_EQ(io.rewrite(make_record("CCCC", 12, 'x')), status::success);
    EXPECT_EQ(io.remove({}), status::no_read_before);
    ASSERT_EQ(io.start(StartCondition::equal, bytes_of("BBBB")), status::success);
    ASSERT_EQ(io.read_next(record), status::success);
    EXPECT_EQ(io.remove({}), status::success);
    ASSERT_EQ(io.close(), status::success);

    KeyedFile in(description("S.DAT", 12, 4));
    ASSERT_EQ(in.open(OpenMode::input), status::success);
    ASSERT_EQ(in.read_next(record), status::success);
    EXPECT_EQ(record, make_record("CCCC", 12, 'x'));
    EXPECT_EQ(in.read_next(record), status::end_of_file);
}

// Many rewrites and deletes: the state survives close and reopen, whether the
// close stores a new index or compacts the data file.
TEST_F(KeyedStatusTest, RewritesAndDeletesSurviveReopenAndCompaction) {
    std::map<std::string, char> expected{{"BBBB", 'b'}, {"DDDD", 'd'}};
    for (int round = 0; round < 4; ++round) {
        KeyedFile file(description("T.DAT", 12, 4));
        ASSERT_EQ(file.open(OpenMode::input_output), status::success);
        for (int i = 0; i < 50; ++i) {
            std::string key = txdesk::testing::numbered_name("K", 100 + (i * 7 + round * 13) % 60);
            char fill = static_cast<char>('a' + (i + round) % 26);
            if (expected.count(key) && i % 3 == 0) {
                ASSERT_EQ(file.remove(bytes_of(key)), status::success);
                expected.erase(key);
            } else if (expected.count(key)) {
                ASSERT_EQ(file.rewrite(make_record(key, 12, fill)), status::success);
                expected[key] = fill;
            } else {
                ASSERT_EQ(file.write(make_record(key, 12, fill)), status::success);
                expected[key] = fill;
            }
        }
        ASSERT_EQ(file.close(), status::success);
        ASSERT_EQ(file.open(OpenMode::input), status::success);
        EXPECT_EQ(file.record_count(), expected.size());
        Bytes record(12);
        for (const auto& [key, fill] : expected) {
            ASSERT_EQ(file.read_next(record), status::success);
            EXPECT_EQ(record, make_record(key, 12, fill));
        }
        EXPECT_EQ(file.read_next(record), status::end_of_file);
        ASSERT_EQ(file.close(), status::success);
    }
}

}  // namespace
}  // namespace txdesk::facilities::keyed
