// The system transactions the PCT names: CSSN sign-on, CSMT master terminal,
// CERR the last abends, CTRN the transactions, CMAP a map. They run in the region itself
// when no program of their name is in load/.
#include "system_transactions.h"

#include <crypt.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "cics/bms.h"

namespace txdesk::cics {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view sign_on_program = "CICSCSSN", master_program = "CICSCSMT", errors_program = "CICSCERR",
                           transactions_program = "CICSTRAN", map_program = "CICSDMAP";

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && text[start] == ' ') ++start;
    return text.substr(start);
}

std::string typed(const Terminal3270& terminal) {
    std::string text;
    if (terminal.formatted()) {
        // After a message of the region's, only what the user typed.
        for (const ModifiedField& field : terminal.modified_fields())
            for (std::uint8_t c : field.data) text += static_cast<char>(std::toupper(c));
        return text;
    }
    for (std::uint8_t c : terminal.unformatted_input()) text += static_cast<char>(std::toupper(c));
    return text;
}

void put(Terminal3270& terminal, int row, const std::string& text) {
    terminal.write_characters(row * terminal.columns(), text.substr(0, static_cast<std::size_t>(terminal.columns())));
}

// A protected label, then an unprotected field of `width` and a stopper.
int labelled_field(Terminal3270& terminal, int row, const std::string& label, int width, bool dark) {
    const int columns = terminal.columns();
    FieldAttribute label_attribute;
    label_attribute.protect = true;
    terminal.start_field(row * columns, label_attribute);
    terminal.write_characters(row * columns + 1, label);
    FieldAttribute input;
    input.intensity = dark ? Intensity::dark : Intensity::bright;
    const int field = row * columns + 1 + static_cast<int>(label.size());
    terminal.start_field(field, input);
    FieldAttribute stopper;
    stopper.protect = true;
    stopper.numeric = true;
    terminal.start_field(field + 1 + width, stopper);
    return field + 1;
}

std::string field_text(const Terminal3270& terminal, int start, int width) {
    std::string text;
    for (int i = 0; i < width; ++i) {
        const std::uint8_t c = terminal.character(start + i);
        text += c == 0 ? ' ' : static_cast<char>(c);
    }
    return trimmed(text);
}

constexpr int sign_on_user_row = 3, sign_on_password_row = 4, field_width = 8;

void draw_sign_on(Region& region, const std::string& message) {
    Terminal3270& terminal = region.terminal();
    terminal.erase();
    FieldAttribute title;
    title.protect = true;
    title.intensity = Intensity::bright;
    terminal.start_field(0, title);
    terminal.write_characters(1, "Sign-on to " + region.settings().applid);
    const int user = labelled_field(terminal, sign_on_user_row, "Userid   ==>", field_width, false);
    labelled_field(terminal, sign_on_password_row, "Password ==>", field_width, true);
    FieldAttribute note;
    note.protect = true;
    terminal.start_field(6 * terminal.columns(), note);
    terminal.write_characters(6 * terminal.columns() + 1, message.empty() ? "Enter=Sign on  CLEAR=Abandon" : message);
    terminal.set_cursor(user);
    terminal.free_keyboard();
}

bool password_matches(const std::string& hash, const std::string& password) {
    crypt_data data{};
    const char* computed = crypt_r(password.c_str(), hash.c_str(), &data);
    return computed && computed[0] != '*' && hash == computed;
}

std::optional<std::string> conversation(Region& region, const std::string& transid) {
    region.pending_transid = transid;
    region.pending_commarea = {'S'};
    return std::nullopt;
}

std::optional<std::string> sign_on(Region& region, bool continuing, std::uint8_t aid) {
    Terminal3270& terminal = region.terminal();
    if (!continuing) {
        draw_sign_on(region, "");
        return conversation(region, "CSSN");
    }
    if (aid != aid::enter) {
        show_message(region, "DFHCE3506 Sign-on is abandoned.");
        return std::nullopt;
    }
    const int columns = terminal.columns();
    const int user_at = sign_on_user_row * columns + 1 + 12 + 1;
    const int password_at = sign_on_password_row * columns + 1 + 12 + 1;
    const std::string user = upper(field_text(terminal, user_at, field_width));
    const std::string password = field_text(terminal, password_at, field_width);
    const auto hash = sign_on_hash(region.settings().directory, user);
    if (user.empty() || !hash || !password_matches(*hash, password)) {
        draw_sign_on(region, "DFHCE3530 Your userid or password is invalid. Please retype both.");
        return conversation(region, "CSSN");
    }
    region.userid = user;
    show_message(region, "DFHCE3549 Sign-on is complete. User " + user + ".");
    return std::nullopt;
}

std::optional<std::string> master_terminal(Region& region) {
    Terminal3270& terminal = region.terminal();
    const std::string words = typed(terminal);
    if (words.find("SHUT") != std::string::npos) {
        region.shutdown = true;
        return std::nullopt;
    }
    if (words.find("NEWCOPY") != std::string::npos) {
        // libcob keeps a module once loaded: a new region process loads them afresh.
        region.shutdown = true;
        region.restart = true;
        return std::nullopt;
    }
    terminal.erase();
    int row = 0;
    put(terminal, row++,
        "CSMT  " + region.settings().applid + "  tasks run " + std::to_string(region.tasks_run) + "  user " +
            region.userid);
    put(terminal, row++, "CSMT SHUT ends the region; CSMT NEWCOPY loads every program afresh.");
    ++row;
    put(terminal, row++, "Dataset   Type  Record  Key at  Length  Recoverable");
    for (const auto& [name, dataset] : region.datasets()) {
        if (row >= terminal.rows() - 1) break;
        char line[96];
        std::snprintf(line, sizeof line, "%-8s  %-4s  %6zu  %6zu  %6zu  %s", name.c_str(),
                      dataset.type == 'A' ? ("A " + dataset.base.substr(0, 2)).c_str() : "P", dataset.record_length,
                      dataset.key_position, dataset.key_length, dataset.recoverable ? "yes" : "");
        put(terminal, row++, line);
    }
    terminal.set_cursor((terminal.rows() - 1) * terminal.columns());
    terminal.free_keyboard();
    return std::nullopt;
}

std::optional<std::string> last_abends(Region& region) {
    Terminal3270& terminal = region.terminal();
    terminal.erase();
    put(terminal, 0, "CERR  the last abends, newest first");
    put(terminal, 2, "Time      Tran  Program   Abend  Line   Command");
    int row = 3;
    for (auto abend = region.abends().rbegin(); abend != region.abends().rend() && row < terminal.rows(); ++abend) {
        // A task ended from outside (a runaway, a signal) has no line of its own.
        const std::string number = abend->line > 0 ? std::to_string(abend->line) : "";
        char line[96];
        std::snprintf(line, sizeof line, "%-8s  %-4s  %-8s  %-4s   %5s  %s", abend->when.c_str(),
                      abend->transid.c_str(), abend->program.c_str(), abend->code.c_str(), number.c_str(),
                      abend->command.c_str());
        put(terminal, row++, line);
    }
    if (region.abends().empty()) put(terminal, 3, "No abends since the region started.");
    terminal.set_cursor((terminal.rows() - 1) * terminal.columns());
    terminal.free_keyboard();
    return std::nullopt;
}

// CTRN lists the transactions in columns of 16 positions from row 3, the
// last row left for the operator line; PF7 and PF8 turn the pages of a PCT
// longer than one screen, whose number the COMMAREA's second byte keeps.
constexpr int first_transaction_row = 2, transaction_column_width = 16;

std::optional<std::string> transactions(Region& region, std::span<const std::uint8_t> commarea, bool continuing,
                                        std::uint8_t aid) {
    Terminal3270& terminal = region.terminal();
    std::vector<std::string> names;
    for (const auto& [transid, program] : region.transactions()) names.push_back(transid);
    const int rows_per_column = std::max(1, terminal.rows() - first_transaction_row - 1);
    const int columns_per_page = std::max(1, terminal.columns() / transaction_column_width);
    const std::size_t per_page = static_cast<std::size_t>(rows_per_column * columns_per_page);
    const std::size_t pages = std::max<std::size_t>(1, (names.size() + per_page - 1) / per_page);
    const std::size_t pages_kept = std::min<std::size_t>(pages, 256);  // the page number is one byte
    std::size_t page = commarea.size() > 1 ? std::min<std::size_t>(commarea[1], pages_kept - 1) : 0;
    if (continuing) {
        if (aid == aid::pf(8) || aid == aid::pf(7)) {
            page = aid == aid::pf(8) ? std::min(page + 1, pages_kept - 1) : (page == 0 ? 0 : page - 1);
        } else if (aid != aid::enter) {
            terminal.erase();
            terminal.free_keyboard();
            return std::nullopt;
        } else {
            const int row = terminal.cursor() / terminal.columns() - first_transaction_row;
            const int column = terminal.cursor() % terminal.columns() / transaction_column_width;
            const std::size_t index = page * per_page + static_cast<std::size_t>(column * rows_per_column + row);
            if (row >= 0 && row < rows_per_column && column < columns_per_page && index < names.size()) {
                terminal.erase();
                return names[index];
            }
        }
    }
    terminal.erase();
    put(terminal, 0, "CTRN  move the cursor to a transaction and press Enter to start it; CLEAR ends");
    if (pages > 1)
        put(terminal, 1,
            "Page " + std::to_string(page + 1) + " of " + std::to_string(pages) + "  PF7 back  PF8 forward");
    std::size_t index = 0;
    for (const auto& [transid, program] : region.transactions()) {
        if (index / per_page == page) {
            const int place = static_cast<int>(index % per_page);
            const int row = first_transaction_row + place % rows_per_column;
            const int column = place / rows_per_column * transaction_column_width;
            const std::string entry = transid + std::string(4 - std::min<std::size_t>(4, transid.size()), ' ') + "  " +
                                      program.substr(0, transaction_column_width - 8);
            terminal.write_characters(row * terminal.columns() + column, entry);
        }
        ++index;
    }
    terminal.set_cursor(first_transaction_row * terminal.columns());
    terminal.free_keyboard();
    region.pending_transid = "CTRN";
    region.pending_commarea = {'S', static_cast<std::uint8_t>(page)};
    return std::nullopt;
}

// CMAP MAPSET [MAP]: the map as the maps files hold it, without data.
std::optional<std::string> display_map(Region& region) {
    Terminal3270& terminal = region.terminal();
    std::istringstream words(typed(terminal));
    std::string transid, mapset, map;
    words >> transid >> mapset >> map;
    const bms::MapsetDefinition* definition = mapset.empty() ? nullptr : region.mapset(mapset);
    if (!definition || definition->maps.empty()) {
        show_message(region, mapset.empty() ? "CMAP MAPSET [MAP] shows a map of the maps files."
                                            : "CMAP: mapset " + mapset + " is not in the maps files.");
        return std::nullopt;
    }
    const bms::MapDefinition* shown = &definition->maps.front();
    for (const bms::MapDefinition& candidate : definition->maps)
        if (candidate.name == map) shown = &candidate;
    if (!map.empty() && shown->name != map) {
        show_message(region, "CMAP: map " + map + " is not in mapset " + mapset + ".");
        return std::nullopt;
    }
    // The named fields stand out, those with no initial value filled with '_'.
    bms::display_map(terminal, *shown);
    return std::nullopt;
}

}  // namespace

bool is_system_program(const std::string& program) {
    return program == sign_on_program || program == master_program || program == errors_program ||
           program == transactions_program || program == map_program;
}

std::optional<std::string> run_system_transaction(Region& region, const std::string& transid,
                                                  const std::string& program, std::span<const std::uint8_t> commarea,
                                                  std::uint8_t aid) {
    ++region.tasks_run;
    const bool continuing = !commarea.empty();
    region.pending_transid.reset();
    region.pending_commarea.clear();
    if (program == sign_on_program) return sign_on(region, continuing, aid);
    if (program == master_program) return master_terminal(region);
    if (program == errors_program) return last_abends(region);
    if (program == transactions_program) return transactions(region, commarea, continuing, aid);
    if (program == map_program) return display_map(region);
    (void)transid;
    return std::nullopt;
}

fs::path sign_on_table(const fs::path& region) { return region / "SIGNON.TBL"; }

std::optional<std::string> sign_on_hash(const fs::path& region, const std::string& user) {
    std::ifstream in(sign_on_table(region));
    for (std::string line; std::getline(in, line);) {
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos && line.substr(0, colon) == user) return line.substr(colon + 1);
    }
    return std::nullopt;
}

bool set_sign_on(const fs::path& region, const std::string& user, const std::string& password) {
    if (user.empty() || user.size() > 8 || user.find(':') != std::string::npos || password.empty() ||
        password.size() > 8)
        return false;
    // SHA-512 crypt with a random salt: the table never holds a password.
    std::random_device random;
    static constexpr char salt_characters[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string salt = "$6$";
    for (int i = 0; i < 16; ++i) salt += salt_characters[random() % 64];
    crypt_data data{};
    const char* hash = crypt_r(password.c_str(), salt.c_str(), &data);
    if (!hash || hash[0] == '*') return false;
    std::vector<std::string> lines;
    {
        std::ifstream in(sign_on_table(region));
        for (std::string line; std::getline(in, line);)
            if (line.substr(0, line.find(':')) != user) lines.push_back(line);
    }
    lines.push_back(user + ":" + hash);
    const fs::path table = sign_on_table(region), partial = table.string() + ".new";
    {
        std::ofstream out(partial, std::ios::trunc);
        for (const std::string& line : lines) out << line << '\n';
        if (!out) return false;
    }
    fs::permissions(partial, fs::perms::owner_read | fs::perms::owner_write);
    std::error_code error;
    fs::rename(partial, table, error);
    return !error;
}

}  // namespace txdesk::cics
