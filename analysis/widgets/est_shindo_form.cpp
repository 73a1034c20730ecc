/*
 * A tool window that shows the rows of a TEstShindoHub as one drawn picture and keeps that picture
 * current. The hub's Changed and StatusChanged callbacks and a 1300 ms timer all lead to Repaint
 * or UpdateStatus: Repaint renders the hub's model into an image that the list widget inside the
 * scroll area blits, and UpdateStatus refreshes the four status panels and the date label. The
 * timer runs only while the window is shown; show and hide events start and stop it and tell the
 * hub about visibility. Custom messages hide the window or raise it briefly. Placement beside the
 * main display uses the MainGeometry callback, or else the stored coordinates.
 */
#include "analysis/widgets/est_shindo_form.h"

#include "analysis/est_shindo_painter.h"
#include "core/globals.h"
#include "core/log.h"
#include "platform/messages.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

namespace {
// Window widths that a double-click on the date label toggles between; the wide one also shows the
// Test button.
constexpr int kNarrowWidth = 288;
constexpr int kWideWidth = 648;
} // namespace

// The list: blits the picture the painter drew.
class TEstShindoListWidget : public QWidget {
public:
    // paintEvent paints every pixel itself, so Qt does not need to erase the background first.
    explicit TEstShindoListWidget(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    void SetPicture(QImage picture)
    {
        m_picture = std::move(picture);
        // A fixed size equal to the image makes the scroll area scroll over the whole picture
        // instead of stretching it.
        setFixedSize(m_picture.size());
        update();
    }
    const QImage& Picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // White covers any area the image leaves bare, for example before the first SetPicture,
        // when the image is null.
        p.fillRect(rect(), Qt::white);
        p.drawImage(0, 0, m_picture);
    }

private:
    QImage m_picture;
};

// m_settings is held by reference and read again on every tick, so later changes to the settings
// take effect without rebuilding the window.
TEstShindoForm::TEstShindoForm(const TEstShindoFormSettings& settings, TEstShindoHubOptions options, TKyoshinListQueue& stationPool,
                               TKyoshinList stations, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_hub(std::make_unique<TEstShindoHub>(std::move(options), stationPool, std::move(stations)))
    , m_settings(settings)
{
    // Now() also falls back to CorrectedNow if Clock is later cleared.
    Clock = [] { return CorrectedNow(); };
    setWindowTitle(QStringLiteral("都道府県別予想震度"));
    // The UI is built before the hub callbacks are set, because each callback uses widgets that
    // BuildUi creates.
    BuildUi();
    m_hub->Changed = [this] { Repaint(); };
    m_hub->StatusChanged = [this] { UpdateStatus(); };
    // Keeps the button's checked state in step when the hub turns monitoring on or off by itself.
    m_hub->MonitoringChanged = [this](bool on) { m_monitorButton->setChecked(on); };
    // Created stopped; only FormShow starts it.
    m_timer = new QTimer(this);
    m_timer->setInterval(1300);
    connect(m_timer, &QTimer::timeout, this, [this] { Timer1Timer(); });
    // Gives the list a picture before any tick has run.
    Repaint();
    // Goes through the button handler, which starts monitoring when the hub reports no threads
    // running.
    if (m_settings.AutoStart)
        ToolButton2Click();
}

// Stops the timer and monitoring while m_hub still exists.
TEstShindoForm::~TEstShindoForm() { Terminate(); }

TDateTime TEstShindoForm::Now() const { return Clock ? Clock() : CorrectedNow(); }

void TEstShindoForm::BuildUi()
{
    // Builds the flat, auto-raised tool buttons used in the top bar.
    auto tool = [this](const QString& text, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setToolTip(tip);
        b->setAutoRaise(true);
        return b;
    };
    m_monitorButton = tool(QStringLiteral("EEW監視"), QStringLiteral("強震モニタEEWの監視状態"));
    m_monitorButton->setCheckable(true);
    auto* right = tool(QStringLiteral("右"), QStringLiteral("メインウィンドウの右側に整列"));
    auto* left = tool(QStringLiteral("左"), QStringLiteral("メインウィンドウの左側に整列"));
    auto* close = tool(QStringLiteral("×"), QStringLiteral("閉じる"));
    connect(m_monitorButton, &QToolButton::clicked, this, [this] { ToolButton2Click(); });
    connect(right, &QToolButton::clicked, this, [this] { AlignWithMain(false); });
    connect(left, &QToolButton::clicked, this, [this] { AlignWithMain(true); });
    connect(close, &QToolButton::clicked, this, [this] { this->close(); });

    m_dateLabel = new QLabel(QStringLiteral("----/--/-- --:--:--"), this);
    // Lets eventFilter catch double-clicks on the date to switch the width.
    m_dateLabel->installEventFilter(this);
    m_testButton = new QPushButton(QStringLiteral("Test"), this);
    // Stays hidden until the wide mode is switched on.
    m_testButton->hide();
    connect(m_testButton, &QPushButton::clicked, this, [this] { SaveTestPicture(); });

    auto* bar = new QHBoxLayout;
    bar->setSpacing(0);
    // The casts give the braced list a single element type.
    for (QWidget* w : {static_cast<QWidget*>(m_monitorButton), static_cast<QWidget*>(right), static_cast<QWidget*>(left)})
        bar->addWidget(w);
    bar->addSpacing(6);
    bar->addWidget(m_dateLabel);
    bar->addStretch();
    bar->addWidget(m_testButton);
    bar->addWidget(close);

    m_list = new TEstShindoListWidget(this);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(m_list);
    // Only vertical scrolling; any part of the picture wider than the viewport is clipped.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* status = new QHBoxLayout;
    status->setSpacing(2);
    // Three 40 px number panels (count, hit count, update count) and a fourth sized to the gauge
    // image plus 2 px on each side.
    for (int i = 0; i < 4; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setFrameShape(QFrame::StyledPanel);
        if (i < 3)
            m_panels[i]->setFixedWidth(40);
        status->addWidget(m_panels[i]);
    }
    m_panels[3]->setFixedSize(estlayout::GaugeWidth + 4, estlayout::GaugePanelHeight + 4);
    status->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addLayout(bar);
    // Stretch factor 1 gives all spare height to the list.
    layout->addWidget(m_scroll, 1);
    layout->addLayout(status);
    resize(kNarrowWidth, 600);
    UpdateStatus();
}

// Toggles on the hub's thread state rather than on Monitoring(); afterwards, even after a logged
// exception, the button is set from Monitoring(), so a start that failed leaves it unchecked.
void TEstShindoForm::ToolButton2Click()
{
    try {
        if (m_hub->ThreadsRunning())
            m_hub->StopMonitoring();
        else
            m_hub->StartMonitoring();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEstShindoForm.ToolButton2Click"), ExceptionText(e));
    }
    m_monitorButton->setChecked(m_hub->Monitoring());
}

void TEstShindoForm::Terminate()
{
    // Both pointers are checked for null before use.
    if (m_timer)
        m_timer->stop();
    if (m_hub)
        m_hub->StopMonitoring();
}

void TEstShindoForm::OpenByUser()
{
    // Marks the window as opened by the user, so HideUnlessUser leaves it open; showNormal first
    // restores a minimized window.
    FShowByUser = true;
    if (isMinimized())
        showNormal();
    show();
    raise();
}

bool TEstShindoForm::event(QEvent* e)
{
    if (const TMessageEvent* m = TMessageEvent::From(e)) {
        switch (m->Msg()) {
        // Hides the window only when the user did not open it; the message is consumed either way.
        case EstShindoMsg::HideUnlessUser:
            if (!FShowByUser && isVisible())
                hide();
            return true;
        // Shown only when it is hidden and EEW monitoring is on; it is not marked as opened by the
        // user, so a later HideUnlessUser can hide it again.
        case EstShindoMsg::ShowForEvent:
            if (!isVisible() && EEWMonitorOn()) {
                setWindowFlag(Qt::WindowStaysOnTopHint, true);
                show();
                raise();
                // With this as the context object, the callback is dropped if the window is
                // destroyed within the second; it also does nothing if the window was hidden in
                // the meantime.
                QTimer::singleShot(1000, this, [this] {
                    if (!isVisible())
                        return;
                    setWindowFlag(Qt::WindowStaysOnTopHint, false);
                    show(); // changing the flags hides the window
                });
            }
            return true;
        default:
            break;
        }
    }
    return QWidget::event(e);
}

void TEstShindoForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Runs after the base handler, on every show, including restores.
    FormShow();
}

void TEstShindoForm::FormShow()
{
    try {
        m_hub->SetVisible(true);
        // Beside the main display, as high as it; the stored top (when there is one) the
        // first time.
        const bool stored = m_settings.Left != -10000 && m_settings.Top != -10000;
        // When a main display is known, the window always aligns to its right; on the first show
        // only, the stored top replaces the aligned y and the aligned x is kept.
        if (MainGeometry && MainGeometry().isValid()) {
            AlignWithMain(false);
            if (FTheFirstShow && stored)
                move(x(), m_settings.Top);
        } else if (FTheFirstShow && stored) {
            move(m_settings.Left, m_settings.Top);
        }
        // Later shows re-align but never go back to the stored place.
        FTheFirstShow = false;
        m_timer->start();
        // Ticks at once, so the rows are current without waiting 1300 ms.
        Timer1Timer();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEstShindoForm.FormShow"), ExceptionText(e));
    }
}

void TEstShindoForm::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // Minimizing also sends a hide event; in that case the timer and the user flag are kept.
    if (isMinimized() || isVisible())
        return;
    m_timer->stop();
    // A later show by event is therefore not treated as opened by the user.
    FShowByUser = false;
    m_hub->Hidden();
}

void TEstShindoForm::AlignWithMain(bool left)
{
    if (!MainGeometry)
        return;
    const QRect main = MainGeometry();
    if (!main.isValid())
        return;
    QRect monitor;
    // Uses the screen that holds the main display's centre, else the primary screen; with neither,
    // a null rectangle goes to PlaceBesideMain.
    if (QScreen* s = QGuiApplication::screenAt(main.center()))
        monitor = s->availableGeometry();
    else if (QScreen* p = QGuiApplication::primaryScreen())
        monitor = p->availableGeometry();
    // The horizontal size of the window decoration, passed on so the placement can account for it.
    const int frameWidth = frameGeometry().width() - width();
    const QRect r = PlaceBesideMain(main, frameGeometry().width(), frameWidth, monitor, left);
    move(r.topLeft());
    // r is a frame rectangle, so the decoration height is taken off to get the client height, with
    // a floor of 200. Example: r 900 high with 30 px of decoration gives 870.
    resize(width(), std::max(200, r.height() - (frameGeometry().height() - height())));
}

void TEstShindoForm::Timer1Timer()
{
    try {
        // Exceptions are logged so that one failed tick does not stop the timer.
        m_hub->Tick(Now(), m_settings.CountDownEnebled);
        Repaint();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEstShindoForm.Timer1Timer"), ExceptionText(e));
    }
}

void TEstShindoForm::Repaint()
{
    // Renders the whole list again from the hub's model each time, not only the rows that changed.
    m_list->SetPicture(RenderEstShindoList(m_hub->Model(), Now(), m_settings.CountDownEnebled));
    UpdateStatus();
}

void TEstShindoForm::UpdateStatus()
{
    m_panels[0]->setText(QString::number(m_hub->Count()));
    m_panels[1]->setText(QString::number(m_hub->HitCount()));
    m_panels[2]->setText(QString::number(m_hub->Model().UpdateCount()));
    m_gaugeImage = RenderGauge(m_hub->Gauge());
    m_panels[3]->setPixmap(QPixmap::fromImage(m_gaugeImage));
    // An empty date from the hub leaves the last shown date in place.
    if (!m_hub->DateText().isEmpty())
        m_dateLabel->setText(m_hub->DateText());
}

QImage TEstShindoForm::ListPicture() const { return m_list->Picture(); }

// Only the three number panels have text; panel 3 (the gauge) and any out-of-range index give an
// empty string.
QString TEstShindoForm::StatusText(int panel) const { return panel >= 0 && panel < 3 ? m_panels[panel]->text() : QString(); }

QString TEstShindoForm::DateText() const { return m_dateLabel->text(); }

void TEstShindoForm::CopyBitmap(QImage& bitmap, const QRect& rect) const
{
    try {
        // The rows as they stand in the list, scrolled to the visible part, without header.
        const QImage all = m_list->Picture();
        // Picture coordinates of the first visible row: the header is skipped and the scroll
        // offset added, so a scroll value of 100 starts the copy HeaderHeight + 100 rows down.
        const int top = estlayout::HeaderHeight + m_scroll->verticalScrollBar()->value();
        // The max keeps the height non-negative once the offset passes the end of the picture,
        // which gives an empty image.
        const QImage rows = all.copy(0, top, all.width(), std::max(0, all.height() - top));
        CopyListPart(rows, bitmap, rect);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEstShindoForm.CopyBitmap"), ExceptionText(e));
    }
}

bool TEstShindoForm::eventFilter(QObject* watched, QEvent* e)
{
    // Double-clicking the date toggles the width and the Test button; the click is consumed, and
    // other events pass through.
    if (watched == m_dateLabel && e->type() == QEvent::MouseButtonDblClick) {
        m_wide = !m_wide;
        resize(m_wide ? kWideWidth : kNarrowWidth, height());
        m_testButton->setVisible(m_wide);
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void TEstShindoForm::SaveTestPicture()
{
    // A white 200×200 image that CopyBitmap fills, saved as a PNG in the data folder.
    QImage img(200, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    CopyBitmap(img, QRect(0, 0, 200, 200));
    img.save(DataFolder() + QStringLiteral("/EstShindoForm.png"));
}

void TEstShindoForm::WriteIni(TEstShindoFormSettings& settings) const
{
    // AutoStart and CountDownEnebled belong to the settings window.
    if (FTheFirstShow)
        return; // never shown: the stored place stays
    // pos() is the frame's top-left, the same coordinates that move() takes in FormShow, so a
    // saved place comes back unchanged.
    settings.Left = pos().x();
    settings.Top = pos().y();
}
