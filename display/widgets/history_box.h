#pragma once
// The main display's history view: the drop-down "速報履歴" of the last eight earthquake IDs
// of the history file and, for a chosen one, a report tab with its list and the panel's
// fields, while the display is in history mode (smHistory). The display owns it and tells it
// when an earthquake ends (AddSokuhoHistory) and when history mode ends (ClearSideWindow).

#include "core/records.h"
#include "warning/sokuho_history.h"

#include <QWidget>
#include <functional>

class QComboBox;
class QTableWidget;
class TReportPanel;

class THistoryBox : public QWidget {
public:
    THistoryBox(TReportPanel* panel, QWidget* parent = nullptr);

    void MakeHistoryList(const QString& path = SokuhoHistoryPath());
    void AddSokuhoHistory(const QString& id);
    // Shows the earthquake (history file at `path`): the side window cleared, the tab and
    // list, the panel's fields and the epicentre pixel. False when the ID has no block.
    bool ShowHistory(const QString& id, bool shindoKaikyu, int mag, TPos mapSize, const QString& path = SokuhoHistoryPath());
    void ClearSideWindow();

    QComboBox* Combo() const { return m_combo; }
    QTableWidget* List() const { return m_list; }
    TPos EpiCenterPx() const { return m_epiCenterPx; }

    // The user chose an ID (the display decides whether to show it, then turns smHistory on).
    std::function<void(const QString&)> Chosen;

private:
    void Fill();
    TReportPanel* m_panel;
    THistoryList m_ids;
    QComboBox* m_combo;
    QTableWidget* m_list = nullptr;
    TPos m_epiCenterPx; // HistoryEpiCenter: kept when a block's position is malformed
    bool m_filling = false;
};
