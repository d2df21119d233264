// KEYFILE: inspect, verify and fill keyed files from the command line.
//   KEYFILE info NAME                  record length, key length, record count
//   KEYFILE dump NAME                  each record in key order as lowercase hex
//   KEYFILE check NAME                 verifies the pair; exit 0 when sound
//   KEYFILE load NAME RECLEN KEYLEN    creates the pair anew from hex lines on stdin
//   KEYFILE add NAME                   writes hex lines from stdin into the pair
// Errors name the file and the status, and exit with status 1.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "facilities/keyed_file.h"

namespace {

using namespace txdesk::facilities::keyed;
using Bytes = std::vector<std::uint8_t>;

int usage() {
    std::cerr << "usage: KEYFILE info NAME | dump NAME | check NAME | load NAME RECLEN KEYLEN | add NAME\n";
    return 2;
}

int fail(const std::string& name, const char* what, FileStatus status) {
    std::cerr << "KEYFILE: " << name << ": " << what << ": status " << status.text() << "\n";
    return 1;
}

int fail(const std::string& name, const std::string& message) {
    std::cerr << "KEYFILE: " << name << ": " << message << "\n";
    return 1;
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

int scan(const std::string& name, bool print, bool info) {
    Opened opened = attributes_of(name);
    if (opened.exit_code) return opened.exit_code;
    KeyedFile file({name, opened.attributes.record_length, opened.attributes.key_length, Access::sequential});
    if (FileStatus s = file.open(OpenMode::input); !s.ok()) return fail(name, "open", s);
    Bytes record(opened.attributes.record_length);
    std::size_t count = 0;
    static const char digits[] = "0123456789abcdef";
    std::string line;
    while (file.read_next(record).ok()) {
        ++count;
        if (!print) continue;
        line.clear();
        for (std::uint8_t b : record) {
            line.push_back(digits[b >> 4]);
            line.push_back(digits[b & 15]);
        }
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    if (file.status() != status::end_of_file) return fail(name, "read next", file.status());
    if (count != file.record_count())
        return fail(name, "the index holds " + std::to_string(file.record_count()) + " records, the scan found " +
                              std::to_string(count));
    if (FileStatus s = file.close(); !s.ok()) return fail(name, "close", s);
    if (info) {
        std::printf("record length %zu\nkey length %zu\nrecords %zu\n", opened.attributes.record_length,
                    opened.attributes.key_length, count);
    } else if (!print) {
        std::printf("%s: sound, %zu records\n", name.c_str(), count);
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
            fail(name, "write", s);
            // Leave without closing: the pair on disk stays as it was.
            std::fflush(stderr);
            std::_Exit(1);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    const std::string name = argv[2];
    if (command == "info" && argc == 3) return scan(name, false, true);
    if (command == "dump" && argc == 3) return scan(name, true, false);
    if (command == "check" && argc == 3) return scan(name, false, false);
    if (command == "add" && argc == 3) return add(name);
    if (command == "load" && argc == 5) {
        std::size_t record_length = 0, key_length = 0;
        if (!parse_size(argv[3], record_length) || !parse_size(argv[4], key_length)) return usage();
        return load(name, record_length, key_length);
    }
    return usage();
}
