#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "install_report.h"
#include "installer/data_files.h"
#include "installer/install.h"
#include "screen/screen_control.h"
#include "screen/screen_image.h"
#include "screens.h"

namespace txdesk::installer {
namespace {

namespace keyed = facilities::keyed;
namespace fn = screen::function;
namespace colour = screen::colour;
using facilities::Parameter;
using screen::cell_at;
using Image = std::array<std::uint8_t, screen::image_size>;

// Every drawing and every key read goes through the screen handler, called by name.
constexpr std::string_view screen_handler = "KWSCREEN";

// Screen places. Whatever belongs on the last rows is placed from the
// screen's own last row, so one program serves 24 and 25 rows.
constexpr std::uint16_t upper_part_length = 21 * 80;           // rows 1-21 of the menu
constexpr std::uint16_t bottom_box_image_at = cell_at(22, 1);  // rows 22-25 of the menu
constexpr std::uint16_t bottom_box_length = 4 * 80;
constexpr std::uint16_t key_field_at = cell_at(2, 2);  // nothing typed shows
constexpr std::uint16_t help_save_length = 22 * 80;    // rows 1-22
constexpr std::uint16_t size_message_at = cell_at(24, 3);
constexpr std::uint16_t highlight_length = 24;
constexpr platform::Position parked_cursor{24, 80};  // past the last cell: out of sight

constexpr int option_count = 4;
// The options stand on rows 9 to 12; the bar starts at column 27.
constexpr std::uint16_t highlight_position(int option) { return cell_at(8 + option, 27); }

// Attributes.
constexpr std::uint8_t bar_on = colour::on(colour::black, colour::light_grey), bar_off = colour::cyan;

// The installer's own mark that a menu pass's key loop is over; KWSCREEN never returns it.
constexpr std::string_view end_of_pass = "99";
constexpr std::string_view key_f1 = "01";

constexpr std::string_view size_message = "Screen must be 24x80 or 25x80";
constexpr std::string_view success_message = "Installation completed successfully for ";
constexpr std::string_view failure_message = "Installation unsuccessful, check setup and try again";
constexpr std::size_t message_width = 50, failure_width = 60, question_width = 37;
constexpr std::size_t frame_width = 78;  // the bottom frame's line between its corners

struct Kind {
    std::string_view file_kind;  // 10 characters, into the question and the success message
};
constexpr Kind pct_kind{"PCT file  "}, fct_kind{"FCT file  "}, maps_kind{"Maps files"};

enum class Ending { carry_on, run_failed };

// The operation of a create that did not give "00", and what it gave.
struct CreateFailure {
    std::string operation;
    keyed::FileStatus status;
};

class Installer final : public facilities::Program {
public:
    explicit Installer(InstallSettings settings) : settings_(std::move(settings)) {
        save_text_.fill(' ');
        save_attributes_.fill(' ');
        help_text_ = install_help_screen.text;
        help_attributes_ = install_help_screen.attributes;
    }

    void run(facilities::Runtime& runtime, std::span<const Parameter>) override {
        runtime_ = &runtime;
        const std::string argument = directory_argument();

        control().set_request(fn::initialise, 1, 1, 1);
        call_kwscreen(buffers_.text, buffers_.attributes);

        open_file_descriptions(build_file_paths(argument));

        // The column test comes first; the first failing test ends the run.
        const platform::ScreenSize size = console().screen_size();
        if (size.last_column != 79 || (size.last_row != 23 && size.last_row != 24)) {
            screen_size_failure(size);
            return;
        }
        screen_cells_ = size.last_row == 23 ? 1920 : 2000;
        control().set_screen_cells(screen_cells_);

        draw_menu();
        current_option_ = 1;
        while (current_option_ != 0) {
            if (menu_pass() == Ending::run_failed) return;
        }
        // The bar is off; the menu stays on the screen.
        console().set_cursor(parked_cursor);
    }

private:
    // --- Start-up ---------------------------------------------------------

    std::string directory_argument() const {
        std::string_view text = runtime_->command_line();
        const std::size_t first = text.find_first_not_of(' ');
        text = first == std::string_view::npos ? std::string_view() : text.substr(first);
        return std::string(text.substr(0, 128));
    }

    void open_file_descriptions(const std::array<std::string, 4>& paths) {
        for (std::size_t i = 0; i < data_files.size(); ++i) {
            files_[i] = std::make_unique<keyed::KeyedFile>(
                keyed::FileDescription{paths[i], data_files[i].record_length, data_files[i].key_length},
                settings_.environment);
        }
    }

    void screen_size_failure(platform::ScreenSize size) {
        // On fewer than 24 rows the message falls beyond the screen; it is
        // given again below the restored terminal, and the run failed.
        runtime_->set_exit(1, "INSTALL: " + std::string(size_message) + "; this screen has " +
                                  std::to_string(size.rows()) + " rows of " + std::to_string(size.columns()) +
                                  " columns");
        console().beep();
        // ScreenCells is still blank, so the indicators of this Display fall beyond the screen.
        fill_message(size_message, message_width, colour::white, message_width);
        control().set_request(fn::display, static_cast<std::uint16_t>(message_width), size_message_at, 1);
        call_kwscreen(buffers_.text, buffers_.attributes);
        console().set_cursor(parked_cursor);
    }

    void draw_menu() {
        buffers_.text = option_menu_screen.text;
        buffers_.attributes = option_menu_screen.attributes;
        control().set_request(fn::display, upper_part_length, 1, 1);
        call_kwscreen(buffers_.text, buffers_.attributes);
        control().set_request(fn::display, bottom_box_length, cell_at(last_row() - 3, 1), bottom_box_image_at);
        call_kwscreen(buffers_.text, buffers_.attributes);
    }

    // --- The menu -----------------------------------------------------------

    Ending menu_pass() {
        const std::uint16_t bar = highlight_position(current_option_);
        set_bar(bar, bar_on);
        control().set_key_code("00");
        while (control().key_code() != end_of_pass) {
            // A failed install ends the run at once, with the bar still on.
            if (key_step() == Ending::run_failed) return Ending::run_failed;
        }
        set_bar(bar, bar_off);
        return Ending::carry_on;
    }

    void set_bar(std::uint16_t position, std::uint8_t attribute) {
        buffers_.text.fill(' ');
        buffers_.attributes.fill(' ');
        std::fill_n(buffers_.attributes.begin(), 80, attribute);
        control().set_request(fn::set_attributes, highlight_length, position, 1);
        call_kwscreen(buffers_.text, buffers_.attributes);
    }

    Ending key_step() {
        buffers_.text.fill(' ');
        buffers_.attributes.fill(colour::black);
        control().set_request(fn::read_key, 1, key_field_at, 1);
        call_kwscreen(buffers_.text, buffers_.attributes);

        // Whatever the key, a message left on the last row goes.
        repair_message_line(static_cast<std::uint16_t>(message_width));

        const std::string_view key = control().key_code();
        if (key == screen::key_code::enter) return install_option(current_option_);
        if (key == key_f1) {
            show_help();
        } else if (key == screen::key_code::escape) {
            leave_pass(0);
        } else if (key == screen::key_code::up) {
            leave_pass(current_option_ > 1 ? current_option_ - 1 : option_count);
        } else if (key == screen::key_code::down) {
            leave_pass(current_option_ < option_count ? current_option_ + 1 : 1);
        } else if (key == screen::key_code::home) {
            leave_pass(1);
        } else if (key == screen::key_code::end) {
            leave_pass(option_count);
        } else {
            console().beep();
        }
        return Ending::carry_on;
    }

    void leave_pass(int next_option) {
        current_option_ = next_option;
        control().set_key_code(end_of_pass);
    }

    void show_help() {
        control().set_request(fn::read_screen, help_save_length, 1, 1);
        call_kwscreen(save_text_, save_attributes_);
        control().set_request(fn::display_only, upper_part_length, 1, 1);
        call_kwscreen(help_text_, help_attributes_);
        // Any key that ends the read ends the help; its code is not acted on.
        control().set_request(fn::read_key, 1, key_field_at, 1);
        call_kwscreen(buffers_.text, help_attributes_);
        control().set_request(fn::display_only, help_save_length, 1, 1);
        call_kwscreen(save_text_, save_attributes_);
    }

    // --- Installing ---------------------------------------------------------

    Ending install_option(int option) {
        switch (option) {
            case 1:
                if (install_one(pct_kind, DataFile::pct) == Ending::run_failed) return Ending::run_failed;
                if (install_one(fct_kind, DataFile::fct) == Ending::run_failed) return Ending::run_failed;
                return install_maps();
            case 2:
                return install_one(pct_kind, DataFile::pct);
            case 3:
                return install_one(fct_kind, DataFile::fct);
            case 4:
                return install_maps();
        }
        return Ending::carry_on;
    }

    Ending install_one(const Kind& kind, DataFile data_file) {
        keyed::KeyedFile& file = file_of(data_file);
        const bool opens = file.open(keyed::OpenMode::input).ok();
        // A pair that is there but does not open (damaged, locked, unreadable)
        // holds records too: it is asked about as one that opens.
        const char answer = opens || on_disk(data_file) ? ask_overwrite(kind) : 'Y';
        file.close();  // whatever the open gave; not tested
        if (answer != 'Y' && answer != 'y') return Ending::carry_on;
        if (auto failure = create(data_file)) return failure_end(data_file, *failure);
        report_success(kind);
        return Ending::carry_on;
    }

    Ending install_maps() {
        keyed::KeyedFile& screen_file = file_of(DataFile::map_screen);
        keyed::KeyedFile& master_file = file_of(DataFile::map_master);
        keyed::open_files({&screen_file, &master_file}, keyed::OpenMode::input);
        // One question covers both files: both are created anew even if only one existed.
        const bool there = screen_file.status().ok() || master_file.status().ok() || on_disk(DataFile::map_screen) ||
                           on_disk(DataFile::map_master);
        const char answer = there ? ask_overwrite(maps_kind) : 'Y';
        keyed::close_files({&screen_file, &master_file});
        if (answer != 'Y' && answer != 'y') return Ending::carry_on;
        for (DataFile data_file : {DataFile::map_screen, DataFile::map_master})
            if (auto failure = create(data_file)) return failure_end(data_file, *failure);
        report_success(maps_kind);
        return Ending::carry_on;
    }

    bool on_disk(DataFile data_file) const {
        return pair_is_on_disk(file_of(data_file).description().dos_name, settings_.environment);
    }

    // Opens the file for output, writes its initial records and closes it;
    // the first operation that does not give "00", if any.
    std::optional<CreateFailure> create(DataFile data_file) {
        keyed::KeyedFile& file = file_of(data_file);
        if (auto status = file.open(keyed::OpenMode::output); !status.ok())
            return CreateFailure{"open for output", status};
        const auto records = initial_records(data_file);
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (auto status = file.write(records[i]); !status.ok()) {
                // A pair that exists stays as it was: what was written is dropped, never committed.
                file.discard();
                return CreateFailure{
                    "write of record " + std::to_string(i + 1) + " of " + std::to_string(records.size()), status};
            }
        }
        if (auto status = file.close(); !status.ok()) return CreateFailure{"close", status};
        return std::nullopt;
    }

    char ask_overwrite(const Kind& kind) {
        console().beep();
        repair_message_line(static_cast<std::uint16_t>(message_width));  // no earlier message shows through
        const std::string question = "Overwrite existing " + std::string(kind.file_kind) + " Y or N?";
        fill_message(question, question_width, colour::light_red, message_width);
        control().set_request(fn::display, static_cast<std::uint16_t>(question_width), message_line(), 1);
        call_kwscreen(buffers_.text, buffers_.attributes);

        // The one-character field starts out holding the question's "O", so a
        // key that ends the read without a letter answers no.
        buffers_.attributes.fill(colour::black);
        control().set_request(fn::read_key, 1, key_field_at, 1);
        call_kwscreen(buffers_.text, buffers_.attributes);
        const char answer = static_cast<char>(buffers_.text[0]);

        if (answer != 'Y' && answer != 'y') repair_message_line(static_cast<std::uint16_t>(question_width));
        return answer;
    }

    void report_success(const Kind& kind) {
        console().beep();
        fill_message(std::string(success_message) + std::string(kind.file_kind), message_width, colour::white,
                     failure_width);
        control().set_request(fn::display, static_cast<std::uint16_t>(message_width), message_line(), 1);
        call_kwscreen(buffers_.text, buffers_.attributes);
    }

    Ending failure_end(DataFile data_file, const CreateFailure& failure) {
        // The screen's message cannot say which file, what and why: a line on
        // standard error does, once the terminal is restored.
        runtime_->set_exit(1, install_failure_line(file_of(data_file).description().dos_name, failure.operation,
                                                   failure.status, settings_.environment));
        // The file being created is left as the facility has it; nothing is removed.
        console().beep();
        fill_message(failure_message, failure_width, colour::white, failure_width);
        control().set_request(fn::display, static_cast<std::uint16_t>(failure_width), message_line(), 1);
        call_kwscreen(buffers_.text, buffers_.attributes);
        console().set_cursor(parked_cursor);
        return Ending::run_failed;
    }

    // --- The message line ---------------------------------------------------

    int last_row() const { return screen_cells_ / 80; }
    // The message line: the last row, from column 3.
    std::uint16_t message_line() const { return cell_at(last_row(), 3); }

    // The bottom frame drawn again over a message: columns 3 onwards of the last row.
    void repair_message_line(std::uint16_t length) {
        buffers_.text.fill(' ');
        buffers_.attributes.fill(' ');
        std::fill_n(buffers_.text.begin(), frame_width, screen::glyph::double_horizontal);
        std::fill_n(buffers_.attributes.begin(), frame_width, colour::light_grey);
        control().set_request(fn::display, length, message_line(), 1);
        call_kwscreen(buffers_.text, buffers_.attributes);
    }

    // A message padded with blanks to its width at the start of the working
    // text, `attribute_count` attribute bytes for it, blanks after both.
    void fill_message(std::string_view text, std::size_t width, std::uint8_t attribute, std::size_t attribute_count) {
        buffers_.text.fill(' ');
        buffers_.attributes.fill(' ');
        std::copy_n(text.begin(), std::min(text.size(), width), buffers_.text.begin());
        std::fill_n(buffers_.attributes.begin(), attribute_count, attribute);
    }

    // --- Helpers ------------------------------------------------------------

    screen::ScreenControl control() { return buffers_.screen_control(); }
    platform::Console& console() { return runtime_->console(); }
    keyed::KeyedFile& file_of(DataFile file) const { return *files_[static_cast<std::size_t>(file)]; }

    void call_kwscreen(Image& text, Image& attributes) {
        runtime_->call(screen_handler, {Parameter(buffers_.control), Parameter(text), Parameter(attributes)});
    }

    InstallSettings settings_;
    facilities::Runtime* runtime_ = nullptr;
    screen::ScreenBuffers buffers_;  // ScreenControl and the working pair, all blanks at the start
    Image save_text_, save_attributes_;
    Image help_text_, help_attributes_;
    std::array<std::unique_ptr<keyed::KeyedFile>, 4> files_;
    std::uint16_t screen_cells_ = 0;
    int current_option_ = 1;
};

}  // namespace

facilities::ProgramFactory install_program_factory(InstallSettings settings) {
    return [settings]() -> std::unique_ptr<facilities::Program> { return std::make_unique<Installer>(settings); };
}

}  // namespace txdesk::installer
