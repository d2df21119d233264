// The binary face of a library file (a shared object such as VORODUVA.LIB)
// and of a program file (a shared object holding one program).
//
// A library exports one C function, txdesk_library_directory, returning its
// member directory. The facility checks abi_version before it uses anything
// else in the directory; a program file exports the same function with one member.
#pragma once

#include <cstdint>

#include "facilities/program.h"

namespace txdesk::facilities {

// Raised whenever Program, Runtime, Parameter or this directory change shape.
inline constexpr std::uint32_t library_abi_version = 2;

// Creates a member in its initial state.
using MemberFactory = std::unique_ptr<Program> (*)();

struct LibraryMember {
    const char* name;  // 1 to 8 capitals and digits
    MemberFactory create;
};

struct LibraryDirectory {
    std::uint32_t abi_version;
    std::uint32_t member_count;
    const LibraryMember* members;
};

inline constexpr const char* library_directory_symbol = "txdesk_library_directory";

}  // namespace txdesk::facilities

extern "C" {
using txdesk_library_directory_fn = const txdesk::facilities::LibraryDirectory* (*)();
}

// Defines the exported directory of a library file from an array of members.
#define TXDESK_LIBRARY_DIRECTORY(member_array)                                                         \
    extern "C" __attribute__((visibility("default"))) const txdesk::facilities::LibraryDirectory*      \
    txdesk_library_directory() {                                                                       \
        static const txdesk::facilities::LibraryDirectory directory{                                   \
            txdesk::facilities::library_abi_version,                                                   \
            static_cast<std::uint32_t>(sizeof(member_array) / sizeof(member_array[0])), member_array}; \
        return &directory;                                                                             \
    }
