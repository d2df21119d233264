// The order entry application (a header map and the order form on one
// screen, a pricing program it LINKs to, a list paged through a temporary
// storage queue, deletes by key and by generic key), compiled from its COBOL
// and BMS sources at build time and driven through the region by keys.
#include <gtest/gtest.h>

#include <regex>

#include "app_session.h"

namespace txdesk::cics {
namespace {

namespace keyed = facilities::keyed;
namespace pc_key = platform::pc_key;
using platform::VirtualConsole;
using test_app::trimmed;

constexpr std::size_t record_length = 80;

// ORDREC: number 8, item 6, quantity 9(5), price 9(5)V99, total 9(7)V99,
// terminal 4, date 10, ship date 4.
std::vector<std::uint8_t> order(const std::string& number, const std::string& item, int quantity) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%05d", quantity);
    std::string text = number + item + digits;
    text.resize(record_length, ' ');
    return {text.begin(), text.end()};
}

class OrderAppTest : public test_app::AppSession {
protected:
    OrderAppTest()
        : AppSession({"orderapp",
                      ORDERS_LOAD,
                      std::string(ORDERS_SOURCES) + "/ORDSET.bms",
                      {{"OE01", "ORDENT"}, {"OE02", "ORDLIST"}, {"OE03", "ORDDEL"}, {"OE05", "ORDPRC"}},
                      {"ORDFILE 0080000108P        "}}) {
        keyed::KeyedFile file(order_file());
        EXPECT_TRUE(file.open(keyed::OpenMode::output).ok());
        for (const char* number : {"A0010001", "A0010002", "A0010003", "B0020001", "B0020002", "B0020003", "C0030001"})
            EXPECT_TRUE(file.write(order(number, "WIDGET", 1)).ok());
        file.close();
    }

    keyed::FileDescription order_file() const {
        return {(directory_.path() / "ORDFILE.DAT").string(), record_length, 8};
    }

    // The order numbers on file, in key order.
    std::vector<std::string> numbers_on_file() {
        keyed::KeyedFile file(order_file());
        EXPECT_TRUE(file.open(keyed::OpenMode::input).ok());
        std::vector<std::string> numbers;
        std::vector<std::uint8_t> record(record_length);
        while (file.read_next(record).ok()) numbers.emplace_back(record.begin(), record.begin() + 8);
        file.close();
        return numbers;
    }

    std::optional<std::string> stored(const std::string& number) {
        keyed::KeyedFile file(order_file());
        EXPECT_TRUE(file.open(keyed::OpenMode::input).ok());
        std::vector<std::uint8_t> record(record_length, ' ');
        std::copy(number.begin(), number.end(), record.begin());
        if (!file.read(record).ok()) return std::nullopt;
        return std::string(record.begin(), record.end());
    }

    // An order typed into the form from its first field: the number and the
    // item fill their fields, so the cursor skips on by itself.
    void type_order(const std::string& number, const std::string& item, const std::string& quantity) {
        key(pc_key::home);
        key(pc_key::ctrl_end);
        type(number);
        key(pc_key::ctrl_end);
        type(item);
        key(pc_key::ctrl_end);
        type(quantity);
        enter();
    }
};

constexpr std::uint8_t unprotected_bright = 0x0C, turquoise = 0x0B, yellow = 0x0E, reverse_red = 0x40;

// The header map goes on with ERASE and the form after it without, so both
// stand on the screen; each Enter prices the line through the LINKed
// program and writes the order, and what goes wrong comes back as RESP,
// RESP2 or the abend code that the form's own abend exit took.
TEST_F(OrderAppTest, OrdersArePricedThroughALinkAndWrittenAndEachFailureIsTheForms) {
    start("OE01");
    console_.push_check([](VirtualConsole& c) {
        const std::string top = c.row_text(0);
        EXPECT_EQ(top.substr(0, 45), " OE01                    ORDER ENTRY SYSTEM  ");
        EXPECT_TRUE(std::regex_match(top.substr(60, 19), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << top;
        EXPECT_EQ(c.row_text(1).substr(0, 13), " T001       1");  // EIBTRMID, and EIBTASKN through a PICOUT
        EXPECT_EQ(c.cell(0, 25).attribute, yellow);
        EXPECT_EQ(c.cell(1, 1).attribute, turquoise);
    });
    expect_row(3, " ORDER NUMBER:");
    expect_row(23, " ENTER=ADD  PF3=EXIT  PF5=LIST  CLEAR=END");
    expect_cursor(3, 16);  // the IC field of the form on its LINE=4
    type_order("X0000001", "WIDGET", "10");
    expect_row(21, " ORDER X0000001 ADDED");
    expect_row(7, " UNIT PRICE:        12.50");
    expect_row(8, " ORDER TOTAL:         125.00");
    expect_row(3, " ORDER NUMBER:");  // ERASEAUP emptied the typed fields
    expect_cursor(3, 16);
    type_order("X0000001", "BOLT  ", "4");
    expect_row(21, " ORDER X0000001 ALREADY EXISTS");  // DUPREC; the cursor by its length of -1
    expect_cursor(3, 16);
    type_order("X0000002", "BADITM", "1");
    expect_row(21, " PRICING ABENDED WITH PRCE");  // the subprogram's ABEND, taken by the form's HANDLE ABEND LABEL
    expect_cursor(5, 16);
    type_order("X0000003", "ZERO  ", "0");
    expect_row(21, " PRICING ABENDED WITH ASRA");  // its division by zero
    type_order("X0000005", "SPROCK", "5");
    expect_row(21, " UNKNOWN ITEM");
    expect_cursor(5, 16);
    expect_attribute(5, 16, reverse_red);  // the shop's own X'F2' colour and highlight bytes
    type_order("X0000004", "NOPGM ", "5");
    expect_row(21, " LINK FAILED, RESP   27 RESP2    3");  // PGMIDERR for a program not in load/
    key(pc_key::home);
    key(pc_key::ctrl_end);
    enter();
    expect_row(21, " ORDER NUMBER IS REQUIRED");
    expect_attribute(3, 16, unprotected_bright);  // DFHUNIMD set by the program
    pf(3);
    EXPECT_EQ(run(), 9u);
    EXPECT_EQ(trimmed(console_.row_text(0)), "ORDER ENTRY ENDED");
    ASSERT_TRUE(stored("X0000001").has_value());
    EXPECT_EQ(stored("X0000001")->substr(8, 31), "WIDGET000100001250000012500T001");
    for (const char* number : {"X0000002", "X0000003", "X0000004", "X0000005"})
        EXPECT_FALSE(stored(number).has_value());
}

// PF5 hands over to the list, which browses the file into a queue of its
// terminal and reads the first page by READQ NEXT, the later ones by ITEM;
// PF3 deletes the queue and goes back to the form.
TEST_F(OrderAppTest, TheListPagesThroughATemporaryStorageQueue) {
    start("OE01");
    pf(5);
    expect_row(4, " A0010001  WIDGET      1                  A0010002  WIDGET      1");
    expect_row(6, "     B0020002  WIDGET      1");
    expect_row(12, "   1 OF    2");
    pf(8);
    expect_row(4, " B0020003  WIDGET      1                  C0030001  WIDGET      1");
    expect_row(12, "   2 OF    2");
    expect_row(21, " LAST PAGE");
    pf(8);  // no page after the last
    expect_row(12, "   2 OF    2");
    pf(7);
    expect_row(5, "   A0010003  WIDGET      1                  B0020001  WIDGET      1");
    expect_row(12, "   1 OF    2");
    pf(3);
    expect_row(3, " ORDER NUMBER:");
    pf(3);
    EXPECT_EQ(run(), 7u);
}

// From the cleared screen, OE03 with a whole number deletes that order and
// with four characters every order whose number begins with them, saying
// RESP, RESP2 and how many records went.
TEST_F(OrderAppTest, DeletesByKeyAndByGenericKey) {
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"OE03 A0010002", "DELETE A0010002 RESP    0 RESP2    0 RECORDS    1"},
        {"OE03 A0010002", "DELETE A0010002 RESP   13 RESP2   80 RECORDS    0"},
        {"OE03 B002", "DELETE B002     RESP    0 RESP2    0 RECORDS    3"},
        {"OE03 Q999", "DELETE Q999     RESP   13 RESP2   80 RECORDS    0"},
    };
    for (const auto& c : cases) {
        start(c.typed);
        expect_row(0, c.shown);
        key(pc_key::escape);
    }
    EXPECT_EQ(run(), 4u);
    EXPECT_EQ(numbers_on_file(), (std::vector<std::string>{"A0010001", "A0010003", "C0030001"}));
}

// The pricing program started as a transaction has no COMMAREA and abends;
// the abend screen names it and its line.
TEST_F(OrderAppTest, ThePricingProgramAloneAbendsWithItsOwnCode) {
    start("OE05");
    EXPECT_EQ(run(), 1u);
    EXPECT_NE(console_.row_text(0).find("Transaction OE05 failed with abend PRCL."), std::string::npos);
    EXPECT_EQ(trimmed(console_.row_text(3)), "Program  ORDPRC");
    EXPECT_EQ(trimmed(console_.row_text(5)), "Command  EXEC CICS ABEND");
}

}  // namespace
}  // namespace txdesk::cics
