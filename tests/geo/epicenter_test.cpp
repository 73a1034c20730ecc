/*
 * Tests the position-to-epicentre converter and the shared epicentre list on small files written
 * into a temporary folder for each test. The fixture writes two code-and-name tables and a mesh of
 * kMeshBytes in which only a few cells hold a code. Each test then builds a converter from file
 * paths and looks up positions. A lookup finds the mesh cell under a longitude and latitude, reads
 * the code from its first two bytes, and takes the name from the second table. Failures are
 * checked through the error-log text that ErrorLogCapture collects.
 */
#include "core/epicenter.h"
#include "error_log.h"
#include "test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
using testsupport::C;

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The cell offset is (row * kMeshCols + col) * kMeshCellBytes, with the code stored low byte
// first. By the lookup cases, row 360 and column 440 is the cell at 38.00N, 142.00E, since rows
// step 0.05 degrees north from 20N and columns 0.05 degrees east from 120E.
void SetCell(QByteArray& mesh, int row, int col, int code)
{
    const int at = (row * kMeshCols + col) * kMeshCellBytes;
    mesh[at] = char(code & 0xFF);
    mesh[at + 1] = char(code >> 8);
    mesh[at + 2] = char(0x34); // the catalog code is never what is returned
    mesh[at + 3] = char(0x12);
}

class EpicenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Write(File("EpiCenter1.dat"), "1001,米国、アラスカ州中央部\n");
        // The second table mixes CRLF endings, a blank line and the zero-padded codes 011 and 010.
        // The lookups expect five entries, the first with the number 11, so the blank line is
        // skipped and the padding parsed away.
        Write(File("EpiCenter2.dat"), "011,北海道地方\r\n\r\n288,三陸沖\r\n999,遠地\r\n300,茨城県南部\r\n010,十\r\n");
        QByteArray mesh(kMeshBytes, '\0');
        SetCell(mesh, 360, 440, 288);  // 38.00-38.05 N, 142.00-142.05 E
        SetCell(mesh, 599, 699, 999);  // the last cell
        SetCell(mesh, 0, 0, 300);      // the first cell
        SetCell(mesh, 500, 600, 5);    // a code below the named range
        SetCell(mesh, 501, 600, 11);   // the lowest named code
        SetCell(mesh, 503, 600, 10);   // just below the named range, though in the table
        SetCell(mesh, 502, 600, 1000); // above the named range
        Write(File("EpicenterMesh.dat"), mesh);
    }
    QString File(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_dir;
};

struct LookupCase {
    const char* Lon;
    const char* Lat;
    int Code; // -1: left alone
    const char* Name;
};
} // namespace

TEST_F(EpicenterTest, LooksUpTheCellUnderAPosition)
{
    const TCnvPosToEpicenter cnv(File("EpiCenter1.dat"), File("EpiCenter2.dat"), File("EpicenterMesh.dat"));
    ASSERT_TRUE(cnv.HasMesh());
    EXPECT_EQ(cnv.ECList1().size(), 1u);
    ASSERT_EQ(cnv.ECList2().size(), 5u);
    EXPECT_EQ(cnv.ECList2()[0].Code, 11);
    // 142.0499 still lies in the 142.00 cell, while 142.05 is the next cell, whose code 0 gives an
    // empty name. Codes outside the named range come back as numbers with no name, even 10, which
    // the table holds. Positions off the mesh leave the code at -1.
    const LookupCase cases[] = {
        {"142.0", "38.0", 288, "三陸沖"},
        {"142.0499", "38.0499", 288, "三陸沖"},
        {"142.05", "38.0", 0, ""},
        {"154.9999", "49.9999", 999, "遠地"},
        {"120.0", "20.0", 300, "茨城県南部"},
        {"150.0", "45.0", 5, ""},
        {"150.0", "45.05", 11, "北海道地方"},
        {"150.0", "45.15", 10, ""},
        {"150.0", "45.1", 1000, ""},
        {"155.0", "49.0", -1, ""},   // east edge is outside
        {"140.0", "50.0", -1, ""},   // north edge is outside
        {"119.9999", "30.0", -1, ""},
        {"140.0", "19.9999", -1, ""},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(std::string(c.Lon) + "," + c.Lat);
        int code = -1;
        EXPECT_EQ(cnv.GetEpicenter(C(c.Lon), C(c.Lat), code, ectBosai), QString::fromUtf8(c.Name));
        EXPECT_EQ(code, c.Code);
    }
    int code = -1;
    // Asking for the catalog kind at a cell that does hold a code still returns an empty name and
    // leaves the code untouched.
    EXPECT_EQ(cnv.GetEpicenter(C("142.0"), C("38.0"), code, ectCatalog), "");
    EXPECT_EQ(code, -1);
}

TEST_F(EpicenterTest, AShortOrMissingMeshIsAnErrorNotAReadPastTheEnd)
{
    // A mesh two bytes short of kMeshBytes is refused whole, just like a missing file.
    Write(File("short.dat"), QByteArray(kMeshBytes - 2, '\x01'));
    for (const char* mesh : {"short.dat", "missing.dat"}) {
        SCOPED_TRACE(mesh);
        ErrorLogCapture log;
        const TCnvPosToEpicenter cnv(File("EpiCenter1.dat"), File("EpiCenter2.dat"), File(mesh));
        EXPECT_FALSE(cnv.HasMesh());
        EXPECT_TRUE(log.Text().contains(QStringLiteral("TCnvPosToEpicenter.PrepareEpicenterData")));
        int code = -1;
        // The last cell would lie past the end of the short file, so the lookup returns an empty
        // name, leaves the code alone and logs an error.
        EXPECT_EQ(cnv.GetEpicenter(C("154.9999"), C("49.9999"), code, ectBosai), "");
        EXPECT_EQ(code, -1);
        EXPECT_TRUE(log.Text().contains(QStringLiteral("TCnvPosToEpicenter.GetEpicenter")));
    }
}

TEST_F(EpicenterTest, ATableStopsAtTheFirstLineWithoutANumericCode)
{
    // Reading stops at "xx": 200,C is dropped even though it is valid, and the missing second
    // table leaves an empty list.
    Write(File("bad.dat"), "100,A\nxx,B\n200,C\n");
    ErrorLogCapture log;
    const TCnvPosToEpicenter cnv(File("bad.dat"), File("missing.dat"), File("EpicenterMesh.dat"));
    ASSERT_EQ(cnv.ECList1().size(), 1u);
    EXPECT_EQ(cnv.ECList1()[0].Name, "A");
    EXPECT_TRUE(cnv.ECList2().empty());
    EXPECT_TRUE(log.Text().contains(QStringLiteral("TCnvPosToEpicenter.PrepareEpicenterList")));
}

TEST_F(EpicenterTest, TheSharedListIsPublishedWhole)
{
    // This file has spaces around a line, a blank line, a third field and a line with only a code.
    // The list trims the spaces, skips the blank line, ignores the extra field and gives the
    // code-only line an empty name; codes stay as text, so "011" keeps its zero.
    Write(File("list.dat"), " 011,北海道地方 \n\n288,三陸沖,extra\n350\n");
    MakeEpiCenterList(File("list.dat"));
    const auto first = EpiCenterList();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 3u);
    EXPECT_EQ((*first)[0].Code, "011");
    EXPECT_EQ((*first)[0].Name, "北海道地方");
    EXPECT_TRUE((*first)[0].Enabeled);
    EXPECT_EQ((*first)[1].Name, "三陸沖");
    EXPECT_EQ((*first)[2].Code, "350");
    EXPECT_EQ((*first)[2].Name, "");

    // A reader keeps the list it holds while the list is rebuilt; a failed rebuild leaves an
    // empty list and an error.
    ErrorLogCapture log;
    MakeEpiCenterList(File("missing.dat"));
    // The earlier snapshot still holds three entries: a rebuild puts a new list in place instead
    // of emptying the one readers hold.
    EXPECT_EQ(first->size(), 3u);
    ASSERT_TRUE(EpiCenterList());
    EXPECT_TRUE(EpiCenterList()->empty());
    EXPECT_TRUE(log.Text().contains(QStringLiteral("MakeEpiCenterList")));
}
