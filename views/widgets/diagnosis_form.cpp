#include "views/widgets/diagnosis_form.h"

#include "core/log.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

QTreeWidget* MakeList(const QString& title, QWidget* parent)
{
    auto* list = new QTreeWidget(parent);
    list->setHeaderLabels({title, QStringLiteral("状態")});
    list->setRootIsDecorated(false);
    list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    return list;
}

} // namespace

QColor TApplicationDiagnosisForm::LevelColor(const QString& level)
{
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
    auto* tabs = new QTabWidget(this);
    auto* general = new QWidget(tabs);
    auto* lists = new QHBoxLayout();
    m_system = MakeList(QStringLiteral("システム"), general);
    m_app = MakeList(QStringLiteral("アプリケーション"), general);
    lists->addWidget(m_system);
    lists->addWidget(m_app);
    m_update = new QPushButton(QStringLiteral("更新"), general);
    auto* column = new QVBoxLayout(general);
    column->addLayout(lists, 1);
    column->addWidget(m_update, 0, Qt::AlignRight);
    tabs->addTab(general, QStringLiteral("総合"));
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(tabs);
    connect(m_update, &QPushButton::clicked, this, &TApplicationDiagnosisForm::SystemDiagInit);
    connect(&m_watcher, &QFutureWatcher<std::vector<TDiagRow>>::finished, this, [this] {
        m_update->setEnabled(true);
        try {
            Show(m_watcher.result());
        } catch (const std::exception& e) {
            LogError(QStringLiteral("TApplicationDiagnosisForm.SystemDiagInit"), QString::fromLocal8Bit(e.what()));
        }
    });
}

TApplicationDiagnosisForm::~TApplicationDiagnosisForm() { m_watcher.waitForFinished(); }

void TApplicationDiagnosisForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    SystemDiagInit();
}

void TApplicationDiagnosisForm::SystemDiagInit()
{
    if (m_watcher.isRunning())
        return;
    m_update->setEnabled(false);
    const TDiagOptions options = m_options;
    m_watcher.setFuture(QtConcurrent::run([options] { return RunDiagnosis(options); }));
}

void TApplicationDiagnosisForm::Show(const std::vector<TDiagRow>& rows)
{
    m_system->clear();
    m_app->clear();
    for (const TDiagRow& row : rows) {
        QTreeWidget* list = row.Group == QStringLiteral("システム") ? m_system : m_app;
        auto* item = new QTreeWidgetItem(list, {row.Caption, row.Text});
        item->setData(1, Qt::UserRole, row.Level);
        item->setBackground(1, LevelColor(row.Level));
        item->setForeground(1, Qt::black);
    }
}
