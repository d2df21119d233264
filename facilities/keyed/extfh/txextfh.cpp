// TXEXTFH: the file handler a GnuCOBOL program compiled with
// -fcallfh=TXEXTFH calls for every file operation, with an operation code and
// the file's FCD (the 64-bit layout of libcob 3.1.2). Indexed files go to the
// keyed-file facility; sequential and relative files go on to libcob's own
// handler. docs/keyed-files.md gives the compile line and what is handled.
// clang-format off
#include <cstddef>  // libcob's header uses size_t without it
#include <libcob.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "facilities/keyed_file.h"

namespace keyed = txdesk::facilities::keyed;

namespace {

// One part of a key: where it lies in the program's record and its length.
struct KeyPart {
    std::size_t position = 0, length = 0;
};

// The facility keeps a key in one piece. A key of several parts (a split
// key) is kept as its parts side by side after the program's record: the
// facility's record is the program's with a copy of each split key appended,
// built from the program's record on every call that passes one.
struct RecordLayout {
    std::size_t program_length = 0;
    std::vector<std::vector<KeyPart>> split_keys;  // the parts of each split key, in the order they are appended
    std::size_t appended() const {
        std::size_t n = 0;
        for (const auto& parts : split_keys)
            for (const KeyPart& part : parts) n += part.length;
        return n;
    }
};

// One indexed file opened through the handler; the FCD's file handle.
struct Handle {
    Handle(keyed::FileDescription description, RecordLayout record_layout)
        : file(std::move(description)), layout(std::move(record_layout)) {
        if (!layout.split_keys.empty()) stored.resize(layout.program_length + layout.appended());
    }
    keyed::KeyedFile file;
    RecordLayout layout;
    std::vector<std::uint8_t> stored;  // the facility's record, when it has split keys

    // The record area the facility works on: the program's own, or the
    // facility's record built from it.
    std::span<std::uint8_t> area(unsigned char* program) {
        if (stored.empty()) return {program, layout.program_length};
        std::memcpy(stored.data(), program, layout.program_length);
        std::size_t at = layout.program_length;
        for (const auto& parts : layout.split_keys) {
            for (const KeyPart& part : parts) {
                std::memcpy(stored.data() + at, program + part.position, part.length);
                at += part.length;
            }
        }
        return stored;
    }
    // A record read goes back to the program without the appended keys.
    keyed::FileStatus deliver(keyed::FileStatus status, unsigned char* program) const {
        if (status.ok() && !stored.empty()) std::memcpy(program, stored.data(), layout.program_length);
        return status;
    }
};

// The handles given out: a handle in an FCD is used only when it is one of
// these, so a damaged FCD cannot send the handler through a wild pointer.
// The handler's callers are C calls that carry no other context.
class Handles {
public:
    Handle* add(std::unique_ptr<Handle> handle) {
        std::lock_guard lock(mutex_);
        return live_.insert(std::move(handle)).first->get();
    }
    bool holds(const void* p) {
        std::lock_guard lock(mutex_);
        return std::any_of(live_.begin(), live_.end(), [p](const auto& h) { return h.get() == p; });
    }
    void remove(const Handle* p) {
        std::lock_guard lock(mutex_);
        for (auto it = live_.begin(); it != live_.end(); ++it) {
            if (it->get() == p) {
                live_.erase(it);
                return;
            }
        }
    }

private:
    std::mutex mutex_;
    std::set<std::unique_ptr<Handle>> live_;
};

Handles& handles() {
    static Handles all;
    return all;
}

unsigned compx2(const unsigned char* p) { return (p[0] << 8) | p[1]; }
unsigned long compx4(const unsigned char* p) {
    return (static_cast<unsigned long>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

int give(FCD3* fcd, keyed::FileStatus status) {
    fcd->fileStatus[0] = static_cast<unsigned char>(status.text()[0]);
    fcd->fileStatus[1] = static_cast<unsigned char>(status.text()[1]);
    return status.text()[0] == '0' ? 0 : 1;
}

// The file's keys from the FCD's key definition block: the first is the
// prime key, the others alternate keys; a key of several parts is kept
// after the record (RecordLayout). A key whose records with a given value
// are left out of its index (SUPPRESS) is not one the facility keeps.
bool read_keys(const FCD3* fcd, keyed::FileDescription& description, RecordLayout& layout) {
    const KDB* kdb = fcd->kdbPtr;
    if (!kdb) return false;
    const std::size_t record_length = layout.program_length;
    const unsigned kdb_length = compx2(kdb->kdbLen), count = compx2(kdb->nkeys);
    if (count == 0 || count > 1 + keyed::kMaxAlternateKeys || count > MF_MAXKEYS) return false;
    std::size_t appended_at = record_length;
    for (unsigned i = 0; i < count; ++i) {
        const KDB_KEY& key = kdb->key[i];
        const unsigned offset = compx2(key.offset), parts = compx2(key.count);
        if (parts == 0 || parts > 8 || (key.keyFlags & KEY_SPARSE) != 0) return false;
        if (kdb_length != 0 && offset + parts * sizeof(EXTKEY) > kdb_length) return false;
        const auto* part = reinterpret_cast<const EXTKEY*>(reinterpret_cast<const unsigned char*>(kdb) + offset);
        std::vector<KeyPart> pieces;
        std::size_t total = 0;
        for (unsigned j = 0; j < parts; ++j) {
            const std::size_t position = compx4(part[j].pos), length = compx4(part[j].len);
            if (length == 0 || position >= record_length || length > record_length - position) return false;
            pieces.push_back({position, length});
            total += length;
        }
        std::size_t position = pieces[0].position;
        if (parts > 1) {
            position = appended_at;
            appended_at += total;
            layout.split_keys.push_back(std::move(pieces));
        }
        if (i == 0) {
            description.key_position = position;
            description.key_length = total;
        } else {
            description.alternate_keys.push_back({position, total, (key.keyFlags & KEY_DUPS) != 0});
        }
    }
    description.record_length = appended_at;
    return true;
}

int open_indexed(unsigned code, FCD3* fcd) {
    if (handles().holds(fcd->fileHandle)) return give(fcd, keyed::status::already_open);
    const std::size_t record_length = compx4(fcd->maxRecLen), name_length = compx2(fcd->fnameLen);
    if (!fcd->fnamePtr || name_length == 0 || !fcd->recPtr) return give(fcd, keyed::status::permanent_error);
    keyed::FileDescription description{std::string(fcd->fnamePtr, name_length), record_length, 0};
    const unsigned access = fcd->accessFlags & 0x7F;
    description.access = access == ACCESS_RANDOM    ? keyed::Access::random
                         : access == ACCESS_DYNAMIC ? keyed::Access::dynamic
                                                    : keyed::Access::sequential;
    RecordLayout layout;
    layout.program_length = record_length;
    if (!read_keys(fcd, description, layout)) return give(fcd, keyed::status::attributes_mismatch);
    keyed::OpenMode mode;
    switch (code) {
        case OP_OPEN_INPUT:
            mode = keyed::OpenMode::input;
            break;
        case OP_OPEN_OUTPUT:
            mode = keyed::OpenMode::output;
            break;
        case OP_OPEN_IO:
            mode = keyed::OpenMode::input_output;
            break;
        case OP_OPEN_EXTEND:
            mode = keyed::OpenMode::extend;
            break;
        default:
            return give(fcd, keyed::status::permanent_error);
    }
    auto handle = std::make_unique<Handle>(std::move(description), std::move(layout));
    const keyed::FileStatus status = handle->file.open(mode);
    if (!status.ok()) return give(fcd, status);
    fcd->fileHandle = handles().add(std::move(handle));
    fcd->openMode = static_cast<unsigned char>(code & 0x03);
    return give(fcd, status);
}

int indexed(unsigned code, FCD3* fcd) {
    if (code >= OP_OPEN_INPUT && code <= OP_OPEN_EXTEND) return open_indexed(code, fcd);
    const bool closing = code >= OP_CLOSE && code <= OP_CLOSE_NOREWIND;
    if (!handles().holds(fcd->fileHandle))
        return give(fcd, closing ? keyed::status::not_open : keyed::status::read_not_allowed);
    auto* handle = static_cast<Handle*>(fcd->fileHandle);
    keyed::KeyedFile& file = handle->file;
    const keyed::KeyIndex key = compx2(fcd->refKey);
    if (closing) {
        const keyed::FileStatus status = file.close();
        handles().remove(handle);
        fcd->fileHandle = nullptr;
        fcd->openMode = OPEN_NOT_OPEN;
        return give(fcd, status);
    }
    // Each operation in its plain form and with its lock options: the pair
    // is held whole by this open (exclusively for output, input-output and
    // extend; against writers for input), so a record lock asked for is
    // one no other program can contend and is granted as it stands.
    switch (code) {
        case OP_WRITE:
            return give(fcd, file.write(handle->area(fcd->recPtr)));
        case OP_REWRITE:
            return give(fcd, file.rewrite(handle->area(fcd->recPtr)));
        case OP_DELETE:
            return give(fcd, file.remove(handle->area(fcd->recPtr)));
        case OP_READ_SEQ:
        case OP_READ_SEQ_NO_LOCK:
        case OP_READ_SEQ_LOCK:
        case OP_READ_SEQ_KEPT_LOCK:
        case OP_STEP_NEXT:
        case OP_STEP_NEXT_NO_LOCK:
        case OP_STEP_NEXT_LOCK:
        case OP_STEP_NEXT_KEPT_LOCK:
            return give(fcd, handle->deliver(file.read_next(handle->area(fcd->recPtr)), fcd->recPtr));
        case OP_READ_PREV:
        case OP_READ_PREV_NO_LOCK:
        case OP_READ_PREV_LOCK:
        case OP_READ_PREV_KEPT_LOCK:
            return give(fcd, handle->deliver(file.read_previous(handle->area(fcd->recPtr)), fcd->recPtr));
        case OP_STEP_FIRST:
        case OP_STEP_FIRST_NO_LOCK:
        case OP_STEP_FIRST_LOCK:
        case OP_STEP_FIRST_KEPT_LOCK: {
            const std::span<std::uint8_t> area = handle->area(fcd->recPtr);
            const keyed::FileStatus started = file.start(keyed::StartCondition::first, {}, key);
            if (!started.ok())
                return give(fcd, started == keyed::status::not_found ? keyed::status::end_of_file : started);
            return give(fcd, handle->deliver(file.read_next(area), fcd->recPtr));
        }
        case OP_READ_RAN:
        case OP_READ_RAN_NO_LOCK:
        case OP_READ_RAN_LOCK:
        case OP_READ_RAN_KEPT_LOCK:
            return give(fcd, handle->deliver(file.read(handle->area(fcd->recPtr), key), fcd->recPtr));
        case OP_START_EQ:
        case OP_START_GT:
        case OP_START_GE:
        case OP_START_LT:
        case OP_START_LE:
        case OP_START_FI:
        case OP_START_LA: {
            // The key's value stands where the key lies in the record area;
            // the effective length may ask for its leading part only.
            const auto& d = file.description();
            if (key > d.alternate_keys.size()) return give(fcd, keyed::status::read_not_allowed);
            const std::size_t at = key == keyed::prime_key ? d.key_position : d.alternate_keys[key - 1].position;
            std::size_t width = key == keyed::prime_key ? d.key_length : d.alternate_keys[key - 1].length;
            const std::size_t effective = compx2(fcd->effKeyLen);
            if (effective > 0 && effective < width) width = effective;
            keyed::StartCondition condition = keyed::StartCondition::not_less;
            switch (code) {
                case OP_START_EQ:
                    condition = keyed::StartCondition::equal;
                    break;
                case OP_START_GT:
                    condition = keyed::StartCondition::greater;
                    break;
                case OP_START_LT:
                    condition = keyed::StartCondition::less;
                    break;
                case OP_START_LE:
                    condition = keyed::StartCondition::not_greater;
                    break;
                case OP_START_FI:
                    condition = keyed::StartCondition::first;
                    break;
                case OP_START_LA:
                    condition = keyed::StartCondition::last;
                    break;
                default:
                    break;
            }
            return give(fcd, file.start(condition, handle->area(fcd->recPtr).subspan(at, width), key));
        }
        case OP_UNLOCK:
        case OP_UNLOCK_REC:
        case OP_FLUSH:
            return give(fcd, keyed::status::success);
        default:
            // Reads of relative numbers, deleting the files and the rest are not handled.
            return give(fcd, keyed::status::permanent_error);
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int TXEXTFH(unsigned char* opcode, FCD3* fcd) {
    if (!opcode || !fcd) return 1;
    // A foreign or damaged FCD: another layout, or lengths past their limits.
    if (fcd->fcdVer != FCD_VER_64Bit || compx2(fcd->fcdLen) != sizeof(FCD3))
        return give(fcd, keyed::status::permanent_error);
    const unsigned code = (opcode[0] << 8) | opcode[1];
    if (fcd->fileOrg != ORG_INDEXED) return EXTFH(opcode, fcd);
    const std::size_t record_length = compx4(fcd->maxRecLen);
    if (record_length == 0 || record_length > 8192) return give(fcd, keyed::status::attributes_mismatch);
    return indexed(code, fcd);
}
