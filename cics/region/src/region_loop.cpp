#include "cics/region_loop.h"

#include <ctime>
#include <thread>
#include <utility>

#include "cics/commands.h"
#include "system_transactions.h"

namespace txdesk::cics {
namespace {

std::string clock_text() {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// A cleared screen with no conversation waiting is where a transaction is
// typed: the region's first screen, and the one CLEAR leaves.
bool waits_for_a_transaction(Region& region) {
    const Terminal3270& terminal = region.terminal();
    if (region.pending_transid || terminal.formatted()) return false;
    for (int at = 0; at < terminal.size(); ++at)
        if (terminal.character(at) != 0 && terminal.character(at) != ' ') return false;
    return true;
}

void render(Region& region, const std::string& transid, bool running) {
    OperatorInfo info;
    info.transaction = transid;
    info.task_running = running;
    info.hint = !running && waits_for_a_transaction(region) ? "Type a transaction, then Enter  Ctrl+X=End region"
                                                            : "Ctrl+X=End region";
    region.terminal().render(region.console(), info);
    region.console().flush();
}

// The transaction identifier typed on the screen: the first word of what was
// typed (the modified fields of a formatted screen, else the whole screen), up to 4 characters.
std::string typed_transid(const Terminal3270& terminal) {
    std::vector<std::uint8_t> input;
    if (terminal.formatted()) {
        for (const ModifiedField& field : terminal.modified_fields()) {
            input.insert(input.end(), field.data.begin(), field.data.end());
            input.push_back(' ');
        }
    } else {
        input = terminal.unformatted_input();
    }
    std::string word;
    for (std::uint8_t c : input) {
        if (word.size() == 4 || ((c == 0 || c == ' ') && !word.empty())) break;
        if (c != 0 && c != ' ') word += static_cast<char>(std::toupper(c));
    }
    return word;
}

// The region's own text stays out of what the user types next: it is protected,
// and the rows from `input_row` up to the last but one are one field for the
// next transaction. The protected field that ends it starts at the end of the
// last row but one, so the last row holds nothing and a 24-row terminal shows
// the operator line there.
void protect_message(Terminal3270& terminal, int input_row) {
    const int input = input_row * terminal.columns();
    const int stopper = (terminal.rows() - 1) * terminal.columns() - 1;
    if (input <= 0 || input >= stopper) return;
    terminal.start_field(stopper, {true, true, Intensity::normal, false});
    terminal.start_field(input - 1, {false, false, Intensity::normal, false});
    terminal.set_cursor(input);
    terminal.mark_system_screen();
}

}  // namespace

void show_message(Region& region, const std::string& text) {
    Terminal3270& terminal = region.terminal();
    terminal.erase();
    const std::string shown = text.substr(0, static_cast<std::size_t>(terminal.size()));
    terminal.write_characters(0, shown);
    terminal.set_cursor(terminal.columns());
    protect_message(terminal, static_cast<int>(shown.size()) / terminal.columns() + 1);
    terminal.free_keyboard();
}

// What an abend code means, in a line of the abend screen: the newcomer's
// first question. Empty for a code of the program's own. An ASRA of a
// command is data the command would take from outside the program's items;
// one at a statement of the program's own is a division by zero, caught by
// the guard around it; one with neither ended the region process (libcob's
// run-time error, a signal), and libcob wrote why into the log.
std::string abend_reason(const TaskOutcome& outcome) {
    const std::string code = outcome.abend.value_or("");
    if (code == "APCT") return "The program is not in load/: compile it (F5, TXCICS compile).";
    if (code == "ASRA" && !outcome.command.empty())
        return "A program check: data outside its item (a LENGTH too long, an address not set).";
    if (code == "ASRA" && outcome.line > 0) return "A program check: a division by zero.";
    if (code == "ASRA") return "A program check: a run-time error or a signal (TXCICS.LOG says more).";
    if (code == "AICA") return "A runaway: the task used more processor time than TXDESK_CICS_RUNAWAY allows.";
    if (code == "ASTP") return "The program ended the run with STOP RUN; a CICS program ends with RETURN.";
    if (const std::string_view condition = condition_of_abend(code); !condition.empty())
        return "The condition " + std::string(condition) + " was raised and not handled (RESP, HANDLE CONDITION).";
    return {};
}

void show_abend(Region& region, const std::string& transid, const TaskOutcome& outcome) {
    Terminal3270& terminal = region.terminal();
    terminal.erase();
    const int width = terminal.columns();
    auto line = [&](int row, const std::string& text) {
        terminal.write_characters(row * width, text.substr(0, static_cast<std::size_t>(width)));
    };
    line(0, "DFHAC2206 " + clock_text() + " " + region.settings().applid + " Transaction " + transid +
                " failed with abend " + outcome.abend.value_or("") + ".");
    line(1, "Updates to local recoverable resources have been backed out.");
    line(2, abend_reason(outcome));
    line(3, "Program  " + outcome.program);
    if (outcome.line > 0) line(4, "Line     " + std::to_string(outcome.line));
    if (!outcome.command.empty()) line(5, "Command  EXEC CICS " + outcome.command);
    terminal.set_cursor(7 * width);
    protect_message(terminal, 7);
    terminal.free_keyboard();
    terminal.sound_alarm();
    region.abends().push_back(
        {outcome.abend.value_or(""), transid, outcome.program, outcome.command, outcome.line, clock_text()});
    while (region.abends().size() > 20) region.abends().pop_front();
}

unsigned run_region(Region& region, TaskObserver* observer) {
    Terminal3270& terminal = region.terminal();
    std::string last_transid;
    std::optional<std::string> start_next = std::exchange(region.first_transid, std::nullopt);  // or one CTRN chose
    const unsigned first_task = region.tasks_run;
    auto run = [&](const std::string& transid, std::span<const std::uint8_t> commarea, std::uint8_t aid,
                   const StartRequest* start) {
        last_transid = transid;
        region.refresh_tables();  // a table changed while the region runs counts from this task on
        const auto program = region.program_for(transid);
        if (!program) {
            region.pending_transid.reset();
            show_message(region, "DFHAC2001 " + clock_text() + " " + region.settings().applid + " Transaction '" +
                                     transid + "' is not recognized. Check that the transaction name is correct.");
            return;
        }
        // The system transactions run here unless a program of their name is in load/.
        if (is_system_program(*program) && !region.program_exists(*program)) {
            if (observer) observer->started(transid, *program);
            const auto next = run_system_transaction(region, transid, *program, commarea, aid);
            if (observer) observer->ended();
            if (next) start_next = *next;
            return;
        }
        terminal.lock_keyboard(KeyboardLock::system);
        render(region, transid, true);
        if (observer) observer->started(transid, *program);
        const TaskOutcome outcome = run_task(region, transid, *program, commarea, aid, start);
        if (observer) observer->ended();
        if (outcome.abend) show_abend(region, transid, outcome);
    };

    render(region, last_transid, false);
    while (!region.shutdown) {
        if (region.pending_transid && region.pending_immediate) {
            // RETURN IMMEDIATE: the next transaction starts with no key, its AID none.
            const std::string transid = *region.pending_transid;
            const Bytes commarea = region.pending_commarea;
            region.pending_immediate = false;
            run(transid, commarea, aid::none, nullptr);
            render(region, last_transid, false);
            continue;
        }
        if (start_next) {
            const std::string transid = *start_next;
            start_next.reset();
            run(transid, {}, aid::enter, nullptr);
            render(region, last_transid, false);
            continue;
        }
        // STARTed transactions that are due run before the next key.
        auto& starts = region.starts();
        if (!starts.empty()) {
            auto due = std::find_if(starts.begin(), starts.end(),
                                    [](const StartRequest& r) { return r.due <= std::chrono::steady_clock::now(); });
            if (due != starts.end()) {
                StartRequest request = std::move(*due);
                starts.erase(due);
                run(request.transid, {}, aid::none, &request);
                render(region, last_transid, false);
                continue;
            }
            if (!region.console().key_waiting()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
        }
        const std::vector<std::uint8_t> key = read_pc_key(region.console());
        if (key.size() == 1 && key[0] == end_region_key) break;
        const KeyOutcome outcome = terminal.press(key);
        if (outcome.kind == KeyOutcome::Kind::attention) {
            if (region.pending_transid) {
                const std::string transid = *region.pending_transid;
                const Bytes commarea = region.pending_commarea;
                run(transid, commarea, outcome.aid, nullptr);
            } else if (outcome.aid == aid::clear) {
                terminal.erase();
                terminal.free_keyboard();
            } else {
                const std::string transid = typed_transid(terminal);
                if (transid.empty()) {
                    terminal.free_keyboard();
                } else {
                    run(transid, {}, outcome.aid, nullptr);
                }
            }
        }
        render(region, last_transid, false);
    }
    region.close_datasets();
    return region.tasks_run - first_task;
}

}  // namespace txdesk::cics
