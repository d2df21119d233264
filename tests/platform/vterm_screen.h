// A real terminal emulator (libvterm) that the terminal console's output is
// fed to, so tests compare what a terminal would show with the console's shadow.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace txdesk::testing {

class VtermScreen {
public:
    VtermScreen(int rows, int columns);
    ~VtermScreen();
    VtermScreen(const VtermScreen&) = delete;
    VtermScreen& operator=(const VtermScreen&) = delete;

    void feed(std::string_view bytes);
    // Forgets what it shows, as a terminal does that was resized or cleared by someone else.
    void wipe();

    struct Shown {
        char32_t glyph;  // a blank for an empty cell
        int foreground;  // palette index 0-15, or -1 for the default or an RGB colour
        int background;
        unsigned rgb_foreground;  // 0xRRGGBB when the colour is RGB
        unsigned rgb_background;
        bool blink;
        bool bold;
        bool underline;
    };
    Shown cell(int row, int column) const;
    platform::Position cursor() const;
    bool cursor_visible() const { return cursor_visible_; }
    int cursor_shape() const { return cursor_shape_; }  // VTERM_PROP_CURSORSHAPE_*
    int bells() const { return bells_; }

    // The glyph, colours, blink and underline a PC cell must show as, in 16-colour or truecolor form.
    static Shown expected(const platform::Cell& cell, bool truecolor);

private:
    static int on_bell(void* user);
    static int on_property(VTermProp property, VTermValue* value, void* user);

    VTerm* vt_;
    VTermScreen* screen_;
    VTermScreenCallbacks callbacks_{};
    int bells_ = 0;
    bool cursor_visible_ = true;
    int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
};

}  // namespace txdesk::testing
