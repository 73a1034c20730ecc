#pragma once
// TEqDataForm ("速報ログ"): a client's whole log read back (TEqLogBook), its earthquakes
// listed, the reports of the chosen one listed with its epicentre and the user's place on a
// small map, and the chosen one replayed as training (TKunrenPlayer) into the training log
// that the training watcher reads.
//
// The file is read on a worker thread (progress bar; the window stays responsive); the
// playback runs on a 100 ms timer on the clock, writing through the text thread.

#include "core/guarded.h"
#include "core/log.h"
#include "warning/eq_log_book.h"
#include "warning/kunren_player.h"

#include <QImage>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;
class TSeismoraSettings;
class TLogQuakeModel;
class TLogReportModel;

class TEqDataForm : public QWidget {
public:
    explicit TEqDataForm(TSeismoraSettings& settings, QWidget* parent = nullptr);
    ~TEqDataForm() override;
    void WriteIni(TSeismoraSettings& settings) const;

    // ---- what the program wires ----
    std::function<TDateTime()> Clock;            // CorrectedNow unless replaced
    std::function<bool()> RealReportShown;       // the main display shows a real report (smSokuho)
    std::function<void()> StartKunrenWatcher;    // the main display's InitKunren
    // A message for the user (a message box unless replaced; tests record it).
    std::function<void(const QString&)> ShowMessage;

    // ---- operations (the buttons) ----
    // Reads the chosen client's log (0 Express, 1 Professional); plain: UTF-8 as it is.
    void LoadFromFile(bool plain = false);
    // Reads a given file (the same as LoadFromFile, for a log elsewhere).
    void LoadFile(const QString& path, TAppType app, bool plain = false);
    void Clear();
    void SelectEarthquake(int row);
    void BtnStartKunrenClick();
    // Training stops (set by the main display when training ends).
    void StopKunren();
    // One step of the playback (the timer calls it with the clock).
    void KunrenTick(TDateTime now);

    // ---- read only ----
    bool Busy() const { return FBusyProc; }
    bool Loading() const { return m_loader != nullptr; }
    bool Playing() const { return m_playing; }
    const TEqLogBook& Book() const { return *m_book; }
    int Selected() const { return m_selected; }
    QTableView* QuakeList() const { return m_quakeList; }
    QTableView* ReportList() const { return m_reportList; }
    QProgressBar* Progress() const { return m_progress; }
    const QImage& MapImage() const { return BMP; }
    static QString KunrenLogPath();
    // The small map's projection.
    static TPos MapPixel(Currency lon, Currency lat);

protected:
    bool event(QEvent* e) override;

private:
    struct TLoader;
    void LoadDone();
    void SetMap();
    void DrawEpiCenter(const TSokuhoRec* rec);
    void SetButtons();
    TDateTime Now() const;

    std::unique_ptr<TEqLogBook> m_book;
    std::unique_ptr<TLoader> m_loader;
    TKunrenPlayer m_player;
    std::unique_ptr<TAddTextToFile> FAddTextToFile;
    QImage BMP, MapBMP, m_mark;
    bool FBusyProc = false, m_playing = false;
    int m_selected = -1;

    QComboBox* m_source = nullptr;
    QPushButton *m_load = nullptr, *m_clear = nullptr, *m_kunren = nullptr;
    QTableView *m_quakeList = nullptr, *m_reportList = nullptr;
    TLogQuakeModel* m_quakeModel = nullptr;
    TLogReportModel* m_reportModel = nullptr;
    QLabel* m_map = nullptr;
    QProgressBar* m_progress = nullptr;
    QTimer* m_kunrenTimer = nullptr;
};
