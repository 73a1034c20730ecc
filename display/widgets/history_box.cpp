/*
 * Keeps the history drop-down and the history report tab. MakeHistoryList and AddSokuhoHistory
 * update the ID list and refill the combo; a user choice is passed on through Chosen. ShowHistory
 * reads the history file again, finds the block for the ID and fills a new table tab and the
 * report panel; ClearSideWindow removes that tab. Each public method that reads or changes state
 * catches std::exception and logs it instead of passing it to the caller.
 */
#include "display/widgets/history_box.h"

#include "core/log.h"
#include "display/history_view.h"
#include "display/widgets/report_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QTabWidget>
#include <QTableWidget>
#include <exception>

THistoryBox::THistoryBox(TReportPanel* panel, QWidget* parent)
    : QWidget(parent), m_panel(panel), m_combo(new QComboBox)
{
    m_combo->setObjectName(QStringLiteral("速報履歴"));
    m_combo->setToolTip(QStringLiteral("速報履歴"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("速報履歴")));
    layout->addWidget(m_combo, 1);
    // The item must be chosen outside a refill, the index must be valid and a handler must be set.
    connect(m_combo, &QComboBox::activated, this, [this](int i) {
        if (!m_filling && i >= 0 && Chosen)
            Chosen(m_combo->itemText(i));
    });
}

void THistoryBox::Fill()
{
    // The flag is set during the refill, so selection changes made here are not reported as user
    // choices.
    m_filling = true;
    m_combo->clear();
    m_combo->addItems(m_ids.IDs());
    m_combo->setCurrentIndex(m_ids.Selected());
    m_filling = false;
}

void THistoryBox::MakeHistoryList(const QString& path)
{
    try {
        m_ids.Make(ReadSokuhoHistory(path));
        Fill();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.MakeHistoryList"), QString::fromUtf8(e.what()));
    }
}

void THistoryBox::AddSokuhoHistory(const QString& id)
{
    try {
        m_ids.Add(id);
        Fill();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.AddSokuhoHistory"), QString::fromUtf8(e.what()));
    }
}

void THistoryBox::ClearSideWindow()
{
    try {
        if (m_list) {
            // The tab is removed before the widget is released; deleteLater defers destruction to
            // the event loop. Nulling m_list means a later call only clears the panel.
            const int index = m_panel->Tabs()->indexOf(m_list);
            if (index >= 0)
                m_panel->Tabs()->removeTab(index);
            m_list->deleteLater();
            m_list = nullptr;
        }
        m_panel->Clear();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.ClearSideWindow"), QString::fromUtf8(e.what()));
    }
}

bool THistoryBox::ShowHistory(const QString& id, bool shindoKaikyu, int mag, TPos mapSize, const QString& path)
{
    try {
        // Any earlier tab goes first, so at most one history tab exists. When no block is found,
        // the side window stays cleared and the result is false.
        ClearSideWindow();
        const std::optional<THistoryBlock> block = FindHistoryBlock(ReadSokuhoHistory(path), id);
        if (!block)
            return false;
        // The tab first: making it current clears the panel.
        m_list = new QTableWidget(0, 6);
        m_list->setHorizontalHeaderLabels({QStringLiteral("報"), QStringLiteral("発報時刻"), QStringLiteral("緯度/経度"),
                                           QStringLiteral("M"), QStringLiteral("深さ"), QStringLiteral("震度")});
        const int widths[] = {62, 62, 68, 30, 32, 36};
        for (int c = 0; c < 6; ++c)
            m_list->setColumnWidth(c, widths[c]);
        m_list->verticalHeader()->hide();
        m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
        for (const QString& line : block->ReportLines) {
            const THistoryRow r = HistoryRow(line);
            const int row = m_list->rowCount();
            m_list->insertRow(row);
            const QString cells[] = {r.Caption, r.Time, r.LatLon, r.Magnitude, r.Depth, r.Shindo};
            for (int c = 0; c < 6; ++c)
                m_list->setItem(row, c, new QTableWidgetItem(cells[c]));
            // Only rows whose image index maps to a valid colour get a 10 x 10 colour icon.
            if (const QColor colour = ReportImageColour(r.ImageIndex); colour.isValid()) {
                QPixmap pixmap(10, 10);
                pixmap.fill(colour);
                m_list->item(row, 0)->setIcon(pixmap);
            }
        }
        // The panel is filled after the tab becomes current, because making it current clears the
        // panel.
        m_panel->Tabs()->setCurrentIndex(m_panel->Tabs()->addTab(m_list, id));
        m_panel->Show(HistoryPanelTexts(*block, shindoKaikyu));
        // The stored pixel changes only when one is computed; otherwise the previous value stays.
        if (const auto px = HistoryEpiCenterPx(*block, mag, mapSize))
            m_epiCenterPx = *px;
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSimulationForm.ComboBox2Change"), QString::fromUtf8(e.what()));
        return false;
    }
}
