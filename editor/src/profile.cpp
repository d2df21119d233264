#include "profile.h"

#include <algorithm>
#include <cctype>

namespace txdesk::editor {

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string on_off(bool on) { return on ? "ON" : "OFF"; }

}  // namespace

bool cobol_name(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string extension(file_name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == "cbl" || extension == "cob" || extension == "cpy";
}

bool cobol_lines(std::span<const Line> lines) {
    // Fixed-form COBOL: short lines, an indicator in column 7, and the
    // division headers or sentences ending in full stops in area A and B.
    std::size_t looked = 0, fitting = 0, divisions = 0;
    for (const Line& line : lines) {
        if (looked == 200) break;
        const std::string& t = line.text;
        if (t.find_first_not_of(' ') == std::string::npos) continue;
        ++looked;
        const bool indicator_ok = t.size() < 7 || std::string_view(" *-/D").find(t[6]) != std::string_view::npos;
        const bool sequence_ok =
            std::all_of(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(6, t.size())),
                        [](char c) { return c == ' ' || (c >= '0' && c <= '9'); });
        if (t.size() <= 80 && indicator_ok && sequence_ok) ++fitting;
        if (t.find(" DIVISION") != std::string::npos || t.find(" division") != std::string::npos) ++divisions;
    }
    return looked > 0 && divisions > 0 && fitting * 10 >= looked * 9;
}

Profile profile_for(std::string_view file_name, std::span<const Line> lines) {
    Profile profile;
    profile.cobol = cobol_name(file_name) || cobol_lines(lines);
    profile.set_default_bounds();
    bool any_letter = false, lower = false;
    std::size_t looked = 0, std_numbers = 0, cobol_numbers = 0;
    for (const Line& line : lines) {
        for (unsigned char c : line.text) {
            if (c >= 'a' && c <= 'z') lower = true;
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) any_letter = true;
        }
        if (looked < 100) {
            ++looked;
            if (line.text.size() >= 80 && all_digits(std::string_view(line.text).substr(72, 8))) ++std_numbers;
            if (line.text.size() >= 6 && all_digits(std::string_view(line.text).substr(0, 6))) ++cobol_numbers;
        }
        if (lower && looked >= 100) break;
    }
    profile.caps = any_letter && !lower;
    profile.number_std = looked > 0 && std_numbers == looked;
    profile.number_cobol = profile.cobol && looked > 0 && cobol_numbers == looked;
    return profile;
}

std::vector<std::string> opening_notes(const Profile& profile) {
    // Each fits the 72 columns of text on an 80-column screen.
    std::vector<std::string> notes;
    if (profile.caps) notes.push_back("CAPS ON: the data holds no lower-case letters (CAPS OFF to type them).");
    if (profile.number_on()) {
        const std::string columns = profile.number_std && profile.number_cobol ? "1-6 and 73-80"
                                    : profile.number_std                       ? "73-80"
                                                                               : "1-6";
        notes.push_back(std::string("NUMBER ON") + (profile.number_std ? " STD" : "") +
                        (profile.number_cobol ? " COBOL" : "") + ": sequence numbers found in columns " + columns +
                        ".");
    }
    return notes;
}

std::vector<std::string> Profile::describe() const {
    std::string number = "NUMBER " + std::string(number_on() ? "ON" : "OFF");
    if (number_std) number += " STD";
    if (number_cobol) number += " COBOL";
    return {
        std::string("PROFILE ") + (cobol ? "COBOL" : "TEXT") + "   CAPS " + on_off(caps) + "   NULLS " + on_off(nulls) +
            "   HEX " + on_off(hex) + "   TABS " + on_off(tabs),
        number + "   RECOVERY " + on_off(recovery) + "   BOUNDS " + std::to_string(left_bound) + " " +
            (right_bound ? std::to_string(right_bound) : std::string("MAX")),
        "MASK '" + mask + "'",
    };
}

}  // namespace txdesk::editor
