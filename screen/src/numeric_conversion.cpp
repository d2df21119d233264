#include "screen_state.h"

namespace txdesk::screen::detail {
namespace {

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

// Positions below are 1-based, as the field's edit positions are: T(i) is typed[i - 1].
void convert_numeric(std::array<std::uint8_t, 80>& line, std::span<std::uint8_t, 15> value) {
    const std::array<std::uint8_t, 80> typed = line;
    auto T = [&](int i) { return typed[static_cast<std::size_t>(i - 1)]; };
    constexpr int looked_at = 16;  // the sign, the last character and the point are sought in 1..16

    line.fill(' ');
    for (std::size_t i = 0; i < 15; ++i) line[i] = '0';

    bool negative = false;
    int k = 0;
    for (int i = 1; i <= looked_at; ++i) {
        if (T(i) == '-') negative = true;
        if (T(i) != ' ') k = i;
    }

    // The point: the first "." or blank from k downwards; a blank (or none) puts it after k.
    int d = k + 1;
    for (int i = k; i >= 1; --i) {
        if (T(i) == '.') {
            d = i;
            break;
        }
        if (T(i) == ' ') break;
    }

    int to = 11;  // fraction digits go to positions 11..15
    for (int i = d + 1; i <= k && is_digit(T(i)) && to <= 15; ++i) line[static_cast<std::size_t>(to++ - 1)] = T(i);

    to = 10;  // integer digits go to positions 10 down to 1
    for (int i = d - 1; i >= 1 && is_digit(T(i)) && to >= 1;) {
        line[static_cast<std::size_t>(to-- - 1)] = T(i);
        --i;
        if (i >= 1 && T(i) == ',') --i;  // one thousands separator directly below the digit
    }

    bool zero = true;
    for (std::size_t i = 0; i < 15; ++i) {
        value[i] = line[i];
        zero = zero && line[i] == '0';
    }
    // A negative value carries its sign in the last digit: "0".."9" become "p".."y".
    if (negative && !zero) value[14] = static_cast<std::uint8_t>(value[14] + 0x40);
}

}  // namespace txdesk::screen::detail
