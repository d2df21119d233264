// The command handlers and the condition machinery they share.
#pragma once

#include "call.h"

namespace txdesk::cics {

// Sets EIBRESP/EIBRESP2 and the RESP options, then applies the handlers: the
// branch value for the condition.
int finish(Task& task, const Call& call, int resp, int resp2 = 0);
// EIBRESP, EIBRESP2 and EIBRCODE for a condition.
void set_eib_condition(Task& task, int resp, int resp2 = 0);
// Where a condition that no RESP or NOHANDLE takes goes: 0 on, a HANDLE
// CONDITION (or ERROR) label, or the default action's abend.
int condition_branch(Task& task, int resp);
// Starts an abend at the current level; the branch value (a HANDLE ABEND
// label, or -1 to leave).
int abend_task(Task& task, const std::string& code, bool cancel);
// The abend exit of the current level for an abend on its way up.
int take_abend_exit(Task& task, bool cancel);
// The last label given to the task's level is one the program cannot take:
// a condition then takes its default action, an abend exit is passed over.
// The branch value that leaves.
int refuse_label(Task& task);

// The handler of a command by its name; one that gives INVREQ for a command
// the runtime does not carry out.
Handler handler_for(std::string_view command);

// The task whose EIB a program passed to an entry; null (after a message on
// standard error) for anything else.
Task* task_of(void* eib, const char* entry);

// The Language Environment routines the programs CALL (CEEDAYS ...).
std::size_t le_routine_count();
// The program check entry TXCICSPC (a division by zero abends ASRA).
void* program_check_entry_point();

}  // namespace txdesk::cics
