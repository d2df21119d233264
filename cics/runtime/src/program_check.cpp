// The program check entry the translator's generated code calls: around each
// division a SIZE ERROR phrase does not cover (libcob goes on after a division
// by zero, where a CICS task ends with ASRA), and after each CALL of a
// contained program (RETURN, XCTL or an abend there must take its caller out too).
#include <utility>

#include "cics/translator.h"
#include "handlers.h"

namespace txdesk::cics {

// 0 before a division: the exception status cleared. A source line after it:
// a division by zero abends the task. -1 after a CALL of a contained program:
// -1 when the task is leaving the program, a label the contained program
// handed on, else 0. -1 - k from a contained program: label k is its caller's.
// label_not_own from a top-level program: the label it was given is not its own.
extern "C" int TXCICSPC(void* eib, std::int32_t line) {
    if (line == 0 || (line > 0 && line != label_not_own && !cob_last_exception_is(COB_EC_SIZE_ZERO_DIVIDE))) {
        cob_set_exception(COB_EC_ZERO);
        return 0;
    }
    Task* task = task_of(eib, "TXCICSPC");
    if (!task || task->levels.empty()) return -1;
    ProgramLevel& level = task->level();
    if (line == label_not_own) {
        const int branch = refuse_label(*task);
        if (branch < 0) task->level().leaving = true;
        return branch;
    }
    if (line < -1) {
        level.held_label = -1 - line;
        return 0;
    }
    if (line == -1) return level.leaving ? -1 : std::exchange(level.held_label, 0);
    cob_set_exception(COB_EC_ZERO);
    task->current_command = {};  // a statement of the program's own, not a command
    task->current_line = line;
    const int branch = abend_task(*task, "ASRA", false);
    if (branch < 0) task->level().leaving = true;
    return branch;
}

void* program_check_entry_point() { return reinterpret_cast<void*>(&TXCICSPC); }

}  // namespace txdesk::cics
