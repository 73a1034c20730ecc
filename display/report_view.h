#pragma once
// What the main display shows of the earthquake events, read from the engine's views: the
// moving marks of each event at a moment, the texts of the report panel, the accuracy box,
// and the report list of one event as a table model (one tab per earthquake).

#include "core/records.h"
#include "display/frame_composer.h"
#include "warning/eq_view.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QImage>
#include <QString>
#include <vector>

// The marks of every event at `now`, in the controller's order (later events on top).
TEventMarks MarksOf(const TEQView& eq, TDateTime now);
std::vector<TEventMarks> MarksOf(const TEQCtrlView& ctrl, TDateTime now);

// Whole seconds left until target at now ("0" when not in the future or unknown).
QString YuyoText(TDateTime target, TDateTime now);

// The texts of the report panel for an event at `now`.
struct TReportPanelTexts {
    QString Alarm;        // "警報: " + areas, or "計算結果: " + the client's result
    QString Area;         // epicentre name + "(" + code + ")" when a name is known
    QString OccurTime;    // "yyyy/mm/dd hh:nn:ss"
    QString Depth;        // "40 km"
    QString MaxShindo;    // when name and maximum intensity are known
    QString Magnitude;    // "%1.1f"
    QString Shindo;       // "%1.1f", or the intensity class with ShindoKaikyu
    QColor ShindoBack, ShindoFore;
    QString PWave, SWave; // seconds left; "0" and "0" when cancelled
    QString Accuracy;     // DataAccuracy + state label, drawn in the accuracy box
    QString CloseCount;   // "Sokuho: 30"
};
// Empty texts (a cleared panel) when the event has no report yet.
TReportPanelTexts PanelTexts(const TEQView& eq, TDateTime now, bool shindoKaikyu);

// The accuracy box: three rows of small boxes for epicentre, depth and magnitude accuracy
// read from the first three digits of the accuracy text; the background colour alone when
// the text has two characters or fewer.
inline constexpr QSize kAccuracyBoxSize{84, 54};
void DrawAccuracyBox(QImage& box, const QString& accuracyText, const QColor& background);

// The colour of a report row's small picture by image index (2 cancellation, 3 warning,
// 4 Express, 5 Professional, 6 training); invalid for none.
QColor ReportImageColour(int index);

// The report list of one event: columns "報", "発報時刻", "緯度/経度", "M", "深さ", "震度"; row i is
// report number i + 1 (placeholders for numbers not received). Read-only over the event's
// view; the owner tells it when a row was added or changed.
class TReportListModel : public QAbstractTableModel {
public:
    static constexpr int kImageIndexRole = Qt::UserRole + 1;
    explicit TReportListModel(const TEQView& eq, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The event took a report into `row` (new rows inserted, a filled gap changed).
    void ReportTaken(int row);
    // The event's rows changed without a new report (cancellation marks the last row).
    void RowsChanged();
    // The event is about to be freed: the model forgets it.
    void Detach();
    const TEQView* Event() const { return m_eq; }
    static int ColumnWidth(int column);

private:
    const TEQView* m_eq;
    int m_rows = 0;
};
