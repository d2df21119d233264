// Alternate keys: their description in the data header, their order kept in
// the index body, the checks and updates of write, rewrite and delete, and
// read, read next and start along them.
#include "session.h"

namespace txdesk::facilities::keyed {

// Keeps one ordered index per alternate key in step with the records, and finds records through
// it. check_alternates looks before a change is made and alters no entry; index_alternates then
// carries the change into the indexes. append_alternates lays the tables out in key order, and
// attach_alternates must walk them in that same order. Reads and starts look up an entry, and the
// reads hand it to deliver_alternate, which goes from its prime key to the record. They share
// reference, alternate_place and the position flags. Each index reports damage through a flag,
// cleared before a search and tested after it.
bool KeyedFile::Impl::description_sound() const {
    const FileDescription& d = description;
    auto fits = [&](std::size_t position, std::size_t length) {
        // The position is tested before the subtraction, which is unsigned and would otherwise
        // wrap. With records of 80 bytes, a key at 76 may have 4 bytes, as 80 - 76 = 4, but not 5.
        return length > 0 && length <= kMaxKeyLength && position < d.record_length &&
               length <= d.record_length - position;
    };
    if (d.record_length == 0 || d.record_length > kMaxRecordLength || !fits(d.key_position, d.key_length)) return false;
    if (d.alternate_keys.size() > kMaxAlternateKeys) return false;
    return std::all_of(d.alternate_keys.begin(), d.alternate_keys.end(),
                       [&](const KeyDescription& key) { return fits(key.position, key.length); });
}

// Keys are compared by their place in the list, so the same keys in another order do not match. Of
// the prime key only the position is compared here, not the length.
bool KeyedFile::Impl::keys_match(const Header& data_header) const {
    if (data_header.prime_position() != key_position) return false;
    if (data_header.alternate_count() != alternates.size()) return false;
    for (std::size_t i = 0; i < alternates.size(); ++i) {
        KeyDescription stored;
        data_header.alternate(i, stored.position, stored.length, stored.duplicates);
        const KeyDescription& wanted = alternates[i].key();
        if (stored.position != wanted.position || stored.length != wanted.length ||
            stored.duplicates != wanted.duplicates)
            return false;
    }
    return true;
}

void KeyedFile::Impl::describe_keys(Header& data_header) const {
    if (key_position == 0 && !has_alternates()) return;  // version 2, as before keys had places
    data_header.set_version(kKeysFormatVersion);
    data_header.set_prime_position(key_position);
    for (const AlternateIndex& index : alternates)
        data_header.add_alternate(index.key().position, index.key().length, index.key().duplicates);
}

// A write passes no old record, a delete no new one, a rewrite both; one of the two must be given,
// as the prime key is taken from it.
FileStatus KeyedFile::Impl::check_alternates(const std::uint8_t* record, const std::uint8_t* old_record,
                                             std::uint64_t old_base) const {
    const std::string_view prime = prime_of(record ? record : old_record);
    FileStatus result = status::success;
    for (const AlternateIndex& index : alternates) {
        index.clear_damage();
        if (!record) {  // a delete: only the place given up must be readable
            if (!index.locate(index.value_of(old_record), prime, old_base)) return status::permanent_error;
            continue;
        }
        if (old_record && index.same_value(old_record, record)) continue;  // unchanged: no new duplicate
        const std::string_view value = index.value_of(record);
        // The place the record gives up is read now, so that the change,
        // once in the log, meets no damage.
        if (old_record && !index.locate(index.value_of(old_record), prime, old_base)) return status::permanent_error;
        // Open output writes each prime key once: any record holding the value is another.
        const bool held = mode == OpenMode::output ? index.written_holds(value) : index.held_by_other(value, prime);
        // Tested before held, because a search that met damage may have missed the value.
        if (index.damaged()) return status::permanent_error;
        if (!held) continue;
        if (!index.key().duplicates) return status::duplicate_key;
        // The loop goes on, since a later key can still refuse the record: if key 1 allows
        // duplicates and key 2 does not, and both values are held, the result is duplicate_key.
        result = status::duplicate_alternate;
    }
    return result;
}

// The prime key of the new record also serves to remove the old entry, so both records of a
// rewrite must have the same prime key.
bool KeyedFile::Impl::index_alternates(const std::uint8_t* old_record, const std::uint8_t* new_record,
                                       std::uint64_t old_base) {
    const std::string_view prime = prime_of(new_record ? new_record : old_record);
    bool sound = true;
    for (AlternateIndex& index : alternates) {
        if (old_record && new_record && index.same_value(old_record, new_record)) continue;
        index.clear_damage();
        if (old_record) index.remove(index.value_of(old_record), prime, old_base);
        if (new_record && mode == OpenMode::output) {
            index.add_written(index.value_of(new_record), prime);
        } else if (new_record) {
            index.add(index.value_of(new_record), prime);
        }
        // Damage in one index does not stop the loop: the remaining indexes are still updated, and
        // the caller learns of it from the result.
        sound = sound && !index.damaged();
    }
    return sound;
}

std::vector<bool> KeyedFile::Impl::inverse_keys() const {
    std::vector<bool> keys;
    for (const AlternateIndex& index : alternates) keys.push_back(index.key().duplicates);
    return keys;
}

// On failure the tables of earlier keys may already stand in body and inverses, so the caller
// cannot use either after false. Inverses are built only when both parts and inverses are given.
bool KeyedFile::Impl::append_alternates(std::vector<std::uint8_t>& body, std::uint64_t id, std::uint64_t rows,
                                        std::uint64_t first_page, const IndexLayout* parts,
                                        std::vector<std::uint8_t>* inverses) const {
    std::vector<std::uint8_t> order, inverse;
    std::vector<std::uint64_t> by_record;
    for (std::size_t k = 0; k < alternates.size(); ++k) {
        const AlternateIndex& index = alternates[k];
        const TableLayout* inverse_layout = parts && inverses ? &parts->inverses[k] : nullptr;
        const bool inverted = inverse_layout && inverse_layout->blocks > 0;
        order.clear();
        order.reserve(rows * index.row_length());  // built whole, never moved as it grows
        index.clear_damage();
        // Each index must give exactly one row per record: 1000 records with rows of 20 bytes make
        // 20000 bytes, and any other size fails.
        if (!index.rows(order, inverted ? &by_record : nullptr) || order.size() != rows * index.row_length())
            return false;
        const TableLayout layout{index.row_length(), rows, true, first_page};
        append_table_pages(layout, id, order.data(), body);
        // Page numbers run on from table to table: if this one starts at page 5 and has 3 pages,
        // the next starts at 8.
        first_page += layout.pages();
        if (!inverted) continue;
        if (by_record.size() != rows) return false;
        const std::size_t width = inverse_layout->row;
        inverse.assign(rows * width, 0);
        // The entry for base record b is found by place alone: with a width of 3, that of record
        // 10 starts at byte 30.
        for (std::uint64_t b = 0; b < rows; ++b) put_row_number(inverse.data() + b * width, by_record[b], width);
        append_table_pages(*inverse_layout, id, inverse.data(), *inverses);
    }
    return true;
}

// The base's count and table layout must be set first, as row counts and page numbers follow from
// them. The sections must lie within index_map, because their offset is taken from its start.
bool KeyedFile::Impl::attach_alternates(const std::uint8_t* sections, std::uint64_t size) {
    std::uint64_t first_page = table_layout.pages();
    for (AlternateIndex& index : alternates) {
        const TableLayout layout{index.row_length(), base_count, true, first_page};
        const std::uint64_t offset = static_cast<std::uint64_t>(sections - index_map.data());
        // The size is tested first, so that attach gets no section running past the end and the
        // subtraction below cannot wrap.
        if (layout.bytes() > size || !index.attach(sections, layout, pair_id, pair_cold ? &index_map : nullptr, offset))
            return false;
        sections += layout.bytes();
        size -= layout.bytes();
        first_page += layout.pages();
    }
    // Bytes left over after the last key's table mean the body does not fit the keys, and count as
    // failure.
    return size == 0;
}

bool KeyedFile::Impl::attach_inverses(const std::uint8_t* body, const IndexLayout& parts) {
    for (std::size_t k = 0; k < alternates.size(); ++k) {
        // A layout of zero blocks marks a key for which append_alternates wrote no inverse.
        if (parts.inverses[k].blocks == 0) continue;
        if (!alternates[k].attach_inverse(body + parts.inverses_at[k], parts.inverses[k])) return false;
    }
    return true;
}

// Each index takes its part from the front and returns the bytes used, zero meaning failure; the
// last must leave nothing over.
bool KeyedFile::Impl::read_whole_alternates(std::span<const std::uint8_t> bytes) {
    for (AlternateIndex& index : alternates) {
        const std::size_t used = index.read_whole(bytes);
        if (used == 0) return false;
        bytes = bytes.subspan(used);
    }
    return bytes.empty();
}

// The caller sets reference first, since it chooses the index; it counts from 1, so key 1 is
// alternates[0].
FileStatus KeyedFile::Impl::deliver_alternate(const std::optional<AlternateIndex::Entry>& at,
                                              std::span<std::uint8_t> record, bool backward) {
    const AlternateIndex& index = alternates[reference - 1];
    if (!at) {
        position_valid = false;
        return index.damaged() ? status::permanent_error : status::end_of_file;
    }
    bool damaged = false;
    const std::uint8_t* found = find_live(reinterpret_cast<const std::uint8_t*>(at->prime.data()), damaged);
    if (!found) {
        position_valid = false;
        return status::permanent_error;  // an alternate key names a record the file does not hold
    }
    // A key without duplicates has no other record of the value to tell of.
    const bool duplicate =
        index.key().duplicates && (backward ? index.duplicate_precedes(*at) : index.duplicate_follows(*at));
    // The look at the neighbouring entry can meet damage too, so the flag is tested again before
    // the caller's record area is changed.
    if (index.damaged()) {
        position_valid = false;
        return status::permanent_error;
    }
    copy_bytes(record.data(), found, record_length());
    position_valid = true;
    // The next read must pass this entry; after a start the flag is true instead, and the next
    // read delivers the entry itself.
    position_inclusive = false;
    position_at_open = false;
    alternate_place = at->place;
    // The prime key read, for a sequential rewrite or delete.
    copy_bytes(position_key.data(), key_of(found), key_length());
    last_was_read = true;
    return duplicate ? status::duplicate_alternate : status::success;
}

FileStatus KeyedFile::Impl::read_alternate(std::span<std::uint8_t> record, KeyIndex key) {
    const AlternateIndex& index = alternates[key - 1];
    index.clear_damage();
    const std::string_view value = index.value_of(record.data());
    cursor_valid = false;
    auto at = index.from({value, 0}, true);
    // The search gives the next higher entry when the value is absent: with A and C in the index,
    // a read for B arrives at C, and only this comparison makes it not found.
    if (!at || at->place.first.view() != value) {
        position_valid = false;
        return index.damaged() ? status::permanent_error : status::not_found;
    }
    // Set only once the value is found, so a failed read keeps the former key of reference, though
    // its position is lost.
    reference = key;
    return deliver_alternate(at, record);
}

FileStatus KeyedFile::Impl::read_next_alternate(std::span<std::uint8_t> record) {
    const AlternateIndex& index = alternates[reference - 1];
    index.clear_damage();
    return deliver_alternate(index.from(alternate_place, position_inclusive), record);
}

FileStatus KeyedFile::Impl::read_previous_alternate(std::span<std::uint8_t> record) {
    const AlternateIndex& index = alternates[reference - 1];
    index.clear_damage();
    return deliver_alternate(index.before(alternate_place, position_inclusive), record, true);
}

// Delivers no record: it only sets the place from which the next read, forward or backward,
// begins.
FileStatus KeyedFile::Impl::start_alternate(StartCondition condition, std::span<const std::uint8_t> value,
                                            KeyIndex key) {
    const AlternateIndex& index = alternates[key - 1];
    index.clear_damage();
    const std::size_t length = index.key().length;
    const bool ends = condition == StartCondition::first || condition == StartCondition::last;
    // A value longer than the key is cut to the key's length; first and last use none of it.
    const std::size_t prefix = ends ? 0 : std::min(value.size(), length);
    // A shorter value compares with the key's leading part, as for the prime
    // key: the bound is the lowest value with it, or the highest for greater
    // and not greater; among the records of one value the first (ordinal 0)
    // or the last (the highest ordinal) is the bound.
    const bool high = condition == StartCondition::greater || condition == StartCondition::not_greater;
    // For AB and a key of 4 bytes, greater and not greater get AB followed by two FF bytes, the
    // other conditions AB followed by two zero bytes.
    const KeyBytes bound({reinterpret_cast<const char*>(value.data()), prefix}, length, high ? '\xFF' : '\0');
    constexpr std::uint64_t kLast = ~std::uint64_t{0};
    std::optional<AlternateIndex::Entry> at;
    switch (condition) {
        case StartCondition::equal:
        case StartCondition::not_less:
            at = index.from({bound, 0}, true);
            break;
        case StartCondition::greater:
            // With the highest ordinal and the bound itself left out, every value beginning with
            // the given part is passed over.
            at = index.from({bound, kLast}, false);
            break;
        case StartCondition::less:
            at = index.before({bound, 0}, false);
            break;
        case StartCondition::not_greater:
            at = index.before({bound, kLast}, true);
            break;
        case StartCondition::first:
            at = index.first();
            break;
        case StartCondition::last:
            at = index.last();
            break;
    }
    cursor_valid = false;
    // Equal searches like not less, so the leading part must still be compared: for AB, an entry
    // ABZZ matches, while ACAA means not found.
    if (!at || (condition == StartCondition::equal &&
                at->place.first.view().substr(0, prefix) != bound.view().substr(0, prefix))) {
        position_valid = false;
        return index.damaged() ? status::permanent_error : status::not_found;
    }
    reference = key;
    position_valid = true;
    position_inclusive = true;
    position_at_open = false;
    alternate_place = at->place;
    return status::success;
}

}  // namespace txdesk::facilities::keyed
