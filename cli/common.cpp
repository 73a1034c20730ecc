#include "cli/common.h"

#include "cli/command.h"

#include <QFile>

namespace cli {

std::optional<TAppType> TakeAppType(QStringList& args)
{
    const QString v = TakeOption(args, QStringLiteral("--app"), QStringLiteral("express"));
    if (v == u"express")
        return apExpress;
    if (v == u"professional")
        return apProfessional;
    if (v == u"training")
        return apKunren;
    Err(QStringLiteral("--app must be express, professional or training, not '%1'").arg(v));
    return std::nullopt;
}

bool ReadInput(const QString& path, QByteArray& bytes)
{
    QFile f;
    bool opened;
    if (path.isEmpty() || path == u"-")
        opened = f.open(stdin, QIODevice::ReadOnly);
    else {
        f.setFileName(path);
        opened = f.open(QIODevice::ReadOnly);
    }
    if (!opened) {
        Err(QStringLiteral("cannot read %1: %2").arg(path.isEmpty() ? QStringLiteral("standard input") : path, f.errorString()));
        return false;
    }
    bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        Err(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
        return false;
    }
    return true;
}

} // namespace cli
