// The shared-memory string list: its bytes against hand-built tables, the limits, corrupt and
// hostile sections read safely, and two processes (seismora-cli) on the same named section.

#include "addons/mmfile_string_list.h"
#include "addons_test_support.h"
#include "core/log.h"
#include "test_support.h"

#include <QtEndian>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using addonstest::ScopedShmNamespace;
using addonstest::SectionBytes;

// A little-endian table built by hand.
QByteArray Table(int32_t count, std::vector<int32_t> start, std::vector<int32_t> size)
{
    // The table is 260 bytes: the count at offset 0, 32 start offsets at 4..131 and 32 sizes at
    // 132..259. Entries the caller leaves out stay 0, so Table(0, {260}, {}) describes an empty
    // list whose next string would start at 260.
    QByteArray b(260, '\0');
    // Writes the lowest byte first, whatever the host order is. For example, 260 (0x104) becomes
    // 04 01 00 00.
    auto put = [&b](int offset, int32_t v) {
        for (int i = 0; i < 4; ++i)
            b[offset + i] = char((uint32_t(v) >> (8 * i)) & 0xFF);
    };
    put(0, count);
    for (size_t i = 0; i < start.size(); ++i)
        put(4 + 4 * int(i), start[i]);
    for (size_t i = 0; i < size.size(); ++i)
        put(132 + 4 * int(i), size[i]);
    return b;
}

// Overwrites bytes of the named section in place through its own descriptor, leaving the list
// object unaware. This is how the corrupt cases are planted. The name needs the leading slash that
// shm_open expects.
void Poke(const QString& name, int offset, const QByteArray& bytes)
{
    const int fd = ::shm_open(("/" + name.toUtf8()).constData(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.constData(), size_t(bytes.size()), offset), bytes.size());
    ::close(fd);
}

QByteArray Int32(int32_t v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<int32_t>(v, b.data());
    return b;
}

class MMFileStringListTest : public ::testing::Test {
protected:
    ScopedShmNamespace ns;
    QString Name() const { return TMMFileStringList::SectionName(false); }
};

// The section is 32768 bytes: the 260-byte table, then UTF-16LE text packed back to back from
// offset 260.
TEST_F(MMFileStringListTest, BytesOfTwoStringsMatchTheHandBuiltTable)
{
    TMMFileStringList writer(true, false, 1.0);
    ASSERT_TRUE(writer.Open());
    EXPECT_EQ(SectionBytes(Name()).left(260), Table(0, {260}, {}));
    EXPECT_TRUE(writer.Add(QStringLiteral("ab"), 2.0));
    EXPECT_TRUE(writer.Add(QStringLiteral("日本"), 3.0));
    EXPECT_FALSE(writer.Add(QString(), 4.0)); // an empty string uses no slot
    // Only a successful Add moves the time. The refused empty string's 4.0 is not kept.
    EXPECT_EQ(writer.LastModifiedTime(), 3.0);

    const QByteArray section = SectionBytes(Name());
    ASSERT_EQ(section.size(), 32768);
    // Each next start is the previous start plus its size: 260+4=264 and 264+4=268.
    EXPECT_EQ(section.left(260), Table(2, {260, 264, 268}, {4, 4}));
    // The text is stored as UTF-16LE code units. "ab" takes 4 bytes, and the two kanji take the
    // next 4 bytes.
    EXPECT_EQ(section.mid(260, 8), QByteArray("a\0b\0\xE5\x65\x2C\x67", 8));
    EXPECT_EQ(section.mid(268), QByteArray(32768 - 268, '\0'));

    struct stat st {};
    const int fd = ::shm_open(("/" + Name().toUtf8()).constData(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fstat(fd, &st), 0);
    ::close(fd);
    // Only the owner may read or write the section.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MMFileStringListTest, ThirtyOneStringsFillTheTableAndTheThirtySecondIsDropped)
{
    TMMFileStringList writer(true, false);
    std::vector<int32_t> start{260}, size;
    for (int i = 0; i < 31; ++i) {
        // String i has i+1 code units. The letter wraps after Z, so i=26 gives 27 'A's again.
        const QString s(i + 1, QChar(u'A' + i % 26));
        ASSERT_TRUE(writer.Add(s, 0)) << i;
        size.push_back(2 * (i + 1));
        // Only 30 next-start entries are expected, so slot 31 of the start array must stay 0 even
        // though the 31st string was written.
        if (i < 30)
            start.push_back(start.back() + size.back());
    }
    // The 32nd string is refused at 31 entries, although the text uses only 992 of the 32508
    // bytes.
    EXPECT_FALSE(writer.Add(QStringLiteral("x"), 0));
    const QByteArray section = SectionBytes(Name());
    // Slot 31 of both arrays stays 0; StartAdr[30] was set by the 30th string.
    EXPECT_EQ(section.left(260), Table(31, start, size));

    TMMFileStringList reader(false, false);
    EXPECT_EQ(reader.Count(), 31);
    // Index 30 is the 31st string: 31 copies of 'A'+4, that is 'E'.
    EXPECT_EQ(reader.GetString(30), QString(31, QChar(u'A' + 30 % 26)));
    EXPECT_EQ(reader.GetString(31), QString());
    EXPECT_EQ(reader.GetString(-1), QString());
}

TEST_F(MMFileStringListTest, AStringThatDoesNotFitIsRefusedAndTheListStaysUnchanged)
{
    TMMFileStringList writer(true, false);
    const QByteArray before = SectionBytes(Name());
    // There are 32768-260 = 32508 bytes of room, so the limit is 16254 code units. A refused
    // string must leave every byte as it was.
    EXPECT_FALSE(writer.Add(QString(16255, u'x'), 0)); // one code unit too many
    EXPECT_EQ(SectionBytes(Name()), before);

    // 16250 units take 32500 bytes, ending at 32760 and leaving exactly 8 bytes.
    ASSERT_TRUE(writer.Add(QString(16250, u'y'), 0));
    const QByteArray full = SectionBytes(Name());
    EXPECT_FALSE(writer.Add(QStringLiteral("12345"), 0)); // 10 bytes, 8 left
    EXPECT_EQ(SectionBytes(Name()), full);
    EXPECT_TRUE(writer.Add(QStringLiteral("1234"), 0)); // ends exactly at byte 32768
    TMMFileStringList reader(false, false);
    EXPECT_EQ(reader.Count(), 2);
    EXPECT_EQ(reader.GetString(1), QStringLiteral("1234"));
}

TEST_F(MMFileStringListTest, SurrogatePairsCountAsTwoUnitsAndReadBackUnchanged)
{
    TMMFileStringList writer(true, false);
    // The middle ideograph is outside the BMP, so it takes a surrogate pair. The string is 5 code
    // units and 10 bytes, which puts the next start at 260+10=270.
    const QString text = QStringLiteral("震度𠮷5");
    ASSERT_EQ(text.size(), 5);
    ASSERT_TRUE(writer.Add(text, 0));
    EXPECT_EQ(SectionBytes(Name()).left(260), Table(1, {260, 270}, {10}));
    TMMFileStringList reader(false, false);
    EXPECT_EQ(reader.GetString(0), text);
}

TEST_F(MMFileStringListTest, ReaderProtocolAcrossAClear)
{
    // A reader made before any writer stays unattached. It still reports 0 and refuses Open after
    // the writer creates the section.
    TMMFileStringList early(false, false); // before any writer: stays empty
    TMMFileStringList writer(true, false);
    writer.Add(QStringLiteral("one"), 0);
    writer.Add(QStringLiteral("two"), 0);
    EXPECT_EQ(early.Count(), 0);
    EXPECT_FALSE(early.Open());

    TMMFileStringList reader(false, false);
    int taken = 0;
    QStringList got;
    // Readers walk the list by their own index up to Count, so the caller keeps the position.
    while (taken < reader.Count())
        got << reader.GetString(taken++);
    EXPECT_EQ(got, (QStringList{"one", "two"}));

    writer.Clear(5.0);
    EXPECT_EQ(writer.LastModifiedTime(), 5.0);
    EXPECT_EQ(SectionBytes(Name()).left(260), Table(0, {260}, {}));
    writer.Add(QStringLiteral("three"), 0);
    // After a clear the list starts again at index 0. The reader is re-initialised and its own
    // index is reset before reading the new first string.
    reader.Init();
    taken = 0;
    EXPECT_EQ(reader.Count(), 1);
    EXPECT_EQ(reader.GetString(taken), QStringLiteral("three"));
}

TEST_F(MMFileStringListTest, ANewWriterClearsWhatAnOldRunLeft)
{
    {
        TMMFileStringList old(true, false);
        // The section outlives the writer object, so a reader made afterwards still sees the old
        // string.
        old.Add(QStringLiteral("left over"), 0);
    }
    TMMFileStringList reader(false, false);
    EXPECT_EQ(reader.Count(), 1);
    TMMFileStringList writer(true, false);
    // A writer opened the default way empties the table at once, and an existing reader sees this
    // without re-opening.
    EXPECT_EQ(reader.Count(), 0);
    // An appending writer (the command line) keeps what is there.
    writer.Add(QStringLiteral("kept"), 0);
    TMMFileStringList appender(true, false, 0, TMMFileStringList::TOpen::Keep);
    appender.Add(QStringLiteral("added"), 0);
    // This writer's next Add must build on the appender's entry. Otherwise "third" would overwrite
    // "added" instead of landing at index 2.
    writer.Add(QStringLiteral("third"), 0); // re-reads the table another writer changed
    EXPECT_EQ(reader.Count(), 3);
    EXPECT_EQ(reader.GetString(1), QStringLiteral("added"));
    EXPECT_EQ(reader.GetString(2), QStringLiteral("third"));
}

TEST_F(MMFileStringListTest, CorruptTablesGiveNoStringAndALogLine)
{
    testsupport::ScopedDataFolder data;
    TLog log;
    // A short sleep time lets the log thread write its lines before Stop, so EqError.log can be
    // checked afterwards.
    log.SleepTime = 1;
    log.Start();
    struct TCase {
        const char* what;
        int offset;
        QByteArray bytes;
    };
    // Offset 4 is StartAdr[0], offset 132 is Size[0] and offset 0 is the count. The base list is
    // "good", with start 260 and size 8.
    const TCase cases[] = {
        {"offset past the end", 4, Int32(32764)},
        {"negative length", 132, Int32(-4)},
        {"odd length", 132, Int32(3)},
        {"length past the end", 132, Int32(40000)},
        {"offset inside the table", 4, Int32(100)},
        {"count above 31", 0, Int32(40)},
        {"negative count", 0, Int32(-1)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh writer each round empties the section, so every case starts from one good entry.
        TMMFileStringList writer(true, false);
        ASSERT_TRUE(writer.Add(QStringLiteral("good"), 0));
        Poke(Name(), c.offset, c.bytes);
        TMMFileStringList reader(false, false);
        EXPECT_EQ(reader.GetString(0), QString());
        EXPECT_EQ(reader.Count(), 0);
        EXPECT_FALSE(reader.LastProblem().isEmpty());
        // The command line applies the same checks: it exits with status 1 and says "corrupt" on
        // stderr.
        const auto read = testsupport::RunSeismoraCli({"addon", "read"});
        EXPECT_EQ(read.status, 1);
        EXPECT_TRUE(read.err.contains("corrupt")) << read.err.constData();
        // The writer does not trust it either: it starts the list afresh.
        EXPECT_TRUE(writer.Add(QStringLiteral("again"), 0));
        // After the writer restarts the list, the same reader object reads the new table without
        // re-opening.
        EXPECT_EQ(reader.Count(), 1);
        EXPECT_EQ(reader.GetString(0), QStringLiteral("again"));
    }
    log.Stop();
    const QByteArray errors = testsupport::ReadFile(data.File("EqError.log"));
    // This line comes from the first case: start 32764 plus length 8 ends at 32772, past the
    // 32768-byte section.
    EXPECT_TRUE(errors.contains("TMMFileStringList.GetString:corrupt shared list: string 0 at offset 32764 with length 8"));
    EXPECT_TRUE(errors.contains("corrupt shared list: count 40 outside 0..31"));
}

TEST_F(MMFileStringListTest, ASectionOthersMayWriteIsRefusedByReadersAndRestrictedByTheWriter)
{
    const QByteArray path = "/" + Name().toUtf8();
    // The section is created by hand before any list object, with the size a writer uses but open
    // to everyone.
    const int fd = ::shm_open(path.constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 32768), 0);
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    TMMFileStringList reader(false, false);
    EXPECT_FALSE(reader.Open());
    TMMFileStringList writer(true, false);
    // The writer accepts the section and narrows it to 0600, which is visible through the
    // descriptor still held here.
    EXPECT_TRUE(writer.Open());
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::close(fd);
    // A section cut short is read only as far as it goes.
    writer.Add(QStringLiteral("abc"), 0);
    const int rw = ::shm_open(path.constData(), O_RDWR, 0);
    // The 262 bytes keep the whole table but only 2 of the 6 bytes of "abc". A new reader then
    // gives no count and no string.
    ASSERT_EQ(::ftruncate(rw, 262), 0);
    ::close(rw);
    TMMFileStringList late(false, false);
    EXPECT_EQ(late.Count(), 0);
    EXPECT_EQ(late.GetString(0), QString());
}

TEST_F(MMFileStringListTest, TwoProcessesThroughTheTestSection)
{
    // The command line writes (one process per record), this process and another read.
    TMMFileStringList reader(TMMFileStringList::SectionName(true), false);
    // Each send is a separate process that appends to the test section, not the one from Name().
    auto send = testsupport::RunSeismoraCli({"addon", "send", "--test", "--text", "0,ND2026,1,0,地震"});
    ASSERT_EQ(send.status, 0) << send.err.constData();
    send = testsupport::RunSeismoraCli({"addon", "send", "--test", "--text", "second \"quoted\""});
    ASSERT_EQ(send.status, 0) << send.err.constData();
    TMMFileStringList late(TMMFileStringList::SectionName(true), false);
    EXPECT_EQ(late.Count(), 2);
    EXPECT_EQ(late.GetString(0), QStringLiteral("0,ND2026,1,0,地震"));

    const auto read = testsupport::RunSeismoraCli({"addon", "read", "--test"});
    ASSERT_EQ(read.status, 0);
    ASSERT_EQ(read.lines.size(), 2);
    // Each stored string comes out as one JSON line with its index. The inner quotes come out
    // escaped.
    EXPECT_EQ(QString::fromUtf8(read.lines[0]), QStringLiteral(R"({"index":0,"text":"0,ND2026,1,0,地震"})"));
    EXPECT_EQ(QString::fromUtf8(read.lines[1]), QStringLiteral(R"({"index":1,"text":"second \"quoted\""})"));
    // The normal section was not touched.
    EXPECT_TRUE(testsupport::RunSeismoraCli({"addon", "read"}).lines.isEmpty());
    // Errors: an empty text, a full list.
    EXPECT_EQ(testsupport::RunSeismoraCli({"addon", "send", "--test"}).status, 2);
    // Indices 2 to 30 add 29 records. With the two sent ones, the list reaches its limit of 31, so
    // the next send must fail as full.
    for (int i = 2; i < 31; ++i)
        TMMFileStringList(TMMFileStringList::SectionName(true), true, 0, TMMFileStringList::TOpen::Keep).Add("r", 0);
    const auto full = testsupport::RunSeismoraCli({"addon", "send", "--test", "--text", "one more"});
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(full.err.contains("full"));
}

TEST(MMFatCodec, EncodeDecodeAndCheck)
{
    TMMF_FAT fat;
    fat.Count = 2;
    fat.StartAdr = {260, 264, 270};
    fat.Size = {4, 6};
    const QByteArray b = TMMFileStringList::EncodeFat(fat);
    // Encoding gives exactly the hand-built little-endian layout, and decoding it gives the same
    // structure back.
    EXPECT_EQ(b, Table(2, {260, 264, 270}, {4, 6}));
    EXPECT_EQ(TMMFileStringList::DecodeFat(b), fat);
    EXPECT_FALSE(TMMFileStringList::CheckFat(fat, 32768));
    // CheckFat reports a problem with true. With a size of 269 the second string, 264+6=270, runs
    // past the end.
    EXPECT_TRUE(TMMFileStringList::CheckFat(fat, 269)); // the second string would end at 270
}

} // namespace
