/*
 * Builds the application diagnosis window and its three tabs. The general tab runs RunDiagnosis on
 * a pool thread through QtConcurrent and a QFutureWatcher, then fills two lists from the rows. The
 * settings tab shows the values from an installed client's Setting.xml, or from the user's own
 * place, with the place drawn on a map. The network tab runs a TAccessThread over a TSiteInfo that
 * the chart paints, and each Tested callback posts a message that event() handles. The form owns
 * that TSiteInfo, so EndGetSiteInfo stops the thread and clears the chart's pointer before freeing
 * it.
 */
#include "views/widgets/diagnosis_form.h"

#include "core/globals.h"
#include "core/log.h"
#include "warning/client_paths.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>

namespace {

QTreeWidget* MakeList(const QStringList& heads, QWidget* parent)
{
    auto* list = new QTreeWidget(parent);
    list->setHeaderLabels(heads);
    list->setRootIsDecorated(false);
    // Rows are flat, and the caption column widens to fit its longest entry.
    list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    return list;
}

QLabel* Legend(const QString& text, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // The colour and bold weight are set through a style sheet, using the colour's #rrggbb name.
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: bold; }").arg(colour.name()));
    return label;
}

} // namespace

// The chart's paint box: paints the test's chart (none: white).
class TDiagChart : public QWidget {
public:
    explicit TDiagChart(QWidget* parent) : QWidget(parent) { setFixedSize(TSiteInfo::kWidth, TSiteInfo::kHeight); }
    // Not owned: this points at the form's FSiteInfo during a test and is reset to null before
    // that object is freed.
    const TSiteInfo* Chart = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (Chart)
            p.drawImage(0, 0, Chart->Bitmap());
        else
            p.fillRect(rect(), Qt::white);
    }
};

QColor TApplicationDiagnosisForm::LevelColor(const QString& level)
{
    // Level "1" is yellow and "2" is red; any other level, including an empty one, is white.
    if (level == QLatin1String("1"))
        return QColor(0xFF, 0xFF, 0x80);
    if (level == QLatin1String("2"))
        return QColor(0xFF, 0x9D, 0x9D);
    return Qt::white;
}

TApplicationDiagnosisForm::TApplicationDiagnosisForm(TDiagOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window), m_options(std::move(options))
{
    setWindowTitle(QStringLiteral("アプリケーション診断"));
    resize(583, 334);
    m_tabs = new QTabWidget(this);
    auto* general = new QWidget(m_tabs);
    auto* lists = new QHBoxLayout();
    m_system = MakeList({QStringLiteral("システム"), QStringLiteral("状態")}, general);
    m_app = MakeList({QStringLiteral("アプリケーション"), QStringLiteral("状態")}, general);
    lists->addWidget(m_system);
    lists->addWidget(m_app);
    m_update = new QPushButton(QStringLiteral("更新"), general);
    auto* column = new QVBoxLayout(general);
    column->addLayout(lists, 1);
    column->addWidget(m_update, 0, Qt::AlignRight);
    m_tabs->addTab(general, QStringLiteral("総合"));
    m_tabs->addTab(MakeSettingsPage(), QStringLiteral("SignalNow設定"));
    m_tabs->addTab(MakeNetworkPage(), QStringLiteral("ネットワーク状態"));
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(m_tabs);
    connect(m_update, &QPushButton::clicked, this, &TApplicationDiagnosisForm::SystemDiagInit);
    // Runs on the GUI thread when the worker returns. The button is re-enabled before the rows are
    // shown, so it is usable again even if Show throws.
    connect(&m_watcher, &QFutureWatcher<std::vector<TDiagRow>>::finished, this, [this] {
        m_update->setEnabled(true);
        try {
            Show(m_watcher.result());
            // m_clockFromThread is the value taken when this run started.
            if (m_clockFromThread && ForceClockWrite)
                ForceClockWrite(); // the row is there now: the clock thread fills it
        } catch (const std::exception& e) {
            LogError(QStringLiteral("TApplicationDiagnosisForm.SystemDiagInit"), ExceptionText(e));
        }
    });
    // Called last because m_map is only created in MakeSettingsPage above.
    SetMap();
}

TApplicationDiagnosisForm::~TApplicationDiagnosisForm()
{
    // Stops any network test before the members it uses are destroyed, then blocks until a running
    // diagnosis returns.
    EndGetSiteInfo();
    m_watcher.waitForFinished();
}

void TApplicationDiagnosisForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each showing reruns the diagnosis (ignored if one is still running) and rechecks which
    // clients are installed.
    SystemDiagInit();
    PrepareSettingsPage();
}

bool TApplicationDiagnosisForm::event(QEvent* event)
{
    // Every message event is consumed here, whatever its Msg; only RepaintChart has any effect.
    if (const TMessageEvent* m = TMessageEvent::From(event)) {
        if (m->Msg() == DiagnosisMsg::RepaintChart) {
            // A count of 0 or less leaves the label as it was, and the chart is repainted only
            // while the window is visible.
            if (m->WParam() > 0)
                m_count->setText(QString::number(m->WParam()));
            if (isVisible())
                m_chart->update();
        }
        return true;
    }
    return QWidget::event(event);
}

// ---- "総合" ----------------------------------------------------------------------------------

void TApplicationDiagnosisForm::SystemDiagInit()
{
    // One run at a time: clicks and re-shows during a run are ignored, and the button stays
    // disabled until the watcher's finished handler runs.
    if (m_watcher.isRunning())
        return;
    m_update->setEnabled(false);
    TDiagOptions options = m_options;
    // An unset ClockThreadRuns counts as no clock thread.
    m_clockFromThread = ClockThreadRuns && ClockThreadRuns();
    options.ClockFromThread = m_clockFromThread;
    // The task gets its own copy of the options and never touches the form; its rows come back
    // through m_watcher.
    m_watcher.setFuture(QtConcurrent::run([options] { return RunDiagnosis(options); }));
}

void TApplicationDiagnosisForm::Show(const std::vector<TDiagRow>& rows)
{
    m_system->clear();
    m_app->clear();
    for (const TDiagRow& row : rows) {
        // Rows of the group "システム" go to the left list and all others to the right one.
        QTreeWidget* list = row.Group == QStringLiteral("システム") ? m_system : m_app;
        auto* item = new QTreeWidgetItem(list, {row.Caption, row.Text});
        // The level is kept in column 1's user data and shown as its background; the text stays
        // black on every background.
        item->setData(1, Qt::UserRole, row.Level);
        item->setBackground(1, LevelColor(row.Level));
        item->setForeground(1, Qt::black);
    }
}

void TApplicationDiagnosisForm::SetClockRow(const QString& text, const QString& level)
{
    // Returns when the system list has two rows or fewer; otherwise every row captioned "PC時計" is
    // updated.
    if (m_system->topLevelItemCount() <= 2)
        return;
    for (int i = 0; i < m_system->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_system->topLevelItem(i);
        if (item->text(0) != QStringLiteral("PC時計"))
            continue;
        item->setText(1, text);
        item->setData(1, Qt::UserRole, level);
        item->setBackground(1, LevelColor(level));
    }
}

// ---- "SignalNow設定" -------------------------------------------------------------------------

QWidget* TApplicationDiagnosisForm::MakeSettingsPage()
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    m_express = new QRadioButton(QStringLiteral("SignalNowExpress"), page);
    m_professional = new QRadioButton(QStringLiteral("SignalNowProfessional"), page);
    m_ownPlace = new QRadioButton(QStringLiteral("Seismoraの現在地"), page);
    auto* group = new QButtonGroup(page);
    for (QRadioButton* b : {m_express, m_professional, m_ownPlace}) {
        group->addButton(b);
        // All three buttons stay disabled until PrepareSettingsPage checks which clients are
        // installed.
        b->setEnabled(false);
    }
    auto* sources = new QHBoxLayout();
    sources->addWidget(m_express);
    sources->addWidget(m_professional);
    sources->addWidget(m_ownPlace);
    sources->addStretch();
    grid->addLayout(sources, 0, 0, 1, 2);
    m_values = MakeList({QStringLiteral("項目"), QStringLiteral("値")}, page);
    // One row per caption, in the order in which Cells() fills column 1.
    for (const QString& caption : SNSettingCaptions())
        new QTreeWidgetItem(m_values, {caption, QString()});
    grid->addWidget(m_values, 1, 0);
    m_map = new QLabel(page);
    m_map->setFixedSize(300, 303);
    grid->addWidget(m_map, 1, 1, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("* 緊急地震速報の計算に使われる値\n"
                                              "** SignalNowProfessional の経緯度は世界測地系に変換済み"),
                               page),
                    2, 0);
    auto* update = new QPushButton(QStringLiteral("表示更新"), page);
    grid->addWidget(update, 3, 0, Qt::AlignLeft);
    connect(update, &QPushButton::clicked, this, &TApplicationDiagnosisForm::BtnListUpdate);
    return page;
}

void TApplicationDiagnosisForm::SetMap()
{
    try {
        // MapBMP stays unmarked; each update draws the marker on a fresh result and shows that as
        // BMP.
        MapBMP = QImage(ShippedDataPath(QStringLiteral("maps/Japan300.png"))).convertToFormat(QImage::Format_ARGB32);
        // A missing map becomes a white 300 x 303 image, so DrawCP still has something to draw on.
        if (MapBMP.isNull()) {
            MapBMP = QImage(300, 303, QImage::Format_ARGB32);
            MapBMP.fill(Qt::white);
        }
        BMP = MapBMP.copy();
        m_map->setPixmap(QPixmap::fromImage(BMP));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TTApplicationDiagnosisForm.SetMap"), ExceptionText(e));
    }
}

void TApplicationDiagnosisForm::PrepareSettingsPage()
{
    SNEFilename = getAppPath(false);
    SNPFilename = getAppPath(true);
    const bool express = QFile::exists(SNEFilename), professional = QFile::exists(SNPFilename);
    m_express->setEnabled(express);
    m_professional->setEnabled(professional);
    // The own place is offered only when neither client is installed.
    m_ownPlace->setEnabled(!express && !professional);
    for (QRadioButton* b : {m_express, m_professional, m_ownPlace})
        if (b->isChecked() && !b->isEnabled()) {
            // An exclusive group will not let its checked button be unchecked, so exclusivity is
            // lifted just for that moment.
            b->group()->setExclusive(false);
            b->setChecked(false);
            b->group()->setExclusive(true);
        }
}

void TApplicationDiagnosisForm::BtnListUpdate()
{
    try {
        TSNSettingValues values;
        // With no source chosen, the values stay empty and the map is drawn with an empty
        // TPosReal.
        if (m_express->isChecked() || m_professional->isChecked()) {
            const bool professional = m_professional->isChecked();
            QFile f(professional ? SNPFilename : SNEFilename);
            if (!f.open(QIODevice::ReadOnly))
                throw std::runtime_error(("cannot open " + f.fileName()).toStdString());
            values = ReadSNSettingValues(f.readAll(), professional);
        } else if (m_ownPlace->isChecked()) {
            values = UserPlaceValues();
        }
        const QStringList cells = values.Cells();
        for (int i = 0; i < m_values->topLevelItemCount() && i < cells.size(); ++i)
            m_values->topLevelItem(i)->setText(1, cells[i]);
        // Drawn on MapBMP each time, so an earlier marker never stays on the map.
        BMP = DrawCP(MapBMP, CurrentPlaceBMP, values.HasPlace ? values.Place : TPosReal{});
        m_map->setPixmap(QPixmap::fromImage(BMP));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TShowSNSettingForm.BtnListUpdateClick"), ExceptionText(e));
    }
}

// ---- "ネットワーク状態" ----------------------------------------------------------------------

QWidget* TApplicationDiagnosisForm::MakeNetworkPage()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    auto* top = new QHBoxLayout();
    m_startTest = new QPushButton(QStringLiteral("開始"), page);
    m_stopTest = new QPushButton(QStringLiteral("停止"), page);
    m_stopTest->setEnabled(false);
    m_timeout = new QComboBox(page);
    // Each entry carries its timeout in milliseconds as item data, read when a test starts or the
    // choice changes.
    for (int ms : {500, 1000, 1500, 2000})
        m_timeout->addItem(QStringLiteral("%1 ミリ秒").arg(ms), ms);
    m_timeout->setCurrentIndex(0);
    top->addWidget(m_startTest);
    top->addWidget(m_stopTest);
    top->addWidget(new QLabel(QStringLiteral("タイムアウト:"), page));
    top->addWidget(m_timeout);
    top->addStretch();
    top->addWidget(Legend(QStringLiteral("正常"), TSiteInfo::Green(), page));
    top->addWidget(Legend(QStringLiteral("タイムアウト"), TSiteInfo::Orange(), page));
    top->addWidget(Legend(QStringLiteral("不到達"), TSiteInfo::Red(), page));
    column->addLayout(top);
    auto* chartRow = new QHBoxLayout();
    m_chart = new TDiagChart(page);
    m_count = new QLabel(QStringLiteral("0"), page);
    chartRow->addWidget(m_chart);
    chartRow->addWidget(m_count, 0, Qt::AlignBottom);
    chartRow->addStretch();
    column->addLayout(chartRow);
    column->addStretch();
    connect(m_startTest, &QPushButton::clicked, this, &TApplicationDiagnosisForm::StartGetSiteInfo);
    connect(m_stopTest, &QPushButton::clicked, this, &TApplicationDiagnosisForm::EndGetSiteInfo);
    connect(m_timeout, &QComboBox::currentIndexChanged, this, [this] {
        // A change applies at once to a running test; with no test running, the value is read at
        // the next start.
        if (FSiteInfo)
            FSiteInfo->SetTimeoutMs(m_timeout->currentData().toInt());
    });
    return page;
}

void TApplicationDiagnosisForm::StartGetSiteInfo()
{
    try {
        const bool up = m_accessOptions.NetworkUp ? m_accessOptions.NetworkUp() : IsNetworkConnected();
        // Nothing happens while the network is down or a test is already running; NetworkUp, when
        // set, replaces IsNetworkConnected.
        if (!up || FAccessThread)
            return;
        m_startTest->setEnabled(false);
        m_stopTest->setEnabled(true);
        m_count->setText(QStringLiteral("0"));
        // The TSiteInfo is created before the thread, which takes a reference to it, and the chart
        // paints it from now on.
        FSiteInfo = std::make_unique<TSiteInfo>();
        FSiteInfo->SetTimeoutMs(m_timeout->currentData().toInt());
        m_chart->Chart = FSiteInfo.get();
        TAccessThreadOptions options = m_accessOptions;
        // Each tested count is posted as a RepaintChart message instead of touching widgets, so
        // the label and chart are updated in event().
        options.Tested = [this](int count) { PostMessage(this, DiagnosisMsg::RepaintChart, count); };
        FAccessThread = std::make_unique<TAccessThread>(*FSiteInfo, std::move(options));
        FAccessThread->Start();
        m_chart->update();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TApplicationDiagnosisForm.StartGetSiteInfo"), ExceptionText(e));
    }
}

void TApplicationDiagnosisForm::EndGetSiteInfo()
{
    try {
        // The thread is stopped and destroyed before FSiteInfo, which it references, is freed; the
        // chart's pointer is cleared first for the same reason.
        if (FAccessThread) {
            FAccessThread->Stop();
            FAccessThread.reset();
        }
        m_chart->Chart = nullptr;
        FSiteInfo.reset();
        // This also runs when no test is running, from the destructor, and then only resets the
        // buttons and the chart.
        m_startTest->setEnabled(true);
        m_stopTest->setEnabled(false);
        m_chart->update();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TApplicationDiagnosisForm.EndGetSiteInfo"), ExceptionText(e));
    }
}
