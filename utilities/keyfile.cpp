// KEYFILE: inspect, verify, fill and rebuild keyed files from the command line.
// Errors name the file, the operation and the status with its meaning, and
// exit with status 1; a wrong command line prints the usage and exits 2.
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
    "usage: KEYFILE COMMAND NAME [ARGUMENTS]\n"
    "\n"
    "  info NAME                  record length, key length and the number of records\n"
    "  dump [--hex] NAME          each record in key order, as text (bytes that do not\n"
    "                             print as \\xHH, a backslash as \\\\) or as hex\n"
    "  check NAME                 reads the whole pair; exit 0 when it is sound\n"
    "  load NAME RECLEN KEYLEN    a new pair from hex lines on standard input\n"
    "  add NAME                   writes hex lines from standard input into the pair\n"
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
    std::cerr << "KEYFILE: " << name << ": " << what << ": status " << status.text() << ": " << status_meaning(status)
              << "\n";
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

// Reads the hex record lines of standard input; blank lines are skipped.
bool read_records(const std::string& name, std::size_t record_length, std::vector<Bytes>& records) {
    std::string line;
    std::size_t number = 0;
    while (std::getline(std::cin, line)) {
        ++number;
        Bytes record;
        int high = -1;
        for (char c : line) {
            if (c == ' ' || c == '\t' || c == '\r') continue;
            int v = hex_value(c);
            if (v < 0) {
                fail(name, "line " + std::to_string(number) + ": not hexadecimal");
                return false;
            }
            if (high < 0) {
                high = v;
            } else {
                record.push_back(static_cast<std::uint8_t>(high * 16 + v));
                high = -1;
            }
        }
        if (record.empty() && high < 0) continue;
        if (high >= 0 || record.size() != record_length) {
            fail(name, "line " + std::to_string(number) + ": a record of " + std::to_string(record_length) +
                           " bytes is " + std::to_string(2 * record_length) + " hex digits");
            return false;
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
};

Opened attributes_of(const std::string& name) {
    Opened opened{read_attributes(name), 0};
    if (!opened.attributes.status.ok()) opened.exit_code = fail(name, "open", opened.attributes.status);
    return opened;
}

enum class Scan { info, check, dump_text, dump_hex };

int scan(const std::string& name, Scan what) {
    Opened opened = attributes_of(name);
    if (opened.exit_code) return opened.exit_code;
    KeyedFile file({name, opened.attributes.record_length, opened.attributes.key_length, Access::sequential});
    if (FileStatus s = file.open(OpenMode::input); !s.ok()) {
        fail(name, "open", s);
        if (s == status::permanent_error) std::cerr << "KEYFILE rebuild makes a new pair of what the data file holds\n";
        return 1;
    }
    Bytes record(opened.attributes.record_length);
    std::size_t count = 0;
    std::string line;
    while (file.read_next(record).ok()) {
        ++count;
        if (what != Scan::dump_text && what != Scan::dump_hex) continue;
        line = what == Scan::dump_hex ? hex(record.data(), record.size()) : escaped(record.data(), record.size());
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    if (file.status() != status::end_of_file) return fail(name, "read next", file.status());
    if (count != file.record_count())
        return fail(name, "the index holds " + plural(file.record_count(), "record") + ", the scan found " +
                              std::to_string(count));
    if (FileStatus s = file.close(); !s.ok()) return fail(name, "close", s);
    if (what == Scan::info) {
        std::printf("record length %zu\nkey length %zu\nrecords %zu\n", opened.attributes.record_length,
                    opened.attributes.key_length, count);
    } else if (what == Scan::check) {
        std::printf("%s: sound, %s\n", name.c_str(), plural(count, "record").c_str());
    }
    return 0;
}

int load(const std::string& name, std::size_t record_length, std::size_t key_length) {
    std::vector<Bytes> records;
    if (!read_records(name, record_length, records)) return 1;
    KeyedFile file({name, record_length, key_length, Access::dynamic});
    if (FileStatus s = file.open(OpenMode::output); !s.ok()) return fail(name, "open", s);
    for (const Bytes& record : records) {
        if (FileStatus s = file.write(record); !s.ok()) {
            file.discard();  // the pair on disk stays as it was
            return fail(name, "write of " + escaped(record.data(), key_length), s);
        }
    }
    if (FileStatus s = file.close(); !s.ok()) return fail(name, "close", s);
    return 0;
}

int add(const std::string& name) {
    Opened opened = attributes_of(name);
    if (opened.exit_code) return opened.exit_code;
    std::vector<Bytes> records;
    if (!read_records(name, opened.attributes.record_length, records)) return 1;
    KeyedFile file({name, opened.attributes.record_length, opened.attributes.key_length, Access::dynamic});
    if (FileStatus s = file.open(OpenMode::input_output); !s.ok()) return fail(name, "open", s);
    int result = 0;
    for (const Bytes& record : records) {
        if (FileStatus s = file.write(record); !s.ok()) {
            result = fail(name, "write", s);
            break;
        }
    }
    if (FileStatus s = file.close(); !s.ok()) return fail(name, "close", s);
    return result;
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
                      << ", keyed file format " TXDESK_KEYED_FORMAT "\n";
            return 0;
        }
    }
    bool as_hex = false;
    if (args.size() >= 2 && args[0] == "dump" && args[1] == "--hex") {
        as_hex = true;
        args.erase(args.begin() + 1);
    }
    if (args.size() < 2) return usage();
    const std::string& command = args[0];
    const std::string name = data_file_for(args[1]);
    if (command == "info" && args.size() == 2) return scan(name, Scan::info);
    if (command == "dump" && args.size() == 2) return scan(name, as_hex ? Scan::dump_hex : Scan::dump_text);
    if (command == "check" && args.size() == 2) return scan(name, Scan::check);
    if (command == "add" && args.size() == 2) return add(name);
    if (command == "rebuild" && args.size() == 2) return rebuild(name);
    if (command == "load" && args.size() == 4) {
        std::size_t record_length = 0, key_length = 0;
        if (!parse_size(args[2].c_str(), record_length) || !parse_size(args[3].c_str(), key_length)) return usage();
        return load(name, record_length, key_length);
    }
    return usage();
}
