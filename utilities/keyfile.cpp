// KEYFILE: inspect, verify, fill and rebuild keyed files from the command line.
// Errors name the file, the operation and the status with its meaning, and
// exit with status 1; a wrong command line prints the usage and exits 2.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "facilities/keyed_file.h"
#include "facilities/release.h"

namespace {

using namespace txdesk::facilities::keyed;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kUsage =
    "usage: KEYFILE COMMAND NAME [ARGUMENTS] [OPTIONS]\n"
    "\n"
    "  info NAME                  record length, keys and the number of records\n"
    "  dump NAME, unload NAME     each record in key order, one a line: as text, a\n"
    "                             byte that does not print as \\xHH and a backslash\n"
    "                             as \\\\ (--hex: as hex; --fixed: the bare records)\n"
    "  check NAME                 reads the whole pair; exit 0 when it is sound\n"
    "  load NAME RECLEN KEYLEN    a new pair from standard input, one record a line\n"
    "                             as dump writes it, a shorter line padded with\n"
    "                             blanks (--hex: hex lines; --fixed: RECLEN bytes a\n"
    "                             record, no line ends)\n"
    "      --key-position P       the prime key starts at byte P (from 1; 1 unless given)\n"
    "      --alternate P:L[:dup]  an alternate key at byte P of L bytes, dup when it\n"
    "                             allows duplicates; up to five\n"
    "  add NAME                   writes the records on standard input into the pair\n"
    "                             (--hex, --fixed as for load)\n"
    "  rebuild NAME               a new pair from what can be read of the data file,\n"
    "                             naming any record it could not keep\n"
    "\n"
    "NAME is the data file, with or without .DAT, or its .IDX file; a DOS name\n"
    "with a drive (C:\\CICS\\KWTSTPCT.DAT) is found through TXDESK_DRIVE_C, in\n"
    "capitals or not.\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

int fail(const std::string& name, const std::string& what, FileStatus status) {
    std::cerr << "KEYFILE: " << name << ": " << what << ": status " << status.text() << ": " << status_meaning(status);
    // An open that failed on the host says why, when the host shows it (a missing directory, a directory named).
    if (what == "open" &&
        (status == status::permanent_error || status == status::missing_file || status == status::permission_denied))
        if (const std::string cause = cause_on_host(name); !cause.empty()) std::cerr << ": " << cause;
    std::cerr << "\n";
    return 1;
}

int fail(const std::string& name, const std::string& message) {
    std::cerr << "KEYFILE: " << name << ": " << message << "\n";
    return 1;
}

std::string plural(std::size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

// Bytes as text: printable ASCII as it stands, a backslash doubled, any
// other byte as \xHH.
std::string escaped(const std::uint8_t* bytes, std::size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t b = bytes[i];
        if (b == '\\') {
            text += "\\\\";
        } else if (b >= 0x20 && b < 0x7F) {
            text.push_back(static_cast<char>(b));
        } else {
            text += "\\x";
            text.push_back(digits[b >> 4]);
            text.push_back(digits[b & 15]);
        }
    }
    return text;
}

std::string hex(const std::uint8_t* bytes, std::size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (std::size_t i = 0; i < length; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 15]);
    }
    return text;
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The path as it stands when it exists; else with each part that does not
// exist matched, ignoring case, against its directory (DOS names know no case).
// A part that matches nothing is kept, in capitals when `dos`.
fs::path find_ignoring_case(const fs::path& path, bool dos) {
    std::error_code error;
    if (fs::exists(path, error) || path.empty() || path == path.root_path()) return path;
    const fs::path parent = path.has_parent_path() ? find_ignoring_case(path.parent_path(), dos) : fs::path();
    const std::string name = path.filename().string();
    const fs::path directory = parent.empty() ? fs::path(".") : parent;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        if (same_ignoring_case(entry.path().filename().string(), name)) return parent / entry.path().filename();
    }
    return parent / (dos ? upper(name) : name);
}

// The data file a name on the command line means, as a host path.
std::string data_file_for(const std::string& argument) {
    auto mapped = map_dos_name(argument, process_environment());
    if (!mapped) return argument;  // the open reports it
    const bool dos = argument.size() >= 2 && argument[1] == ':';
    fs::path path = *mapped;
    const std::string extension = path.extension().string();
    if (same_ignoring_case(extension, ".IDX")) {
        path.replace_extension(".DAT");
    } else if (!same_ignoring_case(extension, ".DAT")) {
        fs::path with = path;
        with += ".DAT";
        std::error_code error;
        if (!fs::exists(find_ignoring_case(path, dos), error)) path = with;
    }
    return find_ignoring_case(path, dos).string();
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

enum class Form { text, hex, fixed };

// A line of hex digits (blanks ignored) as bytes; false when it is not.
bool from_hex(const std::string& line, Bytes& record) {
    int high = -1;
    for (char c : line) {
        if (c == ' ' || c == '\t' || c == '\r') continue;
        const int v = hex_value(c);
        if (v < 0) return false;
        if (high < 0) {
            high = v;
        } else {
            record.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return high < 0;
}

// A line as dump writes it: \xHH and \\ read back as the bytes they stand
// for, anything else as it stands; one CR before the line end is dropped.
Bytes from_text(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Bytes record;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '\\') {
            record.push_back('\\');
            ++i;
        } else if (line[i] == '\\' && i + 3 < line.size() && line[i + 1] == 'x' && hex_value(line[i + 2]) >= 0 &&
                   hex_value(line[i + 3]) >= 0) {
            record.push_back(static_cast<std::uint8_t>(hex_value(line[i + 2]) * 16 + hex_value(line[i + 3])));
            i += 3;
        } else {
            record.push_back(static_cast<std::uint8_t>(line[i]));
        }
    }
    return record;
}

// Reads the records of standard input in `form`; a record that does not fit
// is named by its line (or record) number, and nothing is read.
bool read_records(const std::string& name, std::size_t record_length, Form form, std::vector<Bytes>& records) {
    if (form == Form::fixed) {
        std::string all(std::istreambuf_iterator<char>(std::cin), {});
        if (record_length == 0 || all.size() % record_length != 0) {
            fail(name,
                 plural(all.size(), "byte") + " is not a whole number of records of " + plural(record_length, "byte"));
            return false;
        }
        for (std::size_t at = 0; at < all.size(); at += record_length)
            records.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                                 all.begin() + static_cast<std::ptrdiff_t>(at + record_length));
        return true;
    }
    std::string line;
    std::size_t number = 0;
    while (std::getline(std::cin, line)) {
        ++number;
        const std::string where = "line " + std::to_string(number) + ": ";
        Bytes record;
        if (form == Form::hex) {
            if (!from_hex(line, record)) {
                fail(name, where + "not hexadecimal");
                return false;
            }
            if (record.empty()) continue;  // a blank line
            if (record.size() != record_length) {
                fail(name, where + "a record of " + plural(record_length, "byte") + " is " +
                               std::to_string(2 * record_length) + " hex digits");
                return false;
            }
        } else {
            record = from_text(line);
            if (record.size() > record_length) {
                fail(name, where + plural(record.size(), "byte") + ", longer than the record length " +
                               std::to_string(record_length));
                return false;
            }
            record.resize(record_length, ' ');
        }
        records.push_back(std::move(record));
    }
    return true;
}

bool parse_size(const char* text, std::size_t& out) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (!end || *end != '\0' || end == text) return false;
    out = static_cast<std::size_t>(v);
    return true;
}

struct Opened {
    FileAttributes attributes;
    int exit_code = 0;
    FileDescription description(const std::string& name, Access access) const {
        return FileDescription{name,   attributes.record_length, attributes.key_length,
                               access, attributes.key_position,  attributes.alternate_keys};
    }
};

Opened attributes_of(const std::string& name) {
    Opened opened{read_attributes(name), 0};
    if (!opened.attributes.status.ok()) opened.exit_code = fail(name, "open", opened.attributes.status);
    return opened;
}

enum class Scan { info, check, dump };

// A record as one line of `form` (the bare record for fixed).
std::string formatted(const Bytes& record, Form form) {
    if (form == Form::fixed) return std::string(record.begin(), record.end());
    return (form == Form::hex ? hex(record.data(), record.size()) : escaped(record.data(), record.size())) + "\n";
}

int scan(const std::string& name, Scan what, Form form = Form::text) {
    Opened opened = attributes_of(name);
    if (opened.exit_code) return opened.exit_code;
    KeyedFile file(opened.description(name, Access::sequential));
    if (FileStatus s = file.open(OpenMode::input); !s.ok()) {
        fail(name, "open", s);
        if (s == status::permanent_error) std::cerr << "KEYFILE rebuild makes a new pair of what the data file holds\n";
        return 1;
    }
    Bytes record(opened.attributes.record_length);
    std::size_t count = 0;
    while (file.read_next(record).ok()) {
        ++count;
        if (what != Scan::dump) continue;
        const std::string line = formatted(record, form);
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    if (file.status() != status::end_of_file) return fail(name, "read next", file.status());
    if (count != file.record_count())
        return fail(name, "the index holds " + plural(file.record_count(), "record") + ", the scan found " +
                              std::to_string(count));
    // The alternate keys' orders lie in pages of their own: each is read whole too.
    for (KeyIndex key = 1; what == Scan::check && count > 0 && key <= opened.attributes.alternate_keys.size(); ++key) {
        const std::string along = "along alternate key " + std::to_string(key);
        if (FileStatus s = file.start(StartCondition::first, {}, key); !s.ok()) return fail(name, "start " + along, s);
        std::size_t found = 0;
        while (file.read_next(record).ok()) ++found;
        if (file.status() != status::end_of_file) return fail(name, "read next " + along, file.status());
        if (found != count)
            return fail(name, "the scan found " + plural(count, "record") + ", " + along + " " + std::to_string(found));
    }
    if (FileStatus s = file.close(); !s.ok()) return fail(name, "close", s);
    if (what == Scan::info) {
        const FileAttributes& a = opened.attributes;
        std::printf("record length %zu\nprime key at %zu, length %zu\n", a.record_length, a.key_position + 1,
                    a.key_length);
        for (std::size_t i = 0; i < a.alternate_keys.size(); ++i) {
            const KeyDescription& k = a.alternate_keys[i];
            std::printf("alternate key %zu at %zu, length %zu%s\n", i + 1, k.position + 1, k.length,
                        k.duplicates ? ", duplicates" : "");
        }
        std::printf("records %zu\n", count);
    } else if (what == Scan::check) {
        std::printf("%s: sound, %s\n", name.c_str(), plural(count, "record").c_str());
    }
    return 0;
}

// Why keys do not fit the records asked for, or an empty string. Said before
// anything is read, in the words of the command line, rather than left to
// the open's status 39, which speaks of a file that does not match.
std::string layout_fault(const FileDescription& description) {
    const std::size_t length = description.record_length;
    if (length == 0) return "a record of 0 bytes";
    auto outside = [&](const char* what, std::size_t position, std::size_t key_length) -> std::string {
        if (key_length == 0) return std::string(what) + " of 0 bytes";
        if (position + key_length <= length) return "";
        return std::string(what) + " of " + plural(key_length, "byte") + " at byte " + std::to_string(position + 1) +
               " does not fit in a record of " + plural(length, "byte");
    };
    if (std::string fault = outside("a key", description.key_position, description.key_length); !fault.empty())
        return fault;
    for (const KeyDescription& key : description.alternate_keys)
        if (std::string fault = outside("an alternate key", key.position, key.length); !fault.empty()) return fault;
    return "";
}

int load(const FileDescription& description, Form form) {
    const std::string& name = description.dos_name;
    if (const std::string fault = layout_fault(description); !fault.empty()) {
        std::cerr << "KEYFILE load: " << fault << "\n";
        return 2;
    }
    std::vector<Bytes> records;
    if (!read_records(name, description.record_length, form, records)) return 1;
    KeyedFile file(description);
    if (FileStatus s = file.open(OpenMode::output); !s.ok()) return fail(name, "open", s);
    std::size_t number = 0;
    for (const Bytes& record : records) {
        ++number;
        if (FileStatus s = file.write(record); !s.ok()) {
            file.discard();  // the pair on disk stays as it was
            return fail(name,
                        "record " + std::to_string(number) + ": write of " +
                            escaped(record.data() + description.key_position, description.key_length),
                        s);
        }
    }
    if (FileStatus s = file.close(); !s.ok()) return fail(name, "close", s);
    return 0;
}

int add(const std::string& name, Form form) {
    Opened opened = attributes_of(name);
    if (opened.exit_code) return opened.exit_code;
    std::vector<Bytes> records;
    if (!read_records(name, opened.attributes.record_length, form, records)) return 1;
    KeyedFile file(opened.description(name, Access::dynamic));
    if (FileStatus s = file.open(OpenMode::input_output); !s.ok()) return fail(name, "open", s);
    int result = 0;
    std::size_t number = 0;
    for (const Bytes& record : records) {
        ++number;
        if (FileStatus s = file.write(record); !s.ok()) {
            result = fail(name, "record " + std::to_string(number) + ": write", s);
            break;
        }
    }
    if (FileStatus s = file.close(); !s.ok()) return fail(name, "close", s);
    // The records before a failed one are in the pair: say so, so none is added twice.
    if (result != 0) std::cerr << "KEYFILE: " << name << ": " << plural(number - 1, "record") << " before it kept\n";
    return result;
}

// "P:L" or "P:L:dup", positions from 1.
bool parse_alternate(const std::string& text, KeyDescription& key) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    std::string rest = text.substr(colon + 1), length = rest;
    const std::size_t second = rest.find(':');
    if (second != std::string::npos) {
        if (rest.substr(second + 1) != "dup") return false;
        key.duplicates = true;
        length = rest.substr(0, second);
    }
    std::size_t position = 0;
    if (!parse_size(text.substr(0, colon).c_str(), position) || position == 0 ||
        !parse_size(length.c_str(), key.length))
        return false;
    key.position = position - 1;
    return true;
}

int rebuild(const std::string& name) {
    const RebuildResult result = rebuild_pair(name);
    for (const LostPart& part : result.lost) {
        if (part.key.empty()) {
            std::printf("not kept: %s at byte %llu: %s\n", plural(part.length, "byte").c_str(),
                        static_cast<unsigned long long>(part.offset), part.reason.c_str());
        } else {
            std::printf("not kept: record %s at byte %llu: %s\n", escaped(part.key.data(), part.key.size()).c_str(),
                        static_cast<unsigned long long>(part.offset), part.reason.c_str());
        }
    }
    if (!result.status.ok()) return fail(name, "rebuild", result.status);
    std::printf("%s: rebuilt, %s", name.c_str(), plural(result.records, "record").c_str());
    if (!result.kept_copy.empty()) std::printf("; the old data file is kept as %s", result.kept_copy.c_str());
    std::printf("\n");
    return result.lost.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--version") {
            std::cout << "KEYFILE (TX-DESK) " << txdesk::facilities::desk_release
                      << ", keyed file formats " TXDESK_KEYED_FORMAT "\n";
            return 0;
        }
    }
    // Options anywhere after the command; the rest are its arguments.
    Form form = Form::text;
    std::size_t key_position = 1;
    std::vector<KeyDescription> alternates;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--hex") {
            form = Form::hex;
        } else if (arg == "--fixed") {
            form = Form::fixed;
        } else if (arg == "--key-position" && i + 1 < args.size()) {
            if (!parse_size(args[++i].c_str(), key_position) || key_position == 0) return usage();
        } else if (arg == "--alternate" && i + 1 < args.size()) {
            KeyDescription key;
            if (!parse_alternate(args[++i], key)) return usage();
            alternates.push_back(key);
        } else if (arg.rfind("--", 0) == 0) {
            return usage();
        } else {
            words.push_back(arg);
        }
    }
    if (words.empty()) return usage();
    const std::string& command = words[0];
    static const char* const commands[] = {"info", "dump", "unload", "check", "load", "add", "rebuild"};
    if (std::find(std::begin(commands), std::end(commands), command) == std::end(commands)) {
        std::cerr << "KEYFILE: unknown command '" << command << "'\n";
        return usage();
    }
    if (words.size() < 2) return usage();
    const std::string name = data_file_for(words[1]);
    const bool plain = key_position == 1 && alternates.empty();
    if (command == "info" && words.size() == 2 && plain) return scan(name, Scan::info);
    if ((command == "dump" || command == "unload") && words.size() == 2 && plain) return scan(name, Scan::dump, form);
    if (command == "check" && words.size() == 2 && plain) return scan(name, Scan::check);
    if (command == "add" && words.size() == 2 && plain) return add(name, form);
    if (command == "rebuild" && words.size() == 2 && plain) return rebuild(name);
    if (command == "load" && words.size() == 4) {
        std::size_t record_length = 0, key_length = 0;
        if (!parse_size(words[2].c_str(), record_length) || !parse_size(words[3].c_str(), key_length)) return usage();
        return load(FileDescription{name, record_length, key_length, Access::dynamic, key_position - 1, alternates},
                    form);
    }
    return usage();
}
