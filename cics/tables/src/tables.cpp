#include "cics/tables.h"

#include <algorithm>
#include <cstdlib>

#include "facilities/keyed_file.h"
#include "installer/data_files.h"

namespace txdesk::cics {
namespace {

namespace keyed = facilities::keyed;
namespace fs = std::filesystem;

// The keyed-file facility's largest record, and the widths of the FCT's fields.
constexpr std::size_t longest_record = 8192;
constexpr std::size_t longest_key = 99;

std::optional<std::size_t> number_field(std::span<const std::uint8_t> record, std::size_t at, std::size_t width) {
    std::size_t value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (record[i] < '0' || record[i] > '9') return std::nullopt;
        value = value * 10 + (record[i] - '0');
    }
    return value;
}

std::string text_field(std::span<const std::uint8_t> record, std::size_t at, std::size_t width) {
    std::string text(reinterpret_cast<const char*>(record.data() + at), width);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

void put_text(Record& record, std::size_t at, std::size_t width, std::string_view text) {
    for (std::size_t i = 0; i < width; ++i) record[at + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
}

void put_number(Record& record, std::size_t at, std::size_t width, std::size_t value) {
    for (std::size_t i = width; i-- > 0; value /= 10) record[at + i] = static_cast<std::uint8_t>('0' + value % 10);
}

bool name_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '@' || c == '#';
}

std::string check_name(std::string_view name, std::size_t longest, std::string_view what) {
    if (name.empty() || name.size() > longest || !std::all_of(name.begin(), name.end(), name_character))
        return std::string(what) + ": 1 to " + std::to_string(longest) + " capitals or digits ($ @ # allowed)";
    return {};
}

installer::DataFile data_file(Table table) {
    return table == Table::pct ? installer::DataFile::pct : installer::DataFile::fct;
}

keyed::FileDescription description_of(const fs::path& region, Table table) {
    const auto& layout = installer::layout_of(data_file(table));
    return {(region / std::string(layout.base_name)).string(), layout.record_length, layout.key_length};
}

std::string failure(Table table, std::string_view what, keyed::FileStatus status) {
    return "The " + std::string(table == Table::pct ? "PCT" : "FCT") + " file " + std::string(table_file_name(table)) +
           " " + std::string(what) + " (status " + std::string(status.text()) + ": " +
           std::string(keyed::status_meaning(status)) + ")";
}

// Opens a table for changes, creating a missing one; an error text otherwise.
std::string open_for_change(keyed::KeyedFile& file, Table table) {
    keyed::FileStatus status = file.open(keyed::OpenMode::input_output);
    if (status == keyed::status::missing_file) {
        status = file.open(keyed::OpenMode::output);
        if (status.ok()) status = file.close();
        if (status.ok()) status = file.open(keyed::OpenMode::input_output);
    }
    return status.ok() ? std::string() : failure(table, "cannot be changed", status);
}

std::string put_one(keyed::KeyedFile& file, Table table, std::span<const std::uint8_t> record) {
    keyed::FileStatus status = file.write(record);
    if (status == keyed::status::duplicate_key) status = file.rewrite(record);
    return status.ok() ? std::string() : failure(table, "was not changed", status);
}

}  // namespace

fs::path region_directory() {
    const char* directory = std::getenv("TXDESK_CICS_DIR");
    std::error_code ec;
    return directory && *directory ? fs::path(directory) : fs::current_path(ec);
}

std::string_view region_directory_fault(const fs::path& directory) {
    std::error_code ec;
    const fs::file_status status = fs::status(directory, ec);
    if (directory.empty() || status.type() == fs::file_type::not_found) return "does not exist";
    if (ec) return "cannot be reached";
    if (!fs::is_directory(status)) return "is not a directory";
    return {};
}

std::string region_directory_problem() {
    // A mistyped setting is named as such, not taken for a region whose tables are missing.
    const fs::path directory = region_directory();
    const std::string_view fault = region_directory_fault(directory);
    if (fault.empty()) return {};
    const char* setting = std::getenv("TXDESK_CICS_DIR");
    return "the region directory " + (directory.empty() ? std::string("(the current one)") : directory.string()) +
           (setting && *setting ? " (TXDESK_CICS_DIR) " : " ") + std::string(fault);
}

std::optional<Dataset> parse_fct_record(std::span<const std::uint8_t> record) {
    if (record.size() != installer::FctRecord::length) return std::nullopt;
    Dataset dataset;
    dataset.name = text_field(record, 0, 8);
    const auto length = number_field(record, 8, 4), position = number_field(record, 12, 4),
               key = number_field(record, 16, 2);
    // A name is checked before any file name is built from it.
    if (!check_dataset_name(dataset.name).empty() || !length || !position || !key || *length == 0 || *key == 0 ||
        *position == 0 || *position - 1 + *key > *length)
        return std::nullopt;
    dataset.record_length = *length;
    dataset.key_position = *position;
    dataset.key_length = *key;
    dataset.type = static_cast<char>(record[18]);
    if (dataset.type == 'A') {
        dataset.base = text_field(record, 19, 8);
        if (!check_dataset_name(dataset.base).empty()) return std::nullopt;
    } else if (dataset.type == 'P') {
        dataset.recoverable = record[19] == 'R';
    } else {
        return std::nullopt;
    }
    return dataset;
}

Record fct_record(const Dataset& dataset) {
    Record record(installer::FctRecord::length, ' ');
    put_text(record, 0, 8, dataset.name);
    put_number(record, 8, 4, dataset.record_length);
    put_number(record, 12, 4, dataset.key_position);
    put_number(record, 16, 2, dataset.key_length);
    record[18] = static_cast<std::uint8_t>(dataset.type);
    if (dataset.type == 'A')
        put_text(record, 19, 8, dataset.base);
    else if (dataset.recoverable)
        record[19] = 'R';
    return record;
}

std::optional<Transaction> parse_pct_record(std::span<const std::uint8_t> record) {
    if (record.size() != installer::PctRecord::length) return std::nullopt;
    Transaction transaction{text_field(record, 0, 4), text_field(record, 4, 8)};
    if (!check_transid(transaction.transid).empty() || !check_program_name(transaction.program).empty())
        return std::nullopt;
    return transaction;
}

Record pct_record(const Transaction& transaction) {
    const installer::PctRecord record(transaction.transid, transaction.program);
    return Record(record.bytes().begin(), record.bytes().end());
}

std::string check_transid(std::string_view transid) { return check_name(transid, 4, "Transaction identifier"); }
std::string check_program_name(std::string_view program) { return check_name(program, 8, "Program name"); }
std::string check_dataset_name(std::string_view name) { return check_name(name, 8, "Dataset name"); }

std::string check_dataset(const Dataset& dataset, const std::map<std::string, Dataset>& fct) {
    if (std::string problem = check_dataset_name(dataset.name); !problem.empty()) return problem;
    if (dataset.record_length == 0 || dataset.record_length > longest_record)
        return "Record length: 1 to " + std::to_string(longest_record);
    if (dataset.key_length == 0 || dataset.key_length > longest_key)
        return "Key length: 1 to " + std::to_string(longest_key);
    if (dataset.key_position == 0 || dataset.key_position - 1 + dataset.key_length > dataset.record_length)
        return "Key position: the key must lie inside the record";
    if (dataset.type == 'P') return {};
    if (dataset.type != 'A') return "Type: P for a dataset, A for an alternate path";
    if (std::string problem = check_dataset_name(dataset.base); !problem.empty()) return "Base " + problem;
    const auto base = fct.find(dataset.base);
    if (base == fct.end() || base->second.type != 'P') return "Base dataset " + dataset.base + " is not in the FCT";
    if (base->second.record_length != dataset.record_length)
        return "Record length: a path has its base's, " + std::to_string(base->second.record_length);
    if (dataset.key_position == base->second.key_position && dataset.key_length == base->second.key_length)
        return "Key: a path's key is an alternate key, not the base's prime key";
    return {};
}

std::string_view table_file_name(Table table) { return installer::layout_of(data_file(table)).base_name; }
std::size_t table_record_length(Table table) { return installer::layout_of(data_file(table)).record_length; }
std::size_t table_key_length(Table table) { return installer::layout_of(data_file(table)).key_length; }

TableRecords read_table(const fs::path& region, Table table) {
    TableRecords result;
    keyed::KeyedFile file(description_of(region, table));
    const keyed::FileStatus opened = file.open(keyed::OpenMode::input);
    if (!opened.ok()) {
        result.missing = opened == keyed::status::missing_file;
        result.error = failure(
            table, opened == keyed::status::missing_file ? "is missing (run INSTALL)" : "cannot be read", opened);
        return result;
    }
    Record record(table_record_length(table));
    keyed::FileStatus status;
    while ((status = file.read_next(record)).ok()) result.records.push_back(record);
    if (status != keyed::status::end_of_file) {
        result.records.clear();
        result.error = failure(table, "is damaged", status);
    }
    file.close();
    return result;
}

std::string read_tables(const fs::path& region, Tables& tables, bool missing_is_empty) {
    tables = {};
    const TableRecords pct = read_table(region, Table::pct);
    if (!pct.error.empty() && !(missing_is_empty && pct.missing)) return pct.error;
    const TableRecords fct = read_table(region, Table::fct);
    if (!fct.error.empty() && !(missing_is_empty && fct.missing)) return fct.error;
    for (const Record& record : pct.records) {
        if (auto transaction = parse_pct_record(record))
            tables.transactions[transaction->transid] = transaction->program;
        else
            tables.unreadable_transactions.push_back(record);
    }
    for (const Record& record : fct.records) {
        if (auto dataset = parse_fct_record(record))
            tables.datasets[dataset->name] = *dataset;
        else
            tables.unreadable_datasets.push_back(record);
    }
    return {};
}

std::string put_record(const fs::path& region, Table table, std::span<const std::uint8_t> record) {
    return put_records(region, table, {Record(record.begin(), record.end())});
}

std::string put_records(const fs::path& region, Table table, const std::vector<Record>& records) {
    keyed::KeyedFile file(description_of(region, table));
    std::string problem = open_for_change(file, table);
    for (std::size_t i = 0; problem.empty() && i < records.size(); ++i) problem = put_one(file, table, records[i]);
    const keyed::FileStatus closed = file.close();
    if (problem.empty() && !closed.ok()) problem = failure(table, "was not closed", closed);
    return problem;
}

std::string remove_record(const fs::path& region, Table table, std::span<const std::uint8_t> key) {
    keyed::KeyedFile file(description_of(region, table));
    keyed::FileStatus status = file.open(keyed::OpenMode::input_output);
    if (!status.ok()) return failure(table, "cannot be changed", status);
    Record prime(key.begin(), key.begin() + static_cast<long>(std::min(key.size(), table_key_length(table))));
    prime.resize(table_key_length(table), ' ');
    status = file.remove(prime);
    const keyed::FileStatus closed = file.close();
    if (!status.ok()) return failure(table, "was not changed", status);
    return closed.ok() ? std::string() : failure(table, "was not closed", closed);
}

fs::path dataset_file(const fs::path& region, std::string_view name) { return region / (std::string(name) + ".DAT"); }

std::string create_dataset_file(const fs::path& region, const Dataset& dataset,
                                const std::map<std::string, Dataset>& fct) {
    const Dataset* own = &dataset;
    if (dataset.type == 'A') {
        const auto base = fct.find(dataset.base);
        if (base == fct.end()) return "Base dataset " + dataset.base + " is not in the FCT";
        own = &base->second;
    }
    const fs::path path = dataset_file(region, own->name);
    std::error_code ec;
    if (fs::exists(path, ec)) return {};
    std::vector<keyed::KeyDescription> alternates;
    for (const auto& [name, path_entry] : fct)
        if (path_entry.type == 'A' && path_entry.base == own->name && alternates.size() < keyed::kMaxAlternateKeys)
            alternates.push_back({path_entry.key_position - 1, path_entry.key_length, true});
    keyed::KeyedFile file({path.string(), own->record_length, own->key_length, keyed::Access::dynamic,
                           own->key_position - 1, alternates});
    keyed::FileStatus status = file.open(keyed::OpenMode::output);
    if (status.ok()) status = file.close();
    if (!status.ok())
        return path.filename().string() + " was not created (status " + std::string(status.text()) + ": " +
               std::string(keyed::status_meaning(status)) + ")";
    return {};
}

namespace {

// Whether a base's pair already holds a path's key as an alternate key, with
// the base's own layout: then the path needs nothing made, records or not.
bool pair_has_path_key(const fs::path& pair, const Dataset& base, const Dataset& path) {
    const keyed::FileAttributes own = keyed::read_attributes(pair.string());
    if (!own.status.ok() || own.record_length != base.record_length || own.key_length != base.key_length ||
        own.key_position != base.key_position - 1)
        return false;
    return std::any_of(own.alternate_keys.begin(), own.alternate_keys.end(), [&](const keyed::KeyDescription& key) {
        return key.position == path.key_position - 1 && key.length == path.key_length;
    });
}

}  // namespace

std::string check_path_base_file(const fs::path& region, const Dataset& base, const Dataset* path) {
    const fs::path pair = dataset_file(region, base.name);
    std::error_code ec;
    if (!fs::exists(pair, ec)) return {};
    if (path && pair_has_path_key(pair, base, *path)) return {};
    // The records are counted with the pair's own layout: a pair left by an
    // earlier entry with another key is still empty, and making it again
    // with the FCT entry's keys loses nothing.
    const keyed::FileAttributes own = keyed::read_attributes(pair.string());
    if (!own.status.ok())
        return pair.filename().string() + " cannot be read (status " + std::string(own.status.text()) +
               "): KEYFILE check " + base.name + " says why";
    keyed::KeyedFile file({pair.string(), own.record_length, own.key_length, keyed::Access::dynamic, own.key_position,
                           own.alternate_keys});
    const bool empty = file.open(keyed::OpenMode::input).ok() && file.record_count() == 0;
    file.close();
    if (empty) return {};
    return pair.filename().string() + " holds records: define the paths before loading the dataset";
}

std::string make_dataset_file(const fs::path& region, const Dataset& entry, const std::map<std::string, Dataset>& fct) {
    const fs::path pair = dataset_file(region, entry.type == 'A' ? entry.base : entry.name);
    // A path's base pair, found empty, is made again to take the new
    // alternate key, unless it holds that key already.
    bool make_again = false;
    if (entry.type == 'A') {
        const auto base = fct.find(entry.base);
        make_again = base == fct.end() || !pair_has_path_key(pair, base->second, entry);
    }
    if (entry.type == 'P') {
        // A pair an earlier entry of the name left with another layout would
        // make every command NOTOPEN: made again while it is empty, named
        // while it holds records.
        const keyed::FileAttributes own = keyed::read_attributes(pair.string());
        if (own.status.ok() && (own.record_length != entry.record_length || own.key_length != entry.key_length ||
                                own.key_position != entry.key_position - 1)) {
            if (!check_path_base_file(region, entry).empty())
                return pair.filename().string() + " holds records of length " + std::to_string(own.record_length) +
                       " with the key at " + std::to_string(own.key_position + 1) + ", length " +
                       std::to_string(own.key_length) + ": the dataset is NOTOPEN until its entry matches";
            make_again = true;
        }
    }
    if (make_again) {
        std::error_code ec;
        fs::remove(pair, ec);
        fs::remove(keyed::index_path_for(pair), ec);
    }
    return create_dataset_file(region, entry, fct);
}

}  // namespace txdesk::cics
