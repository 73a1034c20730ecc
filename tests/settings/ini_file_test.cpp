// The in-memory INI file: parsing, typed reads and writes, and writing the file in one go.

#include "core/ini_file.h"
#include "test_support.h"
#include "write_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {
TMemIniFile FromText(const char* text)
{
    TMemIniFile ini;
    ini.LoadFromBytes(QByteArray(text));
    return ini;
}
} // namespace

TEST(IniFile, KeepsSectionsKeysAndValuesAsWritten)
{
    const TMemIniFile ini = FromText("\xEF\xBB\xBF; note before any section\r\n"
                                     "[Map 1]\r\n"
                                     "Zoom = 24.6\r\n"
                                     "Name=\"quoted\" ; not a comment\r\n"
                                     "URL=http://x/?a=b\r\n"
                                     "\r\n"
                                     "[b]\r\n"
                                     "Text=地震\r\n"
                                     "[MAP 1]\r\n"
                                     "Late=1\r\n"
                                     "zoom=99\r\n");
    EXPECT_EQ(ini.ReadSections(), QStringList({"Map 1", "b"}));
    EXPECT_EQ(ini.FirstSection(), "Map 1");
    EXPECT_EQ(ini.ReadSection("map 1"), QStringList({"Zoom", "Name", "URL", "Late", "zoom"}));
    EXPECT_EQ(ini.ReadString("Map 1", "ZOOM"), "24.6"); // the first of two equal keys counts
    EXPECT_EQ(ini.ReadString("Map 1", "Name"), "\"quoted\" ; not a comment");
    EXPECT_EQ(ini.ReadString("Map 1", "URL"), "http://x/?a=b");
    EXPECT_EQ(ini.ReadString("b", "Text"), QString::fromUtf8("地震"));
    EXPECT_EQ(ini.ReadSectionValues("b"), QStringList({QString::fromUtf8("Text=地震")}));
    EXPECT_EQ(ini.ReadString("b", "Missing", "def"), "def");
    EXPECT_TRUE(ini.ValueExists("B", "text"));
    EXPECT_FALSE(ini.SectionExists("c"));
    // Written back with CR LF as read, without the byte-order mark, the note kept.
    EXPECT_EQ(ini.ToBytes(), QByteArray("; note before any section\r\n\r\n"
                                        "[Map 1]\r\nZoom=24.6\r\nName=\"quoted\" ; not a comment\r\nURL=http://x/?a=b\r\nLate=1\r\nzoom=99\r\n\r\n"
                                        "[b]\r\nText=地震\r\n\r\n"));
}

// Two files joined into one (an editor that writes a byte-order mark, then a second file
// appended): a mark at the start of a later line is not part of the line. Found by fuzzing:
// the line "\uFEFF[ ]" was kept as text before any section, written back at the start of the
// file, and read again as a mark and a section, so the file changed its sections.
TEST(IniFile, AByteOrderMarkInsideTheFileStartsNoLine)
{
    for (const char* text : {"\n\xEF\xBB\xBF[ ]\n.6\r\n", "[a]\nx=1\n\xEF\xBB\xBF\xEF\xBB\xBF[b]\ny=2\n"}) {
        const TMemIniFile ini = FromText(text);
        TMemIniFile again;
        again.LoadFromBytes(ini.ToBytes());
        EXPECT_EQ(again.ReadSections(), ini.ReadSections()) << text;
        EXPECT_EQ(again.ToBytes(), ini.ToBytes()) << text;
    }
    const TMemIniFile joined = FromText("[a]\nx=1\n\xEF\xBB\xBF[b]\ny=2\n");
    EXPECT_EQ(joined.ReadSections(), QStringList({"a", "b"}));
    EXPECT_EQ(joined.ReadString("b", "y"), "2");
}

TEST(IniFile, ReadsShiftJisFiles)
{
    const QByteArray sjis("[a]\nName=\x93\x8c\x8b\x9e\n"); // 東京
    TMemIniFile ini;
    ini.LoadFromBytes(sjis);
    EXPECT_EQ(ini.ReadString("a", "Name"), QString::fromUtf8("東京"));
    EXPECT_EQ(ini.ToBytes(), QByteArray("[a]\nName=東京\n\n"));
}

TEST(IniFile, TypedReads)
{
    struct Case {
        const char* stored;
        int integer; // default 7
        bool boolean; // default true
        double number; // default 0.25
    };
    const Case cases[] = {
        {"12", 12, true, 12},
        {"-3", -3, true, -3},
        {"0", 0, false, 0},
        {"$70", 0x70, true, 0.25},
        {"0x1F", 31, true, 0.25},
        {"1.5", 7, true, 1.5},
        {"True", 7, true, 0.25},
        {"abc", 7, true, 0.25},
        {"", 7, true, 0.25},
        {"99999999999", 7, true, 99999999999.0},
        {"1,5", 7, true, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        TMemIniFile ini;
        ini.WriteString("s", "k", QString::fromUtf8(c.stored));
        EXPECT_EQ(ini.ReadInteger("s", "k", 7), c.integer);
        EXPECT_EQ(ini.ReadBool("s", "k", true), c.boolean);
        EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "k", 0.25), c.number);
    }
    EXPECT_FALSE(FromText("[s]\nk=0\n").ReadBool("s", "k", true));
    EXPECT_EQ(TMemIniFile().ReadInteger("s", "k", 5), 5);
}

TEST(IniFile, TypedWrites)
{
    const std::pair<double, const char*> floats[] = {
        {3.5, "3.5"}, {4.0, "4"}, {24.6, "24.6"}, {1.1, "1.1"}, {135.6, "135.6"}, {-0.0, "0"}, {0.1 + 0.2, "0.3"}, {-1.25, "-1.25"},
    };
    for (const auto& [value, text] : floats)
        EXPECT_EQ(TMemIniFile::FloatToStr(value), text) << text;

    TMemIniFile ini = FromText("[a]\nx=1\n; trailing note\n[b]\ny=2\n");
    ini.WriteBool("a", "t", true);
    ini.WriteBool("a", "f", false);
    ini.WriteInteger("c", "n", -1000);
    ini.WriteString("b", "y", "changed");
    EXPECT_EQ(ini.ToBytes(), QByteArray("[a]\nx=1\nt=1\nf=0\n; trailing note\n\n[b]\ny=changed\n\n[c]\nn=-1000\n\n"));

    ini.DeleteKey("A", "X");
    ini.EraseSection("B");
    EXPECT_EQ(ini.ReadSections(), QStringList({"a", "c"}));
    EXPECT_EQ(ini.ReadSection("a"), QStringList({"t", "f"}));
}

TEST(IniFile, UpdateFileWritesInOneGoWithTheChosenMode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.ini");
    ASSERT_TRUE(WriteFile(path, "[old]\nk=v\n"));
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));

    TMemIniFile ini(path);
    EXPECT_EQ(ini.ReadString("old", "k"), "v");
    ini.WriteString("new", "key", "value");
    ini.SetFileMode(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QString error;
    ASSERT_TRUE(ini.UpdateFile(&error)) << error.toStdString();
    EXPECT_EQ(ReadFile(path), QByteArray("[old]\nk=v\n\n[new]\nkey=value\n\n"));
    EXPECT_EQ(QFile::permissions(path) & 0xF0FF, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // A folder that does not exist: reported, nothing written.
    ini.SetFileName(dir.filePath("missing/s.ini"));
    EXPECT_FALSE(ini.UpdateFile(&error));
    EXPECT_FALSE(error.isEmpty());

    TMemIniFile unreadable;
    EXPECT_FALSE(unreadable.LoadFromFile(dir.filePath("none.ini"), &error));
    EXPECT_TRUE(TMemIniFile(dir.filePath("none.ini")).ReadSections().isEmpty());
}
