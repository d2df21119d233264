// The region's tables as records: the PCT (transaction -> program) and the
// FCT (dataset -> its 19 bytes of definition), read and written through the
// keyed-file facility in a region directory. The runtime, CDSMAINT, the
// definitions import and the program check all read them here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace txdesk::cics {

using Record = std::vector<std::uint8_t>;

// The region directory: TXDESK_CICS_DIR, or the current directory.
std::filesystem::path region_directory();
// What is wrong with the region directory: "does not exist", "is not a
// directory", "cannot be reached", or "" when it can be used.
std::string_view region_directory_fault(const std::filesystem::path& directory);
// The sentence for a command's message: "the region directory D
// (TXDESK_CICS_DIR) does not exist", or "" when the directory can be used.
std::string region_directory_problem();

// One FCT entry, read from its 27-byte record.
struct Dataset {
    std::string name;
    std::size_t record_length = 0;
    std::size_t key_position = 1;  // from 1
    std::size_t key_length = 0;
    char type = 'P';  // P a dataset of its own, A a path over a base's alternate key
    bool recoverable = false;
    std::string base;  // for a path
    friend bool operator==(const Dataset&, const Dataset&) = default;
};
// Reads an FCT record; nullopt for a damaged one (digits that are not digits,
// lengths of 0, a key past the record, another type, a path without a base).
std::optional<Dataset> parse_fct_record(std::span<const std::uint8_t> record);
// The 27-byte record of an entry; the fields must fit (check_dataset).
Record fct_record(const Dataset& dataset);

struct Transaction {
    std::string transid;
    std::string program;
};
// Reads a PCT record; nullopt when either name is not a name.
std::optional<Transaction> parse_pct_record(std::span<const std::uint8_t> record);
Record pct_record(const Transaction& transaction);

// The checks a name or an entry must pass: empty when it does, otherwise why
// not ("Transaction identifier: 1 to 4 capitals or digits"). Names take
// capitals, digits and the national characters $ @ #.
std::string check_transid(std::string_view transid);
std::string check_program_name(std::string_view program);
std::string check_dataset_name(std::string_view name);
// An entry against the FCT it goes into: lengths that fit the record's
// fields and the keyed-file facility, a key inside the record, and for a
// path a base that is a dataset of its own in `fct`.
std::string check_dataset(const Dataset& dataset, const std::map<std::string, Dataset>& fct);

enum class Table { pct, fct };
std::string_view table_file_name(Table table);  // "KWTSTPCT.DAT"
std::size_t table_record_length(Table table);
std::size_t table_key_length(Table table);

// Every record of a table in key order; `error` names the file and why when
// it is missing or damaged (then no record is given).
struct TableRecords {
    std::vector<Record> records;
    std::string error;
    bool missing = false;  // the error is that the file does not exist
};
TableRecords read_table(const std::filesystem::path& region, Table table);

// The tables as a region uses them; records that do not read as entries are
// kept apart, whole.
struct Tables {
    std::map<std::string, std::string> transactions;
    std::map<std::string, Dataset> datasets;
    std::vector<Record> unreadable_transactions, unreadable_datasets;
};
// Both tables; an error text (and nothing read) when either is damaged, or
// missing unless `missing_is_empty`.
std::string read_tables(const std::filesystem::path& region, Tables& tables, bool missing_is_empty = false);

// Changes to a table, each in one open and close: put writes a record or
// replaces the one with its key; remove deletes the record with the key at
// the front of `key`. A missing table is created by put. Empty on success,
// otherwise the file, the status and its meaning.
std::string put_record(const std::filesystem::path& region, Table table, std::span<const std::uint8_t> record);
std::string remove_record(const std::filesystem::path& region, Table table, std::span<const std::uint8_t> key);
// Several puts in one open and close; the first failure stops them.
std::string put_records(const std::filesystem::path& region, Table table, const std::vector<Record>& records);

// The data file of a dataset of its own in the region: NAME.DAT.
std::filesystem::path dataset_file(const std::filesystem::path& region, std::string_view name);
// Creates a dataset's pair empty with its prime key and, as alternate keys
// (duplicates allowed), the keys of the paths `fct` defines over it; for a
// path, its base's pair. An existing pair is left alone. Empty on success.
std::string create_dataset_file(const std::filesystem::path& region, const Dataset& dataset,
                                const std::map<std::string, Dataset>& fct);

// A path's alternate key goes into its base's pair by making the pair again,
// which only an empty pair allows: why the base's pair cannot take it, or
// empty (also when the pair is not there yet, or when it holds the key of
// `path` already, as a pair loaded with that alternate key does).
std::string check_path_base_file(const std::filesystem::path& region, const Dataset& base,
                                 const Dataset* path = nullptr);
// The pair an entry just put into the FCT needs, `fct` holding it: a
// dataset's pair when it is missing; for a path, its base's pair made again
// with the path's key (checked first with check_path_base_file) unless it
// holds that key already. Empty on success.
std::string make_dataset_file(const std::filesystem::path& region, const Dataset& entry,
                              const std::map<std::string, Dataset>& fct);

}  // namespace txdesk::cics
