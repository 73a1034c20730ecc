#pragma once
// Report copy: the reports of one earthquake as a small text table to paste elsewhere, one
// optional title line and one line per report, with the items and separator the user chose.
// It is collected while the earthquake runs (an event observer: each report row taken in,
// the epicentre name when it arrives) and finished at the final report or when the event
// ends; a finished copy goes to the list of copies (and, when so set, the clipboard).
//
// No widgets: the copy page shows the finished copies; `seismora-cli copy` builds the same
// text from a client log.

#include "core/records.h"
#include "settings/settings.h"
#include "warning/eq_outputs.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// The items that can be chosen, in the lists' order.
const QStringList& CopyTitleItems(); // "地震 ID", "地震発生時刻", ...
const QStringList& CopyHoItems();    // "報番号", "精度", ...
const QStringList& CopyDelimiters(); // ", (カンマ)", "TAB", ..., "カスタム"

struct TSokuhoCopyFormat {
    QStringList TitleItems, HoItems;
    int Delimiter = 0;
    QString CustomDelimiter;
    bool AddTitle = true, AddSpace = false, AddComma = false;
};
// The page's settings; the chosen lists are stored comma-separated.
TSokuhoCopyFormat CopyFormatFrom(const TSokuhoCopySettings& s);

class TEqList4Copy {
public:
    explicit TEqList4Copy(QString id) : FID(std::move(id)) {}
    const QString& ID() const { return FID; }
    void Add(const TSokuhoRec& rec) { FList.push_back(rec); }
    void SetEpiCenter(const QString& name, const QString& code, const QString& maxShindo);
    bool Copyed() const { return FCopyed; }
    int Count() const { return int(FList.size()); }
    // The text (empty when no report); marks the collection as copied.
    QString GetCopy(const TSokuhoCopyFormat& format);
    QString GetValue(const QString& item, const TSokuhoRec& rec, const TSokuhoCopyFormat& format) const;

private:
    QString FID;
    std::vector<TSokuhoRec> FList;
    QString FEpiCenterName, FEpiCenterCode, FMaxShindo;
    bool FCopyed = false;
};

QString CopySeparator(const TSokuhoCopyFormat& format);

struct TCopyRec {
    QString ID;
    QStringList FList; // the text's lines
    QString Text() const { return FList.join(QStringLiteral("\r\n")); }
};

class TSokuhoCopy : public IEqObserver {
public:
    void SetFormat(const TSokuhoCopyFormat& format) { m_format = format; }
    const TSokuhoCopyFormat& Format() const { return m_format; }
    void SetEnabled(bool on) { m_enabled = on; }

    // WM_USER+56: one report of an earthquake.
    void AddRec(const TSokuhoRec& rec);
    void Epicenter(const QString& id, const QString& name, const QString& code, const QString& maxShindo);
    // The earthquake ends (or its final report came): its copy is made once.
    void FreeEq(const QString& id);

    const std::vector<TCopyRec>& Copies() const { return m_copies; }
    int Collecting() const { return int(FList.size()); }
    // A finished copy (the page lists it and puts it on the clipboard when so set).
    std::function<void(const TCopyRec&)> Finished;

    // Event observer: reports taken in, names, events freed.
    void OnReportTaken(const TEQView& eq, const TSokuhoRec& rec, int row, TDateTime now) override;
    void OnEpiCenter(const TEQView& eq, const TEpiCenterRec& rec, TDateTime now) override;
    void OnEventFree(const TEQView& eq, TDateTime now) override { FreeEq(eq.ID()); }

private:
    TEqList4Copy* Find(const QString& id);
    TSokuhoCopyFormat m_format;
    bool m_enabled = true;
    std::vector<std::unique_ptr<TEqList4Copy>> FList;
    std::vector<TCopyRec> m_copies;
};
