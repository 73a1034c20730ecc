// The readers of the early-warning record on any bytes: the first byte chooses the reader.
// 0: a client log grouped into earthquakes (then each one played back as training);
// 1: the history file (list, every listed block, its rows and positions);
// 2: a monitor early-warning answer named as an epicentre.
#include "fuzz/fuzz_support.h"
#include "warning/eew_names.h"
#include "warning/eq_log_book.h"
#include "warning/kunren_player.h"
#include "warning/sokuho_history.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes = FuzzBytes(data + 1, size - 1);
    const QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    switch (data[0] % 3) {
    case 0: {
        TEqLogBook book;
        book.Load(lines);
        for (int i = 0; i < book.Count(); ++i) {
            const TLogEarthquake& eq = book.Earthquake(i);
            FUZZ_CHECK(!eq.Recs.empty());
            FUZZ_CHECK(book.Find(eq.First().ID) >= 0);
            TKunrenPlayer player;
            if (player.Start(eq, TPosReal{}, 46000)) {
                player.Tick(47000); // a thousand days later: every report due
                FUZZ_CHECK(player.Finished());
            }
        }
        break;
    }
    case 1: {
        const QStringList ids = MakeHistoryList(lines);
        FUZZ_CHECK(ids.size() <= kHistoryListMax);
        for (const QString& id : ids) {
            if (const auto b = FindHistoryBlock(lines, id)) {
                FUZZ_CHECK(b->ReportLines.size() == b->Count);
                for (const QString& l : b->ReportLines)
                    HistoryRow(l);
                HistoryLatLon(b->LastFields.value(0));
            }
        }
        break;
    }
    default: {
        TEpiCenterNamer namer;
        if (const auto rec = namer.Take(bytes))
            FUZZ_CHECK(!rec->Name.isEmpty() && rec->ECType == ectKMEEW);
        break;
    }
    }
    return 0;
}
