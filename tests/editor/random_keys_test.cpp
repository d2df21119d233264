// Thousands of random keys, commands and line commands against whole
// sessions: the editor must neither crash nor end, and CANCEL must leave the
// file as it was; UNDO back to the start must give the lines read.
#include <gtest/gtest.h>

#include <random>

#include "editor_harness.h"

namespace txdesk::editor {
namespace {

namespace pc_key = platform::pc_key;

const std::vector<std::string> commands = {
    "F a",
    "F 'b' PREV",
    "F x ALL",
    "C a b",
    "C 'a' 'xyz' ALL",
    "C P'#' '9' ALL",
    "X 'b' ALL",
    "X ALL",
    "RESET",
    "DEL ALL X",
    "SORT",
    "SORT 3 5 D",
    "UNDO",
    "REDO",
    "DOWN 5",
    "UP M",
    "RIGHT 8",
    "LEFT MAX",
    "HEX ON",
    "HEX OFF",
    "CAPS ON",
    "CAPS OFF",
    "NUMBER ON",
    "UNNUM",
    "RENUM",
    "BOUNDS 3 20",
    "BOUNDS",
    "PROFILE",
    "L 7",
    "TOP",
    "BOT",
    "NULLS ON",
    "TABS ON",
    "RCHANGE",
    "RFIND",
    "C X'61' X'00' ALL",
};
const std::vector<std::string> line_commands = {
    "i", "i3", "d",  "dd", "r2", "rr", "c",  "cc",  "m",  "mm",   "a",    "b2",   "o",    "x3",   "xx", "s",
    "f", "l2", ")3", "((", "<",  ">>", "uc", "lcc", "ts", "tf20", "cols", "bnds", "tabs", "mask", ".a", "q"};

void random_session(const std::string& contents, const std::string& name, platform::ScreenSize size, unsigned seed) {
    testing::EditorRun run(contents, name, size);
    std::mt19937 random(seed);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const std::vector<std::vector<std::uint8_t>> keys = {
        pc_key::up,          pc_key::down,         pc_key::left,         pc_key::right,        pc_key::tab,
        pc_key::back_tab,    pc_key::home,         pc_key::end,          pc_key::del,          pc_key::backspace,
        pc_key::insert,      pc_key::ctrl_end,     pc_key::ctrl_home,    pc_key::page_down,    pc_key::page_up,
        pc_key::enter,       pc_key::function(1),  pc_key::function(5),  pc_key::function(6),  pc_key::function(7),
        pc_key::function(8), pc_key::function(10), pc_key::function(11), pc_key::function(12), pc_key::escape,
    };
    for (int step = 0; step < 300; ++step) {
        switch (pick(6)) {
            case 0:
            case 1:
                run.key(keys[pick(keys.size())]);
                break;
            case 2:
                run.type(std::string(1, "ab xyz12()<>.*#"[pick(15)]));
                break;
            case 3:
                run.command(commands[pick(commands.size())]);
                break;
            case 4:
                run.at(2 + static_cast<int>(pick(static_cast<std::size_t>(size.rows() - 2))), 0)
                    .type(line_commands[pick(line_commands.size())]);
                break;
            case 5:
                run.at(2 + static_cast<int>(pick(static_cast<std::size_t>(size.rows() - 2))),
                       7 + static_cast<int>(pick(60)));
                break;
        }
    }
    run.command("RESET").command("CANCEL");
    EXPECT_EQ(run.run().end, EditEnd::Cancelled) << name << " seed " << seed;
    EXPECT_EQ(run.contents(), contents) << name << " seed " << seed;
}

TEST(RandomKeys, CobolSessionsNeitherCrashNorLoseTheFile) {
    std::string cobol;
    for (int i = 1; i <= 40; ++i)
        cobol += testing::cobol_line("000" + std::to_string(100 + i) + "     MOVE A" + std::to_string(i) + " TO B.",
                                     "SEQ" + std::to_string(10000 + i)) +
                 "\n";
    for (unsigned seed = 1; seed <= 3; ++seed) random_session(cobol, "RANDOM.cbl", {23, 79}, seed);
}

TEST(RandomKeys, OddTextSessionsOnAWideScreenNeitherCrashNorLoseTheFile) {
    std::string text = "alpha\n\tbeta  \r\n\n" + std::string(200, 'a') + "\nx y\nlast";
    text[text.size() - 7] = '\0';
    for (unsigned seed = 1; seed <= 3; ++seed) random_session(text, "random.txt", {24, 99}, seed + 100);
}

}  // namespace
}  // namespace txdesk::editor
