/*
 * Draws the program's icon at several sizes and wraps a QSystemTrayIcon with a context menu whose
 * items each emit a signal, a tool tip made of a base text plus an optional detail, and balloons.
 * ChangeHint builds on the base stored by SetBaseHint.
 */
#include "app/tray_icon.h"

#include "core/log.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

QIcon SeismoraIcon()
{
    QIcon icon;
    // Each size gets its own pixmap, so QIcon can pick the closest one instead of scaling a single
    // picture.
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal s = size;
        p.setBrush(QColor(200, 30, 30));
        p.setPen(Qt::NoPen);
        // The half-pixel inset keeps the antialiased edge of the disc inside the pixmap.
        p.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
        QPainterPath wave;
        wave.moveTo(s * 0.12, s * 0.55);
        // Wave points are fractions of the size; at 32 px, the second point lies at (12.8, 8).
        const qreal xs[] = {0.30, 0.40, 0.50, 0.60, 0.70, 0.88};
        const qreal ys[] = {0.55, 0.25, 0.80, 0.35, 0.55, 0.55};
        for (int i = 0; i < 6; ++i)
            wave.lineTo(s * xs[i], s * ys[i]);
        // The pen is size/12 wide but never under 1.5, so 16 px gets 1.5 instead of 1.33.
        p.setPen(QPen(Qt::white, std::max(1.5, s / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(wave);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

TTrayIcon::TTrayIcon(QObject* parent) : QObject(parent), m_icon(new QSystemTrayIcon(this)), m_menu(new QMenu())
{
    m_icon->setIcon(SeismoraIcon());
    const std::pair<const char*, void (TTrayIcon::*)()> items[] = {
        {"メイン画面", &TTrayIcon::MainScreen},  {"強震モニタ タイムスライダ", &TTrayIcon::TimeSlider},
        {"設定", &TTrayIcon::Settings},          {"速報ログ", &TTrayIcon::ReportLog},
        {"更新チェック", &TTrayIcon::UpdateCheck}, {"終了", &TTrayIcon::Quit},
    };
    for (const auto& [caption, signal] : items) {
        // The separator goes just before "終了", setting it apart from the other five items.
        if (signal == &TTrayIcon::Quit)
            m_menu->addSeparator();
        QAction* a = m_menu->addAction(QString::fromUtf8(caption));
        connect(a, &QAction::triggered, this, signal);
    }
    m_icon->setContextMenu(m_menu);
    // Only a double click is forwarded; the context menu is left to QSystemTrayIcon.
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            emit DoubleClicked();
    });
}

TTrayIcon::~TTrayIcon()
{
    m_icon->hide();
    // m_menu was created without a Qt parent, so it is deleted here; m_icon is a child of this
    // object.
    delete m_menu;
}

void TTrayIcon::Show()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        LogInfo(QStringLiteral("TSeismoraMainForm"), QStringLiteral("通知領域がありません (通知領域が現れるとアイコンを表示します)"));
    m_icon->show();
}

void TTrayIcon::Hide() { m_icon->hide(); }

bool TTrayIcon::Visible() const { return m_icon->isVisible(); }

void TTrayIcon::SetBaseHint(const QString& hint)
{
    m_base = hint;
    m_icon->setToolTip(hint);
}

void TTrayIcon::ChangeHint(const QString& detail)
{
    // An empty detail leaves the current tool tip as it is, including any earlier detail.
    if (detail.isEmpty())
        return;
    m_icon->setToolTip(m_base + QStringLiteral("\r\n") + detail);
}

QString TTrayIcon::Hint() const { return m_icon->toolTip(); }

void TTrayIcon::ShowBalloon(const QString& title, const QString& text, int timeoutMs)
{
    m_icon->showMessage(title, text, QSystemTrayIcon::Information, timeoutMs);
}

void TTrayIcon::SetMenuEnabled(bool enabled) { m_menu->setEnabled(enabled); }
