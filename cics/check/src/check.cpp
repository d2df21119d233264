#include "cics/check.h"

#include <algorithm>
#include <cctype>

#include "cics/bms.h"
#include "data_items.h"

namespace txdesk::cics {
namespace {

namespace fs = std::filesystem;
using Severity = CheckMessage::Severity;
using Option = CommandUse::Option;

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A literal's text without its quotes and trailing blanks.
std::string literal_text(const Option& option) {
    std::string text = option.argument;
    if (text.size() >= 2 && (text[0] == '\'' || text[0] == '"')) text = text.substr(1, text.size() - 2);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

bool numeric_literal(const Option& option) {
    return option.literal && !option.argument.empty() &&
           std::all_of(option.argument.begin(), option.argument.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The data item an argument names: its first word ("WS-KEY" of "WS-KEY OF
// WS-REC", "WS-TAB" of "WS-TAB(I)").
std::string item_name(const std::string& argument) {
    std::string name;
    for (char c : argument) {
        if (std::isspace(static_cast<unsigned char>(c)) || c == '(') break;
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

class Checker {
public:
    Checker(const RegionResources& region, std::map<std::string, DataItem> items, CheckResult& result)
        : region_(region), items_(std::move(items)), result_(result) {}

    void check(const CommandUse& use) {
        use_ = &use;
        if (region_.tables_error().empty()) {
            check_transid();
            check_dataset();
            check_program();
        } else if (literal("TRANSID") || literal("DATASET") || literal("FILE") ||
                   (literal("PROGRAM") && (use.command == "LINK" || use.command == "XCTL" || use.command == "LOAD"))) {
            tables_needed_ = true;
        }
        check_map();
        check_length();
        check_resp("RESP");
        check_resp("RESP2");
    }

    // A command named a table's entry that could not be looked up.
    bool tables_needed() const { return tables_needed_; }

private:
    void report(std::string text, Severity severity = Severity::error) {
        result_.messages.push_back({use_->file, use_->line, severity, std::move(text)});
    }
    const Option* literal(std::string_view name) const {
        const Option* option = use_->find(name);
        return option && option->has_argument && option->literal ? option : nullptr;
    }
    const DataItem* item(const Option& option) const {
        if (option.literal) return nullptr;
        const std::string argument = upper(option.argument);
        if (argument.rfind("ADDRESS OF", 0) == 0) return nullptr;
        auto found = items_.find(item_name(option.argument));
        return found == items_.end() ? nullptr : &found->second;
    }
    // The size an argument stands for: a data item's, LENGTH OF an item, a literal's.
    std::optional<std::size_t> value_of(const Option& option) const {
        if (numeric_literal(option)) return std::stoul(option.argument);
        const std::string argument = upper(option.argument);
        if (argument.rfind("LENGTH OF ", 0) == 0) {
            auto found = items_.find(item_name(argument.substr(10)));
            if (found != items_.end()) return found->second.size;
            return std::nullopt;
        }
        if (const DataItem* data = item(option); data && data->value && *data->value >= 0)
            return static_cast<std::size_t>(*data->value);
        return std::nullopt;
    }

    void check_transid() {
        const Option* transid = literal("TRANSID");
        if (!transid) return;
        const std::string name = literal_text(*transid);
        if (!region_.tables().transactions.count(name)) report("TRANSID('" + name + "') is not in the PCT");
    }

    // The dataset the command names, when it is a literal the FCT holds.
    const Dataset* named_dataset() {
        const Option* name = literal("DATASET");
        if (!name) name = literal("FILE");
        if (!name) return nullptr;
        const std::string text = literal_text(*name);
        auto found = region_.tables().datasets.find(text);
        if (found == region_.tables().datasets.end()) {
            report(name->name + "('" + text + "') is not in the FCT");
            return nullptr;
        }
        return &found->second;
    }

    void check_dataset() {
        const Dataset* dataset = named_dataset();
        if (!dataset) return;
        const Option* ridfld = use_->find("RIDFLD");
        if (!ridfld || !ridfld->has_argument || use_->find("KEYLENGTH") || use_->find("RBA") || use_->find("RRN"))
            return;
        std::optional<std::size_t> size;
        if (ridfld->literal && !numeric_literal(*ridfld))
            size = ridfld->argument.size() - 2;
        else if (const DataItem* data = item(*ridfld))
            size = data->size;
        if (size && *size < dataset->key_length)
            report("RIDFLD(" + ridfld->argument + ") is " + std::to_string(*size) + " bytes, shorter than the key of " +
                   dataset->name + " (" + std::to_string(dataset->key_length) + ")");
    }

    void check_program() {
        if (use_->command != "LINK" && use_->command != "XCTL" && use_->command != "LOAD") return;
        const Option* program = literal("PROGRAM");
        if (!program) return;
        const std::string name = literal_text(*program);
        if (!region_.program_compiled(name) && !region_.program_in_pct(name))
            report("PROGRAM('" + name + "') is neither compiled nor in the PCT");
    }

    void check_map() {
        if (use_->command != "SEND MAP" && use_->command != "RECEIVE MAP") return;
        const Option* map = literal("MAP");
        const Option* mapset = literal("MAPSET");
        if (!map || (use_->find("MAPSET") && !mapset)) return;
        // Without MAPSET the mapset has the map's name.
        const std::string map_name = literal_text(*map), set_name = mapset ? literal_text(*mapset) : map_name;
        std::vector<std::string> maps;
        if (!region_.mapset_maps(set_name, maps))
            report("MAPSET('" + set_name + "') is not in the maps files");
        else if (std::find(maps.begin(), maps.end(), map_name) == maps.end())
            report("MAP('" + map_name + "') is not in mapset " + set_name);
    }

    void check_length() {
        const Option* length = use_->find("LENGTH");
        if (!length || !length->has_argument) return;
        if (const DataItem* data = item(*length); data && (data->usage != DataItem::Usage::binary || data->size != 2))
            report("LENGTH(" + length->argument + ") is not a halfword binary item (PIC S9(4) COMP)");
        // LENGTH gives the length of FROM or INTO, or of the COMMAREA of LINK, XCTL and RETURN.
        const Option* area = use_->find("FROM");
        if (!area) area = use_->find("INTO");
        if (!area) area = use_->find("COMMAREA");
        if (!area || !area->has_argument || use_->command == "SEND MAP" || use_->command == "RECEIVE MAP") return;
        // A shorter LENGTH is how a program sends or passes the front of an
        // area (LENGTH(0) passes no COMMAREA at all); only one past the item's
        // end reads or writes storage that is not the item's.
        const DataItem* data = item(*area);
        const auto given = value_of(*length);
        if (data && given && *given > data->size)
            report("LENGTH(" + length->argument + ") is " + std::to_string(*given) + " but " + area->name + "(" +
                   area->argument + ") is " + std::to_string(data->size) + " bytes");
    }

    void check_resp(std::string_view name) {
        const Option* resp = use_->find(name);
        if (!resp || !resp->has_argument) return;
        const DataItem* data = item(*resp);
        if (data && (data->usage != DataItem::Usage::binary || data->size != 4))
            report(std::string(name) + "(" + resp->argument + ") is not a fullword binary item (PIC S9(8) COMP)");
    }

    const RegionResources& region_;
    std::map<std::string, DataItem> items_;
    CheckResult& result_;
    const CommandUse* use_ = nullptr;
    bool tables_needed_ = false;
};

void count(CheckResult& result) {
    std::stable_sort(result.messages.begin(), result.messages.end(),
                     [](const CheckMessage& a, const CheckMessage& b) { return a.line < b.line; });
    result.errors = result.warnings = 0;
    for (const CheckMessage& message : result.messages)
        (message.severity == Severity::error ? result.errors : result.warnings) += 1;
}

// "FILE:LINE: error: TEXT" as cobc writes it, or "FILE: error: TEXT" about
// the file as a whole, back into its parts.
CheckMessage parse_message(const std::string& text) {
    CheckMessage message;
    message.text = text;
    const std::size_t first = text.find(':');
    if (first == std::string::npos) return message;
    std::string rest;
    if (text.compare(first, 9, ": error: ") == 0 || text.compare(first, 11, ": warning: ") == 0) {
        message.file = text.substr(0, first);
        rest = text.substr(first + 1);
    } else {
        const std::size_t second = text.find(':', first + 1);
        if (second == std::string::npos) return message;
        const std::string number = text.substr(first + 1, second - first - 1);
        if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return message;
        message.file = text.substr(0, first);
        message.line = std::stoi(number);
        rest = text.substr(second + 1);
    }
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    for (auto [word, severity] : {std::pair{"error: ", Severity::error}, std::pair{"warning: ", Severity::warning}})
        if (rest.rfind(word, 0) == 0) {
            message.severity = severity;
            rest.erase(0, std::string_view(word).size());
        }
    message.text = rest;
    return message;
}

}  // namespace

std::string format_check_message(const CheckMessage& message) {
    const std::string place = message.file.empty() ? ""
                              : message.line > 0   ? message.file + ":" + std::to_string(message.line) + ": "
                                                   : message.file + ": ";
    return place + (message.severity == Severity::error ? "error: " : "warning: ") + message.text;
}

RegionResources::RegionResources(fs::path region) : region_(std::move(region)) {
    tables_error_ = read_tables(region_, tables_);
}

bool RegionResources::program_compiled(const std::string& program) const {
    if (!check_program_name(program).empty()) return false;
    std::error_code ec;
    return fs::exists(region_ / "load" / (program + ".so"), ec);
}

bool RegionResources::program_in_pct(const std::string& program) const {
    const auto& pct = tables_.transactions;
    return std::any_of(pct.begin(), pct.end(), [&](const auto& entry) { return entry.second == program; });
}

bool RegionResources::mapset_maps(const std::string& mapset, std::vector<std::string>& maps) const {
    const auto definition = bms::load_mapset(mapset, region_);
    if (!definition) return false;
    maps.clear();
    for (const auto& map : definition->maps) maps.push_back(map.name);
    return true;
}

CheckResult check_text(std::string_view preprocessed, const RegionResources& region) {
    CheckResult result;
    Translation translation = translate(preprocessed, {}, TranslateMode::check);
    for (const Diagnostic& diagnostic : translation.errors)
        result.messages.push_back({diagnostic.file, diagnostic.line, Severity::error, diagnostic.text});
    Checker checker(region, read_data_items(preprocessed), result);
    for (const CommandUse& use : translation.uses) checker.check(use);
    if (checker.tables_needed())
        result.messages.push_back(
            {{}, 0, Severity::warning, region.tables_error() + ": the checks against the tables are left out"});
    count(result);
    return result;
}

CheckResult check_program(const fs::path& source, const BuildSettings& settings, const RegionResources& region) {
    const BuildResult pre = preprocess_file(source, settings);
    CheckResult result;
    if (pre.ok) result = check_text(pre.translated, region);
    for (const std::string& text : pre.messages) result.messages.push_back(parse_message(text));
    count(result);
    return result;
}

}  // namespace txdesk::cics
