// DOS names onto host paths: trailing blanks, backslashes, mapped and unmapped drives.
#include <gtest/gtest.h>

#include <map>

#include "keyed_test_support.h"

namespace txdesk::facilities::keyed {
namespace {

Environment fake_environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        auto it = values.find(std::string(name));
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(DosNameTest, MapsNamesOntoTheHost) {
    auto environment = fake_environment({{"TXDESK_DRIVE_C", "/srv/c"}, {"TXDESK_DRIVE_A", "/media/a/"}});
    struct Case {
        std::string dos;
        std::optional<std::string> host;
    };
    const Case cases[] = {
        {"MPMSTR01.DAT" + std::string(28, ' '), "MPMSTR01.DAT"},
        {"C:\\CICS\\KWTSTPCT.DAT      ", "/srv/c/CICS/KWTSTPCT.DAT"},
        {"c:\\CICS\\KWTSTPCT.DAT", "/srv/c/CICS/KWTSTPCT.DAT"},
        {"A:KWTSTFCT.DAT", "/media/a/KWTSTFCT.DAT"},
        {"\\DATA\\MPSCRN01.DAT", "/DATA/MPSCRN01.DAT"},
        {"SUB\\DIR\\X.DAT ", "SUB/DIR/X.DAT"},
        {"B:KWTSTFCT.DAT", std::nullopt},  // drive B is not mapped
        {"B:", std::nullopt},
        {std::string(40, ' '), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos);
        auto host = map_dos_name(c.dos, environment);
        ASSERT_EQ(host.has_value(), c.host.has_value());
        if (host) {
            EXPECT_EQ(host->string(), *c.host);
        }
    }
}

TEST(DosNameTest, TheIndexFileReplacesTheExtension) {
    EXPECT_EQ(index_path_for("/srv/c/MPMSTR01.DAT").string(), "/srv/c/MPMSTR01.IDX");
    EXPECT_EQ(index_path_for("KWTSTPCT.dat").string(), "KWTSTPCT.IDX");
    EXPECT_EQ(index_path_for("NOEXT").string(), "NOEXT.IDX");
}

class DriveMappingTest : public testing::KeyedDirectory {};

TEST_F(DriveMappingTest, AMappedDriveReachesItsDirectoryAndAnUnmappedOneIsMissing) {
    auto environment = fake_environment({{"TXDESK_DRIVE_D", dir_.string()}});
    std::string name = "D:\\KWTSTPCT.DAT" + std::string(25, ' ');
    KeyedFile file({name, 12, 4}, environment);
    ASSERT_EQ(file.open(OpenMode::output), status::success);
    ASSERT_EQ(file.write(testing::make_record("CERR", 12)), status::success);
    ASSERT_EQ(file.close(), status::success);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "KWTSTPCT.DAT"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "KWTSTPCT.IDX"));

    KeyedFile unmapped({"E:\\KWTSTPCT.DAT", 12, 4}, environment);
    EXPECT_EQ(unmapped.open(OpenMode::input), status::missing_file);
    EXPECT_FALSE(unmapped.open(OpenMode::output).ok());
    EXPECT_EQ(unmapped.close(), status::not_open);
}

}  // namespace
}  // namespace txdesk::facilities::keyed
