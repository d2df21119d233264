// The region's state and the command interface the programs reach through
// the entry TXCICSRT. A Region holds the tables, the open datasets, the
// queues and the terminal; a Task is one run of a transaction on it.
//
// The generated CALL passes the EIB first: the EIB is the head of the task's
// block, so the entry finds its task from it with no state of its own.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cics/tables.h"
#include "cics/terminal3270.h"
#include "facilities/keyed_file.h"
#include "platform/console.h"

namespace txdesk::cics {

namespace bms {
struct MapsetDefinition;
}

using Bytes = std::vector<std::uint8_t>;

// Dataset, the FCT entry, and the record code of both tables are in cics/tables.h.

struct StartRequest {
    std::string transid;
    std::string reqid;  // the START's REQID, by which CANCEL names it
    Bytes data;
    bool has_data = false;
    std::chrono::steady_clock::time_point due;
};

struct AbendRecord {
    std::string code, transid, program, command;
    int line = 0;
    std::string when;
};

class Task;
class CallSites;

class Region {
public:
    struct Settings {
        std::filesystem::path directory;  // the PCT, FCT, datasets, load/
        std::string applid = "TXDESK";
        std::string sysid = "TXDK";
        std::string termid = "T001";
        // The terminal's input in capitals (UCTRAN(YES)); the transaction
        // identifier typed is read in capitals either way.
        bool upper_case_input = false;
    };
    Region(Settings settings, platform::Console& console);
    ~Region();

    const Settings& settings() const { return settings_; }
    platform::Console& console() { return console_; }
    Terminal3270& terminal() { return terminal_; }

    // The tables; an error text when a table is missing or damaged.
    std::string load_tables();
    // Loads the tables again when their files changed since the last load.
    void refresh_tables();
    std::optional<std::string> program_for(const std::string& transid) const;
    const std::map<std::string, std::string>& transactions() const { return pct_; }
    const std::map<std::string, Dataset>& datasets() const { return fct_; }
    const Dataset* dataset(const std::string& name) const;

    // An open dataset; nullptr and the keyed status when it cannot be opened.
    facilities::keyed::KeyedFile* open_dataset(const Dataset& dataset, facilities::keyed::FileStatus& status);
    void close_datasets();

    // Temporary storage: queues of items by name.
    struct TsQueue {
        std::vector<Bytes> items;
        std::size_t next = 0;
    };
    std::map<std::string, TsQueue>& ts_queues() { return ts_; }
    std::deque<StartRequest>& starts() { return starts_; }
    std::deque<AbendRecord>& abends() { return abends_; }

    // A mapset from the maps files, read once; nullptr when it is not there.
    const bms::MapsetDefinition* mapset(const std::string& name);

    // Whether a program is in load/.
    bool program_exists(const std::string& program) const;

    // The descriptors of the programs' EXEC CICS calls, each parsed once.
    CallSites& call_sites() { return *call_sites_; }

    std::string userid = "CICSUSER";
    unsigned tasks_run = 0;
    bool shutdown = false;
    bool restart = false;  // CSMT NEWCOPY: end, and start a new region process

    // The conversation a RETURN TRANSID left.
    std::optional<std::string> pending_transid;
    Bytes pending_commarea;
    bool pending_immediate = false;  // RETURN IMMEDIATE: start it without waiting for a key
    // A transaction the region starts at once, as if typed and sent with Enter (TXCICS run TRANSID).
    std::optional<std::string> first_transid;

private:
    Settings settings_;
    platform::Console& console_;
    Terminal3270 terminal_;
    std::map<std::string, std::string> pct_;
    std::map<std::string, Dataset> fct_;
    std::vector<std::pair<std::filesystem::file_time_type, std::uintmax_t>> tables_stamp_;
    std::vector<std::pair<std::filesystem::file_time_type, std::uintmax_t>> tables_stamp() const;
    std::map<std::string, std::unique_ptr<facilities::keyed::KeyedFile>> files_;
    std::map<std::string, TsQueue> ts_;
    std::deque<StartRequest> starts_;
    std::deque<AbendRecord> abends_;
    std::map<std::string, std::unique_ptr<bms::MapsetDefinition>> mapsets_;
    std::unique_ptr<CallSites> call_sites_;
};

// The EIB's layout: offsets and widths of the DFHEIBLK copybook.
namespace eib {
inline constexpr std::size_t size = 85;
inline constexpr std::size_t time = 0, date = 4, trnid = 8, taskn = 12, trmid = 16, cposn = 22, calen = 24, aid = 26,
                             fn = 27, rcode = 29, ds = 35, reqid = 43, rsrce = 51, resp = 76, resp2 = 80;
}  // namespace eib

// How a task ended.
struct TaskOutcome {
    std::optional<std::string> abend;  // the abend code
    std::string program;               // where it ended
    std::string command;               // the command that abended, if any
    int line = 0;
};

// Runs one transaction to its end on the region.
TaskOutcome run_task(Region& region, const std::string& transid, const std::string& program,
                     std::span<const std::uint8_t> commarea, std::uint8_t aid, const StartRequest* start = nullptr);

// The runtime's entry, as the translated programs call it.
extern "C" int TXCICSRT(void* eib, ...);

}  // namespace txdesk::cics
