#pragma once
// TKMCtrlForm: the monitor time-control page. It shows, per site, the delay in use and the
// measurement counters, the clock synchronisation counters and the clocks, and passes the
// buttons on to TKMCtrl, which owns the threads. Every value it shows comes from the threads
// through queued calls; it never waits for them.

#include "monitor/km_ctrl.h"

#include <QWidget>
#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTimer;

class TKMCtrlForm : public QWidget, private IKMTimeListener, private INtpListener {
public:
    explicit TKMCtrlForm(TKMCtrlOptions options, QWidget* parent = nullptr);
    ~TKMCtrlForm() override;

    // One row: Index 0, 1 or any other (the third row); the delay as "ss.zzz" ("-" first
    // when negative) and the three counters.
    void SetData(int index, TTime offset, int error, int retry, int ac);
    // "sNTP:" + 1 (an internal synchronisation succeeded); "hNTP:" + 1 (the PC clock changed).
    void InciNTPCount();
    void HardClockModified();
    // The clock group: PC clock, NTP clock (empty without the internal thread), corrected
    // clock and their difference.
    void UpdateClocks();

    // The fixed lag ("固定タイムラグを適用する"): the box as seconds, 4 when not a number.
    QString FixedTimelagText() const;
    bool FixedTimelagEnabled() const;
    double FixedTimelag() const;

    TKMCtrl& Ctrl() { return m_ctrl; }
    // The diagnosis row "PC時計" as the clock thread writes it (after each query and on
    // ForceWrite), called on the GUI thread.
    std::function<void(const TNtpDiagnosis&)> NtpDiagnosisWritten;
    QString RowText(int row) const; // "offset error retry ac", for tests and the diagnosis

private:
    void KMTimeChanged(const TKMTimeStatus& status) override;
    void NtpModified(TTime offset, int64_t roundTripMs) override;
    void NtpDiagnosisChanged(const TNtpDiagnosis& row) override;

    struct TRow {
        QLabel* Offset = nullptr;
        QLabel* Error = nullptr;
        QLabel* Retry = nullptr;
        QLabel* AC = nullptr;
    };
    std::array<TRow, 3> m_rows;
    QLabel* m_sntp = nullptr;
    QLabel* m_hntp = nullptr;
    int m_sntpCount = 0;
    int m_hntpCount = 0;
    QLabel* m_pcClock = nullptr;
    QLabel* m_ntpClock = nullptr;
    QLabel* m_corrected = nullptr;
    QLabel* m_difference = nullptr;
    QSpinBox* m_testLag = nullptr;
    QCheckBox* m_fixedEnabled = nullptr;
    QLineEdit* m_fixedLag = nullptr;
    QTimer* m_startTimer = nullptr;
    TKMCtrl m_ctrl; // last: its threads stop before the widgets go
};
