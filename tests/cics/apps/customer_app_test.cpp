// The customer maintenance application (menu, inquiry, browse, add, update,
// delete, and the validation it links to), compiled from its COBOL and BMS
// sources at build time, driven through the region by keys, screen by screen.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "app_session.h"
#include "cics/check.h"
#include "screen_fixture.h"

namespace txdesk::cics {
namespace {

namespace fs = std::filesystem;
namespace keyed = facilities::keyed;
namespace pc_key = platform::pc_key;
using platform::VirtualConsole;
using test_app::trimmed;

constexpr std::size_t record_length = 120;

// CUSTREC: the customer master record.
struct Customer {
    std::string number, name, street, city, state, zip, phone;
    long long balance_cents = 0;  // S9(7)V99 COMP-3
    int credit_limit = 0;         // S9(7) COMP
    std::string last_update = "20260101";
    int update_count = 0;  // S9(4) COMP
};

std::string padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

std::vector<std::uint8_t> record_of(const Customer& c) {
    std::string text = padded(c.number, 6) + padded(c.name, 25) + padded(c.street, 25) + padded(c.city, 15) +
                       padded(c.state, 2) + padded(c.zip, 5) + padded(c.phone, 10);
    std::vector<std::uint8_t> record(text.begin(), text.end());
    // Nine digits and the sign in the last half-byte.
    std::string digits = std::to_string(c.balance_cents < 0 ? -c.balance_cents : c.balance_cents);
    digits.insert(0, 9 - digits.size(), '0');
    digits += c.balance_cents < 0 ? 'D' : 'C';
    for (std::size_t i = 0; i < 10; i += 2)
        record.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 1), nullptr, 16) << 4 |
                                                   std::stoi(digits.substr(i + 1, 1), nullptr, 16)));
    const auto limit = static_cast<std::uint32_t>(c.credit_limit);
    for (int shift = 24; shift >= 0; shift -= 8) record.push_back(static_cast<std::uint8_t>(limit >> shift));
    for (char ch : padded(c.last_update, 8)) record.push_back(static_cast<std::uint8_t>(ch));
    record.push_back(static_cast<std::uint8_t>(c.update_count >> 8));
    record.push_back(static_cast<std::uint8_t>(c.update_count));
    record.resize(record_length, ' ');
    return record;
}

Customer customer_from(const std::vector<std::uint8_t>& record) {
    const std::string text(record.begin(), record.end());
    Customer c{text.substr(0, 6),  text.substr(6, 25), text.substr(31, 25), text.substr(56, 15),
               text.substr(71, 2), text.substr(73, 5), text.substr(78, 10)};
    long long cents = 0;
    for (std::size_t i = 88; i < 93; ++i) {
        cents = cents * 10 + (record[i] >> 4);
        if (i < 92) cents = cents * 10 + (record[i] & 0x0F);
    }
    c.balance_cents = (record[92] & 0x0F) == 0x0D ? -cents : cents;
    std::uint32_t limit = 0;
    for (std::size_t i = 93; i < 97; ++i) limit = limit << 8 | record[i];
    c.credit_limit = static_cast<std::int32_t>(limit);
    c.last_update = text.substr(97, 8);
    c.update_count = static_cast<std::int16_t>(record[105] << 8 | record[106]);
    return c;
}

// 23 customers, numbers 000100 to 000320: three pages of the list.
std::vector<Customer> customers() {
    const char* names[] = {"Abbott Hardware",   "Baker Supply Co",  "Carter & Sons",    "Delta Freight",
                           "Evans Bakery",      "Foster Printing",  "Grant Electric",   "Harper Books",
                           "Irving Tools",      "Jensen Dairy",     "Keller Motors",    "Lawson Paint",
                           "Morgan Textiles",   "Nolan Plumbing",   "Owens Glass",      "Parker Lumber",
                           "Quinn Catering",    "Reed Pharmacy",    "Sutton Florists",  "Turner Roofing",
                           "Upton Office Supp", "Vance Auto Parts", "Walker Stationery"};
    const char* cities[][2] = {
        {"Springfield", "IL"}, {"Dayton", "OH"}, {"Tulsa", "OK"}, {"Fresno", "CA"}, {"Albany", "NY"}};
    std::vector<Customer> result;
    for (int i = 0; i < 23; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%06d", 100 + 10 * i);
        Customer c;
        c.number = number;
        c.name = names[i];
        c.street = std::to_string(100 + 7 * i) + " Main Street";
        c.city = cities[i % 5][0];
        c.state = cities[i % 5][1];
        c.zip = std::to_string(10001 + 1111 * i).substr(0, 5);
        c.phone = "555" + std::to_string(2000000 + 1234 * i).substr(0, 7);
        c.balance_cents = (i % 4 == 1 ? -1 : 1) * (12345678LL * (i + 1) % 99999999);
        c.credit_limit = 5000 * (i + 1);
        c.last_update = "202511" + std::to_string(10 + i);
        c.update_count = i;
        result.push_back(c);
    }
    return result;
}

std::string today(int days_back = 0) {
    const std::time_t now = std::time(nullptr) - days_back * 86400;
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%m/%d/%Y", &local);
    return text;
}

// The clock in a map's header (row 1, columns 62-80) and today's date where
// a record updated today shows it vary from run to run: each is checked and
// then written over with a fixed text, so the fixtures hold the rest exactly.
void mask_clock(VirtualConsole& c) {
    const std::string top = c.row_text(0);
    const std::string date = top.substr(61, 10);
    if (std::regex_match(date, std::regex(R"(\d\d/\d\d/\d{4})"))) {
        EXPECT_TRUE(date == today() || date == today(1)) << date;
        EXPECT_TRUE(std::regex_match(top.substr(72, 8), std::regex(R"(([01]\d|2[0-3]):[0-5]\d:[0-5]\d)")))
            << top.substr(72, 8);
        const std::string clock = "MM/DD/YYYY HH:MM:SS";
        c.write_characters({0, 61}, std::span(reinterpret_cast<const std::uint8_t*>(clock.data()), clock.size()));
    }
    for (int row = 1; row < 24; ++row) {
        const std::size_t at = c.row_text(row).find(today());
        if (at == std::string::npos) continue;
        const std::string mask = "MM/DD/YYYY";
        c.write_characters({row, static_cast<int>(at)},
                           std::span(reinterpret_cast<const std::uint8_t*>(mask.data()), mask.size()));
    }
}

// The number of the first line of an application source that holds `text`.
int source_line(const std::string& file, const std::string& text) {
    std::ifstream in(std::string(CUSTAPP_SOURCES) + "/" + file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
        if (line.find(text) != std::string::npos) return number;
    return 0;
}

class CustomerAppTest : public test_app::AppSession {
protected:
    CustomerAppTest()
        : AppSession({"custapp",
                      CUSTAPP_LOAD,
                      std::string(CUSTAPP_SOURCES) + "/CSMAPS.bms",
                      {{"CM00", "CUSTMENU"}, {"CM01", "CUSTINQ"}, {"CM02", "CUSTBRWS"}, {"CM03", "CUSTMNT"}},
                      // CUSTNAME: a path over CUSTMAST by name, where names may repeat.
                      {"CUSTMAST0120000106P        ", "CUSTNAME0120000725ACUSTMAST"}}) {
        mask_screen_with(mask_clock);
        keyed::KeyedFile file(customer_file());
        EXPECT_TRUE(file.open(keyed::OpenMode::output).ok());
        for (const Customer& c : customers()) EXPECT_TRUE(file.write(record_of(c)).ok());
        file.close();
    }

    // More customers, written after the first ones.
    void add_customers(const std::vector<Customer>& more) {
        keyed::KeyedFile file(customer_file());
        ASSERT_TRUE(file.open(keyed::OpenMode::input_output).ok());
        for (const Customer& c : more) EXPECT_TRUE(file.write(record_of(c)).ok());
        file.close();
    }

    // CUSTMAST: the prime key the number, an alternate key the name.
    keyed::FileDescription customer_file() const {
        return {(directory_.path() / "CUSTMAST.DAT").string(),
                record_length,
                6,
                keyed::Access::dynamic,
                0,
                {{6, 25, true}}};
    }

    std::optional<Customer> stored(const std::string& number) {
        keyed::KeyedFile file(customer_file());
        EXPECT_TRUE(file.open(keyed::OpenMode::input).ok());
        std::vector<std::uint8_t> record(record_length, ' ');
        std::copy(number.begin(), number.end(), record.begin());
        if (!file.read(record).ok()) return std::nullopt;
        return customer_from(record);
    }

    // The lines of the audit queue CAUD, a transient data destination, each
    // time of day checked and masked.
    std::vector<std::string> audit_lines() {
        std::ifstream in(directory_.path() / "CAUD.TD");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            EXPECT_TRUE(std::regex_match(line.substr(0, 8), std::regex(R"(\d\d:\d\d:\d\d)"))) << line;
            lines.push_back("HH:MM:SS" + trimmed(line.substr(std::min<std::size_t>(8, line.size()))));
        }
        return lines;
    }

    void clear() { key(pc_key::escape); }
    void erase_eof() { key(pc_key::ctrl_end); }
    void reset() { console_.push_key({0x12}); }

    // The screen when the application next waits, against a fixture.
    void expect_screen(const std::string& fixture) {
        console_.push_check([fixture](VirtualConsole& c) {
            mask_clock(c);
            EXPECT_SCREEN(c, fixture);
        });
    }
};

// PC attributes of the 3270 fields as the screen shows them.
constexpr std::uint8_t protected_normal = 0x09, protected_bright = 0x0F, unprotected_normal = 0x0A,
                       unprotected_bright = 0x0C, red = 0x0C, reverse_red = 0x40;

TEST_F(CustomerAppTest, TheMenuRefusesWrongOptionsAndKeysAndPf3EndsTheSession) {
    start("CM00");
    expect_screen("menu.txt");
    enter();  // nothing typed: MAPFAIL
    expect_row(21, " Type an option number from 1 to 5.");
    expect_attribute(11, 24, unprotected_bright);
    expect_cursor(11, 24);
    type("7");
    enter();
    expect_row(21, " Option 7 is not on the menu.");
    type("4");  // an update needs the customer
    enter();
    expect_screen("menu_needs_customer.txt");
    key(pc_key::back_tab);  // the option field, a numeric one
    type("X");
    console_.push_check([](VirtualConsole& c) { EXPECT_NE(c.row_text(24).find("X NUM"), std::string::npos); });
    reset();
    pf(5);
    expect_row(21, " That key is not active on this screen.");
    pf(3);
    EXPECT_EQ(run(), 6u);
    EXPECT_EQ(trimmed(console_.row_text(0)), "Customer maintenance ended.");
}

TEST_F(CustomerAppTest, AnInquiryShowsTheRecordAndSaysWhenANumberIsNotOnFile) {
    start("CM00");
    type("1");  // the option field is full: the cursor skips on to the customer's
    type("000120");
    enter();
    expect_screen("inquiry.txt");
    type("999999");
    enter();
    expect_screen("inquiry_not_on_file.txt");
    erase_eof();
    type("150");  // a numeric field: the number comes right-justified with zeros
    enter();      // the data only, onto the screen as it stands
    expect_row(4, " Name  . . . . . .  Foster Printing");
    expect_row(10, " Balance . . . . .  -  740,740.68");
    expect_attribute(2, 20, unprotected_normal);
    expect_attribute(4, 20, protected_normal);
    pf(12);
    expect_row(21, " That key is not active on this screen.");
    enter();  // the number came back with its MDT set, so Enter alone shows it again
    expect_row(21, "");
    pf(3);
    expect_row(0, " CUSTMENU                 CUSTOMER MAINTENANCE               MM/DD/YYYY HH:MM:SS");
    clear();
    EXPECT_EQ(run(), 8u);
    EXPECT_EQ(trimmed(console_.row_text(0)), "Customer maintenance ended.");
}

// Ten lines a page: PF8 and PF7 page through the dataset (READNEXT from the
// last number shown, READPREV from the first), Enter with the cursor on a
// line shows that customer, a number typed in "Start at" starts the list there.
TEST_F(CustomerAppTest, TheBrowseListPagesBothWaysAndEnterOnALineShowsThatCustomer) {
    start("CM00");
    type("2");
    enter();
    expect_screen("browse_page1.txt");
    pf(8);
    expect_row(2, " Start at number .                                                    Page   2");
    expect_row(5, "  000200  Keller Motors              Springfield      IL     358,024.59");
    expect_row(14, "  000290  Turner Roofing             Albany           NY     469,135.62");
    pf(8);
    expect_screen("browse_page3.txt");
    pf(8);  // nothing after the last page: the list stays, with a message
    expect_row(21, " You are at the last page.");
    expect_row(7, "  000320  Walker Stationery          Tulsa            OK     839,505.96");
    pf(7);
    expect_row(2, " Start at number .                                                    Page   2");
    expect_row(5, "  000200  Keller Motors              Springfield      IL     358,024.59");
    expect_row(14, "  000290  Turner Roofing             Albany           NY     469,135.62");
    pf(7);
    expect_row(5, "  000100  Abbott Hardware            Springfield      IL     123,456.78");
    pf(7);
    expect_row(21, " You are at the first page.");
    key(pc_key::down, 6);  // from the start field on row 3 to the fourth line, on row 9
    enter();               // nothing typed: the map comes in for its cursor (CURSLOC=YES)
    expect_row(2, " Customer number .  000130");
    expect_row(4, " Name  . . . . . .  Delta Freight");
    pf(3);
    type("2000245");  // the option, then where the list starts
    enter();
    expect_row(5, "  000250  Parker Lumber              Springfield      IL     975,308.49");
    expect_row(12, "  000320  Walker Stationery          Tulsa            OK     839,505.96");
    expect_row(13, "");
    type("000400");
    enter();
    expect_row(21, " No customers from that number on.");
    expect_row(5, "");
    enter();  // the cursor is on no line
    expect_row(21, " Move the cursor to a customer, then press Enter.");
    clear();
    EXPECT_EQ(run(), 14u);
}

// An update: the fields the user changed go through CUSTVAL; a field in error
// comes back bright with the cursor on it and the other changes kept, and the
// REWRITE changes only what was typed.
TEST_F(CustomerAppTest, AnUpdateIsValidatedAndRewritesOnlyWhatWasChanged) {
    start("CM00");
    type("4000130");
    enter();
    expect_screen("update.txt");
    erase_eof();
    type("Delta Freight Lines");
    key(pc_key::tab);
    erase_eof();  // the street erased to its end comes back empty (F = X'80'), not as it was
    enter();
    expect_row(21, " The street must not be blank.");
    expect_cursor(5, 20);
    expect_attribute(5, 20, reverse_red);
    type("121 Main Street");
    key(pc_key::down, 1);  // the zip field is a row down, past the city and state
    key(pc_key::right, 14);
    console_.push_check([](VirtualConsole& c) { EXPECT_EQ(c.cursor().column, 49); });
    type("ABCDE");
    enter();
    expect_screen("update_zip_in_error.txt");
    type("54321");        // the zip full, the cursor skips on to the phone's area code
    key(pc_key::tab, 3);  // exchange, line, credit limit
    erase_eof();
    type("1.5");
    enter();
    expect_row(21, " The credit limit must be a whole number.");
    expect_cursor(9, 20);
    expect_attribute(9, 20, reverse_red);
    expect_attribute(21, 1, red);
    expect_attribute(6, 49, unprotected_normal);
    erase_eof();
    type("75000");
    enter();
    expect_row(21, " Customer 000130 updated.");
    // The reverse video of the fields in error and the red of the message go
    // back to the map's (DFHDFT).
    expect_attribute(9, 20, unprotected_normal);
    expect_attribute(6, 49, unprotected_normal);
    expect_attribute(21, 1, protected_bright);
    expect_row(4, " Name  . . . . . .  Delta Freight Lines");
    expect_row(9, " Credit limit  . .    75000");
    expect_row(11, " Last updated  . .  MM/DD/YYYY");
    enter();  // nothing changed since: the MDTs were reset
    expect_row(21, " No changes were made.");
    pf(3);
    expect_row(0, " CUSTMENU                 CUSTOMER MAINTENANCE               MM/DD/YYYY HH:MM:SS");
    EXPECT_EQ(run(), 8u);

    const Customer before = customers()[3];
    const std::optional<Customer> after = stored("000130");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->name, padded("Delta Freight Lines", 25));
    EXPECT_EQ(after->zip, "54321");
    EXPECT_EQ(after->credit_limit, 75000);
    EXPECT_EQ(after->street, padded(before.street, 25));
    EXPECT_EQ(after->phone, before.phone);
    EXPECT_EQ(after->balance_cents, before.balance_cents);
    EXPECT_EQ(after->update_count, before.update_count + 1);
    const std::string date = today();
    EXPECT_EQ(after->last_update, date.substr(6, 4) + date.substr(0, 2) + date.substr(3, 2));
    EXPECT_EQ(audit_lines(), std::vector<std::string>{"HH:MM:SS CICSUSER UPDATE 000130"});
}

// An add: the number typed on the menu comes along; a number on file is
// DUPREC; the new customer's record holds the packed balance and binary limit
// the program sets, and the screen's typed fields are erased (ERASEAUP).
TEST_F(CustomerAppTest, AnAddRefusesANumberOnFileAndWritesTheNewCustomer) {
    start("CM00");
    type("3000120");
    enter();
    expect_cursor(4, 20);
    type("Young Ironworks");
    key(pc_key::tab);
    type("9 Forge Lane");
    key(pc_key::tab);
    type("Dayton");
    key(pc_key::tab);
    type("XX");     // a full field: the cursor skips on to the next, the zip
    type("45402");  // and on to the phone's three fields, then the limit
    type("9375550199");
    type("20000");
    enter();
    expect_row(21, " The state is not a state code.");
    expect_cursor(6, 42);
    type("OH");
    enter();
    expect_screen("add_duplicate.txt");
    type("000125");
    enter();
    expect_screen("add_done.txt");
    enter();  // the screen erased: nothing typed
    expect_row(21, " Type the new customer and press Enter.");
    pf(3);
    EXPECT_EQ(run(), 7u);

    const std::optional<Customer> added = stored("000125");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->name, padded("Young Ironworks", 25));
    EXPECT_EQ(added->city + added->state + added->zip, padded("Dayton", 15) + "OH45402");
    EXPECT_EQ(added->phone, "9375550199");
    EXPECT_EQ(added->credit_limit, 20000);
    EXPECT_EQ(added->balance_cents, 0);
    EXPECT_EQ(added->update_count, 0);
    EXPECT_EQ(stored("000120")->name, padded("Carter & Sons", 25));
    EXPECT_EQ(audit_lines(), std::vector<std::string>{"HH:MM:SS CICSUSER ADD    000125"});
}

// A delete shows the customer protected and waits for PF5; Enter only repeats
// the question; a customer not on file goes back to the menu with a message.
TEST_F(CustomerAppTest, ADeleteWaitsForPf5AndReturnsToTheMenu) {
    start("CM00");
    type("5000140");
    enter();
    pf(3);  // kept
    expect_row(21, "");
    type("5000140");
    enter();
    expect_screen("delete_confirm.txt");
    enter();
    expect_row(21, " Press PF5 to delete this customer, or PF3 to keep it.");
    pf(5);
    expect_row(21, " Customer 000140 deleted.");
    type("5000140");
    enter();
    expect_row(21, " Customer 000140 is not on file.");
    expect_row(0, " CUSTMENU                 CUSTOMER MAINTENANCE               MM/DD/YYYY HH:MM:SS");
    clear();
    EXPECT_EQ(run(), 8u);
    EXPECT_FALSE(stored("000140"));
    EXPECT_EQ(audit_lines(), std::vector<std::string>{"HH:MM:SS CICSUSER DELETE 000140"});
    EXPECT_TRUE(stored("000130"));
    EXPECT_TRUE(stored("000150"));
}

// Each transaction started on its own (EIBCALEN = 0): the inquiry asks for a
// number, or shows the one typed after its identifier; the maintenance
// program hands over to the menu.
TEST_F(CustomerAppTest, TransactionsStartedWithoutACommareaBeginAtTheirFirstScreen) {
    start("CM01");
    expect_row(21, " Type a customer number and press Enter.");
    expect_cursor(2, 20);
    clear();
    start("CM01 000150");  // the number after the identifier, read by RECEIVE
    expect_row(4, " Name  . . . . . .  Foster Printing");
    clear();
    start("CM03");
    expect_row(0, " CUSTMENU                 CUSTOMER MAINTENANCE               MM/DD/YYYY HH:MM:SS");
    expect_row(21, "");
    expect_cursor(11, 24);
    clear();
    EXPECT_EQ(run(), 6u);
}

// Without the customer dataset: the inquiry, which checks RESP itself, says
// so; the maintenance program's HANDLE CONDITION ERROR ends the task with its
// own abend code, shown on the abend screen, and the next transaction runs.
TEST_F(CustomerAppTest, AFileThatCannotBeOpenedIsAMessageOrTheProgramsOwnAbend) {
    fs::remove(directory_.path() / "CUSTMAST.DAT");
    fs::remove(directory_.path() / "CUSTMAST.IDX");
    start("CM00");
    type("1000100");
    enter();
    expect_row(21, " The customer file cannot be read now.");
    pf(3);
    type("4000100");
    enter();
    console_.push_check([](VirtualConsole& c) {
        EXPECT_NE(c.row_text(0).find("Transaction CM00 failed with abend CUER."), std::string::npos) << c.row_text(0);
        EXPECT_EQ(trimmed(c.row_text(3)), "Program  CUSTMNT");
        EXPECT_EQ(trimmed(c.row_text(4)), "Line     " + std::to_string(source_line("CUSTMNT.cbl", "ABCODE('CUER')")));
        EXPECT_EQ(trimmed(c.row_text(5)), "Command  EXEC CICS ABEND");
    });
    start("CM00");
    expect_row(0, " CUSTMENU                 CUSTOMER MAINTENANCE               MM/DD/YYYY HH:MM:SS");
    EXPECT_EQ(run(), 5u);
}

// The menu's error messages sound the alarm (SEND MAP ALARM); the menu itself does not.
TEST_F(CustomerAppTest, TheMenusErrorMessagesSoundTheAlarm) {
    start("CM00");
    console_.push_check([](VirtualConsole& c) { EXPECT_EQ(c.beeps(), 0); });
    enter();
    console_.push_check([](VirtualConsole& c) { EXPECT_EQ(c.beeps(), 1); });
    pf(5);
    console_.push_check([](VirtualConsole& c) { EXPECT_EQ(c.beeps(), 2); });
    clear();
    EXPECT_EQ(run(), 4u);
}

// A program missing from load/: the menu's XCTL raises PGMIDERR, which its
// HANDLE CONDITION turns into a message; PA1 is one of the keys HANDLE AID
// ANYKEY takes.
TEST_F(CustomerAppTest, AMissingProgramAndAPaKeyAreMessagesOnTheMenu) {
    fs::remove(directory_.path() / "load");
    fs::create_directory(directory_.path() / "load");
    for (const char* program : {"CUSTMENU", "CUSTINQ", "CUSTMNT", "CUSTVAL"})
        fs::create_symlink(fs::path(CUSTAPP_LOAD) / (std::string(program) + ".so"),
                           directory_.path() / "load" / (std::string(program) + ".so"));
    start("CM00");
    type("2");
    enter();
    expect_row(21, " That option is not available now.");
    expect_attribute(11, 24, unprotected_bright);
    key({0, 120});  // Alt+1: PA1
    expect_row(21, " That key is not active on this screen.");
    type("1120");
    enter();
    expect_row(4, " Name  . . . . . .  Carter & Sons");
    clear();
    EXPECT_EQ(run(), 5u);
}

// The program check finds nothing to say about the application against its
// region: the PCT, the FCT, the mapset in the maps files, CUSTVAL in load/.
TEST_F(CustomerAppTest, TheProgramCheckPassesEveryProgram) {
    BuildSettings settings;
    settings.copybook_directory = TXDESK_COPYBOOKS;
    settings.include_directories = {directory_.path()};  // CSMAPS.cpy, assembled there
    const RegionResources region(directory_.path());
    for (const char* program : {"CUSTMENU", "CUSTINQ", "CUSTBRWS", "CUSTMNT", "CUSTVAL"}) {
        const CheckResult result =
            check_program(fs::path(CUSTAPP_SOURCES) / (std::string(program) + ".cbl"), settings, region);
        std::string messages;
        for (const CheckMessage& message : result.messages) messages += format_check_message(message) + "\n";
        EXPECT_EQ(result.errors + result.warnings, 0) << program << "\n" << messages;
    }
}

// A name typed in the list goes by the path CUSTNAME, from the names that
// begin with it; customers of one name come in the order they were written,
// and a run of them that a page boundary cuts goes on on the next page, PF7
// coming back to where the page before began.
TEST_F(CustomerAppTest, TheBrowseListGoesByNameThroughTheAlternateIndex) {
    std::vector<Customer> owens;
    for (const char* number : {"000400", "000410", "000420"}) {
        Customer c = customers()[14];  // Owens Glass, 000240
        c.number = number;
        owens.push_back(c);
    }
    add_customers(owens);
    start("CM00");
    type("2");
    enter();
    key(pc_key::down);  // the name field, a row below the number
    type("H");
    enter();
    expect_screen("browse_by_name.txt");
    pf(8);  // the fourth Owens Glass, past the three on the first page
    expect_row(5, "  000420  Owens Glass                Albany           NY     851,851.71");
    expect_row(6, "  000250  Parker Lumber              Springfield      IL     975,308.49");
    expect_row(13, "  000320  Walker Stationery          Tulsa            OK     839,505.96");
    expect_row(14, "");
    pf(8);
    expect_row(21, " You are at the last page.");
    pf(7);
    expect_screen("browse_by_name.txt");
    pf(7);
    expect_row(21, " You are at the first page.");
    clear();
    EXPECT_EQ(run(), 8u);
}

}  // namespace
}  // namespace txdesk::cics
