/*
 * Keeps one array of positions in which attribute bytes stand among the characters, and works the
 * fields out of it on demand instead of storing them. Program writes change the positions; press
 * turns PC keys into edits of the same positions or into an attention, which sets the AID and
 * locks the keyboard; the read functions then collect data from the array, and render paints it.
 * The cursor, the lock, insert mode and the count of pending alarms link the keyboard code to the
 * display. While the lock is on, press takes only Ctrl+R. Public functions that take an address
 * wrap it first.
 */
#include "cics/terminal3270.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace txdesk::cics {

namespace {

// Dark is both intensity bits together and so contains the bright bit. A test for brightness must
// compare the masked pair with 0x08, not look at that bit alone.
constexpr std::uint8_t bit_protect = 0x20, bit_numeric = 0x10, bits_intensity = 0x0C, bit_bright = 0x08,
                       bit_modified = 0x01;

// The 3270 attribute character of each six-bit attribute value, in the
// character set of PC programs (the EBCDIC graphics ¢, |, ¬ and ¦ taken as
// '[', '!', '^' and '|', and the EBCDIC '!' and '|' as ']' and '!').
constexpr std::array<std::uint8_t, 64> attribute_characters{
    ' ', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', '[', '.', '<', '(',  '+', '!',  //
    '&', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', ']', '$', '*', ')',  ';', '^',  //
    '-', '/', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '|', ',', '%', '_',  '>', '?',  //
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', ':', '#', '@', '\'', '=', '"',
};

// Entry n - 1 is the AID of PFn. aid::pf indexes this table and aid::name searches it, so its
// order must stay in step with pf_names.
constexpr std::array<std::uint8_t, 24> pf_aids{'1', '2', '3', '4', '5', '6', '7', '8', '9', ':', '#', '@',
                                               'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', '[', '.', '<'};

// The base colours on the PC, by protection and intensity.
constexpr std::uint8_t pc_blue = 0x09, pc_green = 0x0A, pc_turquoise = 0x0B, pc_red = 0x0C, pc_pink = 0x0D,
                       pc_yellow = 0x0E, pc_white = 0x0F;
constexpr std::uint8_t pc_blink = 0x80;
constexpr std::uint8_t operator_line_attribute = 0x07, operator_lock_attribute = 0x0F;
// Over a program's own last row the lock stands out in reverse video.
constexpr std::uint8_t locked_indicator_attribute = 0x70;

// PC key bytes.
constexpr std::uint8_t key_enter = 13, key_escape = 27, key_tab = 9, key_backspace = 8, key_ctrl_r = 0x12;
// edit treats several of these as the first code of an unbroken run: F1 to F10 are 59 to 68,
// Shift+F1 to Shift+F10 are 84 to 93, Alt+1 to Alt+3 are 120 to 122, and F11 and F12 are 133 and
// 134, or 135 and 136 with Shift.
constexpr std::uint8_t scan_back_tab = 15, scan_home = 71, scan_up = 72, scan_left = 75, scan_right = 77, scan_end = 79,
                       scan_down = 80, scan_insert = 82, scan_delete = 83, scan_ctrl_end = 117, scan_alt_1 = 120,
                       scan_f1 = 59, scan_shift_f1 = 84, scan_f11 = 133, scan_shift_f11 = 135;

// The length counts as well as the words: operator_line and render lay out the hint and the
// highlighted cells by it. An empty text is how they recognise a free keyboard.
std::string_view lock_text(KeyboardLock lock) {
    switch (lock) {
        case KeyboardLock::none:
            return "";
        case KeyboardLock::system:
            return "X SYSTEM";
        case KeyboardLock::protect:
            return "X PROT";
        case KeyboardLock::numeric:
            return "X NUM";
        case KeyboardLock::overflow:
            return "X FULL";
    }
    return "";
}

}  // namespace

// The largest result is 0x3D, so from_attribute can index its 64-entry table without a check. A
// protected, bright, modified field gives 0x20 + 0x08 + 0x01 = 0x29, entry 41, which is 'Z'.
std::uint8_t FieldAttribute::bits() const {
    std::uint8_t bits = 0;
    if (protect) bits |= bit_protect;
    if (numeric) bits |= bit_numeric;
    if (intensity == Intensity::bright) bits |= bit_bright;
    if (intensity == Intensity::dark) bits |= bits_intensity;
    if (modified) bits |= bit_modified;
    return bits;
}

FieldAttribute FieldAttribute::from_bits(std::uint8_t bits) {
    FieldAttribute attribute;
    attribute.protect = bits & bit_protect;
    attribute.numeric = bits & bit_numeric;
    const std::uint8_t intensity = bits & bits_intensity;
    // An intensity of 0x04 alone is neither bright nor dark and reads as normal. That bit is then
    // gone when bits() rebuilds the value, as is 0x02, which has no member here.
    attribute.intensity = intensity == bits_intensity ? Intensity::dark
                          : intensity == bit_bright   ? Intensity::bright
                                                      : Intensity::normal;
    attribute.modified = bits & bit_modified;
    return attribute;
}

namespace aid {
// A number outside 1 to 24 gives none, not a neighbouring key; the test also keeps the index
// inside the table.
std::uint8_t pf(int n) { return n >= 1 && n <= 24 ? pf_aids[static_cast<std::size_t>(n - 1)] : none; }

std::string_view name(std::uint8_t aid) {
    static constexpr std::array<std::string_view, 24> pf_names{
        "PF1",  "PF2",  "PF3",  "PF4",  "PF5",  "PF6",  "PF7",  "PF8",  "PF9",  "PF10", "PF11", "PF12",
        "PF13", "PF14", "PF15", "PF16", "PF17", "PF18", "PF19", "PF20", "PF21", "PF22", "PF23", "PF24"};
    if (aid == enter) return "ENTER";
    if (aid == clear) return "CLEAR";
    if (aid == pa1) return "PA1";
    if (aid == pa2) return "PA2";
    if (aid == pa3) return "PA3";
    for (std::size_t i = 0; i < pf_aids.size(); ++i)
        if (pf_aids[i] == aid) return pf_names[i];
    return "";
}
}  // namespace aid

namespace program_byte {
// The position in the table is the six-bit value: 'H' is entry 8, so bright. The fallback also
// makes EBCDIC attribute bytes work when they are not in the table: 0xF0 & 0x3F is 0x30, autoskip,
// the same as '0' at entry 48.
std::optional<FieldAttribute> to_attribute(std::uint8_t byte) {
    if (byte == 0x00) return std::nullopt;
    const auto* found = std::find(attribute_characters.begin(), attribute_characters.end(), byte);
    // A byte outside the table is read by its six low bits, as the 3270 ignores the top two.
    const auto bits = found != attribute_characters.end()
                          ? static_cast<std::uint8_t>(found - attribute_characters.begin())
                          : static_cast<std::uint8_t>(byte & 0x3F);
    return FieldAttribute::from_bits(bits);
}

std::uint8_t from_attribute(const FieldAttribute& attribute) { return attribute_characters[attribute.bits()]; }

namespace {
// A shop's own constants often give colours and highlights as the EBCDIC
// digits (X'F2' for red), which stand for the same values as '0' to '9'.
std::uint8_t as_digit(std::uint8_t byte) {
    // 0xF2 becomes '0' + 2, which is '2'. Bytes outside the digits pass unchanged, so 0x00 and
    // default_attribute (0xFF) still reach the callers' own tests.
    return byte >= 0xF0 && byte <= 0xF9 ? static_cast<std::uint8_t>('0' + (byte - 0xF0)) : byte;
}
}  // namespace

std::optional<Color> to_color(std::uint8_t byte) {
    if (byte == 0x00) return std::nullopt;
    byte = as_digit(byte);
    if (byte == '0' || byte == default_attribute) return Color::default_color;
    // The cast relies on the order of the Color enumerators: '2' gives 2, which is red. Reordering
    // them would change what programs' bytes mean, here and in from_color.
    if (byte >= '1' && byte <= '7') return static_cast<Color>(byte - '0');
    return std::nullopt;
}

// The default comes out as 0x00, which to_color reads as "no change" and not as the default, so
// the two functions are not exact inverses for that colour.
std::uint8_t from_color(Color color) {
    return color == Color::default_color ? 0x00 : static_cast<std::uint8_t>('0' + static_cast<int>(color));
}

std::optional<Highlight> to_highlight(std::uint8_t byte) {
    switch (as_digit(byte)) {
        case '0':
        case default_attribute:
            return Highlight::default_highlight;
        case '1':
            return Highlight::blink;
        case '2':
            return Highlight::reverse;
        case '4':
            return Highlight::underline;
        default:
            return std::nullopt;
    }
}

std::uint8_t from_highlight(Highlight highlight) {
    switch (highlight) {
        case Highlight::default_highlight:
            return 0x00;
        case Highlight::blink:
            return '1';
        case Highlight::reverse:
            return '2';
        case Highlight::underline:
            return '4';
    }
    return 0x00;
}
}  // namespace program_byte

// An extended colour replaces the base colour altogether, whatever the protection and intensity.
// Dark has no colour of its own: render hides the characters and still uses this attribute for
// their cells.
std::uint8_t pc_attribute(const FieldAttribute& attribute, const ExtendedAttributes& extended) {
    std::uint8_t foreground = 0;
    switch (extended.color) {
        case Color::default_color:
            if (attribute.protect)
                foreground = attribute.intensity == Intensity::bright ? pc_white : pc_blue;
            else
                foreground = attribute.intensity == Intensity::bright ? pc_red : pc_green;
            break;
        case Color::blue:
            foreground = pc_blue;
            break;
        case Color::red:
            foreground = pc_red;
            break;
        case Color::pink:
            foreground = pc_pink;
            break;
        case Color::green:
            foreground = pc_green;
            break;
        case Color::turquoise:
            foreground = pc_turquoise;
            break;
        case Color::yellow:
            foreground = pc_yellow;
            break;
        case Color::neutral:
            foreground = pc_white;
            break;
    }
    switch (extended.highlight) {
        case Highlight::reverse:
            // The mask drops the brightness bit before the colour moves to the background;
            // otherwise it would land in bit 7, the blink bit. Bright red 0x0C becomes 0x40, black
            // on red.
            return static_cast<std::uint8_t>((foreground & 0x07) << 4);
        case Highlight::blink:
            return static_cast<std::uint8_t>(foreground | pc_blink);
        default:
            return foreground;
    }
}

// The second byte is read only after a zero. Reading it after an ordinary character would take a
// byte of the next key. The braces also fix the order, zero first.
std::vector<std::uint8_t> read_pc_key(platform::Console& console) {
    const std::uint8_t first = console.read_key_byte();
    if (first != 0) return {first};
    return {0, console.read_key_byte()};
}

// Sizes below 1 are raised to 1, so wrap never divides by zero and the cursor always has a
// position. cells_ is sized from rows_ and columns_, which must therefore stay declared before it.
Terminal3270::Terminal3270(int rows, int columns)
    : rows_(std::max(rows, 1)), columns_(std::max(columns, 1)), cells_(static_cast<std::size_t>(rows_ * columns_)) {}

// The remainder takes the sign of the address, so negative ones need the correction: with 1920
// positions, -1 leaves -1 and becomes 1919.
int Terminal3270::wrap(int address) const {
    const int n = size();
    const int r = address % n;
    return r < 0 ? r + n : r;
}

// --- Writes -------------------------------------------------------------------

void Terminal3270::erase() {
    // A default Position is a null without an attribute, so fields go along with characters. The
    // lock and insert mode are left as they were; a program frees the keyboard with a separate
    // call.
    std::fill(cells_.begin(), cells_.end(), Position{});
    cursor_ = 0;
    aid_ = aid::none;
    system_screen_ = false;
}

void Terminal3270::erase_all_unprotected() {
    system_screen_ = false;
    if (!formatted()) {
        std::fill(cells_.begin(), cells_.end(), Position{});
        cursor_ = 0;
    } else {
        // fields() returns copies, so both the nulls and the MDT change must go to cells_.
        // Protected fields are passed over whole and keep their MDT.
        for (const FieldInfo& field : fields()) {
            if (field.attribute.protect) continue;
            for (int i = 0; i < field.length; ++i) cells_[wrap(field.start + i)].character = 0;
            cells_[field.attribute_address].attribute.modified = false;
        }
        // The search starts at the last position because an attribute byte there governs a field
        // whose data begins at address 0, the earliest start possible. Home uses the same call for
        // the same reason.
        cursor_ = next_unprotected_start(size() - 1);
    }
    lock_ = KeyboardLock::none;
    aid_ = aid::none;
}

void Terminal3270::start_field(int address, const FieldAttribute& attribute, const ExtendedAttributes& extended) {
    system_screen_ = false;
    // The whole position is replaced, so a character standing there is lost. A field that ran
    // through the address is cut in two, and the part after it takes the new attribute.
    cells_[wrap(address)] = Position{true, 0, attribute, extended};
}

void Terminal3270::write_characters(int address, std::span<const std::uint8_t> characters) {
    // Overwriting an attribute byte ends its field: the positions after it, up to the next
    // attribute byte, then belong to the field before. A run longer than the buffer wraps and
    // overwrites its own beginning.
    for (std::size_t i = 0; i < characters.size(); ++i)
        cells_[wrap(address + static_cast<int>(i))] = Position{false, characters[i], {}, {}};
}

void Terminal3270::write_characters(int address, std::string_view characters) {
    write_characters(address, std::span(reinterpret_cast<const std::uint8_t*>(characters.data()), characters.size()));
}

void Terminal3270::set_field_attribute(int address, const FieldAttribute& attribute) {
    Position& cell = cells_[wrap(address)];
    if (cell.is_attribute) cell.attribute = attribute;
}

void Terminal3270::set_field_extended(int address, const ExtendedAttributes& extended) {
    Position& cell = cells_[wrap(address)];
    if (cell.is_attribute) cell.extended = extended;
}

void Terminal3270::reset_modified() {
    for (Position& cell : cells_)
        if (cell.is_attribute) cell.attribute.modified = false;
}

void Terminal3270::set_cursor(int address) { cursor_ = wrap(address); }

void Terminal3270::free_keyboard() { lock_ = KeyboardLock::none; }

// --- Reading back -------------------------------------------------------------

bool Terminal3270::formatted() const {
    return std::any_of(cells_.begin(), cells_.end(), [](const Position& cell) { return cell.is_attribute; });
}

std::vector<FieldInfo> Terminal3270::fields() const {
    std::vector<int> attributes;
    // Collecting the attribute addresses in ascending order gives the fields in buffer order,
    // which modified_fields passes on to its callers.
    for (int i = 0; i < size(); ++i)
        if (cells_[i].is_attribute) attributes.push_back(i);
    std::vector<FieldInfo> result;
    result.reserve(attributes.size());
    for (std::size_t k = 0; k < attributes.size(); ++k) {
        const int at = attributes[k];
        // The last field runs on to the first attribute byte, counted one buffer further. With a
        // single attribute at 5 of 1920 positions, next is 1925 and the length 1919. Two attribute
        // bytes side by side give length 0.
        const int next = k + 1 < attributes.size() ? attributes[k + 1] : attributes.front() + size();
        const Position& cell = cells_[at];
        result.push_back({at, wrap(at + 1), next - at - 1, cell.attribute, cell.extended});
    }
    return result;
}

int Terminal3270::governing_attribute(int address) const {
    // The walk backwards starts at distance 0, so an attribute byte governs its own position, and
    // it wraps from 0 to the end. It stops after one full round when there is no attribute byte.
    for (int d = 0; d < size(); ++d) {
        const int at = wrap(address - d);
        if (cells_[at].is_attribute) return at;
    }
    return -1;
}

// Gives the same values as the matching entry of fields() without building the whole list. The
// attribute address may be greater than the start, when the attribute stands in the last position.
std::optional<FieldInfo> Terminal3270::field_at(int address) const {
    const int at = governing_attribute(address);
    if (at < 0) return std::nullopt;
    int length = 0;
    while (length < size() - 1 && !cells_[wrap(at + 1 + length)].is_attribute) ++length;
    return FieldInfo{at, wrap(at + 1), length, cells_[at].attribute, cells_[at].extended};
}

std::uint8_t Terminal3270::read_in(std::uint8_t c) const {
    return upper_case_input_ && c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

std::vector<ModifiedField> Terminal3270::modified_fields() const {
    std::vector<ModifiedField> result;
    for (const FieldInfo& field : fields()) {
        if (!field.attribute.modified) continue;
        ModifiedField modified{field.start, {}};
        // Nulls are skipped wherever they stand, so 'A', null, 'B' is read as "AB", while typed
        // blanks stay. A modified field holding only nulls is still returned, with empty data,
        // which is how a program learns that the user erased it.
        for (int i = 0; i < field.length; ++i) {
            const std::uint8_t c = cells_[wrap(field.start + i)].character;
            if (c != 0) modified.data.push_back(read_in(c));
        }
        result.push_back(std::move(modified));
    }
    return result;
}

std::vector<std::uint8_t> Terminal3270::unformatted_input() const {
    std::vector<std::uint8_t> result;
    for (const Position& cell : cells_)
        if (!cell.is_attribute && cell.character != 0) result.push_back(read_in(cell.character));
    return result;
}

std::vector<std::uint8_t> Terminal3270::read_modified() const {
    // The AID decides before the buffer is looked at. After a PA key the typed data and the MDTs
    // remain in the buffer, but none of it is handed over.
    if (aid_ == aid::clear || aid_ == aid::pa1 || aid_ == aid::pa2 || aid_ == aid::pa3) return {};
    if (!formatted()) return unformatted_input();
    std::vector<std::uint8_t> stream;
    for (const ModifiedField& field : modified_fields()) {
        const std::array<std::uint8_t, 2> address = encode_address(field.start);
        stream.push_back(order_sba);
        stream.insert(stream.end(), address.begin(), address.end());
        stream.insert(stream.end(), field.data.begin(), field.data.end());
    }
    return stream;
}

// No addresses are sent, since the order of the bytes implies them. A character takes one byte and
// an attribute two, so the stream is as long as the buffer plus one byte for each field.
std::vector<std::uint8_t> Terminal3270::read_buffer() const {
    std::vector<std::uint8_t> stream;
    stream.reserve(cells_.size() + 16);
    for (const Position& cell : cells_) {
        if (cell.is_attribute) {
            stream.push_back(order_sf);
            stream.push_back(program_byte::from_attribute(cell.attribute));
        } else {
            stream.push_back(read_in(cell.character));
        }
    }
    return stream;
}

std::array<std::uint8_t, 2> Terminal3270::encode_address(int address) const {
    const int at = wrap(address);
    // Twelve bits reach 4096 positions, six in each byte. Address 100 splits into 1 and 36 and
    // goes out as 'A' and 'U'; address 1919 splits into 29 and 63 and goes out as ')' and '"'.
    if (size() <= 4096)
        return {attribute_characters[static_cast<std::size_t>(at >> 6)],
                attribute_characters[static_cast<std::size_t>(at & 0x3F)]};
    return {static_cast<std::uint8_t>((at >> 8) & 0x3F), static_cast<std::uint8_t>(at & 0xFF)};
}

std::uint8_t Terminal3270::character(int address) const {
    const Position& cell = cells_[wrap(address)];
    return cell.is_attribute ? 0 : cell.character;
}

// --- The keyboard -------------------------------------------------------------

bool Terminal3270::position_protected(int address) const {
    const int at = governing_attribute(address);
    return at >= 0 && (at == wrap(address) || cells_[at].attribute.protect);
}

// The first data position of the first unprotected, non-empty field whose
// attribute byte stands at or after `from`; 0 when there is none.
int Terminal3270::next_unprotected_start(int from) const {
    // An attribute byte directly followed by another has no data position, so the cursor could not
    // be typed at there and the field is passed over.
    for (int d = 0; d < size(); ++d) {
        const int at = wrap(from + d);
        const Position& cell = cells_[at];
        if (cell.is_attribute && !cell.attribute.protect && !cells_[wrap(at + 1)].is_attribute) return wrap(at + 1);
    }
    return 0;
}

// An unformatted screen has no attribute byte to hold an MDT, so nothing is recorded;
// unformatted_input goes by the characters themselves.
void Terminal3270::set_modified_at(int address) {
    const int at = governing_attribute(address);
    if (at >= 0) cells_[at].attribute.modified = true;
}

bool Terminal3270::accepts(const FieldAttribute& attribute, std::uint8_t character) const {
    if (!attribute.numeric) return true;
    return (character >= '0' && character <= '9') || character == '+' || character == '-' || character == '.';
}

// Used for typing errors. It locks the keyboard, so the user must press Ctrl+R, or a program must
// free the keyboard, before the next key counts.
KeyOutcome Terminal3270::inhibit(KeyboardLock why) {
    lock_ = why;
    ++alarms_;
    return {KeyOutcome::Kind::rejected, aid::none};
}

KeyOutcome Terminal3270::attention(std::uint8_t aid) {
    // erase sets the AID to none, so it has to run before the AID is stored; the other way round
    // CLEAR would reach the program as no attention.
    if (aid == aid::clear) erase();
    aid_ = aid;
    lock_ = KeyboardLock::system;
    insert_mode_ = false;
    return {KeyOutcome::Kind::attention, aid};
}

// After a character goes into a field's last position the cursor moves on; an
// autoskip field's attribute sends it on to the next unprotected field.
void Terminal3270::advance_after_typing() {
    cursor_ = wrap(cursor_ + 1);
    const Position& cell = cells_[cursor_];
    // Only an autoskip attribute moves the cursor on. After any other attribute byte the cursor
    // rests on that byte, and the next character typed is refused with the protect lock.
    if (cell.is_attribute && cell.attribute.autoskip()) cursor_ = next_unprotected_start(cursor_);
}

KeyOutcome Terminal3270::type_character(std::uint8_t character) {
    const std::optional<FieldInfo> field = field_at(cursor_);
    // An unformatted screen is one unprotected field from address 0 to the end.
    const FieldInfo whole{-1, 0, size(), {}, {}};
    // The reference is bound to field or whole, both of which live to the end of the function. The
    // unformatted case then shares the code below, with start 0 and the buffer size as length.
    const FieldInfo& target = field ? *field : whole;
    if (field && (field->attribute_address == cursor_ || field->attribute.protect))
        return inhibit(KeyboardLock::protect);
    if (!accepts(target.attribute, character)) return inhibit(KeyboardLock::numeric);

    // The offset is wrapped because a field may run over the end of the buffer: with 1920
    // positions, a start of 1915 and the cursor at 2 give wrap(-1913) = 7.
    const int offset = field ? wrap(cursor_ - target.start) : cursor_;
    if (insert_mode_) {
        // Room is the first null after the cursor, or a blank in the last position.
        int hole = -1;
        // The search begins at the cursor itself, so a null under it is filled without moving
        // anything. Nulls are preferred to the final blank, because using one pushes no typed
        // character out.
        for (int i = offset; i < target.length && hole < 0; ++i)
            if (cells_[wrap(target.start + i)].character == 0) hole = i;
        if (hole < 0 && cells_[wrap(target.start + target.length - 1)].character == ' ') hole = target.length - 1;
        if (hole < 0) return inhibit(KeyboardLock::overflow);
        // The shift runs from the hole back to the cursor so that each character is copied before
        // it is overwritten. Inserting 'X' at offset 0 of 'A', 'B', null moves 'B' to 2 and 'A' to
        // 1, leaving "XAB".
        for (int i = hole; i > offset; --i)
            cells_[wrap(target.start + i)].character = cells_[wrap(target.start + i - 1)].character;
    }
    cells_[cursor_].character = character;
    // This has to come before the cursor advances, which may take it into another field.
    set_modified_at(cursor_);
    advance_after_typing();
    return {};
}

KeyOutcome Terminal3270::delete_character(int address) {
    const std::optional<FieldInfo> field = field_at(address);
    if (field && (field->attribute_address == address || field->attribute.protect))
        return inhibit(KeyboardLock::protect);
    const int start = field ? field->start : 0;
    const int length = field ? field->length : size();
    const int offset = field ? wrap(address - start) : address;
    // Characters move left from the low end, each read before it is replaced, and the freed last
    // position becomes null. Deleting at offset 1 of "ABC" leaves 'A', 'C', null. Blanks move like
    // other characters.
    for (int i = offset; i + 1 < length; ++i) cells_[wrap(start + i)].character = cells_[wrap(start + i + 1)].character;
    cells_[wrap(start + length - 1)].character = 0;
    set_modified_at(address);
    return {};
}

KeyOutcome Terminal3270::erase_end_of_field() {
    const std::optional<FieldInfo> field = field_at(cursor_);
    if (field && (field->attribute_address == cursor_ || field->attribute.protect))
        return inhibit(KeyboardLock::protect);
    const int end = field ? field->start + field->length : size();
    // The loop counts in unwrapped addresses so that i < end holds across the end of the buffer.
    // With 1920 positions, start 1915, length 10 and the cursor at 2, i runs from 1922 to 1924 and
    // clears positions 2 to 4.
    for (int i = field ? field->start + wrap(cursor_ - field->start) : cursor_; i < end; ++i)
        cells_[wrap(i)].character = 0;
    set_modified_at(cursor_);
    return {};
}

KeyOutcome Terminal3270::edit(std::uint8_t scan) {
    // The function keys are taken by range before the switch: scan code 68 gives 68 - 59 + 1,
    // PF10, and 84 with Shift gives 84 - 84 + 13, PF13.
    if (scan >= scan_f1 && scan < scan_f1 + 10) return attention(aid::pf(scan - scan_f1 + 1));
    if (scan >= scan_shift_f1 && scan < scan_shift_f1 + 10) return attention(aid::pf(scan - scan_shift_f1 + 13));
    if (scan == scan_f11 || scan == scan_f11 + 1) return attention(aid::pf(scan - scan_f11 + 11));
    if (scan == scan_shift_f11 || scan == scan_shift_f11 + 1) return attention(aid::pf(scan - scan_shift_f11 + 23));
    if (scan >= scan_alt_1 && scan < scan_alt_1 + 3) {
        static constexpr std::array<std::uint8_t, 3> pa{aid::pa1, aid::pa2, aid::pa3};
        return attention(pa[scan - scan_alt_1]);
    }
    switch (scan) {
        case scan_left:
            cursor_ = wrap(cursor_ - 1);
            return {};
        case scan_right:
            cursor_ = wrap(cursor_ + 1);
            return {};
        case scan_up:
            cursor_ = wrap(cursor_ - columns_);
            return {};
        case scan_down:
            cursor_ = wrap(cursor_ + columns_);
            return {};
        case scan_home:
            cursor_ = formatted() ? next_unprotected_start(size() - 1) : 0;
            return {};
        case scan_back_tab:
            if (!formatted()) {
                cursor_ = 0;
                return {};
            }
            // Looking begins one position before the cursor. From the middle of an unprotected
            // field this finds that field's own start, and from the start it finds the previous
            // unprotected field, wrapping if need be. A full round without a find sends the cursor
            // to 0.
            for (int d = 1; d <= size(); ++d) {
                const int start = wrap(cursor_ - d);
                const Position& before = cells_[wrap(start - 1)];
                if (!cells_[start].is_attribute && before.is_attribute && !before.attribute.protect) {
                    cursor_ = start;
                    return {};
                }
            }
            cursor_ = 0;
            return {};
        case scan_end: {
            const std::optional<FieldInfo> field = field_at(cursor_);
            // The test for length 0 also protects the code below, where length - 1 would otherwise
            // be -1.
            if (!field || field->attribute.protect || field->length == 0) return inhibit(KeyboardLock::protect);
            int last = 0;
            // The cursor goes just after the last character that is not null, or onto the last
            // position of a full field. In a field of 5 holding "AB" last is 2; with all 5 filled
            // it is 4; in an empty field it stays 0.
            for (int i = 0; i < field->length; ++i)
                if (cells_[wrap(field->start + i)].character != 0) last = std::min(i + 1, field->length - 1);
            cursor_ = wrap(field->start + last);
            return {};
        }
        case scan_insert:
            insert_mode_ = !insert_mode_;
            return {};
        case scan_delete:
            return delete_character(cursor_);
        case scan_ctrl_end:
            return erase_end_of_field();
        default:
            // A key without a meaning only sounds the alarm. Unlike inhibit it does not lock, so
            // the user can go on typing.
            ++alarms_;
            return {KeyOutcome::Kind::rejected, aid::none};
    }
}

KeyOutcome Terminal3270::press(std::span<const std::uint8_t> key) {
    if (key.empty()) return {KeyOutcome::Kind::rejected, aid::none};
    // RESET must be tested before the lock, since it is the one key that can release it. It leaves
    // the AID, the cursor and the buffer alone.
    if (key[0] == key_ctrl_r) {  // RESET: the keyboard free, insert mode off
        lock_ = KeyboardLock::none;
        insert_mode_ = false;
        return {};
    }
    // The reason for the lock stays as it was, so the operator line goes on showing the first
    // error and not the keys pressed after it.
    if (lock_ != KeyboardLock::none) {
        ++alarms_;
        return {KeyOutcome::Kind::rejected, aid::none};
    }
    if (key[0] == 0) return key.size() > 1 ? edit(key[1]) : KeyOutcome{KeyOutcome::Kind::rejected, aid::none};
    switch (key[0]) {
        case key_enter:
            return attention(aid::enter);
        case key_escape:
            return attention(aid::clear);
        case key_tab:
            // The search starts at the cursor and looks at attribute bytes, so from inside a field
            // it finds the next unprotected one; from an unprotected field's own attribute byte it
            // finds that field's first data position.
            cursor_ = formatted() ? next_unprotected_start(cursor_) : 0;
            return {};
        case key_backspace: {
            const std::optional<FieldInfo> field = field_at(cursor_);
            // This must be worked out before the cursor moves. At a field's first position, on an
            // attribute byte or in a protected field, Backspace only steps left, so it never
            // raises the protect lock or deletes from a neighbouring field.
            const bool inside =
                field ? !field->attribute.protect && field->attribute_address != cursor_ && cursor_ != field->start
                      : cursor_ != 0;
            cursor_ = wrap(cursor_ - 1);
            return inside ? delete_character(cursor_) : KeyOutcome{};
        }
        default:
            if (key[0] < 0x20) {
                ++alarms_;
                return {KeyOutcome::Kind::rejected, aid::none};
            }
            return type_character(key[0]);
    }
}

// --- Showing it ---------------------------------------------------------------

std::string Terminal3270::operator_line(const OperatorInfo& info, int width) const {
    std::string line(static_cast<std::size_t>(std::max(width, 0)), ' ');
    auto put = [&](int at, std::string_view text) {
        // Text is cut at both edges, so a narrow line loses characters instead of being written
        // outside the string.
        for (std::size_t i = 0; i < text.size() && at + static_cast<int>(i) < width; ++i)
            if (at + static_cast<int>(i) >= 0) line[static_cast<std::size_t>(at) + i] = text[i];
    };
    const std::string_view transaction = info.transaction.substr(0, 4);
    const std::string_view lock = info.task_running ? lock_text(KeyboardLock::system) : lock_text(lock_);
    put(1, transaction);
    put(8, lock);
    if (insert_mode_) put(20, "INSERT");
    char position[32];
    // The operator sees rows and columns counted from 1: on a 24 x 80 screen cursor 0 shows as
    // 01/001 and cursor 1919 as 24/080.
    std::snprintf(position, sizeof position, "%02d/%03d", cursor_ / columns_ + 1, cursor_ % columns_ + 1);
    const int position_at = width - 7;
    if (position_at > 28) put(position_at, position);
    // The hint stands right-aligned before the cursor position, cut where it would meet the indicators.
    const int used = insert_mode_    ? 26
                     : !lock.empty() ? 8 + static_cast<int>(lock.size())
                                     : 1 + static_cast<int>(transaction.size());
    // Two blanks are kept on each side of the hint. At width 80 the position stands at 73; with "X
    // PROT" used is 14, so room is 73 - 2 - 16 = 55. On a narrow line room can be negative, and
    // the hint is then left out.
    const int room = position_at - 2 - (used + 2);
    // A keyboard the program left locked says which key frees it.
    std::string hints(info.hint);
    // The reset key goes first because the hint is cut from its right end when room is short.
    if (!info.task_running && lock_ != KeyboardLock::none)
        hints = hints.empty() ? "Ctrl+R=Reset" : "Ctrl+R=Reset  " + hints;
    if (room > 0 && !hints.empty()) {
        const std::string_view hint = std::string_view(hints).substr(0, static_cast<std::size_t>(room));
        put(position_at - 2 - static_cast<int>(hint.size()), hint);
    }
    return line;
}

void Terminal3270::render(platform::Console& console, const OperatorInfo& info) {
    const platform::ScreenSize screen = console.screen_size();
    const int shown_rows = std::min(rows_, screen.rows());
    const int shown_columns = std::min(columns_, screen.columns());
    std::vector<platform::Cell> row(static_cast<std::size_t>(shown_columns));

    // Positions before the first attribute byte belong to the field that wraps round.
    const int last_attribute = governing_attribute(size() - 1);
    FieldAttribute attribute;
    ExtendedAttributes extended;
    if (last_attribute >= 0) {
        attribute = cells_[last_attribute].attribute;
        extended = cells_[last_attribute].extended;
    }
    // The loops cover the whole buffer even when the console is smaller. An attribute byte in a
    // column that is cut off still sets the look of the positions after it, on this row and the
    // next.
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < columns_; ++c) {
            const Position& cell = cells_[r * columns_ + c];
            platform::Cell shown{' ', operator_line_attribute};
            if (cell.is_attribute) {
                attribute = cell.attribute;
                extended = cell.extended;
            } else {
                shown.attribute = pc_attribute(attribute, extended);
                if (extended.highlight == Highlight::underline) shown.flags = platform::cell_flag::underline;
                // Dark characters and nulls leave the blank in place, but the cell keeps its
                // colour, so a dark field in reverse video still shows as a coloured bar without
                // its contents.
                if (attribute.intensity != Intensity::dark && cell.character != 0) shown.character = cell.character;
            }
            if (r < shown_rows && c < shown_columns) row[static_cast<std::size_t>(c)] = shown;
        }
        if (r < shown_rows) console.write_cells({r, 0}, row);
    }
    // A screen of exactly the buffer's rows shows the line on the last row while the program leaves that row empty.
    const bool last_row_empty = std::all_of(cells_.end() - columns_, cells_.end(), [](const Position& cell) {
        return !cell.is_attribute && (cell.character == 0 || cell.character == ' ');
    });
    const std::string_view lock = info.task_running ? lock_text(KeyboardLock::system) : lock_text(lock_);
    // With 24 buffer rows, a console of 25 rows gets the line on row 24, counted from 0. A console
    // of 24 gets it on row 23 if that row is empty or the caller allows it. In other cases,
    // including a smaller console, the result is -1 and no line is drawn.
    const int operator_row = screen.rows() > rows_                                              ? rows_
                             : screen.rows() == rows_ && (last_row_empty || info.over_last_row) ? rows_ - 1
                                                                                                : -1;
    if (operator_row >= 0) {
        const std::string line = operator_line(info, screen.columns());
        std::vector<platform::Cell> cells(line.size());
        for (std::size_t i = 0; i < line.size(); ++i) {
            // The 8 is the column where operator_line puts the lock text; the two must change
            // together or the bright cells miss the words.
            const bool on_lock = i >= 8 && i < 8 + lock.size();
            cells[i] = {static_cast<std::uint8_t>(line[i]),
                        on_lock ? operator_lock_attribute : operator_line_attribute};
        }
        console.write_cells({operator_row, 0}, cells);
    } else if (screen.rows() == rows_ && !lock.empty()) {
        // The program's last row stays; only while the keyboard is locked does
        // the lock stand over its right end, and the next picture after RESET
        // shows the row whole again, since the buffer itself is never touched.
        // " X PROT  Ctrl+R=Reset ": the lock, and the key that frees it when one does.
        const std::string_view reset = info.task_running ? std::string_view{} : std::string_view{"  Ctrl+R=Reset"};
        // The 2 is a blank on each side. "X PROT" with the reset text makes 6 + 14 + 2 = 22 cells,
        // which on 80 columns start at column 58; a running task shows just "X SYSTEM" in 10
        // cells.
        const int length = static_cast<int>(lock.size() + reset.size()) + 2;
        const int width = std::min(length, shown_columns);
        std::vector<platform::Cell> cells(static_cast<std::size_t>(width), {' ', locked_indicator_attribute});
        auto put = [&](int at, std::string_view text) {  // cut at the screen's edge
            for (std::size_t i = 0; i < text.size(); ++i)
                if (const int column = at + static_cast<int>(i); column < width)
                    cells[static_cast<std::size_t>(column)].character = static_cast<std::uint8_t>(text[i]);
        };
        put(1, lock);
        put(1 + static_cast<int>(lock.size()), reset);
        console.write_cells({rows_ - 1, shown_columns - width}, cells);
    }
    // Insert mode shows in the cursor's shape, which needs no row of its own.
    const platform::CursorShapes shapes = console.cursor_shapes();
    console.set_cursor_shape(insert_mode_ ? shapes.block : shapes.normal);
    console.set_cursor({cursor_ / columns_, cursor_ % columns_});
    if (alarms_ > 0) console.beep();  // one bell however many were asked for since the last picture
    alarms_ = 0;
}

}  // namespace txdesk::cics
