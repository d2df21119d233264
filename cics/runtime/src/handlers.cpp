// The commands. Each handler reads its arguments through Call (which checks
// every address and length) and ends with finish(), so RESP, NOHANDLE,
// HANDLE CONDITION and the default abends work the same for all of them.
#include "handlers.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <fstream>

#include "cics/bms.h"

namespace txdesk::cics {
namespace {

namespace keyed = facilities::keyed;

constexpr int leave = -1;

std::string padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

// ---- Program control ----------------------------------------------------

using Commarea = std::pair<std::uint8_t*, std::size_t>;

// The COMMAREA and its length, or nothing for a length outside 0 to 32,763
// (LENGERR, RESP2 11).
std::optional<Commarea> commarea_of(const Call& call) {
    if (!call.has("COMMAREA")) return Commarea{nullptr, 0};
    auto area = call.bytes("COMMAREA");
    const long long length = call.number("LENGTH", static_cast<long long>(area.size()));
    if (length < 0 || length > 32763) return std::nullopt;
    // A LENGTH beyond the item would reach storage that is not the program's.
    if (static_cast<std::size_t>(length) > area.size()) throw AbendSignal{"ASRA"};
    return Commarea{area.data(), static_cast<std::size_t>(length)};
}

int link(Task& task, Call& call) {
    const std::string program = call.text("PROGRAM");
    set_eib_text(task.eib(), eib::rsrce, 8, program);
    const auto commarea = commarea_of(call);
    if (!commarea) return finish(task, call, resp::lengerr, 11);
    auto [area, length] = *commarea;
    if (!task.region.program_exists(program)) return finish(task, call, resp::pgmiderr, 3);
    task.call_program(program, area, length);
    set_eib_halfword(task.eib(), eib::calen, static_cast<int>(task.level().commarea_length));
    if (task.abend) return take_abend_exit(task, false);
    return finish(task, call, resp::normal);
}

int xctl(Task& task, Call& call) {
    const std::string program = call.text("PROGRAM");
    set_eib_text(task.eib(), eib::rsrce, 8, program);
    const auto commarea = commarea_of(call);
    if (!commarea) return finish(task, call, resp::lengerr, 11);
    auto [area, length] = *commarea;
    if (!task.region.program_exists(program)) return finish(task, call, resp::pgmiderr, 3);
    task.xctl_program = program;
    task.xctl_has_commarea = area != nullptr;
    // The COMMAREA the program received goes on as it stands; any other is copied.
    task.xctl_same_area = area != nullptr && area == task.level().commarea;
    task.xctl_same_length = length;
    if (!task.xctl_same_area) task.xctl_commarea.assign(area, area + length);
    return leave;
}

int return_command(Task& task, Call& call) {
    const bool top = task.levels.size() == 1;
    if (call.has("TRANSID")) {
        if (!top) return finish(task, call, resp::invreq, 1);
        const auto commarea = commarea_of(call);
        if (!commarea) return finish(task, call, resp::lengerr, 11);
        auto [area, length] = *commarea;
        task.return_transid = call.text("TRANSID", false);
        task.return_commarea.assign(area, area + length);
        task.immediate = call.has("IMMEDIATE");
    } else if (call.has("COMMAREA")) {
        return finish(task, call, resp::invreq, 2);
    }
    return leave;
}

int abend_command(Task& task, Call& call) {
    std::string code = call.text("ABCODE", false);
    if (code.empty()) code = "????";
    return abend_task(task, padded(code, 4), call.has("CANCEL"));
}

int handle_abend(Task& task, Call& call) {
    Handlers& handlers = task.level().handlers;
    if (call.has("CANCEL")) {
        handlers.abend_label = 0;
        handlers.abend_program.clear();
    } else if (call.has("LABEL")) {
        handlers.abend_label = call.label("LABEL");
    } else if (call.has("PROGRAM")) {
        handlers.abend_program = call.text("PROGRAM");
    }
    return finish(task, call, resp::normal);
}

int handle_condition(Task& task, Call& call) {
    Handlers& handlers = task.level().handlers;
    for (const Call::Option& option : call.options()) {
        const auto resp = resp_value(option.name);
        if (!resp) continue;
        handlers.ignored.erase(*resp);
        handlers.conditions[*resp] = option.label;
    }
    return finish(task, call, resp::normal);
}

int ignore_condition(Task& task, Call& call) {
    Handlers& handlers = task.level().handlers;
    for (const Call::Option& option : call.options()) {
        if (const auto resp = resp_value(option.name)) {
            handlers.ignored.insert(*resp);
            handlers.conditions.erase(*resp);
        }
    }
    return finish(task, call, resp::normal);
}

int handle_aid(Task& task, Call& call) {
    Handlers& handlers = task.level().handlers;
    for (const Call::Option& option : call.options()) {
        if (const auto byte = aid_byte(option.name)) handlers.aids[*byte] = option.label;
    }
    return finish(task, call, resp::normal);
}

int push_handle(Task& task, Call& call) {
    task.level().pushed.push_back(task.level().handlers);
    task.level().handlers = {};
    return finish(task, call, resp::normal);
}

int pop_handle(Task& task, Call& call) {
    ProgramLevel& level = task.level();
    if (level.pushed.empty()) return finish(task, call, resp::invreq);
    level.handlers = std::move(level.pushed.back());
    level.pushed.pop_back();
    return finish(task, call, resp::normal);
}

int inquire_program(Task& task, Call& call) {
    const std::string program = call.text("PROGRAM");
    if (!task.region.program_exists(program)) return finish(task, call, resp::pgmiderr, 1);
    call.set_number("STATUS", *cvda_value("ENABLED"));
    call.set_number("LANGUAGE", *cvda_value("COBOL"));
    return finish(task, call, resp::normal);
}

int assign(Task& task, Call& call) {
    const Region::Settings& s = task.region.settings();
    call.set_text("APPLID", s.applid);
    call.set_text("SYSID", s.sysid);
    call.set_text("USERID", task.region.userid);
    call.set_text("FACILITY", s.termid);
    call.set_text("NETNAME", s.termid);
    call.set_text("OPID", task.region.userid.substr(0, 3));
    call.set_number("SCRNHT", task.region.terminal().rows());
    call.set_number("SCRNWD", task.region.terminal().columns());
    const std::uint8_t yes = 0xFF;
    if (call.has("COLOR")) call.set_bytes("COLOR", std::span(&yes, 1));
    if (call.has("EXTDS")) call.set_bytes("EXTDS", std::span(&yes, 1));
    if (call.has("HILIGHT")) call.set_bytes("HILIGHT", std::span(&yes, 1));
    call.set_text("ABCODE", task.last_abcode);
    call.set_text("ABPROGRAM", task.last_abprogram);
    call.set_text("ORGABCODE", task.original_abcode);
    call.set_text("PROGRAM", task.level().program);
    call.set_text("INVOKINGPROG", task.level().invoking);
    call.set_text("RETURNPROG", task.level().returns_to);
    call.set_text("STARTCODE", task.start ? "S" : "TD");
    call.set_text("TERMCODE", "\x91");
    call.set_number("TWALENG", 0);
    call.set_number("CWALENG", 0);
    call.set_number("TCTUALENG", 0);
    return finish(task, call, resp::normal);
}

int address(Task& task, Call& call) {
    if (call.has("EIB")) call.set_pointer("EIB", task.eib());
    if (call.has("COMMAREA")) call.set_pointer("COMMAREA", task.level().commarea);
    for (const char* area : {"CWA", "TWA", "TCTUA"})
        if (call.has(area)) call.set_pointer(area, nullptr);
    return finish(task, call, resp::normal);
}

int getmain(Task& task, Call& call) {
    const long long length = call.has("FLENGTH") ? call.number("FLENGTH") : call.number("LENGTH");
    if (length <= 0 || length > (1LL << 30)) return finish(task, call, resp::lengerr, 1);
    std::uint8_t fill = 0;
    if (call.has("INITIMG")) {
        auto image = call.bytes("INITIMG");
        if (!image.empty()) fill = image[0];
    }
    auto block = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(length));
    std::memset(block.get(), fill, static_cast<std::size_t>(length));
    call.set_pointer("SET", block.get());
    task.storage.emplace_back(std::move(block), static_cast<std::size_t>(length));
    return finish(task, call, resp::normal);
}

int freemain(Task& task, Call& call) {
    const void* address = call.has("DATAPOINTER") ? call.pointer("DATAPOINTER") : call.bytes("DATA").data();
    auto found = std::find_if(task.storage.begin(), task.storage.end(),
                              [&](const auto& block) { return block.first.get() == address; });
    if (found == task.storage.end()) return finish(task, call, resp::invreq, 1);
    task.storage.erase(found);
    return finish(task, call, resp::normal);
}

// ---- File control ---------------------------------------------------------

OpenDataset resolve_dataset(Task& task, const std::string& name) {
    OpenDataset open;
    open.dataset = task.region.dataset(name);
    if (!open.dataset) {
        open.resp = resp::filenotfound;
        return open;
    }
    open.base = open.dataset->type == 'A' ? task.region.dataset(open.dataset->base) : open.dataset;
    if (!open.base || open.base->type != 'P') {
        open.resp = resp::notopen;
        return open;
    }
    keyed::FileStatus status;
    keyed::KeyedFile* file = task.region.open_dataset(*open.base, status);
    if (!file) {
        open.resp = resp::notopen;
        return open;
    }
    open.key_at = open.dataset->key_position - 1;
    open.key_length = open.dataset->key_length;
    if (open.dataset->type == 'A') {
        const auto& keys = file->description().alternate_keys;
        auto found = std::find_if(keys.begin(), keys.end(), [&](const keyed::KeyDescription& k) {
            return k.position == open.key_at && k.length == open.key_length;
        });
        if (found == keys.end()) {
            open.resp = resp::notopen;
            return open;
        }
        open.key = static_cast<keyed::KeyIndex>(found - keys.begin()) + 1;
        open.duplicates = found->duplicates;
    }
    open.file = file;
    return open;
}

// The dataset DATASET or FILE names. A task names the same few datasets over
// and over: each name it has resolved is kept with the argument's bytes, and
// the tables and open files do not change while a task runs.
OpenDataset open_dataset(Task& task, const Call& call) {
    const int dataset_parameter = call.parameter("DATASET");
    const bool dataset = dataset_parameter != 0;
    const int parameter = dataset ? dataset_parameter : call.parameter("FILE");
    const std::span<const std::uint8_t> given =
        call.numeric(parameter) ? std::span<const std::uint8_t>{} : call.bytes(parameter);
    const NamedDataset* named = nullptr;
    if (!given.empty())
        for (const NamedDataset& known : task.named_datasets)
            if (known.given.size() == given.size() && std::memcmp(known.given.data(), given.data(), given.size()) == 0)
                named = &known;
    if (!named) {
        const std::string name = dataset ? call.text("DATASET") : call.text("FILE");
        OpenDataset open = resolve_dataset(task, name);
        if (!open.file || given.empty()) {
            set_eib_text(task.eib(), eib::ds, 8, name);
            set_eib_text(task.eib(), eib::rsrce, 8, name);
            return open;
        }
        NamedDataset& added =
            task.named_datasets.emplace_back(NamedDataset{Bytes(given.begin(), given.end()), {}, open});
        set_eib_text(added.name.data(), 0, added.name.size(), name);
        named = &added;
    }
    std::memcpy(task.eib() + eib::ds, named->name.data(), named->name.size());
    std::memcpy(task.eib() + eib::rsrce, named->name.data(), named->name.size());
    return named->open;
}

// The RESP2 of the INVREQ a KEYLENGTH gives that does not fit the key of
// reference, or 0: a generic key must be shorter than the key (25), a whole
// one as long as it (26).
int keylength_fault(const Call& call, const OpenDataset& open) {
    if (!call.has("KEYLENGTH")) return 0;
    const long long length = call.number("KEYLENGTH");
    if (call.has("GENERIC")) return length >= static_cast<long long>(open.key_length) ? 25 : 0;
    return length != static_cast<long long>(open.key_length) ? 26 : 0;
}

// The key a command names: RIDFLD as long as the key of reference, or its
// first KEYLENGTH bytes for a generic key.
void key_into(const Call& call, const OpenDataset& open, std::size_t& generic_length, Bytes& key) {
    auto ridfld = call.bytes("RIDFLD");
    generic_length = open.key_length;
    if (call.has("KEYLENGTH")) {
        const long long length = call.number("KEYLENGTH");
        if (length <= 0 || static_cast<std::size_t>(length) > open.key_length) throw AbendSignal{"AEIP"};
        generic_length = static_cast<std::size_t>(length);
    }
    const bool generic = call.has("GENERIC");
    const std::size_t used = generic ? generic_length : open.key_length;
    if (ridfld.size() < used) throw AbendSignal{"ASRA"};
    key.assign(open.key_length, 0x00);
    std::memcpy(key.data(), ridfld.data(), used);
    if (!generic) generic_length = open.key_length;
}

Bytes key_of(const Call& call, const OpenDataset& open, std::size_t& generic_length) {
    Bytes key;
    key_into(call, open, generic_length, key);
    return key;
}

int resp_of(keyed::FileStatus status) {
    if (status == keyed::status::duplicate_alternate) return resp::dupkey;
    if (status.ok()) return resp::normal;
    if (status == keyed::status::end_of_file) return resp::endfile;
    if (status == keyed::status::duplicate_key) return resp::duprec;
    if (status == keyed::status::not_found) return resp::notfnd;
    if (status == keyed::status::no_room) return resp::nospace;
    if (status == keyed::status::record_length_error) return resp::lengerr;
    return resp::ioerr;
}

// The RESP2 that comes with each file control condition: one value a
// condition, whichever command meets it. LENGERR here is a record longer
// than the room INTO or LENGTH gives it (11); WRITE and REWRITE give 14 for
// a length that is not the dataset's record length.
int file_resp2(int resp) {
    switch (resp) {
        case resp::filenotfound:
            return 1;
        case resp::lengerr:
            return 11;
        case resp::notopen:
            return 60;
        case resp::notfnd:
            return 80;
        case resp::endfile:
            return 90;
        case resp::nospace:
            return 100;
        case resp::ioerr:
            return 120;
        case resp::dupkey:
            return 140;
        case resp::duprec:
            return 150;
        default:
            return 0;
    }
}

int finish_file(Task& task, const Call& call, int resp) { return finish(task, call, resp, file_resp2(resp)); }

// Hands a record to INTO or SET with LENGTH: LENGERR when INTO's item or
// LENGTH is shorter than the record.
int deliver(Task& task, const Call& call, const Bytes& record) {
    int resp = resp::normal;
    if (call.has("SET")) {
        auto copy = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(record.size(), 1));
        std::memcpy(copy.get(), record.data(), record.size());
        call.set_pointer("SET", copy.get());
        task.storage.emplace_back(std::move(copy), record.size());
    } else {
        auto into = call.bytes("INTO");
        std::size_t room = into.size();
        if (call.has("LENGTH")) {
            const long long length = call.number("LENGTH");
            if (length < 0) throw AbendSignal{"AEIV"};
            if (static_cast<std::size_t>(length) > into.size()) throw AbendSignal{"ASRA"};
            room = static_cast<std::size_t>(length);
        }
        std::memcpy(into.data(), record.data(), std::min(room, record.size()));
        if (room < record.size()) resp = resp::lengerr;
    }
    call.set_number("LENGTH", static_cast<long long>(record.size()));
    return resp;
}

// A recoverable dataset's record as it was before a change, by prime key.
void remember_undo(Task& task, const OpenDataset& open, const Bytes& prime) {
    if (!open.base->recoverable) return;
    Bytes before(open.record_length(), 0);
    std::memcpy(before.data() + open.base->key_position - 1, prime.data(), prime.size());
    UndoRecord undo{open.base, prime, std::nullopt};
    if (open.file->read(before).ok()) undo.before = std::move(before);
    task.undo.push_back(std::move(undo));
}

// The first record at or after (GTEQ) or exactly at (EQUAL) a key along the
// key of reference; a generic key matches on its first generic_length bytes.
keyed::FileStatus locate(const OpenDataset& open, const Bytes& key, std::size_t generic_length, bool gteq,
                         Bytes& record) {
    std::memcpy(record.data() + open.key_at, key.data(), key.size());
    if (!gteq && generic_length == key.size()) return open.file->read(record, open.key);
    keyed::FileStatus status =
        open.file->start(keyed::StartCondition::not_less, std::span(key.data(), generic_length), open.key);
    if (!status.ok()) return status;
    status = open.file->read_next(record);
    if (status == keyed::status::end_of_file) return keyed::status::not_found;
    if (status.ok() && !gteq && std::memcmp(record.data() + open.key_at, key.data(), generic_length) != 0)
        return keyed::status::not_found;
    return status;
}

int read(Task& task, Call& call) {
    OpenDataset open = open_dataset(task, call);
    if (!open.file) return finish_file(task, call, open.resp);
    // The task's buffers: a READ allocates nothing once the first has run.
    // Whatever the record buffer held stays until the record read replaces it.
    Bytes& record = task.record_buffer;
    record.resize(open.record_length());
    keyed::FileStatus status;
    const bool whole_key = !call.has("GTEQ") && !call.has("GENERIC") && !call.has("KEYLENGTH");
    if (whole_key) {
        // A whole key read exactly: RIDFLD goes straight into the record, and
        // the record found has that key, so RIDFLD stays as it is.
        auto ridfld = call.bytes("RIDFLD");
        if (ridfld.size() < open.key_length) throw AbendSignal{"ASRA"};
        std::memcpy(record.data() + open.key_at, ridfld.data(), open.key_length);
        status = open.file->read(record, open.key);
    } else {
        if (const int fault = keylength_fault(call, open)) return finish(task, call, resp::invreq, fault);
        std::size_t generic = 0;
        Bytes& key = task.key_buffer;
        key_into(call, open, generic, key);
        status = locate(open, key, generic, call.has("GTEQ"), record);
    }
    if (!status.ok()) return finish_file(task, call, resp_of(status));
    if (!whole_key) call.set_bytes("RIDFLD", open.key_span(record));
    if (call.has("UPDATE")) task.updates[open.base->name] = open.prime_in(record);
    const int delivered = deliver(task, call, record);
    return finish_file(task, call, delivered != resp::normal ? delivered : resp_of(status));
}

// FROM with its LENGTH, which must be the dataset's record length.
std::optional<Bytes> record_from(const Call& call, const OpenDataset& open, int& resp) {
    auto from = call.bytes("FROM");
    const long long length = call.number("LENGTH", static_cast<long long>(from.size()));
    if (length < 0) throw AbendSignal{"AEIV"};
    if (static_cast<std::size_t>(length) > from.size()) throw AbendSignal{"ASRA"};
    if (static_cast<std::size_t>(length) != open.record_length()) {
        resp = resp::lengerr;
        return std::nullopt;
    }
    return Bytes(from.begin(), from.begin() + length);
}

int write(Task& task, Call& call) {
    OpenDataset open = open_dataset(task, call);
    if (!open.file) return finish_file(task, call, open.resp);
    int resp = resp::normal;
    auto record = record_from(call, open, resp);
    if (!record) return finish(task, call, resp, 14);
    if (const int fault = keylength_fault(call, open)) return finish(task, call, resp::invreq, fault);
    std::size_t generic = 0;
    const Bytes key = key_of(call, open, generic);
    // The record goes in under the key RIDFLD names.
    std::memcpy(record->data() + open.key_at, key.data(), key.size());
    if (open.base->recoverable) task.undo.push_back({open.base, open.prime_in(*record), std::nullopt});
    const keyed::FileStatus status = open.file->write(*record);
    if (!status.ok() && open.base->recoverable) task.undo.pop_back();
    return finish_file(task, call, resp_of(status) == resp::dupkey ? resp::normal : resp_of(status));
}

int rewrite(Task& task, Call& call) {
    OpenDataset open = open_dataset(task, call);
    if (!open.file) return finish_file(task, call, open.resp);
    auto update = task.updates.find(open.base->name);
    if (update == task.updates.end()) return finish(task, call, resp::invreq, 30);
    int resp = resp::normal;
    auto record = record_from(call, open, resp);
    if (!record) return finish(task, call, resp, 14);
    // The prime key may not change under a REWRITE.
    if (open.prime_in(*record) != update->second) return finish(task, call, resp::invreq, 31);
    remember_undo(task, open, update->second);
    const keyed::FileStatus status = open.file->rewrite(*record);
    task.updates.erase(update);
    return finish_file(task, call, resp_of(status) == resp::dupkey ? resp::normal : resp_of(status));
}

int delete_command(Task& task, Call& call) {
    OpenDataset open = open_dataset(task, call);
    if (!open.file) return finish_file(task, call, open.resp);
    std::vector<Bytes> primes;
    if (call.has("RIDFLD")) {
        if (const int fault = keylength_fault(call, open)) return finish(task, call, resp::invreq, fault);
        std::size_t generic = 0;
        const Bytes key = key_of(call, open, generic);
        Bytes record(open.record_length(), 0);
        // A generic key deletes every record it matches.
        do {
            const keyed::FileStatus status = locate(open, key, generic, false, record);
            if (!status.ok()) break;
            primes.push_back(open.prime_in(record));
            remember_undo(task, open, primes.back());
            if (!open.file->remove(primes.back()).ok()) return finish_file(task, call, resp::ioerr);
        } while (call.has("GENERIC"));
        call.set_number("NUMREC", static_cast<long long>(primes.size()));
        return finish_file(task, call, primes.empty() ? resp::notfnd : resp::normal);
    }
    // Without RIDFLD the record is the one a READ UPDATE holds: none is 31.
    auto update = task.updates.find(open.base->name);
    if (update == task.updates.end()) return finish(task, call, resp::invreq, 31);
    const Bytes prime = update->second;
    task.updates.erase(update);
    remember_undo(task, open, prime);
    const keyed::FileStatus status = open.file->remove(prime);
    if (!status.ok() && open.base->recoverable) task.undo.pop_back();
    return finish_file(task, call, resp_of(status));
}

int unlock(Task& task, Call& call) {
    OpenDataset open = open_dataset(task, call);
    if (!open.file) return finish_file(task, call, open.resp);
    task.updates.erase(open.base->name);
    return finish(task, call, resp::normal);
}

std::string browse_name(const Call& call, const OpenDataset& open) {
    return open.dataset->name + "/" + (call.has("REQID") ? call.text("REQID") : "0");
}

// The RIDFLD bytes a browse compares with the key it last left there.
Bytes ridfld_key(const Call& call, const OpenDataset& open) {
    const auto ridfld = call.bytes("RIDFLD");
    return Bytes(ridfld.begin(), ridfld.begin() + std::min(ridfld.size(), open.key_length));
}

// Places a browse at the first record at or after the key (GTEQ) or at the
// key (EQUAL), a generic key matching on its first generic_length bytes. A
// full key of high values (X'FF's) with no record under it places the browse
// past the last record: READPREV reads from the end, READNEXT gives ENDFILE.
keyed::FileStatus place(const OpenDataset& open, Browse& browse, const Bytes& key, std::size_t generic_length,
                        bool gteq) {
    Bytes record(open.record_length(), 0);
    const keyed::FileStatus status = locate(open, key, generic_length, gteq, record);
    const bool full = generic_length == open.key_length;
    const bool past_the_end = status == keyed::status::not_found && gteq && full &&
                              std::all_of(key.begin(), key.end(), [](std::uint8_t b) { return b == 0xFF; });
    if (!status.ok() && !past_the_end) return status;
    browse.position = past_the_end ? key : open.key_in(record);
    browse.ordinal = 0;
    browse.prime = past_the_end ? Bytes{} : open.prime_in(record);
    browse.started = true;
    browse.fresh = true;
    browse.named = past_the_end || (full && browse.position == key);
    browse.gteq = gteq;
    browse.generic_length = generic_length;
    return keyed::status::success;
}

int startbr(Task& task, Call& call) {
    OpenDataset open = open_dataset(task, call);
    if (!open.file) return finish_file(task, call, open.resp);
    const std::string name = browse_name(call, open);
    const bool reset = call.command() == "RESETBR";
    auto existing = task.browses.find(name);
    if (reset != (existing != task.browses.end())) return finish(task, call, resp::invreq, reset ? 36 : 33);
    if (const int fault = keylength_fault(call, open)) return finish(task, call, resp::invreq, fault);
    std::size_t generic = 0;
    const Bytes key = key_of(call, open, generic);
    // A RESETBR that finds nothing leaves the browse where it was.
    Browse browse = reset ? existing->second : Browse{};
    const keyed::FileStatus status = place(open, browse, key, generic, !call.has("EQUAL"));
    if (!status.ok()) return finish_file(task, call, resp_of(status));
    browse.ridfld = ridfld_key(call, open);
    task.browses[name] = std::move(browse);
    return finish(task, call, resp::normal);
}

// Records along the key of reference come in order of key value, the records
// of one value in the order they took it, READPREV as READNEXT: backward the
// values go from the highest down, but each value's records still come first
// written first. A browse stands at one record (its value, its place among
// that value's records, its prime key), so other commands may change the
// file between reads: each step reads the records of the browse's value
// (a search and the run, holding one record at a time) and finds its record
// among them by the prime key, since a delete moves the later ones up; a
// deleted record leaves the browse before the one that took its place. The
// status of the record returned is 02 (DUPKEY) when another of its value
// follows it.
keyed::FileStatus step(const OpenDataset& open, Browse& browse, bool backward, Bytes& record) {
    std::size_t target = 0;
    bool landed = false;         // `record` is the one to return, `status` its read
    bool file_past_run = false;  // the file stands just after the browse's value
    Bytes fallback;              // the record at the browse's place, for a record gone
    keyed::FileStatus fallback_status;
    keyed::FileStatus status = open.file->start(keyed::StartCondition::equal, browse.position, open.key);
    if (!status.ok() && status != keyed::status::not_found) return status;
    for (std::size_t i = 0; status.ok(); ++i) {
        status = open.file->read_next(record);
        if (!status.ok()) return status;
        const bool more = status == keyed::status::duplicate_alternate;
        if (open.prime_in(record) == browse.prime) {
            if (!browse.started && more) {
                status = open.file->read_next(record);
                if (!status.ok()) return status;
            }
            target = browse.started ? i : i + 1;
            landed = browse.started || more;
            file_past_run = !landed;
            break;
        }
        if (i == browse.ordinal) {
            fallback = record;
            fallback_status = status;
        }
        if (!more) {
            landed = !fallback.empty();
            file_past_run = !landed;
            if (landed) {
                record = std::move(fallback);
                status = fallback_status;
                target = browse.ordinal;
            }
            break;
        }
    }
    if (landed) {
        // The read's 02 already says whether another of the value follows.
    } else if (!backward) {
        // The next record is the first of the value above.
        status = file_past_run ? keyed::status::success
                               : open.file->start(keyed::StartCondition::greater, browse.position, open.key);
        if (status == keyed::status::not_found) return keyed::status::end_of_file;
        if (status.ok()) status = open.file->read_next(record);
        if (!status.ok()) return status;
        target = 0;
    } else {
        // The record found below is the last of its value; its first is found from the value.
        status = open.file->start(keyed::StartCondition::less, browse.position, open.key);
        if (status == keyed::status::not_found) return keyed::status::end_of_file;
        if (status.ok()) status = open.file->read_previous(record);
        if (status.ok() && open.duplicates) {
            status = open.file->start(keyed::StartCondition::equal, open.key_span(record), open.key);
            if (status.ok()) status = open.file->read_next(record);
        }
        if (!status.ok()) return status;
        if (!open.duplicates) status = keyed::status::success;
        target = 0;
    }
    browse.position = open.key_in(record);
    browse.ordinal = target;
    browse.prime = open.prime_in(record);
    return status;
}

int readnext(Task& task, Call& call) {
    OpenDataset open = open_dataset(task, call);
    if (!open.file) return finish_file(task, call, open.resp);
    const bool backward = call.command() == "READPREV";
    auto found = task.browses.find(browse_name(call, open));
    if (found == task.browses.end()) return finish(task, call, resp::invreq, backward ? 41 : 34);
    Browse& browse = found->second;
    // A browse with a generic key reads forward only.
    if (backward && browse.generic_length < open.key_length) return finish(task, call, resp::invreq, 24);
    // A RIDFLD changed since the last command places the browse again, as
    // RESETBR would with the browse's own options; KEYLENGTH may give a
    // generic browse a new length.
    if (const Bytes ridfld = ridfld_key(call, open); ridfld != browse.ridfld) {
        std::size_t generic = browse.generic_length;
        if (call.has("KEYLENGTH") && generic < open.key_length) {
            const long long length = call.number("KEYLENGTH");
            if (length <= 0 || static_cast<std::size_t>(length) > open.key_length) throw AbendSignal{"AEIP"};
            generic = static_cast<std::size_t>(length);
        }
        if (ridfld.size() < generic) throw AbendSignal{"ASRA"};
        Bytes key(open.key_length, 0x00);
        std::copy(ridfld.begin(), ridfld.begin() + generic, key.begin());
        Browse moved = browse;
        keyed::FileStatus status = place(open, moved, key, generic, browse.gteq);
        // Forward, a GTEQ search that finds nothing has met the end of the file.
        if (status == keyed::status::not_found && browse.gteq && !backward) status = keyed::status::end_of_file;
        if (!status.ok()) return finish_file(task, call, resp_of(status));
        moved.ridfld = ridfld;
        moved.backward = backward;
        browse = std::move(moved);
    }
    // Straight after it is placed, a browse reads backward only from a record
    // its full key names (or from the end, for high values).
    if (backward && browse.fresh && !browse.named) return finish_file(task, call, resp::notfnd);
    // Turning round returns the record just read again, as a VSAM browse does.
    if (backward != browse.backward) browse.started = true;
    Bytes record(open.record_length(), 0);
    const keyed::FileStatus status = step(open, browse, backward, record);
    if (!status.ok()) return finish_file(task, call, resp_of(status));
    browse.started = false;
    browse.fresh = false;
    browse.backward = backward;
    call.set_bytes("RIDFLD", open.key_span(record));
    browse.ridfld = ridfld_key(call, open);
    const int delivered = deliver(task, call, record);
    return finish_file(task, call, delivered != resp::normal ? delivered : resp_of(status));
}

int endbr(Task& task, Call& call) {
    OpenDataset open = open_dataset(task, call);
    if (!open.file) return finish_file(task, call, open.resp);
    if (task.browses.erase(browse_name(call, open)) == 0) return finish(task, call, resp::invreq, 35);
    return finish(task, call, resp::normal);
}

int syncpoint(Task& task, Call& call) {
    if (call.has("ROLLBACK")) task.rollback();
    task.undo.clear();
    task.updates.clear();
    // A syncpoint ends the task's browses, as ENDBR would.
    task.browses.clear();
    return finish(task, call, resp::normal);
}

// ---- Terminal control -------------------------------------------------------

std::span<const std::uint8_t> sent_data(const Call& call) {
    auto from = call.bytes("FROM");
    const long long length =
        call.has("FLENGTH") ? call.number("FLENGTH") : call.number("LENGTH", static_cast<long long>(from.size()));
    if (length < 0) throw AbendSignal{"AEIV"};
    if (static_cast<std::size_t>(length) > from.size()) throw AbendSignal{"ASRA"};
    return from.first(static_cast<std::size_t>(length));
}

void write_controls(Task& task, const Call& call) {
    Terminal3270& terminal = task.region.terminal();
    if (call.has("ERASE")) terminal.erase();
    if (call.has("ERASEAUP")) terminal.erase_all_unprotected();
    if (call.has("ALARM")) terminal.sound_alarm();
    if (call.has("CURSOR") && call.parameter("CURSOR")) terminal.set_cursor(static_cast<int>(call.number("CURSOR")));
    if (call.has("FREEKB")) terminal.free_keyboard();
}

int send(Task& task, Call& call) {
    Terminal3270& terminal = task.region.terminal();
    auto data = sent_data(call);
    if (call.has("ERASE")) terminal.erase();
    // Text goes on from the top left, line after line; a new line in the data starts the next row.
    std::vector<std::uint8_t> page;
    for (std::uint8_t byte : data) {
        if (byte == '\n') {
            const std::size_t columns = static_cast<std::size_t>(terminal.columns());
            page.resize((page.size() / columns + 1) * columns, ' ');
        } else {
            page.push_back(byte < 0x20 ? ' ' : byte);
        }
    }
    page.resize(std::min(page.size(), static_cast<std::size_t>(terminal.size())));
    terminal.write_characters(0, page);
    if (call.has("ALARM")) terminal.sound_alarm();
    terminal.set_cursor(call.has("CURSOR") && call.parameter("CURSOR") ? static_cast<int>(call.number("CURSOR")) : 0);
    if (call.has("FREEKB")) terminal.free_keyboard();
    return finish(task, call, resp::normal);
}

int send_control(Task& task, Call& call) {
    write_controls(task, call);
    return finish(task, call, resp::normal);
}

// HANDLE AID goes before the conditions of the data: the label for the
// terminal's AID (ANYKEY for any but ENTER), or 0. It is taken once the
// command has given the program its data.
int aid_label(Task& task, const Call& call) {
    if (call.has("RESP") || call.has("NOHANDLE")) return 0;
    const Handlers& handlers = task.level().handlers;
    const std::uint8_t aid = task.region.terminal().aid();
    if (auto found = handlers.aids.find(aid); found != handlers.aids.end() && found->second > 0) return found->second;
    if (aid != aid::enter)
        if (auto any = handlers.aids.find(0); any != handlers.aids.end() && any->second > 0) return any->second;
    return 0;
}

// The command's end: its AID's label where one is set, the condition of the
// data left in the EIB (and taken if the label turns out not the program's),
// else the condition as any command's.
int finish_input(Task& task, const Call& call, int label, int resp) {
    if (label == 0) return finish(task, call, resp);
    set_eib_condition(task, resp);
    ProgramLevel& level = task.level();
    level.last_label_for = ProgramLevel::LabelFor::attention_key;
    level.last_label_resp = resp;
    return label;
}

// The map a SEND MAP or RECEIVE MAP names, from its mapset (MAPSET, or the map's own name).
const bms::MapDefinition* named_map(Task& task, const Call& call, int& resp) {
    const std::string map = call.text("MAP");
    const std::string mapset = call.has("MAPSET") ? call.text("MAPSET") : map;
    set_eib_text(task.eib(), eib::rsrce, 8, mapset);
    const bms::MapsetDefinition* definition = task.region.mapset(mapset);
    if (!definition) {
        resp = resp::pgmiderr;
        return nullptr;
    }
    for (const bms::MapDefinition& candidate : definition->maps)
        if (candidate.name == map) return &candidate;
    resp = resp::invreq;
    return nullptr;
}

int resp_of(bms::Condition condition) {
    switch (condition) {
        case bms::Condition::normal:
            return resp::normal;
        case bms::Condition::mapfail:
            return resp::mapfail;
        case bms::Condition::lengerr:
            return resp::lengerr;
        case bms::Condition::invreq:
            return resp::invreq;
        case bms::Condition::invmpsz:
            return 38;
    }
    return resp::invreq;
}

int send_map(Task& task, Call& call) {
    int resp = resp::normal;
    const bms::MapDefinition* map = named_map(task, call, resp);
    if (!map) return finish(task, call, resp);
    std::span<const std::uint8_t> data;
    if (call.has("FROM")) data = sent_data(call);
    bms::SendOptions options;
    options.maponly = call.has("MAPONLY") || !call.has("FROM");
    options.dataonly = call.has("DATAONLY");
    options.erase = call.has("ERASE");
    options.eraseaup = call.has("ERASEAUP");
    options.cursor = call.has("CURSOR");
    if (call.parameter("CURSOR")) options.cursor_value = static_cast<int>(call.number("CURSOR"));
    options.control.freekb = call.has("FREEKB");
    options.control.alarm = call.has("ALARM");
    options.control.frset = call.has("FRSET");
    return finish(task, call, resp_of(bms::send_map(task.region.terminal(), *map, data, options)));
}

int receive_map(Task& task, Call& call) {
    Terminal3270& terminal = task.region.terminal();
    set_eib_halfword(task.eib(), eib::cposn, terminal.cursor());
    task.eib()[eib::aid] = terminal.aid();
    int resp = resp::normal;
    const bms::MapDefinition* map = named_map(task, call, resp);
    if (!map) return finish(task, call, resp);
    const int label = aid_label(task, call);
    if (call.has("SET")) {
        const std::size_t size = static_cast<std::size_t>(bms::symbolic_layout(*map).size);
        auto block = std::make_unique<std::uint8_t[]>(size);
        std::memset(block.get(), 0, size);
        const bms::Condition condition = bms::receive_map(terminal, *map, std::span(block.get(), size));
        call.set_pointer("SET", block.get());
        task.storage.emplace_back(std::move(block), size);
        return finish_input(task, call, label, resp_of(condition));
    }
    return finish_input(task, call, label, resp_of(bms::receive_map(terminal, *map, call.bytes("INTO"))));
}

// The terminal's input as RECEIVE gives it: the inbound data stream after its
// read header (the AID and cursor address go to EIBAID and EIBCPOSN); on the
// region's own message screen, what was typed there, as on a cleared screen.
Bytes terminal_input(const Terminal3270& terminal, bool buffer) {
    if (buffer) return terminal.read_buffer();
    if (!terminal.system_screen()) return terminal.read_modified();
    Bytes typed;
    for (const ModifiedField& field : terminal.modified_fields())
        typed.insert(typed.end(), field.data.begin(), field.data.end());
    return typed;
}

int receive(Task& task, Call& call) {
    Terminal3270& terminal = task.region.terminal();
    set_eib_halfword(task.eib(), eib::cposn, terminal.cursor());
    task.eib()[eib::aid] = terminal.aid();
    const int label = aid_label(task, call);
    // What a RECEIVE NOTRUNCATE left comes first, before the terminal is read again.
    Bytes data =
        task.receive_rest.empty() ? terminal_input(terminal, call.has("BUFFER")) : std::move(task.receive_rest);
    task.receive_rest.clear();
    const char* length_option = call.has("FLENGTH") ? "FLENGTH" : "LENGTH";
    const char* max_option = call.has("MAXFLENGTH") ? "MAXFLENGTH" : "MAXLENGTH";
    // The most the program takes: MAXLENGTH, else with INTO the LENGTH it gives
    // (below zero read as zero), else all there is.
    std::size_t room = data.size();
    if (call.has(max_option))
        room = static_cast<std::size_t>(std::max(call.number(max_option), 0LL));
    else if (call.has("INTO"))
        room = call.parameter(length_option) ? static_cast<std::size_t>(std::max(call.number(length_option), 0LL))
                                             : call.bytes("INTO").size();
    const std::size_t delivered = std::min(room, data.size());
    int resp = resp::normal;
    if (data.size() > room) {
        if (call.has("NOTRUNCATE"))
            task.receive_rest.assign(data.begin() + static_cast<std::ptrdiff_t>(room), data.end());
        else
            resp = resp::lengerr;
    }
    if (call.has("SET")) {
        auto copy = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(delivered, 1));
        if (delivered > 0) std::memcpy(copy.get(), data.data(), delivered);
        call.set_pointer("SET", copy.get());
        task.storage.emplace_back(std::move(copy), delivered);
    } else if (call.has("INTO")) {
        auto into = call.bytes("INTO");
        // Data beyond the item would go into storage that is not the program's.
        if (delivered > into.size()) throw AbendSignal{"ASRA"};
        if (delivered > 0) std::memcpy(into.data(), data.data(), delivered);
    }
    // LENGTH tells the length of the data before any cut (NOTRUNCATE: what was delivered).
    if (call.parameter(length_option))
        call.set_number(length_option, static_cast<long long>(call.has("NOTRUNCATE") ? delivered : data.size()));
    return finish_input(task, call, label, resp);
}

// ---- Time -------------------------------------------------------------------

// Milliseconds since 1 January 1900, as ABSTIME counts them.
long long abstime_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    localtime_r(&now.tv_sec, &local);
    const long long seconds = static_cast<long long>(now.tv_sec) + local.tm_gmtoff;
    return (seconds + 2208988800LL) * 1000 + now.tv_nsec / 1000000;
}

int asktime(Task& task, Call& call) {
    const long long abstime = abstime_now();
    call.set_number("ABSTIME", abstime);
    const long long seconds = abstime / 1000 - 2208988800LL;
    const time_t t = static_cast<time_t>(seconds);
    struct tm date {};
    gmtime_r(&t, &date);
    set_eib_packed(task.eib(), eib::time, date.tm_hour * 10000L + date.tm_min * 100L + date.tm_sec);
    set_eib_packed(task.eib(), eib::date,
                   (date.tm_year / 100) * 100000L + (date.tm_year % 100) * 1000L + date.tm_yday + 1);
    return finish(task, call, resp::normal);
}

std::string digits(long long value, int width) {
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
}

int formattime(Task& task, Call& call) {
    const long long abstime = call.number("ABSTIME");
    if (abstime < 0) return finish(task, call, resp::invreq, 1);
    const time_t t = static_cast<time_t>(abstime / 1000 - 2208988800LL);
    struct tm d {};
    gmtime_r(&t, &d);
    const std::string yyyy = digits(d.tm_year + 1900, 4), yy = yyyy.substr(2), mm = digits(d.tm_mon + 1, 2),
                      dd = digits(d.tm_mday, 2), ddd = digits(d.tm_yday + 1, 3);
    const std::string sep = call.has("DATESEP") ? (call.parameter("DATESEP") ? call.text("DATESEP", false) : "/") : "";
    const std::string date_sep = sep.empty() ? "" : sep.substr(0, 1);
    auto join = [&](std::initializer_list<std::string> parts) {
        std::string out;
        for (const std::string& part : parts) out += (out.empty() ? "" : date_sep) + part;
        return out;
    };
    call.set_text("YYYYMMDD", join({yyyy, mm, dd}));
    call.set_text("YYYYDDMM", join({yyyy, dd, mm}));
    call.set_text("YYMMDD", join({yy, mm, dd}));
    call.set_text("YYDDMM", join({yy, dd, mm}));
    call.set_text("DDMMYY", join({dd, mm, yy}));
    call.set_text("MMDDYY", join({mm, dd, yy}));
    call.set_text("DDMMYYYY", join({dd, mm, yyyy}));
    call.set_text("MMDDYYYY", join({mm, dd, yyyy}));
    call.set_text("YYDDD", join({yy, ddd}));
    call.set_text("YYYYDDD", join({yyyy, ddd}));
    call.set_text("DATE", join({mm, dd, yy}));
    call.set_text("FULLDATE", join({mm, dd, yyyy}));
    call.set_text("DATEFORM", "MMDDYY");
    const std::string tsep =
        call.has("TIMESEP") ? (call.parameter("TIMESEP") ? call.text("TIMESEP", false).substr(0, 1) : ":") : "";
    call.set_text("TIME", digits(d.tm_hour, 2) + tsep + digits(d.tm_min, 2) + tsep + digits(d.tm_sec, 2));
    call.set_number("DAYCOUNT", abstime / 86400000LL);
    call.set_number("DAYOFWEEK", d.tm_wday);
    call.set_number("DAYOFMONTH", d.tm_mday);
    call.set_number("MONTHOFYEAR", d.tm_mon + 1);
    call.set_number("YEAR", d.tm_year + 1900);
    call.set_number("MILLISECONDS", abstime % 1000);
    return finish(task, call, resp::normal);
}

// ---- Queues, START, RETRIEVE ----------------------------------------------------

std::string queue_name(const Call& call) {
    return call.has("QNAME") ? call.text("QNAME", false) : call.text("QUEUE", false);
}

int writeq_ts(Task& task, Call& call) {
    const std::string name = queue_name(call);
    set_eib_text(task.eib(), eib::rsrce, 8, name);
    auto data = sent_data(call);
    if (data.empty() || data.size() > 32763) return finish(task, call, resp::lengerr, 1);
    auto& queues = task.region.ts_queues();
    Region::TsQueue* queue = nullptr;
    if (call.has("REWRITE")) {
        // A REWRITE names an item already there: it never makes a queue.
        auto found = queues.find(name);
        if (found == queues.end()) return finish(task, call, resp::qiderr, 1);
        queue = &found->second;
        const long long item = call.number("ITEM");
        if (item < 1 || static_cast<std::size_t>(item) > queue->items.size())
            return finish(task, call, resp::itemerr, 1);
        queue->items[static_cast<std::size_t>(item - 1)].assign(data.begin(), data.end());
    } else {
        queue = &queues[name];
        queue->items.emplace_back(data.begin(), data.end());
        call.set_number("ITEM", static_cast<long long>(queue->items.size()));
    }
    call.set_number("NUMITEMS", static_cast<long long>(queue->items.size()));
    return finish(task, call, resp::normal);
}

int readq_ts(Task& task, Call& call) {
    const std::string name = queue_name(call);
    set_eib_text(task.eib(), eib::rsrce, 8, name);
    auto found = task.region.ts_queues().find(name);
    if (found == task.region.ts_queues().end()) return finish(task, call, resp::qiderr, 1);
    Region::TsQueue& queue = found->second;
    std::size_t index = queue.next;
    if (call.has("ITEM")) {
        const long long item = call.number("ITEM");
        if (item < 1) return finish(task, call, resp::itemerr, 1);
        index = static_cast<std::size_t>(item - 1);
    }
    if (index >= queue.items.size()) return finish(task, call, resp::itemerr, 1);
    queue.next = index + 1;
    call.set_number("NUMITEMS", static_cast<long long>(queue.items.size()));
    const int delivered = deliver(task, call, queue.items[index]);
    return finish(task, call, delivered, delivered == resp::lengerr ? 1 : 0);
}

int deleteq_ts(Task& task, Call& call) {
    const std::string name = queue_name(call);
    if (task.region.ts_queues().erase(name) == 0) return finish(task, call, resp::qiderr, 1);
    return finish(task, call, resp::normal);
}

// A transient data destination is the text file NAME.TD in the region directory.
std::filesystem::path destination(Task& task, const Call& call) {
    std::string name = call.text("QUEUE");
    name.erase(
        std::remove_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }),
        name.end());
    return task.region.settings().directory / (name + ".TD");
}

int writeq_td(Task& task, Call& call) {
    auto data = sent_data(call);
    if (call.text("QUEUE").empty()) return finish(task, call, resp::qiderr);
    std::ofstream out(destination(task, call), std::ios::app | std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.put('\n');
    return finish(task, call, out ? resp::normal : resp::ioerr);
}

int readq_td(Task& task, Call& call) {
    const auto path = destination(task, call);
    std::ifstream in(path, std::ios::binary);
    if (!in) return finish(task, call, resp::qzero);
    std::string first, rest, line;
    if (!std::getline(in, first)) return finish(task, call, resp::qzero);
    while (std::getline(in, line)) rest += line + "\n";
    in.close();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << rest;
    return finish(task, call, deliver(task, call, Bytes(first.begin(), first.end())));
}

int deleteq_td(Task& task, Call& call) {
    std::error_code ignored;
    std::filesystem::remove(destination(task, call), ignored);
    return finish(task, call, resp::normal);
}

// hhmmss as a number: 13045 is 1 hour, 30 minutes and 45 seconds.
std::chrono::seconds hhmmss(long long value) {
    return std::chrono::seconds((value / 10000) * 3600 + (value / 100 % 100) * 60 + value % 100);
}

int start(Task& task, Call& call) {
    StartRequest request;
    request.transid = call.text("TRANSID", false);
    if (!task.region.program_for(request.transid)) return finish(task, call, resp::transiderr, 1);
    if (call.has("TERMID") && call.text("TERMID") != task.region.settings().termid)
        return finish(task, call, 11 /* TERMIDERR */, 1);
    auto delay = std::chrono::seconds(0);
    if (call.has("INTERVAL")) delay = hhmmss(call.number("INTERVAL"));
    if (call.has("AFTER"))
        delay =
            std::chrono::seconds(call.number("HOURS") * 3600 + call.number("MINUTES") * 60 + call.number("SECONDS"));
    request.due = std::chrono::steady_clock::now() + delay;
    if (call.has("REQID")) request.reqid = call.text("REQID");
    if (call.has("FROM")) {
        auto data = sent_data(call);
        request.data.assign(data.begin(), data.end());
        request.has_data = true;
    }
    task.region.starts().push_back(std::move(request));
    return finish(task, call, resp::normal);
}

// CANCEL takes back a START that has not run yet, named by its REQID (and
// its TRANSID when given).
int cancel(Task& task, Call& call) {
    const std::string reqid = call.text("REQID");
    const std::string transid = call.text("TRANSID", false);
    auto& starts = task.region.starts();
    const auto found = std::find_if(starts.begin(), starts.end(), [&](const StartRequest& request) {
        return !request.reqid.empty() && request.reqid == reqid && (transid.empty() || request.transid == transid);
    });
    if (found == starts.end()) return finish(task, call, resp::notfnd, 1);
    starts.erase(found);
    return finish(task, call, resp::normal);
}

int retrieve(Task& task, Call& call) {
    if (!task.start) return finish(task, call, resp::notfnd, 1);
    if (!task.start->has_data || task.retrieved) return finish(task, call, resp::enddata, 1);
    task.retrieved = true;
    call.set_text("RTRANSID", task.start->transid);
    call.set_text("RTERMID", task.region.settings().termid);
    return finish(task, call, deliver(task, call, task.start->data));
}

int nothing_to_do(Task& task, Call& call) { return finish(task, call, resp::normal); }

// BIF DEEDIT keeps a field's digits, right-aligned with leading zeros. A
// last byte that is a signed digit already (a zoned overpunch: A-I and {
// positive, J-R and } negative) stays as it is; a field ending in a minus
// sign or CR (trailing blanks aside) gets the negative zone in its last digit.
int bif_deedit(Task& task, Call& call) {
    auto field = call.bytes("FIELD");
    const long long length = call.number("LENGTH", static_cast<long long>(field.size()));
    if (length < 0) throw AbendSignal{"AEIV"};
    if (static_cast<std::size_t>(length) > field.size()) throw AbendSignal{"ASRA"};
    const auto data = field.first(static_cast<std::size_t>(length));
    if (data.empty()) return finish(task, call, resp::normal);
    std::size_t end = data.size();
    while (end > 0 && data[end - 1] == ' ') --end;
    const bool minus = (end >= 1 && data[end - 1] == '-') ||
                       (end >= 2 && std::toupper(data[end - 2]) == 'C' && std::toupper(data[end - 1]) == 'R');
    const std::uint8_t last = data.back();
    const bool signed_last = (last >= 'A' && last <= 'R') || last == '{' || last == '}';
    std::string digits;
    for (std::size_t i = 0; i + (signed_last ? 1 : 0) < data.size(); ++i)
        if (data[i] >= '0' && data[i] <= '9') digits += static_cast<char>(data[i]);
    const std::size_t room = data.size() - (signed_last ? 1 : 0);
    if (digits.size() > room) digits.erase(0, digits.size() - room);
    std::string edited(room - digits.size(), '0');
    edited += digits;
    if (signed_last) {
        edited += static_cast<char>(last);
    } else if (minus) {
        const int digit = edited.back() - '0';
        edited.back() = digit == 0 ? '}' : static_cast<char>('J' + digit - 1);
    }
    std::copy(edited.begin(), edited.end(), data.begin());
    return finish(task, call, resp::normal);
}

// The region's console is its log: WRITE OPERATOR and DUMP TRANSACTION write
// their lines into TXCICS.LOG in the region directory, each after the time
// and the transaction.
bool write_console(Task& task, const std::string& text) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    std::ofstream out(task.region.settings().directory / "TXCICS.LOG", std::ios::app | std::ios::binary);
    out << clock << ' ' << task.transid << ' ' << text << '\n';
    return static_cast<bool>(out);
}

std::string printable(std::span<const std::uint8_t> data) {
    std::string text;
    for (std::uint8_t byte : data) text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
    return text;
}

int write_operator(Task& task, Call& call) {
    auto text = call.bytes("TEXT");
    const long long length = call.number("TEXTLENGTH", static_cast<long long>(text.size()));
    if (length < 0) throw AbendSignal{"AEIV"};
    if (static_cast<std::size_t>(length) > text.size()) throw AbendSignal{"ASRA"};
    const bool written = write_console(task, "+" + printable(text.first(static_cast<std::size_t>(length))));
    return finish(task, call, written ? resp::normal : resp::ioerr);
}

// A dump names its code and the program; the FROM area follows in lines of
// 32 bytes, in hexadecimal and as characters.
int dump_transaction(Task& task, Call& call) {
    std::string code = call.text("DUMPCODE", false);
    code.resize(4, ' ');
    bool written = write_console(task, "DUMP " + code + " program " + task.level().program);
    if (call.has("FROM")) {
        auto from = sent_data(call);
        static constexpr char hex[] = "0123456789ABCDEF";
        for (std::size_t at = 0; at < from.size() && written; at += 32) {
            const auto piece = from.subspan(at, std::min<std::size_t>(32, from.size() - at));
            std::string line = std::to_string(at);
            line.insert(0, 6 - std::min<std::size_t>(6, line.size()), '0');
            line += ' ';
            for (std::uint8_t byte : piece) line += {hex[byte >> 4], hex[byte & 15]};
            line.append(2 * (32 - piece.size()) + 1, ' ');
            written = write_console(task, line + printable(piece));
        }
    }
    return finish(task, call, written ? resp::normal : resp::ioerr);
}

int not_supported(Task& task, Call& call) { return finish(task, call, resp::invreq, 200); }

struct Entry {
    std::string_view name;
    Handler handler;
};

constexpr Entry handlers[] = {
    {"LINK", link},
    {"XCTL", xctl},
    {"RETURN", return_command},
    {"ABEND", abend_command},
    {"HANDLE ABEND", handle_abend},
    {"HANDLE CONDITION", handle_condition},
    {"IGNORE CONDITION", ignore_condition},
    {"HANDLE AID", handle_aid},
    {"PUSH HANDLE", push_handle},
    {"POP HANDLE", pop_handle},
    {"INQUIRE PROGRAM", inquire_program},
    {"ASSIGN", assign},
    {"ADDRESS", address},
    {"GETMAIN", getmain},
    {"FREEMAIN", freemain},
    {"READ", read},
    {"WRITE", write},
    {"REWRITE", rewrite},
    {"DELETE", delete_command},
    {"UNLOCK", unlock},
    {"STARTBR", startbr},
    {"RESETBR", startbr},
    {"READNEXT", readnext},
    {"READPREV", readnext},
    {"ENDBR", endbr},
    {"SYNCPOINT", syncpoint},
    {"SEND", send},
    {"SEND TEXT", send},
    {"SEND CONTROL", send_control},
    {"RECEIVE", receive},
    {"SEND MAP", send_map},
    {"RECEIVE MAP", receive_map},
    {"ASKTIME", asktime},
    {"FORMATTIME", formattime},
    {"WRITEQ TS", writeq_ts},
    {"READQ TS", readq_ts},
    {"DELETEQ TS", deleteq_ts},
    {"WRITEQ TD", writeq_td},
    {"READQ TD", readq_td},
    {"DELETEQ TD", deleteq_td},
    {"START", start},
    {"RETRIEVE", retrieve},
    {"CANCEL", cancel},
    {"ENQ", nothing_to_do},
    {"DEQ", nothing_to_do},
    {"DELAY", nothing_to_do},
    {"BIF DEEDIT", bif_deedit},
    {"WRITE OPERATOR", write_operator},
    {"DUMP TRANSACTION", dump_transaction},
};

}  // namespace

Handler handler_for(std::string_view command) {
    for (const Entry& entry : handlers)
        if (entry.name == command) return entry.handler;
    return not_supported;
}

void Task::rollback() {
    for (auto undo = this->undo.rbegin(); undo != this->undo.rend(); ++undo) {
        keyed::FileStatus status;
        keyed::KeyedFile* file = region.open_dataset(*undo->dataset, status);
        if (!file) continue;
        if (!undo->before) {
            file->remove(undo->key);
        } else if (!file->rewrite(*undo->before).ok()) {
            file->write(*undo->before);
        }
    }
    this->undo.clear();
}

}  // namespace txdesk::cics
