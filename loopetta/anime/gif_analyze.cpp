/*
 * Reads GIF bytes into a list of block records (header, graphic control, image, comment, plain
 * text and application extensions, trailer, unknown bytes) and writes such a list back out as
 * bytes. TCursor walks the input and throws TTruncated when a read would pass the end; DecodeNow
 * catches that in one place and turns it into an error naming the step being decoded. TWriter
 * appends each record's fields in the same order and layout TCursor read them, so EncodeNow
 * reproduces the structure. SaveData runs EncodeNow, writes the file and then keeps the written
 * bytes as the loaded data.
 */
#include "loopetta/anime/gif_analyze.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <cstring>
#include <string_view>

namespace {

// A read past the end of the data.
struct TTruncated {
    // The name of the decoding step, put into the error message; the steps passed are string
    // literals, so the pointer stays valid after the throw.
    const char* Step;
};

// Holds a reference to the data, so the array must outlive the cursor; m_pos never passes
// m_data.size().
class TCursor {
public:
    TCursor(const QByteArray& data, int pos) : m_data(data), m_pos(pos) {}
    int Pos() const { return m_pos; }
    bool AtEnd() const { return m_pos >= m_data.size(); }
    // Throws instead of returning a sentinel, so a single catch in DecodeNow covers every short
    // read; on a throw m_pos is not advanced.
    uint8_t Byte(const char* step)
    {
        if (m_pos >= m_data.size())
            throw TTruncated{step};
        return uint8_t(m_data[m_pos++]);
    }
    uint16_t Word(const char* step)
    {
        // The low byte is read in its own statement so the two reads happen in order. GIF words
        // are little-endian: bytes 0x40 0x01 give 0x0140 = 320.
        const uint16_t lo = Byte(step);
        return uint16_t(lo | (Byte(step) << 8));
    }
    template <std::size_t N, typename T>
    void Bytes(std::array<T, N>& out, const char* step)
    {
        // Checked before copying, so a short input never yields a partly filled array.
        Need(int(N), step);
        std::memcpy(out.data(), m_data.constData() + m_pos, N);
        m_pos += int(N);
    }
    QByteArray Bytes(int n, const char* step)
    {
        // n may be 0 (a flag with no colour table), giving an empty array without moving the
        // cursor.
        Need(n, step);
        QByteArray out = m_data.mid(m_pos, n);
        m_pos += n;
        return out;
    }
    // Sub-blocks until and including the zero-length one.
    TBlocks SubBlocks(const char* step)
    {
        // Each sub-block is a size byte and that many bytes. The zero-length terminator is kept as
        // a block too, so bytes 03 'a' 'b' 'c' 00 give two blocks, of sizes 3 and 0.
        TBlocks blocks;
        for (;;) {
            TBlock b;
            b.BlockSize = Byte(step);
            Need(b.BlockSize, step);
            std::memcpy(b.Data.data(), m_data.constData() + m_pos, b.BlockSize);
            m_pos += b.BlockSize;
            blocks.push_back(b);
            if (b.BlockSize == 0)
                return blocks;
        }
    }

private:
    void Need(int n, const char* step) const
    {
        // Compares against the bytes left rather than m_pos + n, so a large n cannot overflow the
        // sum.
        if (n > m_data.size() - m_pos)
            throw TTruncated{step};
    }
    const QByteArray& m_data;
    int m_pos;
};

// Bit 7 of a packed byte flags a colour table; the low three bits give 2^(bits+1) entries of 3
// bytes. 0xF7 gives 256 entries, 768 bytes; 0x80 gives 2 entries, 6 bytes; a clear flag gives 0.
int TableLength(uint8_t bits)
{
    return (bits & 0x80) ? 3 * (1 << ((bits & 7) + 1)) : 0;
}

class TWriter {
public:
    // Appends to the caller's array; nothing is cleared here.
    explicit TWriter(QByteArray& out) : m_out(out) {}
    void Byte(uint8_t b) { m_out.append(char(b)); }
    void Word(uint16_t w)
    {
        // Low byte first, the order TCursor::Word reads.
        Byte(uint8_t(w & 0xFF));
        Byte(uint8_t(w >> 8));
    }
    template <std::size_t N, typename T>
    void Bytes(const std::array<T, N>& a) { m_out.append(reinterpret_cast<const char*>(a.data()), qsizetype(N)); }
    // A colour table of exactly the length its flag asks for (zero-padded or cut).
    void Table(const QByteArray& table, uint8_t bits)
    {
        // The length comes from the flag byte, not from the stored table, so the written file
        // agrees with what a reader will expect from TheBits.
        const int n = TableLength(bits);
        m_out.append(table.left(n));
        if (table.size() < n)
            m_out.append(QByteArray(n - int(table.size()), '\0'));
    }
    void SubBlocks(const TBlocks& blocks)
    {
        for (const TBlock& b : blocks) {
            Byte(b.BlockSize);
            m_out.append(reinterpret_cast<const char*>(b.Data.data()), b.BlockSize);
        }
        // A list that lost its terminator still makes a well-formed block.
        if (blocks.empty() || blocks.back().BlockSize != 0)
            Byte(0);
    }

private:
    QByteArray& m_out;
};

QString Hex(unsigned v, int digits)
{
    // digits is a minimum width: Hex(0x3B, 2) gives "0x3B", Hex(1234, 8) gives "0x000004D2".
    return QStringLiteral("0x") + QString::number(v, 16).rightJustified(digits, QLatin1Char('0')).toUpper();
}

// Bounds how many unknown bytes between blocks are recorded before decoding gives up.
constexpr int kMaxUnknown = 9;

} // namespace

bool TGifAnalyze::LoadData(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read %1: %2").arg(fileName, f.errorString());
        return false;
    }
    // The whole file is read at once; a short read is found later as a truncation during decoding.
    return LoadBytes(f.readAll());
}

bool TGifAnalyze::LoadBytes(const QByteArray& bytes)
{
    // MS keeps the raw bytes; the records are decoded from it.
    MS = bytes;
    m_error.clear();
    return DecodeNow();
}

void TGifAnalyze::Add(TBlockType type, const QString& caption, TBlockData block, const QString& info)
{
    auto item = std::make_unique<TItemRec>();
    item->BlockType = type;
    item->Caption = caption;
    item->Info = info;
    item->Block = std::move(block);
    FBlockList.push_back(std::move(item));
}

bool TGifAnalyze::DecodeNow()
{
    // The counters restart before each decode; empty data is success with no record added.
    FControlExtensionCount = 0;
    FImageBlockCount = 0;
    if (MS.isEmpty())
        return true;
    TCursor c(MS, 0);
    int unknown = 0;
    // step is reassigned before each block, so a truncation error names the block that was being
    // read.
    const char* step = "TGifAnalyze.DecodeHeader";
    try {
        THeader h;
        c.Bytes(h.Signature, step);
        c.Bytes(h.Version, step);
        // Only the three signature bytes are checked; the version is stored as found.
        if (std::string_view(h.Signature.data(), 3) != "GIF") {
            m_error = QStringLiteral("TGifAnalyze.DecodeHeader: not a GIF file");
            return false;
        }
        h.LogicalScreenWidth = c.Word(step);
        h.LogicalScreenHeight = c.Word(step);
        h.TheBits = c.Byte(step);
        h.BackgroundColorIndex = c.Byte(step);
        h.PixelAspectRatio = c.Byte(step);
        // The global colour table's length follows from the packed byte just read.
        h.ColorTable = c.Bytes(TableLength(h.TheBits), step);
        Add(TBlockType::btHeader, QStringLiteral("Header"), std::move(h));

        step = "TGifAnalyze.DecodeNow";
        if (c.AtEnd())
            return true; // the header alone: no block and no trailer, as the writer leaves it
        // The byte that introduces the next block.
        uint8_t next = c.Byte(step);
        for (;;) {
            // The introducer has already been consumed, hence the minus one; each block's Size
            // counts from this offset and so includes the introducer.
            const int address = c.Pos() - 1;
            // The trailer also right after the header (a file of no image).
            if (next == 0x3B) {
                FTrailer = next;
                Add(TBlockType::btTrailer, QStringLiteral("Trailer"), std::monostate{});
                break;
            }
            // Image descriptor: position and size words, packed byte, optional local table,
            // minimum code size, then the LZW data as sub-blocks.
            if (next == 0x2C) {
                step = "TGifAnalyze.DecodeImageBlock";
                TImageBlock b;
                b.Address = address;
                b.Index = FImageBlockCount++;
                b.ImageLeftPosition = c.Word(step);
                b.ImageTopPosition = c.Word(step);
                b.ImageWidth = c.Word(step);
                b.ImageHeight = c.Word(step);
                b.TheBits = c.Byte(step);
                b.LocalColorTable = c.Bytes(TableLength(b.TheBits), step);
                b.LZWMinimumCodeSide = c.Byte(step);
                b.Blocks = c.SubBlocks(step);
                // Size spans from the separator through the terminating sub-block.
                b.Size = c.Pos() - address;
                // The index is copied before b is moved into the list.
                const int index = b.Index;
                Add(TBlockType::btImgBlock, QStringLiteral("ImageBlock(%1)").arg(index), std::move(b));
            } else if (next == 0x21) {
                // 0x21 introduces an extension; its label byte chooses the layout.
                const uint8_t label = c.Byte("TGifAnalyze.DecodeNow");
                if (label == 0xF9) {
                    step = "TGifAnalyze.DecodeGraphicControlExtension";
                    TGraphicControlExtension g;
                    g.Address = address;
                    g.Index = FControlExtensionCount++;
                    // The fields are read at fixed positions whatever BlockSize holds.
                    g.BlockSize = c.Byte(step);
                    g.TheBits = c.Byte(step);
                    g.DelayTime = c.Word(step);
                    g.TransparentColorIndex = c.Byte(step);
                    g.BlockTerminator = c.Byte(step);
                    g.Size = c.Pos() - address;
                    const int index = g.Index;
                    Add(TBlockType::btCtrlExt, QStringLiteral("GraphicControlExtension(%1)").arg(index), std::move(g));
                } else if (label == 0xFE) {
                    step = "TGifAnalyze.DecodeCommentExtension";
                    TCommentExtension e;
                    e.Address = address;
                    // A comment extension is only sub-blocks after its label.
                    e.Blocks = c.SubBlocks(step);
                    e.Size = c.Pos() - address;
                    Add(TBlockType::btCommentExt, QStringLiteral("CommentExtension"), std::move(e));
                } else if (label == 0x01) {
                    step = "TGifAnalyze.DecodePlainTextExtension";
                    TTextExtension t;
                    t.Address = address;
                    t.BlockSize = c.Byte(step);
                    t.TextGridLeftPosition = c.Word(step);
                    t.TextGridTopPosition = c.Word(step);
                    t.TextGridWidth = c.Word(step);
                    t.TextGridHeight = c.Word(step);
                    t.CharacterCellWidth = c.Byte(step);
                    t.CharacterCellHeight = c.Byte(step);
                    t.TextForegroundColorIndex = c.Byte(step);
                    t.TextBackgroundColorIndex = c.Byte(step);
                    t.Blocks = c.SubBlocks(step);
                    t.Size = c.Pos() - address;
                    Add(TBlockType::btTextExt, QStringLiteral("TextExtension"), std::move(t));
                } else if (label == 0xFF) {
                    step = "TGifAnalyze.DecodeApplicationExtension";
                    TApplicationExtension a;
                    a.Address = address;
                    a.BlockSize = c.Byte(step);
                    // The identifier and authentication code are fixed-size arrays read whole,
                    // then the application data follows as sub-blocks.
                    c.Bytes(a.ApplicationIdentifier, step);
                    c.Bytes(a.ApplicationAuthenticationCode, step);
                    a.Blocks = c.SubBlocks(step);
                    a.Size = c.Pos() - address;
                    Add(TBlockType::btAppExt, QStringLiteral("AppExtension"), std::move(a));
                }
                // Any other label: consumed; what follows is read as if between blocks.
            } else {
                // Any other byte is recorded with its value and offset, and reading goes on at the
                // next byte: byte 0x00 at offset 1234 gives "\"0x00\" in 0x000004D2".
                Add(TBlockType::btUnknown, QStringLiteral("Unknown Extension"), std::monostate{},
                    QStringLiteral("\"%1\" in %2").arg(Hex(next, 2), Hex(unsigned(address), 8)));
                if (++unknown >= kMaxUnknown) {
                    m_error = QStringLiteral("Too many unknown extensions !");
                    return false;
                }
            }
            step = "TGifAnalyze.DecodeNow";
            // Data that ends between blocks without a trailer still decodes successfully.
            if (c.AtEnd())
                break;
            next = c.Byte(step);
        }
    } catch (const TTruncated& t) {
        // The offset is where the cursor stood; a failed Word may already have consumed its first
        // byte.
        m_error = QStringLiteral("%1: the data ends inside a block (offset %2 of %3 bytes)")
                      .arg(QLatin1String(t.Step))
                      .arg(c.Pos())
                      .arg(MS.size());
        return false;
    }
    return true;
}

bool TGifAnalyze::EncodeNow(QByteArray& out)
{
    // Records are written in list order, so the list's order decides the file's layout.
    out.clear();
    if (FBlockList.empty()) {
        m_error = QStringLiteral("TGifAnalyze.EncodeNow: no blocks");
        return false;
    }
    TWriter w(out);
    for (const auto& item : FBlockList) {
        switch (item->BlockType) {
        case TBlockType::btHeader:
            // A record whose variant does not hold the matching type writes nothing.
            if (const auto* h = std::get_if<THeader>(&item->Block)) {
                w.Bytes(h->Signature);
                w.Bytes(h->Version);
                w.Word(h->LogicalScreenWidth);
                w.Word(h->LogicalScreenHeight);
                w.Byte(h->TheBits);
                w.Byte(h->BackgroundColorIndex);
                w.Byte(h->PixelAspectRatio);
                w.Table(h->ColorTable, h->TheBits);
            }
            break;
        case TBlockType::btAppExt:
            if (const auto* a = std::get_if<TApplicationExtension>(&item->Block)) {
                // The introducer and label are written from the record's fields rather than from
                // constants.
                w.Byte(a->ExtensionIntroducer);
                w.Byte(a->ExtensionLabel);
                w.Byte(a->BlockSize);
                w.Bytes(a->ApplicationIdentifier);
                w.Bytes(a->ApplicationAuthenticationCode);
                w.SubBlocks(a->Blocks);
            }
            break;
        case TBlockType::btCtrlExt:
            if (const auto* g = std::get_if<TGraphicControlExtension>(&item->Block)) {
                w.Byte(g->ExtensionIntroducer);
                w.Byte(g->GraphicControlLabel);
                w.Byte(g->BlockSize);
                w.Byte(g->TheBits);
                w.Word(g->DelayTime);
                w.Byte(g->TransparentColorIndex);
                w.Byte(g->BlockTerminator);
            }
            break;
        case TBlockType::btImgBlock:
            if (const auto* b = std::get_if<TImageBlock>(&item->Block)) {
                w.Byte(b->ImageSeparator);
                w.Word(b->ImageLeftPosition);
                w.Word(b->ImageTopPosition);
                w.Word(b->ImageWidth);
                w.Word(b->ImageHeight);
                w.Byte(b->TheBits);
                w.Table(b->LocalColorTable, b->TheBits);
                w.Byte(b->LZWMinimumCodeSide);
                w.SubBlocks(b->Blocks);
            }
            break;
        case TBlockType::btCommentExt:
            if (const auto* e = std::get_if<TCommentExtension>(&item->Block)) {
                w.Byte(e->ExtensionIntroducer);
                w.Byte(e->CommentLabel);
                w.SubBlocks(e->Blocks);
            }
            break;
        case TBlockType::btTextExt:
            if (const auto* t = std::get_if<TTextExtension>(&item->Block)) {
                w.Byte(t->ExtensionIntroducer);
                w.Byte(t->PlainTextLabel);
                w.Byte(t->BlockSize);
                w.Word(t->TextGridLeftPosition);
                w.Word(t->TextGridTopPosition);
                w.Word(t->TextGridWidth);
                w.Word(t->TextGridHeight);
                w.Byte(t->CharacterCellWidth);
                w.Byte(t->CharacterCellHeight);
                w.Byte(t->TextForegroundColorIndex);
                w.Byte(t->TextBackgroundColorIndex);
                w.SubBlocks(t->Blocks);
            }
            break;
        case TBlockType::btTrailer:
            // The trailer byte saved during decoding.
            w.Byte(FTrailer);
            break;
        case TBlockType::btUnknown:
            // Unknown records write nothing, so stray bytes of the input are dropped on save.
            break;
        }
    }
    return true;
}

bool TGifAnalyze::SaveData(const QString& fileName)
{
    QByteArray out;
    if (!EncodeNow(out))
        return false;
    // QSaveFile replaces the target only on commit, so a failed write leaves any existing file as
    // it was.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit()) {
        m_error = QStringLiteral("cannot write %1: %2").arg(fileName, f.errorString());
        return false;
    }
    // After a successful save the loaded bytes match the file.
    MS = out;
    return true;
}

const TItemRec* TGifAnalyze::GetBlockListRec(int index) const
{
    // An index out of range gives nullptr instead of failing.
    if (index < 0 || index >= Count())
        return nullptr;
    return FBlockList[std::size_t(index)].get();
}

void TGifAnalyze::DataClear()
{
    // Resets the records, counters, raw bytes and error together, so no state is left from earlier
    // data.
    FBlockList.clear();
    FControlExtensionCount = 0;
    FImageBlockCount = 0;
    MS.clear();
    m_error.clear();
}

QString TGifAnalyze::Describe(const TItemRec& item)
{
    // The caption comes first, then one line per field of whichever block type the record holds.
    QStringList lines{item.Caption};
    // Each line is "name: value".
    auto add = [&](const char* name, qlonglong v) { lines << QStringLiteral("%1: %2").arg(QLatin1String(name)).arg(v); };
    if (const auto* h = std::get_if<THeader>(&item.Block)) {
        lines << QStringLiteral("Signature: %1").arg(QString::fromLatin1(h->Signature.data(), 3));
        lines << QStringLiteral("Version: %1").arg(QString::fromLatin1(h->Version.data(), 3));
        add("LogicalScreenWidth", h->LogicalScreenWidth);
        add("LogicalScreenHeight", h->LogicalScreenHeight);
        add("TheBits", h->TheBits);
        add("BackgroundColorIndex", h->BackgroundColorIndex);
        add("PixelAspectRatio", h->PixelAspectRatio);
        // The table's length in bytes, not its entries.
        add("ColorTable", h->ColorTable.size());
    } else if (const auto* g = std::get_if<TGraphicControlExtension>(&item.Block)) {
        add("Address", g->Address);
        add("Size", g->Size);
        add("TheBits", g->TheBits);
        add("DelayTime", g->DelayTime);
        add("TransparentColorIndex", g->TransparentColorIndex);
    } else if (const auto* b = std::get_if<TImageBlock>(&item.Block)) {
        add("Address", b->Address);
        add("Size", b->Size);
        add("ImageLeftPosition", b->ImageLeftPosition);
        add("ImageTopPosition", b->ImageTopPosition);
        add("ImageWidth", b->ImageWidth);
        add("ImageHeight", b->ImageHeight);
        add("TheBits", b->TheBits);
        add("LZWMinimumCodeSide", b->LZWMinimumCodeSide);
        add("Blocks", qlonglong(b->Blocks.size()));
    } else if (const auto* a = std::get_if<TApplicationExtension>(&item.Block)) {
        add("Address", a->Address);
        add("Size", a->Size);
        // The identifier's bytes are shown as Latin-1 text.
        lines << QStringLiteral("ApplicationIdentifier: %1")
                     .arg(QString::fromLatin1(reinterpret_cast<const char*>(a->ApplicationIdentifier.data()), 8));
        add("Blocks", qlonglong(a->Blocks.size()));
    } else if (!item.Info.isEmpty()) {
        lines << QStringLiteral("Info: %1").arg(item.Info);
    }
    return lines.join(QLatin1Char('\n'));
}
