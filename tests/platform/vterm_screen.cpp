#include "vterm_screen.h"

#include "platform/cp437.h"

namespace txdesk::testing {

VtermScreen::VtermScreen(int rows, int columns) : vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.bell = &VtermScreen::on_bell;
    callbacks_.settermprop = &VtermScreen::on_property;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

void VtermScreen::wipe() { vterm_screen_reset(screen_, 1); }

int VtermScreen::on_bell(void* user) {
    ++static_cast<VtermScreen*>(user)->bells_;
    return 1;
}

int VtermScreen::on_property(VTermProp property, VTermValue* value, void* user) {
    auto* self = static_cast<VtermScreen*>(user);
    if (property == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean;
    if (property == VTERM_PROP_CURSORSHAPE) self->cursor_shape_ = value->number;
    return 1;
}

VtermScreen::Shown VtermScreen::cell(int row, int column) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
    Shown shown{};
    shown.glyph = c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
    auto colour = [](const VTermColor& colour, int& index, unsigned& rgb) {
        index = -1;
        rgb = 0;
        if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) return;
        if (VTERM_COLOR_IS_INDEXED(&colour)) {
            index = colour.indexed.idx;
        } else if (VTERM_COLOR_IS_RGB(&colour)) {
            rgb = (unsigned(colour.rgb.red) << 16) | (unsigned(colour.rgb.green) << 8) | colour.rgb.blue;
        }
    };
    colour(c.fg, shown.foreground, shown.rgb_foreground);
    colour(c.bg, shown.background, shown.rgb_background);
    shown.blink = c.attrs.blink;
    shown.bold = c.attrs.bold;
    shown.underline = c.attrs.underline != 0;
    return shown;
}

platform::Position VtermScreen::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.row, pos.col};
}

VtermScreen::Shown VtermScreen::expected(const platform::Cell& cell, bool truecolor) {
    static constexpr int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    static constexpr unsigned vga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                         0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                         0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    Shown shown{};
    shown.glyph = platform::cp437::to_unicode(cell.character);
    const int fg = cell.attribute & 0x0F, bg = (cell.attribute >> 4) & 0x07;
    if (truecolor) {
        shown.foreground = shown.background = -1;
        shown.rgb_foreground = vga[fg];
        shown.rgb_background = vga[bg];
    } else {
        shown.foreground = ansi_of_pc[fg & 7] + (fg & 8);
        shown.background = ansi_of_pc[bg];
    }
    shown.blink = (cell.attribute & 0x80) != 0;
    shown.bold = false;
    shown.underline = (cell.flags & platform::cell_flag::underline) != 0;
    return shown;
}

}  // namespace txdesk::testing
