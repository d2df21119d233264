// The settings of an edit session: what the PROFILE command lists and the
// COBOL profile sets for COBOL sources.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text_buffer.h"

namespace txdesk::editor {

struct Profile {
    bool cobol = false;
    bool caps = false;
    bool nulls = false;
    bool hex = false;
    bool recovery = true;
    bool tabs = false;
    bool number_std = false;    // sequence numbers in columns 73-80
    bool number_cobol = false;  // sequence numbers in columns 1-6
    std::size_t left_bound = 1;
    std::size_t right_bound = 0;  // 0: no right bound, the end of each line
    std::string mask;             // the text of inserted lines
    std::string tab_marks;        // '*' at each tab position, from column 1

    bool number_on() const { return number_std || number_cobol; }
    // The right bound as an exclusive index into a line of this length.
    std::size_t right_limit(std::size_t length) const { return right_bound ? right_bound : length; }
    void set_default_bounds() {
        left_bound = cobol ? 7 : 1;
        right_bound = cobol ? 72 : 0;
    }
    std::vector<std::string> describe() const;
};

// The profile a file gets when it is opened: COBOL by name or by its lines,
// CAPS when it holds no lower-case letters, NUMBER when its sequence areas
// hold numbers.
Profile profile_for(std::string_view file_name, std::span<const Line> lines);
// The `==MSG>` notes that say why the file opened with CAPS or NUMBER on.
std::vector<std::string> opening_notes(const Profile& profile);
bool cobol_name(std::string_view file_name);
bool cobol_lines(std::span<const Line> lines);

}  // namespace txdesk::editor
