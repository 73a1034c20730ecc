#pragma once
// The version check: the program's own version against the one published on the project's
// site. The version file holds one line, the executable's name, a space and a dotted version
// ("seismora 0.2.0.65"). Versions are compared as numbers, part by part, so a published
// version older than the running one is never announced as an update.

#include <QByteArray>
#include <QString>
#include <optional>

// <0, 0, >0 as a is older, equal, newer than b ("0.10" > "0.9", "1.2" == "1.2.0"); none when
// either is not a dotted list of whole numbers.
std::optional<int> CompareVersions(const QString& a, const QString& b);

struct TVersionCheck {
    enum TOutcome { Newer, Current, Garbage, Failed };
    TOutcome Outcome = Failed;
    QString Latest; // the published version (the text after the first space)
    QString Error;  // why it failed (Garbage, Failed)

    // The result label's text.
    QString Message() const;
};

// Judges a version file's text against the running version.
TVersionCheck JudgeVersionText(const QByteArray& body, const QString& ownVersion);

// GETs the version file (redirects followed, the program's proxy settings) and judges it.
// Blocking: run it off the GUI thread.
TVersionCheck CheckPublishedVersion(const QString& url, const QString& ownVersion, int timeoutMs = 20000);
