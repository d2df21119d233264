// A task: its EIB block, the program levels with their handlers, its unit of
// work and storage. Internal to the runtime.
#pragma once

#include <stddef.h>
// libcob.h needs <stddef.h> first.
#include <libcob.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cics/commands.h"
#include "cics/runtime.h"

namespace txdesk::cics {

inline constexpr std::uint64_t task_block_magic = 0x54584349'43534542ULL;

struct Task;

// The EIB heads the block the programs get as DFHEIBLK.
struct TaskBlock {
    std::array<std::uint8_t, 96> eib{};
    std::uint64_t magic = task_block_magic;
    Task* task = nullptr;
};

// What a HANDLE command set at one program level.
struct Handlers {
    std::map<int, int> conditions;  // RESP -> label number (0: the default action again)
    std::set<int> ignored;
    std::map<std::uint8_t, int> aids;  // AID byte (0 ANYKEY) -> label number
    int abend_label = 0;
    std::string abend_program;
};

struct ProgramLevel {
    std::string program;
    // The program that LINKed or XCTLed to this one (ASSIGN INVOKINGPROG),
    // and the one control goes back to when it returns (RETURNPROG): the
    // linking program, or for an XCTL the one the level returns to. Blank
    // for the task's first program.
    std::string invoking, returns_to;
    Handlers handlers;
    std::vector<Handlers> pushed;
    std::uint8_t* commarea = nullptr;
    std::size_t commarea_length = 0;
    // RETURN, XCTL or an abend is taking the level's program out: nothing more
    // of it runs, not even a containing program a nested one returns into.
    bool leaving = false;
    // A HANDLE label a contained program could not take, for its caller.
    int held_label = 0;
    // What the last label given to the level's programs stands for, so that
    // one a program cannot take (a label of a program that has returned) gets
    // what its handler would not have been there for: the default action.
    enum class LabelFor : std::uint8_t { nothing, condition, any_error, attention_key, abend_exit };
    LabelFor last_label_for = LabelFor::nothing;
    int last_label_resp = 0;
};

struct Browse {
    Bytes position;           // the key value the browse stands at
    std::size_t ordinal = 0;  // its place among the records of that value
    Bytes prime;              // the prime key of the record there
    bool started = true;      // the record there is still to be read
    bool backward = false;    // the last read went backward
    bool fresh = true;        // placed by STARTBR, RESETBR or a changed RIDFLD, nothing read since
    bool named = false;       // placed at a record the full key names (or past the last record)
    bool gteq = true;
    std::size_t generic_length = 0;  // the key's length, or a generic key's
    Bytes ridfld;                    // the key the browse last took from RIDFLD or left in it
};

// A dataset as a command names it: the dataset itself, or a path over its
// base's alternate key. The records live in the base's pair.
struct OpenDataset {
    const Dataset* dataset = nullptr;
    const Dataset* base = nullptr;
    facilities::keyed::KeyedFile* file = nullptr;
    facilities::keyed::KeyIndex key = facilities::keyed::prime_key;
    std::size_t key_at = 0, key_length = 0;  // the key of reference in the record
    bool duplicates = false;
    int resp = resp::normal;

    std::size_t record_length() const { return base->record_length; }
    std::span<const std::uint8_t> key_span(std::span<const std::uint8_t> record) const {
        return record.subspan(key_at, key_length);
    }
    Bytes key_in(std::span<const std::uint8_t> record) const {
        const auto key = key_span(record);
        return Bytes(key.begin(), key.end());
    }
    Bytes prime_in(std::span<const std::uint8_t> record) const {
        const std::size_t at = base->key_position - 1;
        return Bytes(record.begin() + at, record.begin() + at + base->key_length);
    }
};

// A dataset a command of the task named: the argument's bytes as given, the
// name they make, and what the tables and the open files gave for it.
struct NamedDataset {
    Bytes given;
    std::array<std::uint8_t, 8> name;  // blank-padded, as EIBDS shows it
    OpenDataset open;
};

struct UndoRecord {
    const Dataset* dataset;
    Bytes key;
    std::optional<Bytes> before;  // nothing: the record did not exist
};

struct Task {
    Region& region;
    TaskBlock block;
    std::string transid;
    std::vector<ProgramLevel> levels;
    // Set by RETURN and XCTL, read by the level that called the program.
    std::optional<std::string> xctl_program;
    Bytes xctl_commarea;
    bool xctl_has_commarea = false;
    bool xctl_same_area = false;
    std::size_t xctl_same_length = 0;
    std::optional<std::string> return_transid;
    Bytes return_commarea;
    bool immediate = false;
    // An abend on its way up the levels.
    std::optional<std::string> abend;
    std::string abend_command;
    int abend_line = 0;
    std::string abend_program;
    // Datasets read for update: name -> key.
    std::map<std::string, Bytes> updates;
    std::map<std::string, Browse> browses;  // dataset name + REQID
    std::vector<UndoRecord> undo;
    Bytes record_buffer;  // reused by READ
    Bytes receive_rest;   // what a RECEIVE NOTRUNCATE left for the next RECEIVE
    Bytes key_buffer;     // reused by READ
    std::vector<NamedDataset> named_datasets;
    std::vector<std::pair<std::unique_ptr<std::uint8_t[]>, std::size_t>> storage;
    const StartRequest* start = nullptr;
    bool retrieved = false;
    std::string last_abcode;
    std::string last_abprogram;        // the program the last abend taken happened in (ASSIGN ABPROGRAM)
    std::string original_abcode;       // the task's first abend (ASSIGN ORGABCODE)
    std::string_view current_command;  // the command's name in its parsed descriptor, which the region keeps
    int current_line = 0;

    explicit Task(Region& r) : region(r) { block.task = this; }
    std::uint8_t* eib() { return block.eib.data(); }
    ProgramLevel& level() { return levels.back(); }

    // Calls a program at a new level (LINK, or the task's first program);
    // XCTLs within that level are followed here. False when the program is
    // not in load/ (nothing called).
    bool call_program(const std::string& program, std::uint8_t* commarea, std::size_t length);
    void rollback();
};

void set_eib_text(std::uint8_t* eib, std::size_t at, std::size_t width, std::string_view text);
void set_eib_halfword(std::uint8_t* eib, std::size_t at, int value);
void set_eib_fullword(std::uint8_t* eib, std::size_t at, std::int32_t value);
void set_eib_packed(std::uint8_t* eib, std::size_t at, long value);

}  // namespace txdesk::cics
