// Random keys on random formatted screens, checked after every key against a
// simple model that keeps each field as a string of its own.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cics/terminal3270.h"

namespace txdesk::cics {
namespace {

// The model: fields in address order, the first attribute byte at 0 so that
// no field wraps round the end of the buffer.
struct ModelField {
    int at;
    bool protect, numeric, modified;
    std::string data;  // '\0' for nulls
};

struct Model {
    int size;
    std::vector<ModelField> fields;
    int cursor = 0;
    KeyboardLock lock = KeyboardLock::none;
    bool insert = false;

    // The field a position belongs to, and the position's offset in its data (-1 on the attribute byte).
    std::pair<ModelField*, int> locate(int address) {
        for (std::size_t i = fields.size(); i-- > 0;)
            if (fields[i].at <= address) return {&fields[i], address - fields[i].at - 1};
        return {nullptr, -1};
    }
    int next_input(int from) const {
        for (int d = 0; d < size; ++d)
            for (const ModelField& f : fields)
                if (f.at == (from + d) % size && !f.protect && !f.data.empty()) return (f.at + 1) % size;
        return 0;
    }
    void refuse(KeyboardLock why) { lock = why; }
    bool writable(ModelField* f, int offset) {
        if (offset < 0 || f->protect) {
            refuse(KeyboardLock::protect);
            return false;
        }
        return true;
    }

    void type(char c) {
        auto [f, offset] = locate(cursor);
        if (!writable(f, offset)) return;
        if (f->numeric && !(std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
            return refuse(KeyboardLock::numeric);
        if (insert) {
            std::size_t hole = f->data.find('\0', static_cast<std::size_t>(offset));
            if (hole == std::string::npos && f->data.back() == ' ') hole = f->data.size() - 1;
            if (hole == std::string::npos) return refuse(KeyboardLock::overflow);
            f->data.erase(hole, 1);
            f->data.insert(static_cast<std::size_t>(offset), 1, c);
        } else {
            f->data[static_cast<std::size_t>(offset)] = c;
        }
        f->modified = true;
        cursor = (cursor + 1) % size;
        for (const ModelField& g : fields)
            if (g.at == cursor && g.protect && g.numeric) cursor = next_input(cursor);
    }
    void remove_at(int address) {
        auto [f, offset] = locate(address);
        if (!writable(f, offset)) return;
        f->data.erase(static_cast<std::size_t>(offset), 1);
        f->data.push_back('\0');
        f->modified = true;
    }
    void erase_eof() {
        auto [f, offset] = locate(cursor);
        if (!writable(f, offset)) return;
        for (std::size_t i = static_cast<std::size_t>(offset); i < f->data.size(); ++i) f->data[i] = '\0';
        f->modified = true;
    }
    void back_tab() {
        for (int d = 1; d <= size; ++d) {
            const int start = ((cursor - d) % size + size) % size;
            auto [f, offset] = locate(start);
            if (offset == 0 && !f->protect) {
                cursor = start;
                return;
            }
        }
        cursor = 0;
    }
    void backspace() {
        auto [f, offset] = locate(cursor);
        const bool inside = offset > 0 && !f->protect;
        cursor = (cursor - 1 + size) % size;
        if (inside) remove_at(cursor);
    }

    void press(int key, char c) {
        if (key == 0) {  // RESET
            lock = KeyboardLock::none;
            insert = false;
            return;
        }
        if (lock != KeyboardLock::none) return;
        switch (key) {
            case 1:
                type(c);
                break;
            case 2:
                cursor = next_input(cursor);
                break;
            case 3:
                back_tab();
                break;
            case 4:
                cursor = next_input(size - 1);
                break;
            case 5:
                cursor = (cursor + 1) % size;
                break;
            case 6:
                cursor = (cursor - 1 + size) % size;
                break;
            case 7:
                remove_at(cursor);
                break;
            case 8:
                erase_eof();
                break;
            case 9:
                insert = !insert;
                break;
            case 10:
                backspace();
                break;
        }
    }
};

std::vector<std::uint8_t> key_bytes(int key, char c) {
    switch (key) {
        case 0:
            return {0x12};
        case 1:
            return {static_cast<std::uint8_t>(c)};
        case 2:
            return {9};
        case 3:
            return {0, 15};
        case 4:
            return {0, 71};
        case 5:
            return {0, 77};
        case 6:
            return {0, 75};
        case 7:
            return {0, 83};
        case 8:
            return {0, 117};
        case 9:
            return {0, 82};
        default:
            return {8};
    }
}

TEST(Terminal3270Model, RandomKeysOnRandomScreensFollowTheFieldRules) {
    std::mt19937 random(3270);
    constexpr int rows = 4, columns = 20, size = rows * columns;
    const std::string typed = "AB19-. +x";
    for (int screen = 0; screen < 200; ++screen) {
        Terminal3270 t(rows, columns);
        Model m{size, {}};
        // Attribute bytes at 0 and at random positions after it, some of them adjacent.
        for (int at = 0; at < size; at += 1 + static_cast<int>(random() % 9)) {
            const bool protect = random() % 3 == 0, numeric = random() % 3 == 0;
            m.fields.push_back({at, protect, numeric, false, {}});
            t.start_field(at, FieldAttribute{protect, numeric, Intensity::normal, false});
        }
        for (std::size_t i = 0; i < m.fields.size(); ++i) {
            const int end = i + 1 < m.fields.size() ? m.fields[i + 1].at : size;
            for (int p = m.fields[i].at + 1; p < end; ++p) {
                const char c = random() % 4 == 0 ? '\0' : static_cast<char>('a' + random() % 3);
                m.fields[i].data.push_back(c);
                if (c != '\0') t.write_characters(p, std::string(1, c));
            }
        }
        m.cursor = static_cast<int>(random() % size);
        t.set_cursor(m.cursor);

        for (int step = 0; step < 100; ++step) {
            const int key = static_cast<int>(random() % 14) % 11;  // typing comes up more often
            const char c = typed[random() % typed.size()];
            t.press(key_bytes(key, c));
            m.press(key, c);
            ASSERT_EQ(t.cursor(), m.cursor) << "screen " << screen << " step " << step << " key " << key;
            ASSERT_EQ(t.lock(), m.lock) << "screen " << screen << " step " << step;
            ASSERT_EQ(t.insert_mode(), m.insert);
            for (const ModelField& f : m.fields) {
                std::string data;
                for (std::size_t i = 0; i < f.data.size(); ++i)
                    data.push_back(static_cast<char>(t.character(f.at + 1 + static_cast<int>(i))));
                ASSERT_EQ(data, f.data) << "screen " << screen << " step " << step << " field at " << f.at;
                ASSERT_EQ(t.field_at(f.at)->attribute.modified, f.modified) << "field at " << f.at;
            }
        }
        // Enter: what the program reads is each modified field of the model
        // behind SBA and its first data address, its nulls left out.
        t.press(key_bytes(0, ' '));
        t.press(std::vector<std::uint8_t>{13});
        static const std::string address_characters =
            " ABCDEFGHI[.<(+!&JKLMNOPQR]$*);^-/STUVWXYZ|,%_>?0123456789:#@'=\"";
        std::vector<std::uint8_t> expected;
        for (const ModelField& f : m.fields) {
            if (!f.modified) continue;
            const int start = (f.at + 1) % size;
            expected.insert(expected.end(), {0x11, static_cast<std::uint8_t>(address_characters[start / 64]),
                                             static_cast<std::uint8_t>(address_characters[start % 64])});
            for (char c : f.data)
                if (c != '\0') expected.push_back(static_cast<std::uint8_t>(c));
        }
        ASSERT_EQ(t.read_modified(), expected) << "screen " << screen;
    }
}

}  // namespace
}  // namespace txdesk::cics
