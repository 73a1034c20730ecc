// seismora-cli addon send --text TEXT [--test] | addon read [--test]
//
// Talks to the add-on programs without the whole program: "send" appends one record to the
// shared list (keeping what it holds) and tells the add-ons' windows that new records wait;
// "read" prints the list's strings, one JSON object per line: {"index":0,"text":"..."}.

#include "addons/mmfile_string_list.h"
#include "cli/command.h"
#include "core/datetime.h"
#include "platform/message_ipc.h"
#include "platform/messages.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

int RunAddon(QStringList args)
{
    const QString usage = QStringLiteral("usage: addon send --text TEXT [--test] | addon read [--test]");
    if (args.isEmpty()) {
        cli::Err(usage);
        return 2;
    }
    const QString verb = args.takeFirst();
    const bool test = cli::TakeFlag(args, QStringLiteral("--test"));
    if (verb == u"send") {
        const QString text = cli::TakeOption(args, QStringLiteral("--text"));
        if (text.isEmpty() || !args.isEmpty()) {
            cli::Err(usage + QStringLiteral(" (TEXT not empty)"));
            return 2;
        }
        TMMFileStringList list(true, test, CorrectedNow(), TMMFileStringList::TOpen::Keep);
        if (!list.Open()) {
            cli::Err(QStringLiteral("the shared list %1 cannot be opened").arg(TMMFileStringList::SectionName(test)));
            return 1;
        }
        if (!list.Add(text, CorrectedNow())) {
            cli::Err(list.Count() >= TMMFileStringList::kMaxStrings
                         ? QStringLiteral("the shared list is full (%1 records); not stored").arg(TMMFileStringList::kMaxStrings)
                         : QStringLiteral("the record does not fit in the shared list; not stored"));
            return 1;
        }
        for (QStringView caption : {Captions::Courivo, Captions::Servanto, Captions::Loopetta})
            PostMessage(caption, AddonMsg::NewRecords);
        return 0;
    }
    if (verb == u"read") {
        if (!args.isEmpty()) {
            cli::Err(usage);
            return 2;
        }
        // A reader on the test name too (the test flag alone would make a writer).
        TMMFileStringList list(TMMFileStringList::SectionName(test), false, 0);
        TMMFileStringList* from = &list;
        const int count = from->Count();
        if (!from->LastProblem().isEmpty()) {
            cli::Err(QStringLiteral("the shared list is corrupt: ") + from->LastProblem());
            return 1;
        }
        for (int i = 0; i < count; ++i) {
            QJsonObject o{{QStringLiteral("index"), i}, {QStringLiteral("text"), from->GetString(i)}};
            cli::Out(QJsonDocument(o).toJson(QJsonDocument::Compact));
        }
        return 0;
    }
    cli::Err(usage);
    return 2;
}

} // namespace

SEISMORA_CLI_COMMAND({QStringLiteral("addon"),
                      QStringLiteral("addon send --text TEXT [--test] | addon read [--test]   append a record to the add-ons' shared list and notify them; print the list as JSON lines"),
                      false, [](const QStringList& a) { return RunAddon(a); }});
