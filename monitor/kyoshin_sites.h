#pragma once
// The monitor sites (Kyoshin.ini) and the address of every picture.
//
// Kyoshin.ini has up to three sections, read in this order: Site_1, Site_2 (sites of
// monitor version 2) and Site_3 (the version-3 site, with EstShindoImg, PSWaveImg and EEW).
// A missing section is skipped; the position in the list, not the section name, is the site
// index used everywhere (0, 1, 2 when all three exist).
//
// Address templates: "(BaseURL)" becomes the site's BaseURL (only when the template
// contains "(BaseURL"), every "[KyoshinType]" the kind's address name, every "(date)" the
// picture time as yyyymmdd and every "(datetime)" as yyyymmddhhnnss (Japan time).
//
// The process-wide list is published whole: readers get a shared, never-changing copy, so a
// fetch thread can look a site up at any moment without asking the GUI thread.

#include "core/records.h"

#include <QString>
#include <memory>
#include <vector>

using TKyoshinSiteList = std::vector<TKyoshinSpotRec>;

// Sections read from Kyoshin.ini, in this order.
inline constexpr int KyoshinSiteSections = 3;
// The template of the analysis fetcher (with site index 2's BaseURL).
inline const QString KyoshinFixedTemplate =
    QStringLiteral("(BaseURL)data/map_img/RealTimeImg/[KyoshinType]/(date)/(datetime).[KyoshinType].gif");

// Reads a site file; a missing or unreadable file gives an empty list (logged as
// "TSeismoraMainForm.LoadKyoshinSites" when it exists but cannot be read).
TKyoshinSiteList LoadKyoshinSites(const QString& path);
// The data folder's Kyoshin.ini.
QString KyoshinIniPath();

// Fills a template for one picture kind and one second.
QString MakeKyoshinURL(const QString& templ, const QString& baseUrl, TKyoshinKind kind, TDateTime time);
// The same with a kind's address name given as text (for templates without a kind, pass "").
QString MakeKyoshinURL(const QString& templ, const QString& baseUrl, const QString& kindName, TDateTime time);

// The process-wide site list (KyoshinSiteList). Never null; empty until set.
std::shared_ptr<const TKyoshinSiteList> KyoshinSites();
void SetKyoshinSites(TKyoshinSiteList sites);
// The site at index, or none when index is not below the list's count.
const TKyoshinSpotRec* KyoshinSite(const TKyoshinSiteList& sites, int index);

// The picture address of one kind and second at a site, from the site's own template
// (ImageFile); empty when the site does not exist or its template is empty.
QString KyoshinPictureURL(const TKyoshinSiteList& sites, int site, TKyoshinKind kind, TDateTime time);
// The same from the fixed template with the site's BaseURL (the analysis fetcher's).
QString KyoshinFixedPictureURL(const TKyoshinSiteList& sites, int site, TKyoshinKind kind, TDateTime time);
// The early-warning answer address of one second at a site: the site's EEW template, or the
// first "(BaseURL)" template of the list when the site has none; empty when the site does not
// exist, no template is found or the template needs a BaseURL the site lacks.
QString KyoshinEewURL(const TKyoshinSiteList& sites, int site, TDateTime second);
