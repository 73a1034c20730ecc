// mkvoice: makes every voice clip and alert sound under data/Sounds.
//
//   mkvoice [--shared DIR] [--data DIR] [--list]
//
// DIR defaults: --shared <source>/../shared/data, --data <source>/data. The clips are spoken
// by espeak-ng's Japanese voice (-v ja) from kana texts and encoded by sox as Ogg Vorbis,
// mono, 11.025 kHz, lowest quality, leading and trailing silence cut, peak level -1 dB; the
// tones are made by sox alone. Both run in repeatable mode, so the same inputs give the same
// bytes. --list prints each clip name and its text without making anything.
//
// Readings of region and area names: the JMA table of earthquake-information areas has a
// kana column (AreaForecastLocalE_..._PointSeismicIntensity.csv); the epicentre-region names
// that it does not cover are read from readings.tsv beside this file.

#include "alert/clip_names.h"
#include "source_dir.h"
#include "tools/common/generator_args.h"
#include "tools/mkvoice/kana.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <vector>

namespace {

[[noreturn]] void Fail(const QString& message) { gentool::Fail("mkvoice", message); }

QStringList Lines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot read %1").arg(path));
    QStringList out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
        const QString t = line.trimmed();
        if (!t.isEmpty() && !t.startsWith(u'#'))
            out << t;
    }
    return out;
}

QString U(const char* s) { return QString::fromUtf8(s); }

// What one file is made of: a text to speak, or sox arguments that synthesise a sound.
struct Clip {
    QString text;
    QStringList synth;
};
using ClipTable = std::map<QString, Clip>; // ordered by name: the run is repeatable

// Region and area names of every three-digit code in the shipped tables, with readings.
void AddAreaNames(ClipTable& clips, const QString& shared, const QString& data, const QString& readingsPath)
{
    // The JMA areas with their kana: code -> (name, kana).
    QHash<QString, std::pair<QString, QString>> jma;
    const QString areaCsv = shared + QStringLiteral(
        "/jma-codes/AreaForecastLocalE_AreaInformationCity_PointSeismicIntensity.csv");
    for (const QString& line : Lines(areaCsv)) {
        const QStringList f = line.split(u',');
        if (f.size() >= 3)
            jma.insert(f[0], {f[1], f[2]});
    }
    QHash<QString, std::pair<QString, QString>> table; // code -> (name, kana)
    for (const QString& line : Lines(readingsPath)) {
        const QStringList f = line.split(u'\t');
        if (f.size() != 3)
            Fail(QStringLiteral("%1: bad line '%2'").arg(readingsPath, line));
        table.insert(f[0], {f[1], f[2]});
    }
    // The reading of a named region: the JMA area of the same code when the names agree (the
    // epicentre table adds "地方" to some area names), else the reading table.
    auto reading = [&](const QString& code, const QString& name) -> QString {
        if (auto it = jma.find(code); it != jma.end()) {
            if (it->first == name)
                return it->second;
            if (it->first + U("地方") == name)
                return it->second + U("ちほう");
        }
        if (auto it = table.find(code); it != table.end() && it->first == name)
            return it->second;
        Fail(QStringLiteral("no reading for %1 %2: add it to %3").arg(code, name, readingsPath));
    };
    auto add = [&](const QString& code, const QString& name) {
        bool ok = false;
        const int n = code.toInt(&ok);
        if (!ok || code.size() != 3)
            return; // four-digit detailed names have no clip
        const QString clip = clips::AreaName(n);
        if (!clips.count(clip))
            clips[clip] = {reading(code, name), {}};
    };
    for (const QString& line : Lines(data + QStringLiteral("/EpiCenter2.dat"))) {
        const QStringList f = line.split(u',');
        if (f.size() >= 2)
            add(f[0], f[1]);
    }
    for (const QString& line : Lines(data + QStringLiteral("/AreaCode.txt"))) {
        const QStringList f = line.split(u',');
        if (f.size() >= 2)
            add(f[1], f[0]);
    }
}

const char* const kClassWords[][2] = {
    {"0", "ぜろ"}, {"1", "いち"}, {"2", "に"}, {"3", "さん"}, {"4", "よん"}, {"5-", "ごじゃく"},
    {"5+", "ごきょう"}, {"6-", "ろくじゃく"}, {"6+", "ろくきょう"}, {"7", "なな"},
};

void AddWords(ClipTable& c)
{
    c[clips::Intro()] = {U("きんきゅう じしん そくほう です。"), {}};
    c[clips::Intro2()] = {U("じしんが はっせい しました。"), {}};
    c[clips::Alarm()] = {U("けいほう です。 つよい ゆれに けいかい して ください。"), {}};
    c[clips::Canceled()] = {U("さきほどの きんきゅう じしん そくほうは、 とりけされました。"), {}};
    c[clips::EpiCenter()] = {U("しんげんは、"), {}};
    c[clips::Magnitude()] = {U("マグニチュード"), {}};
    c[clips::ResultNG(1)] = {U("しんおう きょりが、 けいさん はんいの そとです。"), {}};
    c[clips::ResultNG(2)] = {U("けいさん はんいの そとです。"), {}};
    c[clips::ShindoWord()] = {U("よそう しんど"), {}};
    c[clips::HoLast()] = {U("さいしゅうほう"), {}};
    for (const auto& w : kClassWords) {
        c[QStringLiteral("Shindo/Shindo_") + QLatin1String(w[0])] = {U("よそう しんど ") + U(w[1]), {}};
        c[QStringLiteral("Shindo/CPShindo_") + QLatin1String(w[0])] = {U("げんざいの しんど ") + U(w[1]), {}};
    }
    c[QStringLiteral("Shindo/CPShindo_0-")] = {U("げんざいの しんど ぜろ みまん"), {}};
}

void AddNumbers(ClipTable& c)
{
    for (int h = 0; h < 24; ++h)
        c[clips::Hour(h)] = {kana::Hour(h), {}};
    for (int m = 0; m < 60; ++m)
        c[clips::Minute(m)] = {kana::Minute(m), {}};
    for (int n = 0; n < 100; ++n)
        c[clips::Number(n)] = {kana::Tenths(n), {}};
    const QString depth = U("ふかさ ");
    const QString km = U(" キロ");
    for (int d = 1; d < 150; ++d)
        c[clips::Depth(d)] = {depth + kana::Number(d) + km, {}};
    c[clips::Depth2(0)] = {U("ごく あさい"), {}};
    for (int d = 1; d <= 150; ++d)
        c[clips::Depth2(d)] = {depth + kana::Number(d) + km, {}};
    for (int bound : {150, 200, 300, 400, 500}) {
        const Clip deep{depth + kana::Number(bound) + km + U(" いじょう"), {}};
        c[clips::Depth(bound)] = deep;
        c[clips::Depth2(bound == 150 ? 151 : bound)] = deep;
    }
    for (int n = 1; n < 100; ++n)
        c[clips::Ho(n)] = {U("だい ") + kana::Number(n) + U(" ほう"), {}};
    c[clips::Seconds(125)] = {U("とうたつまで ひゃくにじゅう びょう いじょう"), {}};
    for (int v = 10; v <= 120; v += 10)
        c[clips::Seconds(v)] = {U("とうたつまで あと ") + kana::Number(v) + U(" びょう"), {}};
    c[clips::Seconds(0)] = {U("とうたつ しました"), {}};
    for (int mark = 120; mark >= -120; mark -= 10) {
        const QString text = mark > 0 ? kana::Number(mark)
                             : mark == 0 ? U("いま")
                                         : kana::Number(-mark) + U(" びょう けいか");
        c[clips::CountDownMark(mark)] = {text, {}};
    }
}

// A tone sequence for sox: each item "seconds:shape:frequency" joined by sox's ":" chain.
QStringList Tones(const std::vector<const char*>& items)
{
    QStringList args;
    bool first = true;
    for (const char* item : items) {
        const QStringList p = QString::fromLatin1(item).split(u':');
        if (!first)
            args << QStringLiteral(":");
        first = false;
        if (p[1] == QLatin1String("rest"))
            args << QStringLiteral("trim") << QStringLiteral("0") << p[0];
        else
            args << QStringLiteral("synth") << p[0] << p[1] << p[2] << QStringLiteral("fade") << QStringLiteral("q")
                 << QStringLiteral("0.01") << p[0] << QStringLiteral("0.05");
    }
    return args;
}

void AddSounds(ClipTable& c)
{
    c[clips::Silence()] = {{}, {QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("1")}};
    c[clips::Chime()] = {{}, Tones({"0.30:sine:988", "0.50:sine:784"})};
    // The alert sounds of the four levels, from a soft call to an unmistakable alarm.
    c[QStringLiteral("General/Alert1")] = {{}, Tones({"0.35:sine:660", "0.15:rest", "0.35:sine:660"})};
    c[QStringLiteral("General/Alert2")] = {{}, Tones({"0.25:sine:880", "0.25:sine:660", "0.15:rest",
                                                      "0.25:sine:880", "0.25:sine:660"})};
    c[QStringLiteral("General/Alert3")] = {{}, Tones({"0.18:triangle:660", "0.18:triangle:880", "0.18:triangle:1100",
                                                      "0.12:rest", "0.18:triangle:660", "0.18:triangle:880",
                                                      "0.18:triangle:1100", "0.12:rest", "0.18:triangle:660",
                                                      "0.18:triangle:880", "0.18:triangle:1100"})};
    std::vector<const char*> siren;
    for (int i = 0; i < 8; ++i)
        siren.insert(siren.end(), {"0.16:square:1200", "0.16:square:900"});
    c[QStringLiteral("General/Alert4")] = {{}, Tones(siren)};
}

void Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        Fail(QStringLiteral("cannot start %1 (scripts/install-deps installs it)").arg(program));
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        Fail(QStringLiteral("%1 %2 failed").arg(program, args.join(u' ')));
}

const QStringList kEncode{QStringLiteral("-r"), QStringLiteral("11025"), QStringLiteral("-c"), QStringLiteral("1"),
                          QStringLiteral("-C"), QStringLiteral("-1")};

void Make(const QString& path, const Clip& clip, const QString& work)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!clip.synth.isEmpty()) {
        Run(QStringLiteral("sox"), QStringList{QStringLiteral("-R"), QStringLiteral("-n")} + kEncode + QStringList{path}
                                       + clip.synth);
        return;
    }
    const QString wav = work + QStringLiteral("/clip.wav");
    Run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("ja"), QStringLiteral("-s"),
                                      QStringLiteral("165"), QStringLiteral("-w"), wav, clip.text});
    // Cut the silence at both ends (so a clip is heard the moment it starts), then level it.
    Run(QStringLiteral("sox"), QStringList{QStringLiteral("-R"), wav} + kEncode
                                   + QStringList{path, QStringLiteral("silence"), QStringLiteral("1"), QStringLiteral("0.01"),
                                                 QStringLiteral("0.5%"), QStringLiteral("reverse"), QStringLiteral("silence"),
                                                 QStringLiteral("1"), QStringLiteral("0.01"), QStringLiteral("0.5%"),
                                                 QStringLiteral("reverse"), QStringLiteral("gain"), QStringLiteral("-n"),
                                                 QStringLiteral("-1")});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString source = QString::fromUtf8(SeismoraSourceDir());
    QStringList args = app.arguments().mid(1);
    QString shared = source + QStringLiteral("/../shared/data");
    QString data = source + QStringLiteral("/data");
    bool list = false;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--shared") && !args.isEmpty())
            shared = args.takeFirst();
        else if (a == QLatin1String("--data") && !args.isEmpty())
            data = args.takeFirst();
        else if (a == QLatin1String("--list"))
            list = true;
        else
            Fail(QStringLiteral("usage: mkvoice [--shared DIR] [--data DIR] [--list]"));
    }

    ClipTable table;
    AddWords(table);
    AddNumbers(table);
    AddSounds(table);
    AddAreaNames(table, shared, data, source + QStringLiteral("/tools/mkvoice/readings.tsv"));

    if (list) {
        for (const auto& [name, clip] : table)
            std::printf("%s\t%s\n", qPrintable(name), qPrintable(clip.text.isEmpty() ? clip.synth.join(u' ') : clip.text));
        return 0;
    }

    // Files of an earlier run that this one does not make again would linger: remove them.
    const QString out = data + QStringLiteral("/Sounds");
    for (QDirIterator it(out, {QStringLiteral("*.ogg")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        QFile::remove(it.next());

    QTemporaryDir work;
    if (!work.isValid())
        Fail(QStringLiteral("no temporary folder"));
    qint64 total = 0;
    for (const auto& [name, clip] : table) {
        const QString path = out + u'/' + name + QStringLiteral(".ogg");
        Make(path, clip, work.path());
        total += QFileInfo(path).size();
    }
    std::printf("mkvoice: %zu files, %lld bytes under %s\n", table.size(), static_cast<long long>(total), qPrintable(out));
    return 0;
}
