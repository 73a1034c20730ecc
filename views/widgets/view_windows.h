#pragma once
// The strong-motion views' windows: thin widgets over TDetailMapWork, TPrefMapWork and
// TTimeSliderWork. Each takes station lists through TakeList (from TKyoshinViewsFeed) and
// shows the engine's picture.

#include "settings/settings.h"
#include "views/detail_map.h"
#include "views/pref_map.h"
#include "views/time_slider.h"

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QToolButton;

// A widget that paints one picture.
class TPictureBox : public QWidget {
public:
    explicit TPictureBox(QWidget* parent = nullptr);
    void SetPicture(const QImage& picture);
    std::function<void(QMouseEvent*)> DoubleClicked;
    std::function<void(QMouseEvent*)> Released;
    std::function<void(QMouseEvent*)> Moved;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    QImage m_picture;
};

class TDetailMapForm : public QWidget {
public:
    explicit TDetailMapForm(TDetailMapFormSettings& settings, QWidget* parent = nullptr);
    void TakeList(TKyoshinList& list);
    TDetailMapWork& Work() { return m_work; }
    // Moves the view (a double click on the main display: main-map pixels of the centre).
    void CenterOn(TPos dispSpot);
    void WriteIni(TDetailMapFormSettings& s) const;
    const QImage& Picture() const { return m_work.Picture(); }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Redraw();
    TDetailMapWork m_work;
    std::vector<TRegRec> m_regList;
    TPictureBox* m_box;
    QComboBox* m_presets;
    QTimer m_clearTimer; // dots vanish 5 s after the last list
};

class TPrefMapForm : public QWidget {
public:
    TPrefMapForm(const TPrefMapFormSettings& settings, const TKyoshinList& stations, QWidget* parent = nullptr);
    void TakeList(TKyoshinList& list, bool sokuho = false);
    TPrefMapWork& Work() { return m_work; }
    bool ChooseMap(int index);
    const std::vector<TPrefIndexRec>& Maps() const { return m_index; }
    void WriteIni(TPrefMapFormSettings& s) const;

private:
    QString m_folder;
    TKyoshinList m_stations;
    std::vector<TPrefIndexRec> m_index;
    TPrefMapWork m_work;
    TPictureBox* m_box;
    QComboBox* m_selector;
    QTimer m_drawTimer;
    bool m_saveNext = false;
};

class TKyoshinTimeSliderForm : public QWidget {
public:
    // rewind: hands the rewind offset to the display fetchers (0 = live).
    TKyoshinTimeSliderForm(TKyoshinTimeCtrlSettings& settings, std::function<void(TTime)> rewind, QWidget* parent = nullptr);
    ~TKyoshinTimeSliderForm() override; // the strips are saved
    // A station list (the detector's, or until it sends them, the display fetchers').
    void TakeList(TKyoshinList& list);
    // Live again ("最新"): the detector when an episode starts, the main display for a report.
    void ForceTimeZero();
    // An ended earthquake's summary (AddSokuhoHistory) and a detection episode (AddMMonitor).
    void AddSokuhoHistory(const THistoryRec& rec);
    void AddMMonitor(const TMMonitorRec& rec);
    TTimeSliderWork& Work() { return m_work; }
    void Redraw();
    QString OffsetText() const;
    // The moments chosen by "時間を指定する" (a dialog unless set, for tests).
    std::function<std::optional<TDateTime>()> AskMoment;
    void WriteIni(TKyoshinTimeCtrlSettings& s) const;
    void TogglePlay();
    void ChooseMomentByDialog();

protected:
    void hideEvent(QHideEvent* e) override;

private:
    void Apply();
    TKyoshinTimeCtrlSettings& m_settings;
    std::function<void(TTime)> m_rewind;
    TTimeSliderWork m_work;
    TPictureBox* m_box;
    QLabel* m_offset;
    QTimer m_slotTimer;
};
