// The Language Environment date and time services programs CALL: CEEDAYS,
// CEEDATE, CEEDATM, CEESECS, CEELOCT and CEEGMT, with their parameters as
// the mainframe documents them. Lilian days count from 15 October 1582 (day
// 1); Lilian seconds from 00:00:00 on 14 October 1582. Strings in are
// VSTRINGs (a halfword length, then the text); strings out are 80 bytes.
// The feedback code is 12 bytes, all zeros on success.
#include <stddef.h>
// libcob.h needs <stddef.h> first.
#include <libcob.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace txdesk::cics {
namespace {

// Message numbers of the feedback codes (facility CEE).
constexpr int insufficient_data = 2507, bad_date = 2508, bad_picture = 2518, out_of_range = 2512, bad_seconds = 2524;

std::span<std::uint8_t> parameter(int n) {
    if (n > cob_get_num_params()) return {};
    cob_field* field = cob_get_param_field(n, "CEE");
    if (!field || !field->data) return {};
    return {field->data, field->size};
}

// The feedback code, when the program passed one: severity 3 for errors.
void feedback(int n, int message) {
    auto fc = parameter(n);
    if (fc.size() < 12) return;
    std::memset(fc.data(), 0, 12);
    if (message == 0) return;
    fc[0] = 0;
    fc[1] = 3;
    fc[2] = static_cast<std::uint8_t>(message >> 8);
    fc[3] = static_cast<std::uint8_t>(message & 0xFF);
    fc[4] = static_cast<std::uint8_t>((1 << 6) | (3 << 3) | 1);
    std::memcpy(fc.data() + 5, "CEE", 3);
}

std::optional<std::string> vstring(int n) {
    auto data = parameter(n);
    if (data.size() < 2) return std::nullopt;
    const std::size_t length = (static_cast<std::size_t>(data[0]) << 8) | data[1];
    if (length > data.size() - 2) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(data.data() + 2), length);
}

void set_text(int n, const std::string& text) {
    auto data = parameter(n);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}

void set_double(int n, double value) {
    auto data = parameter(n);
    if (data.size() == sizeof value) std::memcpy(data.data(), &value, sizeof value);
}

std::optional<double> get_double(int n) {
    auto data = parameter(n);
    if (data.size() != sizeof(double)) return std::nullopt;
    double value = 0;
    std::memcpy(&value, data.data(), sizeof value);
    return value;
}

// Days from 1 March of year 0 of the proleptic Gregorian calendar, both ways.
long days_from_civil(long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe);
}

void civil_from_days(long z, long& y, unsigned& m, unsigned& d) {
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<long>(yoe) + era * 400 + (m <= 2);
}

const long lilian_base = days_from_civil(1582, 10, 14);

bool leap(long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
unsigned days_in_month(long y, unsigned m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : days[m - 1];
}

struct Moment {
    long year = 0;
    unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
    int day_of_year = 0;  // when the picture gave DDD
};

// The picture's tokens: YYYY YY MM DD DDD HH MI SS and 9s for fractions; any
// other character stands for itself.
struct Token {
    std::string name;
    std::size_t width;
};

std::optional<std::vector<Token>> tokens_of(std::string picture) {
    for (char& c : picture) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    while (!picture.empty() && picture.back() == ' ') picture.pop_back();
    if (picture.empty()) return std::nullopt;
    std::vector<Token> tokens;
    for (std::size_t at = 0; at < picture.size();) {
        auto starts = [&](std::string_view t) { return picture.compare(at, t.size(), t) == 0; };
        for (std::string_view t : {"YYYY", "DDD", "YY", "MM", "DD", "HH", "MI", "SS"})
            if (starts(t)) {
                tokens.push_back({std::string(t), t.size()});
                at += t.size();
                goto next;
            }
        if (picture[at] == '9') {
            std::size_t width = 0;
            while (at < picture.size() && picture[at] == '9') ++width, ++at;
            tokens.push_back({"9", width});
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(picture[at]))) return std::nullopt;
        tokens.push_back({std::string(1, picture[at]), 1});
        ++at;
    next:;
    }
    return tokens;
}

// Reads text by a picture; nullopt for text that does not fit it.
std::optional<Moment> parse(const std::string& text, const std::vector<Token>& tokens, int& error) {
    Moment moment;
    std::size_t at = 0;
    bool has_year = false;
    for (const Token& token : tokens) {
        if (token.name.size() == 1 && token.name != "9") {
            if (at >= text.size() || text[at] != token.name[0]) return error = bad_date, std::nullopt;
            ++at;
            continue;
        }
        if (at + token.width > text.size()) return error = insufficient_data, std::nullopt;
        long value = 0;
        for (std::size_t i = 0; i < token.width; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(text[at + i]))) return error = bad_date, std::nullopt;
            value = value * 10 + (text[at + i] - '0');
        }
        at += token.width;
        if (token.name == "YYYY") moment.year = value, has_year = true;
        if (token.name == "YY") moment.year = value < 50 ? 2000 + value : 1900 + value, has_year = true;
        if (token.name == "MM") moment.month = static_cast<unsigned>(value);
        if (token.name == "DD") moment.day = static_cast<unsigned>(value);
        if (token.name == "DDD") moment.day_of_year = static_cast<int>(value);
        if (token.name == "HH") moment.hour = static_cast<unsigned>(value);
        if (token.name == "MI") moment.minute = static_cast<unsigned>(value);
        if (token.name == "SS") moment.second = static_cast<unsigned>(value);
        if (token.name == "9") {
            while (value >= 1000) value /= 10;
            for (std::size_t w = token.width; w < 3; ++w) value *= 10;
            moment.millisecond = static_cast<unsigned>(value);
        }
    }
    if (!has_year || moment.year < 1582 || moment.year > 9999) return error = bad_date, std::nullopt;
    if (moment.day_of_year) {
        if (moment.day_of_year > (leap(moment.year) ? 366 : 365)) return error = bad_date, std::nullopt;
        long y;
        civil_from_days(days_from_civil(moment.year, 1, 1) + moment.day_of_year - 1, y, moment.month, moment.day);
    }
    if (moment.month < 1 || moment.month > 12 || moment.day < 1 ||
        moment.day > days_in_month(moment.year, moment.month) || moment.hour > 23 || moment.minute > 59 ||
        moment.second > 59)
        return error = bad_date, std::nullopt;
    return moment;
}

std::string two(unsigned v) {
    return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
}

std::string format(const Moment& m, const std::vector<Token>& tokens) {
    std::string out;
    for (const Token& token : tokens) {
        if (token.name == "YYYY") {
            out += std::to_string(m.year);
        } else if (token.name == "YY") {
            out += two(static_cast<unsigned>(m.year % 100));
        } else if (token.name == "MM") {
            out += two(m.month);
        } else if (token.name == "DD") {
            out += two(m.day);
        } else if (token.name == "DDD") {
            const long doy = days_from_civil(m.year, m.month, m.day) - days_from_civil(m.year, 1, 1) + 1;
            out += std::string(doy < 100 ? (doy < 10 ? "00" : "0") : "") + std::to_string(doy);
        } else if (token.name == "HH") {
            out += two(m.hour);
        } else if (token.name == "MI") {
            out += two(m.minute);
        } else if (token.name == "SS") {
            out += two(m.second);
        } else if (token.name == "9") {
            std::string ms = std::to_string(1000 + m.millisecond).substr(1);
            ms.resize(token.width, '0');
            out += ms;
        } else {
            out += token.name;
        }
    }
    return out;
}

long lilian_of(const Moment& m) { return days_from_civil(m.year, m.month, m.day) - lilian_base; }

Moment moment_of(long lilian, double seconds_in_day = 0) {
    Moment m;
    civil_from_days(lilian + lilian_base, m.year, m.month, m.day);
    const long long ms = std::llround(seconds_in_day * 1000);
    m.hour = static_cast<unsigned>(ms / 3600000);
    m.minute = static_cast<unsigned>(ms / 60000 % 60);
    m.second = static_cast<unsigned>(ms / 1000 % 60);
    m.millisecond = static_cast<unsigned>(ms % 1000);
    return m;
}

// The local time now as Lilian seconds.
double local_seconds_now(bool utc) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    localtime_r(&now.tv_sec, &local);
    const double unix_seconds = static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 + (utc ? 0 : local.tm_gmtoff);
    return unix_seconds + static_cast<double>(days_from_civil(1970, 1, 1) - lilian_base) * 86400.0;
}

}  // namespace

// The routines' names must not be mangled: COBOL programs CALL them.
extern "C" {

int CEEDAYS(void*, ...) {
    int error = 0;
    const auto text = vstring(1), picture = vstring(2);
    if (!text || !picture) return feedback(4, insufficient_data), 0;
    const auto tokens = tokens_of(*picture);
    if (!tokens) return feedback(4, bad_picture), 0;
    const auto moment = parse(*text, *tokens, error);
    if (!moment) {
        cob_put_s64_param(3, 0);
        return feedback(4, error), 0;
    }
    cob_put_s64_param(3, lilian_of(*moment));
    return feedback(4, 0), 0;
}

int CEEDATE(void*, ...) {
    const long long lilian = cob_get_s64_param(1);
    const auto picture = vstring(2);
    if (!picture) return feedback(4, insufficient_data), 0;
    const auto tokens = tokens_of(*picture);
    if (!tokens) return feedback(4, bad_picture), 0;
    if (lilian < 1 || lilian > 3074324) {
        set_text(3, "");
        return feedback(4, out_of_range), 0;
    }
    set_text(3, format(moment_of(static_cast<long>(lilian)), *tokens));
    return feedback(4, 0), 0;
}

int CEEDATM(void*, ...) {
    const auto seconds = get_double(1);
    const auto picture = vstring(2);
    if (!seconds || !picture) return feedback(4, insufficient_data), 0;
    const auto tokens = tokens_of(*picture);
    if (!tokens) return feedback(4, bad_picture), 0;
    if (*seconds < 86400.0 || *seconds > 265621679999.999) return feedback(4, bad_seconds), 0;
    const long lilian = static_cast<long>(*seconds / 86400.0);
    set_text(3, format(moment_of(lilian, *seconds - lilian * 86400.0), *tokens));
    return feedback(4, 0), 0;
}

int CEESECS(void*, ...) {
    int error = 0;
    const auto text = vstring(1), picture = vstring(2);
    if (!text || !picture) return feedback(4, insufficient_data), 0;
    const auto tokens = tokens_of(*picture);
    if (!tokens) return feedback(4, bad_picture), 0;
    const auto moment = parse(*text, *tokens, error);
    if (!moment) {
        set_double(3, 0);
        return feedback(4, error), 0;
    }
    set_double(3, static_cast<double>(lilian_of(*moment)) * 86400.0 + moment->hour * 3600.0 + moment->minute * 60.0 +
                      moment->second + moment->millisecond / 1000.0);
    return feedback(4, 0), 0;
}

// Lilian date, Lilian seconds and the Gregorian YYYYMMDDHHMISS999 of now.
static int current_time(bool utc, int fc) {
    const double seconds = local_seconds_now(utc);
    const long lilian = static_cast<long>(seconds / 86400.0);
    cob_put_s64_param(1, lilian);
    set_double(2, seconds);
    if (!utc) {
        static const std::vector<Token> gregorian = *tokens_of("YYYYMMDDHHMISS999");
        set_text(3, format(moment_of(lilian, seconds - lilian * 86400.0), gregorian));
    }
    return feedback(fc, 0), 0;
}

int CEELOCT(void*, ...) { return current_time(false, 4); }
int CEEGMT(void*, ...) { return current_time(true, 3); }

}  // extern "C"

namespace {
using Routine = int (*)(void*, ...);
constexpr Routine le_routines[] = {CEEDAYS, CEEDATE, CEEDATM, CEESECS, CEELOCT, CEEGMT};
}  // namespace

// Called by the region so that a static link keeps these routines.
std::size_t le_routine_count() { return std::size(le_routines); }

}  // namespace txdesk::cics
