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

#include "facilities/keyed_file.h"

namespace keyed = txdesk::facilities::keyed;

namespace {

// One indexed file opened through the handler; the FCD's file handle.
struct Handle {
    explicit Handle(keyed::FileDescription description) : file(std::move(description)) {}
    keyed::KeyedFile file;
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
// prime key; a key of several parts is not one the facility keeps.
bool read_keys(const FCD3* fcd, std::size_t record_length, keyed::FileDescription& description) {
    const KDB* kdb = fcd->kdbPtr;
    if (!kdb) return false;
    const unsigned kdb_length = compx2(kdb->kdbLen), count = compx2(kdb->nkeys);
    if (count == 0 || count > 1 + keyed::kMaxAlternateKeys || count > MF_MAXKEYS) return false;
    for (unsigned i = 0; i < count; ++i) {
        const KDB_KEY& key = kdb->key[i];
        const unsigned offset = compx2(key.offset);
        if (compx2(key.count) != 1 || (kdb_length != 0 && offset + sizeof(EXTKEY) > kdb_length)) return false;
        const auto* part = reinterpret_cast<const EXTKEY*>(reinterpret_cast<const unsigned char*>(kdb) + offset);
        const std::size_t position = compx4(part->pos), length = compx4(part->len);
        if (length == 0 || position >= record_length || length > record_length - position) return false;
        if (i == 0) {
            description.key_position = position;
            description.key_length = length;
        } else {
            description.alternate_keys.push_back({position, length, (key.keyFlags & KEY_DUPS) != 0});
        }
    }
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
    if (!read_keys(fcd, record_length, description)) return give(fcd, keyed::status::attributes_mismatch);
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
    auto handle = std::make_unique<Handle>(std::move(description));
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
    const std::size_t length = file.description().record_length;
    std::span<std::uint8_t> record(fcd->recPtr, length);
    const keyed::KeyIndex key = compx2(fcd->refKey);
    if (closing) {
        const keyed::FileStatus status = file.close();
        handles().remove(handle);
        fcd->fileHandle = nullptr;
        fcd->openMode = OPEN_NOT_OPEN;
        return give(fcd, status);
    }
    switch (code) {
        case OP_WRITE:
            return give(fcd, file.write(record));
        case OP_REWRITE:
            return give(fcd, file.rewrite(record));
        case OP_DELETE:
            return give(fcd, file.remove(record));
        case OP_READ_SEQ:
        case OP_READ_SEQ_NO_LOCK:
        case OP_READ_SEQ_LOCK:
        case OP_READ_SEQ_KEPT_LOCK:
        case OP_STEP_NEXT:
            return give(fcd, file.read_next(record));
        case OP_READ_RAN:
        case OP_READ_RAN_NO_LOCK:
        case OP_READ_RAN_LOCK:
        case OP_READ_RAN_KEPT_LOCK:
            return give(fcd, file.read(record, key));
        case OP_START_EQ:
        case OP_START_GT:
        case OP_START_GE: {
            // The key's value stands where the key lies in the record area;
            // the effective length may ask for its leading part only.
            const auto& d = file.description();
            if (key > d.alternate_keys.size()) return give(fcd, keyed::status::read_not_allowed);
            const std::size_t at = key == keyed::prime_key ? d.key_position : d.alternate_keys[key - 1].position;
            std::size_t width = key == keyed::prime_key ? d.key_length : d.alternate_keys[key - 1].length;
            const std::size_t effective = compx2(fcd->effKeyLen);
            if (effective > 0 && effective < width) width = effective;
            const auto condition = code == OP_START_EQ   ? keyed::StartCondition::equal
                                   : code == OP_START_GT ? keyed::StartCondition::greater
                                                         : keyed::StartCondition::not_less;
            return give(fcd, file.start(condition, record.subspan(at, width), key));
        }
        case OP_UNLOCK_REC:
        case OP_FLUSH:
            return give(fcd, keyed::status::success);
        default:
            // Read previous, start less than and the rest are not handled.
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
