// seismora-cli decode [--app express|professional|training] [FILE]

#include "cli/command.h"
#include "cli/common.h"
#include "core/text.h"
#include "warning/report_json.h"
#include "warning/sokuho_decode.h"

namespace {

int RunDecode(QStringList args)
{
    const auto app = cli::TakeAppType(args);
    if (!app)
        return 2;
    // args.value(0) yields an empty string when no FILE is left, so both the one-FILE case and the
    // no-FILE case reach ReadInput through the same call.
    if (args.size() > 1) {
        cli::Err(QStringLiteral("decode takes at most one FILE"));
        return 2;
    }
    QByteArray bytes;
    if (!cli::ReadInput(args.value(0), bytes))
        return 2;
    const QStringList lines = SplitLines(QString::fromUtf8(bytes));
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // A line holding "データ受信" goes to the basic decoder and otherwise one holding "地震情報" to the
        // advanced one; every other line is skipped without output, so the printed line numbers
        // can have gaps.
        const bool basic = line.contains(QStringLiteral("データ受信"));
        if (!basic && !line.contains(QStringLiteral("地震情報")))
            continue;
        TSokuhoRec rec;
        rec.AppType = *app;
        bool ok;
        if (basic) {
            ok = EqDecodeBasic(line, &rec);
        } else {
            // Only the advanced path presets State and Last before decoding.
            rec.State = ksNormal;
            rec.Last = false;
            ok = EqDecodeAdv(line, &rec);
        }
        // The line number is 1-based (i + 1), and the report is printed even when ok is false.
        QByteArray out = "{\"line\": " + QByteArray::number(i + 1) + ", \"decoder\": \""
            + (basic ? "basic" : "adv") + "\", \"ok\": " + (ok ? "true" : "false")
            + ", \"report\": " + SokuhoRecToJson(rec) + "}";
        cli::Out(out);
    }
    return 0;
}

} // namespace

SEISMORA_CLI_COMMAND({QStringLiteral("decode"),
                      QStringLiteral("decode [--app express|professional|training] [FILE]   decode client log lines into reports (JSON lines)"),
                      false, [](const QStringList& a) { return RunDecode(a); }});
