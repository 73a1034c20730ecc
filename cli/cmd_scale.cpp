// seismora-cli scale R G B | scale --index N

#include "cli/command.h"
#include "core/text.h"
#include "monitor/scale_palette.h"

namespace {

int RunScale(QStringList args)
{
    // With --index, the R G B form is not considered, and any other argument is an error.
    const QString index = cli::TakeOption(args, QStringLiteral("--index"));
    if (!index.isEmpty()) {
        const auto n = StrToIntStrict(index);
        if (!n || !args.isEmpty()) {
            cli::Err(QStringLiteral("usage: scale --index N (N a whole number; 0..99 are on the bar)"));
            return 2;
        }
        // Any whole number StrToIntStrict accepts goes to GetColor, including values outside
        // 0..99.
        cli::Out(ColorHexText(TScalePalette::GetColor(*n)));
        return 0;
    }
    if (args.size() != 3) {
        cli::Err(QStringLiteral("usage: scale R G B (each 0..255)"));
        return 2;
    }
    uint8_t rgb[3];
    // Each byte is parsed strictly and range-checked. The first bad one, such as "256" or "1.5",
    // ends the command with status 2.
    for (int i = 0; i < 3; ++i) {
        const auto v = StrToIntStrict(args[i]);
        if (!v || *v < 0 || *v > 255) {
            cli::Err(QStringLiteral("'%1' is not a colour byte 0..255").arg(args[i]));
            return 2;
        }
        rgb[i] = uint8_t(*v);
    }
    // Prints the scale of the palette colour nearest to the given RGB.
    cli::Out(QByteArray::number(TScalePalette().GetScaleOfNearestColor(rgb[0], rgb[1], rgb[2])));
    return 0;
}

} // namespace

SEISMORA_CLI_COMMAND({QStringLiteral("scale"),
                      QStringLiteral("scale R G B | scale --index N   colour -> scale on the monitor's bar (255: no reading); scale -> \"#RRGGBB\""),
                      false, [](const QStringList& a) { return RunScale(a); }});
