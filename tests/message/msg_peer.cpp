// Test peer for posted messages between programs.
//   msg_peer listen CAPTION COUNT   register under CAPTION, print "ready", then one line
//                                   "0xMSG WPARAM LPARAM" per message; exit 0 after COUNT
//                                   messages, 3 when the caption cannot be registered
//   msg_peer post CAPTION MSG WPARAM LPARAM [MSG WPARAM LPARAM ...]
//                                   post the messages in order; exit 0 when all were handed
//                                   over, 1 otherwise
//   msg_peer find CAPTION           exit 0 when a window has the caption, 1 otherwise

#include "platform/message_ipc.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {

class TPrintingReceiver : public QObject {
public:
    explicit TPrintingReceiver(int count) : m_left(count) {}

protected:
    bool event(QEvent* e) override
    {
        const TMessageEvent* m = TMessageEvent::From(e);
        if (!m)
            return QObject::event(e);
        std::printf("0x%x %lld %lld\n", m->Msg(), static_cast<long long>(m->WParam()), static_cast<long long>(m->LParam()));
        std::fflush(stdout);
        if (--m_left <= 0)
            QCoreApplication::quit();
        return true;
    }

private:
    int m_left;
};

int Usage()
{
    std::fprintf(stderr, "usage: msg_peer listen CAPTION COUNT | post CAPTION MSG W L ... | find CAPTION\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return Usage();
    const QString& mode = args[0];
    const QString& caption = args[1];

    if (mode == QLatin1String("find") && args.size() == 2)
        return FindWindow(caption) ? 0 : 1;

    if (mode == QLatin1String("post") && args.size() >= 5 && (args.size() - 2) % 3 == 0) {
        bool all = true;
        for (qsizetype i = 2; i + 2 < args.size(); i += 3)
            all = PostMessage(caption, args[i].toUInt(nullptr, 0), args[i + 1].toLongLong(), args[i + 2].toLongLong()) && all;
        return all ? 0 : 1;
    }

    if (mode == QLatin1String("listen") && args.size() == 3) {
        TPrintingReceiver receiver(args[2].toInt());
        auto* server = new TMessageServer(&receiver);
        if (!server->Register(caption)) {
            std::printf("refused\n");
            return 3;
        }
        std::printf("ready\n");
        std::fflush(stdout);
        return app.exec();
    }
    return Usage();
}
