/*
 * Decides whether a file can be mapped as a shared object by reading its headers through a
 * descriptor and comparing each range they claim with the file's size. The checks run from the
 * outside in: identification bytes, program header table, segments, section header table,
 * sections. Each step relies on the ones before it, so a count or offset is used only after it has
 * been bounded. The first failure returns its text at once, and an empty string means that no
 * check failed.
 */
#include "elf_check.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace txdesk::facilities {
namespace {

using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);
using SectionHeader = ElfW(Shdr);

constexpr unsigned char native_class = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char native_data = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

// Owns the descriptor for the length of one check, so every early return closes it.
class File {
public:
    explicit File(const std::filesystem::path& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File() {
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same descriptor a second time.
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool is_open() const { return fd_ >= 0; }
    std::uint64_t size() const {
        struct stat st {};
        // A failed fstat gives 0, which the caller then rejects as too short for a header.
        return fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    // Reads `length` bytes at `offset` whole, or fails.
    bool read(std::uint64_t offset, void* into, std::size_t length) const {
        auto* bytes = static_cast<char*>(into);
        while (length > 0) {
            const ssize_t got = pread(fd_, bytes, length, static_cast<off_t>(offset));
            // pread may deliver fewer bytes than asked, hence the loop; 0 means the end of the
            // file and counts as failure, like an error.
            if (got <= 0) return false;
            bytes += got;
            offset += static_cast<std::uint64_t>(got);
            length -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    int fd_;
};

// Whether `count` entries of `entry_size` bytes from `offset` fit in `size`, without overflow.
bool table_inside(std::uint64_t offset, std::uint64_t count, std::uint64_t entry_size, std::uint64_t size) {
    if (offset > size) return false;
    // Dividing the room left avoids a product that could wrap. With size 1000, offset 900 and
    // 56-byte entries, 100 / 56 gives 1, so one entry fits and two do not.
    return entry_size == 0 || count <= (size - offset) / entry_size;
}

bool extent_inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

std::string range_text(std::uint64_t offset, std::uint64_t length) {
    // The second number is one past the last byte: offset 64 and length 56 give "bytes 64 to 120".
    return "bytes " + std::to_string(offset) + " to " + std::to_string(offset + length);
}

}  // namespace

std::string shared_object_fault(const std::filesystem::path& path) {
    const std::string name = path.string();
    File file(path);
    if (!file.is_open()) return name + " cannot be opened: " + std::strerror(errno);
    const std::uint64_t size = file.size();
    const std::string cut = " lies beyond the end of the file at " + std::to_string(size) + " bytes";

    Header header{};
    if (size < sizeof header || !file.read(0, &header, sizeof header))
        return name + " is not an ELF shared object: it holds only " + std::to_string(size) + " bytes";
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return name + " is not an ELF shared object";
    // Checked before any field after e_ident is used, since word size and byte order decide how
    // those are laid out.
    if (header.e_ident[EI_CLASS] != native_class || header.e_ident[EI_DATA] != native_data ||
        header.e_ident[EI_VERSION] != EV_CURRENT)
        return name + " is an ELF file for another kind of machine";
    if (header.e_type != ET_DYN) return name + " is an ELF file but not a shared object";

    // The table is read straight into an array of ProgramHeader, so the file's entry size must
    // equal the struct's.
    if (header.e_phentsize != sizeof(ProgramHeader) || header.e_phnum == 0)
        return name + " has a damaged program header table";
    if (!table_inside(header.e_phoff, header.e_phnum, sizeof(ProgramHeader), size))
        return name + "'s program header table (" +
               range_text(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(ProgramHeader)) + ")" + cut;
    std::vector<ProgramHeader> segments(header.e_phnum);
    if (!file.read(header.e_phoff, segments.data(), segments.size() * sizeof(ProgramHeader)))
        return name + "'s program header table cannot be read";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const ProgramHeader& segment = segments[i];
        if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) continue;
        // A loadable segment may be larger in memory than in the file, the rest being zero-filled,
        // but never smaller.
        if (segment.p_filesz > segment.p_memsz && segment.p_type == PT_LOAD)
            return name + "'s segment " + std::to_string(i + 1) + " is damaged";
        if (!extent_inside(segment.p_offset, segment.p_filesz, size))
            return name + "'s " + (segment.p_type == PT_LOAD ? "loadable" : "dynamic") + " segment " +
                   std::to_string(i + 1) + " (" + range_text(segment.p_offset, segment.p_filesz) + ")" + cut;
    }

    // The section headers: not needed to load, but a file cut anywhere loses
    // its table, which stands at the end of a linked file.
    if (header.e_shoff == 0) return {};
    if (header.e_shentsize != sizeof(SectionHeader)) return name + " has a damaged section header table";
    std::uint64_t section_count = header.e_shnum;
    if (section_count == 0) {  // more sections than the header's field holds: the count is in the first entry
        SectionHeader first{};
        if (!table_inside(header.e_shoff, 1, sizeof first, size) || !file.read(header.e_shoff, &first, sizeof first))
            return name + "'s section header table (from byte " + std::to_string(header.e_shoff) + ")" + cut;
        // If this is 0 too, the table counts as empty and the file passes.
        section_count = first.sh_size;
    }
    // Must come before the vector is sized: the count may be a 64-bit value taken from the file,
    // and this limits it to what the file can hold.
    if (!table_inside(header.e_shoff, section_count, sizeof(SectionHeader), size))
        return name + "'s section header table (" + range_text(header.e_shoff, section_count * sizeof(SectionHeader)) +
               ")" + cut;
    std::vector<SectionHeader> sections(static_cast<std::size_t>(section_count));
    if (!file.read(header.e_shoff, sections.data(), sections.size() * sizeof(SectionHeader)))
        return name + "'s section header table cannot be read";
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const SectionHeader& section = sections[i];
        // SHT_NOBITS sections take no bytes in the file, so their range may run past its end. The
        // null entry has no contents, and its sh_size may be the section count read above.
        if (section.sh_type == SHT_NOBITS || section.sh_type == SHT_NULL) continue;
        if (!extent_inside(section.sh_offset, section.sh_size, size))
            return name + "'s section " + std::to_string(i) + " (" + range_text(section.sh_offset, section.sh_size) +
                   ")" + cut;
    }
    return {};
}

}  // namespace txdesk::facilities
