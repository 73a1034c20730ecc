/*
 * Shows a report's fields on the main display: three state lamps, an alarm text, captioned
 * read-only fields, an accuracy box drawn as an image, a clock and a close countdown. Show takes a
 * whole TReportPanelTexts and updates every field; Clear is Show with default texts. StateDisplay
 * turns lamps on or off, and a double click on the epicentre caption calls CaptureRequested.
 */
#include "display/widgets/report_panel.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPixmap>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
QLabel* Lamp(const QString& text)
{
    auto* l = new QLabel(text);
    l->setAlignment(Qt::AlignCenter);
    l->setMinimumWidth(70);
    // The lamp's background comes from a style sheet, so the label must fill its background.
    l->setAutoFillBackground(true);
    return l;
}

QLineEdit* Box()
{
    auto* e = new QLineEdit;
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignRight);
    return e;
}

void SetLamp(QLabel* lamp, bool on, const QColor& colour)
{
    // On: white bold text on the given colour; off: silver text on light grey.
    lamp->setStyleSheet(on ? QStringLiteral("QLabel { color: white; font-weight: bold; background: %1; }").arg(colour.name())
                           : QStringLiteral("QLabel { color: silver; background: rgb(212, 212, 212); }"));
}
} // namespace

TReportPanel::TReportPanel(QWidget* parent)
    : QWidget(parent)
{
    AlarmBox = new QPlainTextEdit;
    AlarmBox->setReadOnly(true);
    AlarmBox->setMaximumHeight(48);
    AreaBox = new QLabel;
    OccurTimeBox = new QLabel;
    DepthBox = new QLabel;
    MaxShindoBox = new QLabel;
    AccuracyBox = new QLabel;
    AccuracyBox->setFixedSize(kAccuracyBoxSize);
    MagnitudeBox = Box();
    ShindoBox = Box();
    PWaveBox = Box();
    SWaveBox = Box();
    AlarmDisplay = Lamp(QStringLiteral("警報発令"));
    CancelDisplay = Lamp(QStringLiteral("キャンセル"));
    TrainingDisplay = Lamp(QStringLiteral("訓  練"));
    TimeClock = new QLabel;
    HideCountDown = new QLabel;
    StateLED = new QLabel;
    StateLED->hide();
    m_tabs = new QTabWidget;
    m_epicentreCaption = new QLabel(QStringLiteral("震央 "));
    m_epicentreCaption->installEventFilter(this);

    auto* lamps = new QHBoxLayout;
    lamps->addWidget(AlarmDisplay);
    lamps->addWidget(CancelDisplay);
    lamps->addWidget(TrainingDisplay);
    auto* grid = new QGridLayout;
    int row = 0;
    auto add = [&](const QString& caption, QWidget* w) {
        grid->addWidget(new QLabel(caption), row, 0);
        grid->addWidget(w, row++, 1);
    };
    grid->addWidget(m_epicentreCaption, row, 0);
    grid->addWidget(AreaBox, row++, 1);
    add(QStringLiteral("発生時刻"), OccurTimeBox);
    add(QStringLiteral("深さ"), DepthBox);
    add(QStringLiteral("最大震度"), MaxShindoBox);
    add(QStringLiteral("M"), MagnitudeBox);
    add(QStringLiteral("予想震度"), ShindoBox);
    add(QStringLiteral("P波"), PWaveBox);
    add(QStringLiteral("S波"), SWaveBox);
    add(QStringLiteral("精度"), AccuracyBox);
    auto* clock = new QHBoxLayout;
    clock->addWidget(TimeClock);
    clock->addWidget(StateLED);
    clock->addStretch();
    clock->addWidget(HideCountDown);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addLayout(lamps);
    layout->addWidget(AlarmBox);
    layout->addLayout(grid);
    layout->addLayout(clock);
    layout->addWidget(m_tabs, 1);
    // All three lamps start off and every field starts empty before the first report.
    for (int t = 0; t < 3; ++t)
        StateDisplay(t, false);
    Clear();
}

void TReportPanel::Show(const TReportPanelTexts& t)
{
    // Only changed text is written back, because setPlainText resets the cursor and scroll
    // position.
    if (AlarmBox->toPlainText() != t.Alarm)
        AlarmBox->setPlainText(t.Alarm);
    AreaBox->setText(t.Area);
    OccurTimeBox->setText(t.OccurTime);
    DepthBox->setText(t.Depth);
    MaxShindoBox->setText(t.MaxShindo);
    MagnitudeBox->setText(t.Magnitude);
    ShindoBox->setText(t.Shindo);
    // An invalid background colour removes the intensity colours altogether instead of applying a
    // partial style.
    if (t.ShindoBack.isValid())
        ShindoBox->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; }").arg(t.ShindoBack.name(), t.ShindoFore.name()));
    else
        ShindoBox->setStyleSheet(QString());
    UpdateWaves(t.PWave, t.SWave);
    // The accuracy box is drawn into a new image each time, using the palette's button colour as
    // the base colour passed to DrawAccuracyBox.
    QImage box(kAccuracyBoxSize, QImage::Format_RGB32);
    DrawAccuracyBox(box, t.Accuracy, palette().color(QPalette::Button));
    AccuracyBox->setPixmap(QPixmap::fromImage(box));
    SetCloseCount(t.CloseCount);
}

void TReportPanel::UpdateWaves(const QString& p, const QString& s)
{
    if (PWaveBox->text() != p)
        PWaveBox->setText(p);
    if (SWaveBox->text() != s)
        SWaveBox->setText(s);
}

void TReportPanel::Clear() { Show(TReportPanelTexts{}); }

void TReportPanel::StateDisplay(int t, bool on)
{
    // 0 is the cancel lamp in blue, 1 the alarm lamp in red, 2 the training lamp in green; other
    // values are ignored.
    switch (t) {
    case 0: SetLamp(CancelDisplay, on, QColor(0, 0, 255)); break;
    case 1: SetLamp(AlarmDisplay, on, QColor(255, 0, 0)); break;
    case 2: SetLamp(TrainingDisplay, on, QColor(0, 128, 0)); break;
    default: break;
    }
}

void TReportPanel::SetClock(const QString& text)
{
    if (TimeClock->text() != text)
        TimeClock->setText(text);
}

void TReportPanel::SetCloseCount(const QString& text) { HideCountDown->setText(text); }

bool TReportPanel::eventFilter(QObject* o, QEvent* e)
{
    // A double click on the epicentre caption is consumed only when CaptureRequested is set;
    // otherwise it goes on to normal handling.
    if (o == m_epicentreCaption && e->type() == QEvent::MouseButtonDblClick && CaptureRequested) {
        CaptureRequested();
        return true;
    }
    return QWidget::eventFilter(o, e);
}
