#pragma once
// The GIF block codec: a GIF89a file read into the ordered list of its blocks and written
// back byte for byte from the stored fields. Image data stays in its compressed sub-blocks
// and is never decoded. The animation maker passes every finished animation through it once,
// so that the published file holds only header, application, graphic control, image,
// comment and plain text blocks and the trailer, in file order.
//
// Reading never goes past the end of the data: a truncated block or a sub-block whose length
// runs past the end refuses the file with a message naming the block and its offset (the
// blocks read before it stay in the list). A stray byte between blocks becomes an "Unknown
// Extension" entry that is not written back; the ninth refuses the file ("Too many unknown
// extensions !"). An extension with an unknown label: the label is consumed and the
// following bytes are read as if between blocks. Bytes after the trailer are not kept.

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

enum class TBlockType { btHeader, btAppExt, btCtrlExt, btImgBlock, btCommentExt, btTextExt, btTrailer, btUnknown };

// One data sub-block; BlockSize bytes of Data are used.
struct TBlock {
    uint8_t BlockSize = 0;
    std::array<uint8_t, 255> Data{};
};
// Sub-blocks in order, the closing zero-length one included.
using TBlocks = std::vector<TBlock>;

// Address (offset in the file read), Size (length there) and Index (running number) are for
// information only and are not written.
struct THeader {
    std::array<char, 3> Signature{};
    std::array<char, 3> Version{};
    uint16_t LogicalScreenWidth = 0;
    uint16_t LogicalScreenHeight = 0;
    uint8_t TheBits = 0;
    uint8_t BackgroundColorIndex = 0;
    uint8_t PixelAspectRatio = 0;
    QByteArray ColorTable; // present when bit 7 of TheBits is set
};

struct TApplicationExtension {
    int Address = 0, Size = 0;
    uint8_t ExtensionIntroducer = 0x21;
    uint8_t ExtensionLabel = 0xFF;
    uint8_t BlockSize = 11;
    std::array<uint8_t, 8> ApplicationIdentifier{};
    std::array<uint8_t, 3> ApplicationAuthenticationCode{};
    TBlocks Blocks;
};

struct TGraphicControlExtension {
    int Address = 0, Size = 0, Index = 0;
    uint8_t ExtensionIntroducer = 0x21;
    uint8_t GraphicControlLabel = 0xF9;
    uint8_t BlockSize = 4;
    uint8_t TheBits = 0;
    uint16_t DelayTime = 0; // hundredths of a second
    uint8_t TransparentColorIndex = 0;
    uint8_t BlockTerminator = 0;
};

struct TImageBlock {
    int Address = 0, Size = 0, Index = 0;
    uint8_t ImageSeparator = 0x2C;
    uint16_t ImageLeftPosition = 0, ImageTopPosition = 0, ImageWidth = 0, ImageHeight = 0;
    uint8_t TheBits = 0;
    QByteArray LocalColorTable; // present when bit 7 of TheBits is set
    uint8_t LZWMinimumCodeSide = 0;
    TBlocks Blocks;
};

struct TCommentExtension {
    int Address = 0, Size = 0;
    uint8_t ExtensionIntroducer = 0x21;
    uint8_t CommentLabel = 0xFE;
    TBlocks Blocks;
};

struct TTextExtension {
    int Address = 0, Size = 0;
    uint8_t ExtensionIntroducer = 0x21;
    uint8_t PlainTextLabel = 0x01;
    uint8_t BlockSize = 12;
    uint16_t TextGridLeftPosition = 0, TextGridTopPosition = 0, TextGridWidth = 0, TextGridHeight = 0;
    uint8_t CharacterCellWidth = 0, CharacterCellHeight = 0;
    uint8_t TextForegroundColorIndex = 0, TextBackgroundColorIndex = 0;
    TBlocks Blocks;
};

using TBlockData = std::variant<std::monostate, THeader, TApplicationExtension, TGraphicControlExtension,
                                TImageBlock, TCommentExtension, TTextExtension>;

struct TItemRec {
    TBlockType BlockType = TBlockType::btUnknown;
    QString Caption;
    QString Info;
    TBlockData Block; // none for the trailer and unknown entries
};

class TGifAnalyze {
public:
    // Reads the file and appends its blocks to the list (the object is new or cleared).
    // False with Error() for a missing or unreadable file or a malformed one.
    bool LoadData(const QString& fileName);
    bool LoadBytes(const QByteArray& bytes);
    // Writes the list; the file is replaced only when encoding succeeded.
    bool SaveData(const QString& fileName);
    // The file the list makes; false for an empty list.
    bool EncodeNow(QByteArray& out);

    int Count() const { return int(FBlockList.size()); }
    // The entry at index; none outside 0..Count()-1.
    const TItemRec* GetBlockListRec(int index) const;
    void DataClear();
    QString Error() const { return m_error; }

    // One line per field ("Name: value") for display.
    static QString Describe(const TItemRec& item);

private:
    bool DecodeNow();
    void Add(TBlockType type, const QString& caption, TBlockData block, const QString& info = QString());

    QByteArray MS;
    std::vector<std::unique_ptr<TItemRec>> FBlockList;
    int FControlExtensionCount = 0;
    int FImageBlockCount = 0;
    uint8_t FTrailer = 0x3B;
    QString m_error;
};
