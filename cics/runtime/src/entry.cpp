// The runtime's entry: finds the task from the EIB, sets the EIB for the
// command, runs the command's handler and turns its condition into the
// branch value the generated code acts on: 0 go on, n > 0 the n-th label of
// the program's HANDLE commands, -1 leave the program (RETURN, XCTL, abend).
#include <algorithm>
#include <cstring>
#include <ctime>
#include <utility>

#include "call.h"
#include "handlers.h"

namespace txdesk::cics {

void set_eib_text(std::uint8_t* eib, std::size_t at, std::size_t width, std::string_view text) {
    const std::size_t shown = std::min(width, text.size());
    if (shown > 0) std::memcpy(eib + at, text.data(), shown);
    std::memset(eib + at + shown, ' ', width - shown);
}
void set_eib_halfword(std::uint8_t* eib, std::size_t at, int value) {
    eib[at] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    eib[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}
void set_eib_fullword(std::uint8_t* eib, std::size_t at, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) eib[at + i] = static_cast<std::uint8_t>(u >> (24 - 8 * i));
}
// S9(7) COMP-3: seven digits and the sign nibble in four bytes.
void set_eib_packed(std::uint8_t* eib, std::size_t at, long value) {
    std::uint8_t nibbles[8];
    nibbles[7] = 0x0C;
    for (int i = 6; i >= 0; --i) {
        nibbles[i] = static_cast<std::uint8_t>(value % 10);
        value /= 10;
    }
    for (int i = 0; i < 4; ++i) eib[at + i] = static_cast<std::uint8_t>((nibbles[2 * i] << 4) | nibbles[2 * i + 1]);
}

void set_eib_condition(Task& task, int resp, int resp2) {
    std::uint8_t* eib = task.eib();
    set_eib_fullword(eib, eib::resp, resp);
    set_eib_fullword(eib, eib::resp2, resp2);
    const std::uint8_t rcode[6] = {static_cast<std::uint8_t>(resp)};
    std::memcpy(eib + eib::rcode, rcode, sizeof rcode);
}

int finish(Task& task, const Call& call, int resp, int resp2) {
    set_eib_condition(task, resp, resp2);
    call.set_number("RESP", resp);
    call.set_number("RESP2", resp2);
    if (resp == resp::normal || call.has("RESP") || call.has("NOHANDLE")) return 0;
    return condition_branch(task, resp);
}

int condition_branch(Task& task, int resp) {
    if (resp == resp::normal) return 0;
    ProgramLevel& level = task.level();
    Handlers& handlers = level.handlers;
    if (handlers.ignored.count(resp)) return 0;
    const std::string code = abend_code_for(resp);
    const auto condition_label = [&](int label, ProgramLevel::LabelFor kind) {
        level.last_label_for = kind;
        level.last_label_resp = resp;
        return label;
    };
    if (auto found = handlers.conditions.find(resp); found != handlers.conditions.end()) {
        if (found->second > 0) return condition_label(found->second, ProgramLevel::LabelFor::condition);
    } else if (auto general = handlers.conditions.find(resp::error);
               general != handlers.conditions.end() && general->second > 0 && !code.empty()) {
        return condition_label(general->second, ProgramLevel::LabelFor::any_error);
    }
    if (code.empty()) return 0;
    return abend_task(task, code, false);
}

int refuse_label(Task& task) {
    if (task.levels.empty()) return -1;
    ProgramLevel& level = task.level();
    switch (std::exchange(level.last_label_for, ProgramLevel::LabelFor::nothing)) {
        case ProgramLevel::LabelFor::condition: {
            // Without its own handler the condition goes to the ERROR handler, if any.
            const std::string code = abend_code_for(level.last_label_resp);
            const auto general = level.handlers.conditions.find(resp::error);
            if (!code.empty() && general != level.handlers.conditions.end() && general->second > 0) {
                level.last_label_for = ProgramLevel::LabelFor::any_error;
                return general->second;
            }
            return code.empty() ? 0 : abend_task(task, code, false);
        }
        case ProgramLevel::LabelFor::any_error: {
            const std::string code = abend_code_for(level.last_label_resp);
            return code.empty() ? 0 : abend_task(task, code, false);
        }
        case ProgramLevel::LabelFor::attention_key:
            // No HANDLE AID: the condition of the data the command received, if any.
            return condition_branch(task, level.last_label_resp);
        case ProgramLevel::LabelFor::abend_exit:
            // The exit is passed over, and the abend it would have taken goes on.
            task.abend = task.last_abcode;
            return take_abend_exit(task, false);
        case ProgramLevel::LabelFor::nothing:
            break;
    }
    return 0;
}

int abend_task(Task& task, const std::string& code, bool cancel) {
    task.abend = code;
    task.abend_command = task.current_command;
    task.abend_line = task.current_line;
    task.abend_program = task.levels.empty() ? "" : task.level().program;
    if (task.original_abcode.empty()) task.original_abcode = code;
    return take_abend_exit(task, cancel);
}

int take_abend_exit(Task& task, bool cancel) {
    if (task.levels.empty()) return -1;
    Handlers& handlers = task.level().handlers;
    if (!cancel && handlers.abend_label > 0) {
        // The exit is taken once: a second abend goes on up.
        const int label = handlers.abend_label;
        handlers.abend_label = 0;
        task.last_abcode = *task.abend;
        task.last_abprogram = task.abend_program;
        task.abend.reset();
        task.level().last_label_for = ProgramLevel::LabelFor::abend_exit;
        return label;
    }
    if (!cancel && !handlers.abend_program.empty() && task.region.program_exists(handlers.abend_program)) {
        // The exit program runs a level below; when it returns, the abending
        // program's level ends as if it had returned.
        const std::string exit_program = handlers.abend_program;
        handlers.abend_program.clear();
        task.last_abcode = *task.abend;
        task.last_abprogram = task.abend_program;
        task.abend.reset();
        task.call_program(exit_program, nullptr, 0);
    }
    return -1;
}

namespace {

// One command: its descriptor found among the region's parsed call sites, the
// EIB set, its handler run.
int run_command(Task& task) {
    const CallArguments arguments = CallArguments::current();
    cob_field* descriptor_field = arguments[2];
    if (!descriptor_field || !descriptor_field->data) return abend_task(task, "AEIP", false);
    const std::string_view descriptor(reinterpret_cast<const char*>(descriptor_field->data), descriptor_field->size);
    try {
        const CallSite& site = task.region.call_sites().find(descriptor);
        Call call(site, arguments);
        task.current_command = site.command;
        task.current_line = site.line;
        if (!site.definition) return abend_task(task, "AEIP", false);
        set_eib_halfword(task.eib(), eib::fn, site.definition->function_code);
        return site.handler(task, call);
    } catch (const AbendSignal& signal) {
        return abend_task(task, signal.code, false);
    }
}

}  // namespace

Task* task_of(void* eib, const char* entry) {
    auto* block = static_cast<TaskBlock*>(eib);
    if (!block || block->magic != task_block_magic || !block->task) {
        std::fprintf(stderr, "%s: called without a task's EIB\n", entry);
        return nullptr;
    }
    return block->task;
}

extern "C" int TXCICSRT(void* eib, ...) {
    Task* task = task_of(eib, "TXCICSRT");
    if (!task) return -1;
    if (!task->levels.empty()) {
        if (task->level().leaving) return -1;
        task->level().held_label = 0;  // a label handed on is taken right after the CALL, or not at all
        task->level().last_label_for = ProgramLevel::LabelFor::nothing;
    }
    const int branch = run_command(*task);
    if (branch < 0 && !task->levels.empty()) task->level().leaving = true;
    return branch;
}

}  // namespace txdesk::cics
