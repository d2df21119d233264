// The region's tables and datasets, and one task from its first program to its end.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>

#include "cics/bms.h"
#include "handlers.h"
#include "installer/data_files.h"

namespace txdesk::cics {
namespace {

namespace keyed = facilities::keyed;
namespace fs = std::filesystem;

}  // namespace

Region::Region(Settings settings, platform::Console& console)
    : settings_(std::move(settings)), console_(console), terminal_(24, 80), call_sites_(std::make_unique<CallSites>()) {
    terminal_.set_upper_case_input(settings_.upper_case_input);
    // Programs are found in load/; one process holds one region.
    const fs::path load = fs::weakly_canonical(fs::absolute(settings_.directory / "load"));
    setenv("COB_LIBRARY_PATH", load.c_str(), 1);
    cob_init(0, nullptr);
    // The routines programs CALL are found in the running executable.
    static_cast<void>(le_routine_count());
    static_cast<void>(program_check_entry_point());
}

Region::~Region() { close_datasets(); }

std::string Region::load_tables() {
    Tables tables;
    if (std::string problem = read_tables(settings_.directory, tables); !problem.empty()) return problem;
    pct_ = std::move(tables.transactions);
    fct_ = std::move(tables.datasets);
    tables_stamp_ = tables_stamp();
    return {};
}

// When and how long the two tables' files were last written: a change by
// CDSMAINT or TXCICS define shows as a new stamp, also within one clock tick.
std::vector<std::pair<fs::file_time_type, std::uintmax_t>> Region::tables_stamp() const {
    std::vector<std::pair<fs::file_time_type, std::uintmax_t>> stamp;
    for (Table table : {Table::pct, Table::fct}) {
        const fs::path data = settings_.directory / std::string(table_file_name(table));
        for (const fs::path& file : {data, fs::path(data).replace_extension(".IDX")}) {
            std::error_code ec;
            const auto time = fs::last_write_time(file, ec);
            stamp.emplace_back(time, fs::file_size(file, ec));
        }
    }
    return stamp;
}

void Region::refresh_tables() {
    if (tables_stamp() == tables_stamp_) return;
    // Tables that cannot be read now leave the ones in use as they are.
    Tables tables;
    if (!read_tables(settings_.directory, tables).empty()) return;
    pct_ = std::move(tables.transactions);
    fct_ = std::move(tables.datasets);
    tables_stamp_ = tables_stamp();
    close_datasets();
}

std::optional<std::string> Region::program_for(const std::string& transid) const {
    auto found = pct_.find(transid);
    if (found == pct_.end()) return std::nullopt;
    return found->second;
}

const Dataset* Region::dataset(const std::string& name) const {
    auto found = fct_.find(name);
    return found == fct_.end() ? nullptr : &found->second;
}

keyed::KeyedFile* Region::open_dataset(const Dataset& dataset, keyed::FileStatus& status) {
    auto found = files_.find(dataset.name);
    if (found != files_.end()) return found->second.get();
    // The pair is opened with the keys its header names, alternate keys included.
    const std::string dos = (settings_.directory / (dataset.name + ".DAT")).string();
    const keyed::FileAttributes attributes = keyed::read_attributes(dos);
    status = attributes.status;
    if (!status.ok()) return nullptr;
    if (attributes.record_length != dataset.record_length || attributes.key_length != dataset.key_length ||
        attributes.key_position != dataset.key_position - 1) {
        status = keyed::status::attributes_mismatch;
        return nullptr;
    }
    auto file = std::make_unique<keyed::KeyedFile>(
        keyed::FileDescription{dos, dataset.record_length, dataset.key_length, keyed::Access::dynamic,
                               dataset.key_position - 1, attributes.alternate_keys});
    status = file->open(keyed::OpenMode::input_output);
    if (!status.ok()) return nullptr;
    return files_.emplace(dataset.name, std::move(file)).first->second.get();
}

void Region::close_datasets() {
    for (auto& [name, file] : files_) file->close();
    files_.clear();
}

const bms::MapsetDefinition* Region::mapset(const std::string& name) {
    auto found = mapsets_.find(name);
    if (found != mapsets_.end()) return found->second.get();
    auto loaded = bms::load_mapset(name, settings_.directory);
    if (!loaded) return nullptr;
    return mapsets_.emplace(name, std::make_unique<bms::MapsetDefinition>(std::move(*loaded))).first->second.get();
}

bool Region::program_exists(const std::string& program) const {
    if (program.empty() || program.size() > 8) return false;
    for (char c : program)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '#' && c != '@' && c != '$')
            return false;
    return fs::exists(settings_.directory / "load" / (program + ".so"));
}

bool Task::call_program(const std::string& first, std::uint8_t* commarea, std::size_t length) {
    std::string program = first;
    const std::string caller = levels.empty() ? "" : levels.back().program;
    std::string invoking = caller;
    Bytes xctl_area;
    while (true) {
        if (!cob_resolve(program.c_str())) return false;
        levels.push_back(ProgramLevel{program, invoking, caller, {}, {}, commarea, length});
        set_eib_halfword(eib(), eib::calen, static_cast<int>(length));
        void* arguments[2] = {eib(), commarea};
        // libcob leaves the parameter count of the last CALL made inside the
        // program: a LINK going on afterwards sets its RESP through its own.
        cob_global* global = cob_get_global_ptr();
        const int parameters = global ? global->cob_call_params : 0;
        cob_call(program.c_str(), 2, arguments);
        if (global) global->cob_call_params = parameters;
        levels.pop_back();
        // Each start of a program gets its WORKING-STORAGE afresh, as under CICS;
        // a program still running at an outer level keeps its own.
        if (std::none_of(levels.begin(), levels.end(), [&](const ProgramLevel& l) { return l.program == program; }))
            cob_cancel(program.c_str());
        if (!xctl_program || abend) return true;
        // XCTL: the next program at the same level, with a copy of the COMMAREA.
        invoking = std::move(program);
        program = *xctl_program;
        xctl_program.reset();
        if (xctl_same_area) {
            length = xctl_same_length;
        } else {
            xctl_area = std::move(xctl_commarea);
            commarea = xctl_has_commarea ? xctl_area.data() : nullptr;
            length = xctl_has_commarea ? xctl_area.size() : 0;
        }
    }
}

TaskOutcome run_task(Region& region, const std::string& transid, const std::string& program,
                     std::span<const std::uint8_t> commarea, std::uint8_t aid, const StartRequest* start) {
    Task task(region);
    task.transid = transid;
    task.start = start;
    const unsigned number = ++region.tasks_run;
    std::uint8_t* eib = task.eib();
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    set_eib_packed(eib, eib::time, local.tm_hour * 10000L + local.tm_min * 100L + local.tm_sec);
    set_eib_packed(eib, eib::date, (local.tm_year / 100) * 100000L + (local.tm_year % 100) * 1000L + local.tm_yday + 1);
    set_eib_text(eib, eib::trnid, 4, transid);
    set_eib_packed(eib, eib::taskn, number);
    set_eib_text(eib, eib::trmid, 4, region.settings().termid);
    set_eib_halfword(eib, eib::cposn, region.terminal().cursor());
    eib[eib::aid] = aid;
    set_eib_text(eib, eib::ds, 8, "");
    set_eib_text(eib, eib::reqid, 8, "");
    set_eib_text(eib, eib::rsrce, 8, "");

    Bytes area(commarea.begin(), commarea.end());
    TaskOutcome outcome;
    outcome.program = program;
    // The conversation ends here whatever the task does: a program that cannot be found ends it too.
    region.pending_transid.reset();
    region.pending_commarea.clear();
    region.pending_immediate = false;
    if (!task.call_program(program, area.empty() ? nullptr : area.data(), area.size())) {
        outcome.abend = "APCT";
        return outcome;
    }
    if (task.abend) {
        task.rollback();
        outcome.abend = task.abend;
        outcome.program = task.abend_program;
        outcome.command = task.abend_command;
        outcome.line = task.abend_line;
        return outcome;
    }
    task.undo.clear();
    if (task.return_transid) {
        region.pending_transid = *task.return_transid;
        region.pending_commarea = std::move(task.return_commarea);
        region.pending_immediate = task.immediate;
    }
    return outcome;
}

}  // namespace txdesk::cics
