/*
 * Loads the picture sites from Kyoshin.ini, keeps the current list as an immutable shared snapshot
 * for the fetch threads, and builds picture and EEW addresses by filling placeholders into each
 * site's templates. SetKyoshinSites swaps the snapshot, and KyoshinSites hands it out; a reader
 * keeps the list it took even after a swap.
 */
#include "monitor/kyoshin_sites.h"

#include "core/globals.h"
#include "core/guarded.h"
#include "core/ini_file.h"
#include "core/log.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <exception>

namespace {

// Starts as an empty list, so KyoshinSites has a list to return before any sites are set.
TGuarded<std::shared_ptr<const TKyoshinSiteList>> g_sites{std::make_shared<const TKyoshinSiteList>()};

} // namespace

// A missing file gives an empty list silently; a load error is logged and also gives an empty
// list. Missing sections are skipped, so positions shift: without Site_2, Site_3 becomes index 1.
// The extra keys, however, are read only for section number 3. An exception returns the sites read
// so far.
TKyoshinSiteList LoadKyoshinSites(const QString& path)
{
    TKyoshinSiteList sites;
    try {
        if (!QFileInfo::exists(path))
            return sites;
        TMemIniFile ini;
        QString error;
        if (!ini.LoadFromFile(path, &error)) {
            LogError(QStringLiteral("TSeismoraMainForm.LoadKyoshinSites"), path + QStringLiteral(": ") + error);
            return sites;
        }
        for (int i = 1; i <= KyoshinSiteSections; ++i) {
            const QString section = QStringLiteral("Site_%1").arg(i);
            if (!ini.SectionExists(section))
                continue;
            auto read = [&](const char* key) { return ini.ReadString(section, QLatin1String(key)); };
            TKyoshinSpotRec rec;
            rec.Name = read("Name");
            rec.BaseURL = read("BaseURL");
            rec.SerachTimeKey = read("SerachTimeKey");
            rec.ImageFile = read("ImageFile");
            // Only the exact value "png" selects PNG; anything else, including an empty value,
            // means GIF.
            rec.ImageType = read("ImageType") == u"png" ? itPng : itGIF;
            if (i == 3) {
                rec.EstShindoImg = read("EstShindoImg");
                rec.PSWaveImg = read("PSWaveImg");
                rec.EEW = read("EEW");
            }
            sites.push_back(std::move(rec));
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSeismoraMainForm.LoadKyoshinSites"), QString::fromLocal8Bit(e.what()));
    }
    return sites;
}

QString KyoshinIniPath()
{
    return QDir(DataFolder()).filePath(QStringLiteral("Kyoshin.ini"));
}

QString MakeKyoshinURL(const QString& templ, const QString& baseUrl, const QString& kindName, TDateTime time)
{
    QString url = templ;
    if (url.contains(QLatin1String("(BaseURL")))
        url.replace(QLatin1String("(BaseURL)"), baseUrl);
    // Always replaced, so an empty kind name removes the placeholder.
    url.replace(QLatin1String("[KyoshinType]"), kindName);
    if (url.contains(QLatin1String("(date)")))
        url.replace(QLatin1String("(date)"), FormatDateTime(QStringLiteral("yyyymmdd"), time));
    if (url.contains(QLatin1String("(datetime)")))
        url.replace(QLatin1String("(datetime)"), FormatDateTime(QStringLiteral("yyyymmddhhnnss"), time));
    return url;
}

QString MakeKyoshinURL(const QString& templ, const QString& baseUrl, TKyoshinKind kind, TDateTime time)
{
    const int k = int(kind);
    // A kind outside 0..KyoshinKindCount-1 gives an empty name.
    const QString name = k >= 0 && k < KyoshinKindCount ? QString::fromLatin1(KyoshinKindURLNames[std::size_t(k)]) : QString();
    return MakeKyoshinURL(templ, baseUrl, name, time);
}

std::shared_ptr<const TKyoshinSiteList> KyoshinSites()
{
    return g_sites.Get();
}

void SetKyoshinSites(TKyoshinSiteList sites)
{
    g_sites.Set(std::make_shared<const TKyoshinSiteList>(std::move(sites)));
}

const TKyoshinSpotRec* KyoshinSite(const TKyoshinSiteList& sites, int index)
{
    return index >= 0 && index < int(sites.size()) ? &sites[std::size_t(index)] : nullptr;
}

QString KyoshinPictureURL(const TKyoshinSiteList& sites, int site, TKyoshinKind kind, TDateTime time)
{
    const TKyoshinSpotRec* rec = KyoshinSite(sites, site);
    // A site without ImageFile yields an empty address, which GetFromSite reports as "no picture
    // address".
    if (!rec || rec->ImageFile.isEmpty())
        return QString();
    return MakeKyoshinURL(rec->ImageFile, rec->BaseURL, kind, time);
}

QString KyoshinFixedPictureURL(const TKyoshinSiteList& sites, int site, TKyoshinKind kind, TDateTime time)
{
    const TKyoshinSpotRec* rec = KyoshinSite(sites, site);
    if (!rec)
        return QString();
    return MakeKyoshinURL(KyoshinFixedTemplate, rec->BaseURL, kind, time);
}

QString KyoshinEewURL(const TKyoshinSiteList& sites, int site, TDateTime second)
{
    const TKyoshinSpotRec* rec = KyoshinSite(sites, site);
    if (!rec)
        return {};
    QString templ = rec->EEW;
    // Without its own EEW template, the site borrows the first site's template that starts with
    // "(BaseURL)" and fills it with its own BaseURL.
    if (templ.isEmpty()) {
        const auto withTemplate = std::find_if(sites.begin(), sites.end(), [](const TKyoshinSpotRec& s) {
            return s.EEW.startsWith(QLatin1String("(BaseURL)"));
        });
        if (withTemplate == sites.end())
            return {};
        templ = withTemplate->EEW;
    }
    // A template that needs a base address fails with an empty result when the site has none; no
    // kind name is passed, so [KyoshinType] is removed.
    if (templ.contains(QLatin1String("(BaseURL")) && rec->BaseURL.isEmpty())
        return {};
    return MakeKyoshinURL(templ, rec->BaseURL, QString(), second);
}
