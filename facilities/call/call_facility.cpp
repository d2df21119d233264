// The call facility: finds a called program among the loaded programs, the
// built-in programs, the members of the open libraries and the program files
// on the search path, runs it on the caller's parameters, and cancels it.
#include "facilities/call_facility.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "elf_check.h"
#include "facilities/library_abi.h"

namespace txdesk::facilities {
namespace {

struct ErrorEntry {
    int number;
    std::string_view text;
};

// The one table of the facility's errors.
constexpr std::array error_table{
    ErrorEntry{call_error::program_not_found, "called program file not found"},
    ErrorEntry{call_error::program_not_loadable, "failure to load program"},
    ErrorEntry{call_error::library_not_found, "library file not found"},
    ErrorEntry{call_error::library_not_loadable, "failure to load library file"},
    ErrorEntry{call_error::wrong_interface_version, "library or program file built for another interface version"},
    ErrorEntry{call_error::recursive_call, "call of a program that is still running"},
    ErrorEntry{call_error::cancel_of_running_program, "cancel of a program that is still running"},
    ErrorEntry{call_error::invalid_name, "invalid program or library name"},
};

constexpr std::size_t max_name_length = 8;
constexpr std::string_view library_suffix = ".LIB";
constexpr std::string_view program_file_suffix = ".so";
constexpr std::size_t max_command_line = 128;
// More members than any library file could sensibly hold: a damaged directory.
constexpr std::uint32_t max_library_members = 4096;

std::string_view without_trailing_blanks(std::string_view name) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return name;
}

bool is_program_name(std::string_view name) {
    if (name.empty() || name.size() > max_name_length) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

enum class NameKind { program, library, invalid };

// A called name with its trailing blanks dropped, and what it names. Only a
// name that passes here is ever used to build a file name.
struct CalledName {
    NameKind kind;
    std::string text;
};

CalledName parse_called_name(std::string_view raw) {
    std::string_view name = without_trailing_blanks(raw);
    if (is_program_name(name)) return {NameKind::program, std::string(name)};
    if (name.size() > library_suffix.size() && name.ends_with(library_suffix) &&
        is_program_name(name.substr(0, name.size() - library_suffix.size()))) {
        return {NameKind::library, std::string(name)};
    }
    return {NameKind::invalid, std::string(raw)};
}

// Bytes that could upset a terminal or a log shown as \xNN.
std::string printable(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

// Source places relative to the project root when they lie inside it.
std::string_view source_place(std::string_view file) {
#ifdef TXDESK_SOURCE_ROOT
    constexpr std::string_view root = TXDESK_SOURCE_ROOT "/";
    if (file.starts_with(root)) file.remove_prefix(root.size());
#endif
    return file;
}

struct SharedObjectCloser {
    void operator()(void* handle) const { dlclose(handle); }
};
using SharedObject = std::unique_ptr<void, SharedObjectCloser>;

std::string loader_message() {
    const char* message = dlerror();
    return message != nullptr ? message : "unknown loader failure";
}

struct Library {
    std::string name;
    SharedObject object;
    std::map<std::string, MemberFactory, std::less<>> members;
};

struct ProgramFile {
    std::string name;
    SharedObject object;
    MemberFactory create;
};

struct Loaded {
    std::string name;
    std::unique_ptr<Program> instance;
    bool running = false;
};

}  // namespace

std::string_view call_error_text(int number) {
    for (const auto& entry : error_table) {
        if (entry.number == number) return entry.text;
    }
    return {};
}

std::string format_report(const CallError& error) {
    std::string report = "TX-DESK: error " + std::to_string(error.number) + " (" + printable(error.text) +
                         "): " + printable(error.program) + ", from " +
                         (error.caller.empty() ? std::string("(no program)") : printable(error.caller)) + " at " +
                         printable(source_place(error.where.file_name())) + ":" + std::to_string(error.where.line());
    if (!error.detail.empty()) report += ": " + printable(error.detail);
    return report;
}

std::vector<std::filesystem::path> search_path_from(const char* txdesk_path,
                                                    const std::filesystem::path& executable_dir) {
    std::vector<std::filesystem::path> path;
    if (txdesk_path != nullptr) {
        std::string_view rest = txdesk_path;
        while (true) {
            std::size_t colon = rest.find(':');
            std::string_view entry = rest.substr(0, colon);
            // An empty entry does not mean the current directory here: only "." does.
            if (!entry.empty()) path.emplace_back(entry);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (!executable_dir.empty()) path.push_back(executable_dir);
    return path;
}

struct CallFacility::State {
    platform::Console& console;
    CallSettings settings;
    std::map<std::string, ProgramFactory, std::less<>> builtins;
    // Declared before `loaded`, so that the instances (whose code may live in
    // these shared objects) are destroyed before the objects are closed.
    std::vector<std::unique_ptr<Library>> libraries;  // most recently called first
    std::vector<std::unique_ptr<ProgramFile>> program_files;
    std::vector<std::unique_ptr<Loaded>> loaded;  // most recently called first
    std::vector<Loaded*> running;                 // the main program first
    int exit_status = 0;
    std::string exit_line;

    State(platform::Console& c, CallSettings s) : console(c), settings(std::move(s)) {}

    CallError error(int number, std::string program, std::source_location where, std::string detail = {}) const {
        return CallError{number,
                         std::string(call_error_text(number)),
                         std::move(program),
                         running.empty() ? std::string() : running.back()->name,
                         where,
                         std::move(detail)};
    }

    std::string search_path_text() const {
        std::string text;
        for (const auto& directory : settings.search_path) {
            if (!text.empty()) text += ':';
            text += directory.string();
        }
        return text.empty() ? "(empty search path)" : "searched " + text;
    }

    // The first regular file of that name in the search path's directories.
    std::optional<std::filesystem::path> find_file(const std::string& file_name) const {
        for (const auto& directory : settings.search_path) {
            std::filesystem::path candidate = directory / file_name;
            std::error_code ignored;
            if (std::filesystem::is_regular_file(candidate, ignored)) return candidate;
        }
        return std::nullopt;
    }

    // Opens a shared object and checks its directory's interface version
    // before anything else in it is used. `not_loadable` is the error number
    // for a file that is no shared object of ours.
    std::pair<SharedObject, const LibraryDirectory*> open_shared_object(const std::filesystem::path& file,
                                                                        const std::string& name, int not_loadable,
                                                                        std::source_location where) const {
        // A file cut short would be mapped past its end, and the first touch
        // of such a page kills the run with a bus error: look before loading.
        if (std::string fault = shared_object_fault(file); !fault.empty())
            throw error(not_loadable, name, where, std::move(fault));
        dlerror();
        SharedObject object(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
        if (!object) throw error(not_loadable, name, where, loader_message());
        dlerror();
        auto directory_of =
            reinterpret_cast<txdesk_library_directory_fn>(dlsym(object.get(), library_directory_symbol));
        if (directory_of == nullptr) {
            throw error(not_loadable, name, where, file.string() + " exports no " + library_directory_symbol);
        }
        const LibraryDirectory* directory = directory_of();
        if (directory == nullptr) throw error(not_loadable, name, where, file.string() + " gives no member directory");
        if (directory->abi_version != library_abi_version) {
            throw error(call_error::wrong_interface_version, name, where,
                        file.string() + " has interface version " + std::to_string(directory->abi_version) +
                            ", this program uses " + std::to_string(library_abi_version));
        }
        if (directory->member_count > max_library_members ||
            (directory->member_count > 0 && directory->members == nullptr)) {
            throw error(not_loadable, name, where, file.string() + " has a damaged member directory");
        }
        for (std::uint32_t i = 0; i < directory->member_count; ++i) {
            const LibraryMember& member = directory->members[i];
            if (member.name == nullptr || !is_program_name(member.name) || member.create == nullptr) {
                throw error(not_loadable, name, where,
                            file.string() + " lists an invalid member at place " + std::to_string(i + 1));
            }
        }
        return {std::move(object), directory};
    }

    void open_library(const std::string& name, std::source_location where) {
        auto open = std::find_if(libraries.begin(), libraries.end(), [&](const auto& l) { return l->name == name; });
        if (open != libraries.end()) {
            std::rotate(libraries.begin(), open, open + 1);
            return;
        }
        auto file = find_file(name);
        if (!file) throw error(call_error::library_not_found, name, where, search_path_text());
        auto [object, directory] = open_shared_object(*file, name, call_error::library_not_loadable, where);
        auto library = std::make_unique<Library>();
        library->name = name;
        for (std::uint32_t i = 0; i < directory->member_count; ++i) {
            const LibraryMember& member = directory->members[i];
            if (!library->members.emplace(member.name, member.create).second) {
                throw error(call_error::library_not_loadable, name, where,
                            file->string() + " lists the member " + member.name + " twice");
            }
        }
        library->object = std::move(object);
        libraries.insert(libraries.begin(), std::move(library));
    }

    // A program file on disk: NAME.so holding one member called NAME.
    MemberFactory program_file_factory(const std::string& name, std::source_location where) {
        for (const auto& program_file : program_files) {
            if (program_file->name == name) return program_file->create;
        }
        auto file = find_file(name + std::string(program_file_suffix));
        if (!file) throw error(call_error::program_not_found, name, where, search_path_text());
        auto [object, directory] = open_shared_object(*file, name, call_error::program_not_loadable, where);
        if (directory->member_count != 1 || name != directory->members[0].name) {
            throw error(call_error::program_not_loadable, name, where,
                        file->string() + " does not hold the one program " + name);
        }
        auto program_file =
            std::make_unique<ProgramFile>(ProgramFile{name, std::move(object), directory->members[0].create});
        MemberFactory create = program_file->create;
        program_files.push_back(std::move(program_file));
        return create;
    }

    // Where a program that is not loaded comes from, in search order.
    ProgramFactory factory_for(const std::string& name, std::source_location where) {
        if (auto builtin = builtins.find(name); builtin != builtins.end()) return builtin->second;
        for (const auto& library : libraries) {
            if (auto member = library->members.find(name); member != library->members.end()) return member->second;
        }
        return program_file_factory(name, where);
    }

    Loaded* find_loaded(std::string_view name) const {
        auto found = std::find_if(loaded.begin(), loaded.end(), [&](const auto& p) { return p->name == name; });
        return found == loaded.end() ? nullptr : found->get();
    }

    void move_to_front(Loaded* program) {
        auto found = std::find_if(loaded.begin(), loaded.end(), [&](const auto& p) { return p.get() == program; });
        std::rotate(loaded.begin(), found, found + 1);
    }

    Loaded* load(const std::string& name, const ProgramFactory& factory, std::source_location where) {
        std::unique_ptr<Program> instance = factory ? factory() : nullptr;
        if (!instance) throw error(call_error::program_not_loadable, name, where, "its factory gave no program");
        loaded.insert(loaded.begin(), std::make_unique<Loaded>(Loaded{name, std::move(instance)}));
        return loaded.front().get();
    }

    std::unique_ptr<Loaded> unload(Loaded* program) {
        auto found = std::find_if(loaded.begin(), loaded.end(), [&](const auto& p) { return p.get() == program; });
        std::unique_ptr<Loaded> removed = std::move(*found);
        loaded.erase(found);
        return removed;
    }

    // Marks a program running for the length of one call, whichever way the call ends.
    class Running {
    public:
        Running(State& state, Loaded* program) : state_(state), program_(program) {
            program_->running = true;
            state_.running.push_back(program_);
        }
        ~Running() {
            state_.running.pop_back();
            program_->running = false;
        }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        State& state_;
        Loaded* program_;
    };
};

CallFacility::CallFacility(platform::Console& console, CallSettings settings)
    : state_(std::make_unique<State>(console, std::move(settings))) {
    std::string& line = state_->settings.command_line;
    line.erase(0, std::min(line.find_first_not_of(' '), line.size()));
    if (line.size() > max_command_line) line.resize(max_command_line);
}

CallFacility::~CallFacility() {
    // Instances first, most recently called first, then the shared objects their code lives in.
    while (!state_->loaded.empty()) state_->loaded.erase(state_->loaded.begin());
    state_->program_files.clear();
    state_->libraries.clear();
}

void CallFacility::register_builtin(std::string_view name, ProgramFactory factory, std::source_location where) {
    CalledName called = parse_called_name(name);
    if (called.kind != NameKind::program) throw state_->error(call_error::invalid_name, std::string(name), where);
    state_->builtins[called.text] = std::move(factory);
}

void CallFacility::run_main(std::string_view name, ProgramFactory factory, std::span<const Parameter> parameters) {
    const std::source_location where = std::source_location::current();
    CalledName called = parse_called_name(name);
    if (called.kind != NameKind::program) throw state_->error(call_error::invalid_name, std::string(name), where);
    if (Loaded* already = state_->find_loaded(called.text); already != nullptr && already->running) {
        throw state_->error(call_error::recursive_call, called.text, where);
    }
    Loaded* program = state_->load(called.text, factory, where);
    // The main program leaves the loaded programs when the run ends, whichever way.
    struct Unload {
        State& state;
        Loaded* program;
        ~Unload() { state.unload(program); }
    } unload{*state_, program};
    State::Running running(*state_, program);
    program->instance->run(*this, parameters);
}

void CallFacility::call(std::string_view name, std::initializer_list<Parameter> parameters,
                        std::source_location where) {
    CalledName called = parse_called_name(name);
    switch (called.kind) {
        case NameKind::invalid:
            throw state_->error(call_error::invalid_name, called.text, where);
        case NameKind::library:
            // Parameters of a library call are not used: opening it is all the call does.
            state_->open_library(called.text, where);
            return;
        case NameKind::program:
            break;
    }
    Loaded* program = state_->find_loaded(called.text);
    if (program != nullptr) {
        if (program->running) throw state_->error(call_error::recursive_call, called.text, where);
        state_->move_to_front(program);
    } else {
        program = state_->load(called.text, state_->factory_for(called.text, where), where);
    }
    State::Running running(*state_, program);
    program->instance->run(*this, std::span<const Parameter>(parameters.begin(), parameters.size()));
}

void CallFacility::cancel(std::string_view name, std::source_location where) {
    CalledName called = parse_called_name(name);
    if (called.kind == NameKind::invalid) throw state_->error(call_error::invalid_name, called.text, where);
    // A library stays open once opened; cancelling its name changes nothing.
    if (called.kind == NameKind::library) return;
    Loaded* program = state_->find_loaded(called.text);
    if (program == nullptr) return;
    if (program->running) throw state_->error(call_error::cancel_of_running_program, called.text, where);
    // Out of the list before its destructor runs, in case that destructor calls us.
    std::unique_ptr<Loaded> removed = state_->unload(program);
    removed.reset();
}

void CallFacility::stop_run() { throw StopRun{}; }

void CallFacility::set_exit(int status, std::string_view line) {
    state_->exit_status = status;
    state_->exit_line = std::string(line);
}

int CallFacility::exit_status() const { return state_->exit_status; }

const std::string& CallFacility::exit_line() const { return state_->exit_line; }

platform::Console& CallFacility::console() { return state_->console; }

std::string_view CallFacility::command_line() const { return state_->settings.command_line; }

std::vector<std::string> CallFacility::open_libraries() const {
    std::vector<std::string> names;
    for (const auto& library : state_->libraries) names.push_back(library->name);
    return names;
}

bool CallFacility::is_loaded(std::string_view name) const {
    return state_->find_loaded(without_trailing_blanks(name)) != nullptr;
}

}  // namespace txdesk::facilities
