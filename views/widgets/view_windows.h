#pragma once
// The strong-motion views' windows: thin widgets over TDetailMapWork, TPrefMapWork and
// TTimeSliderWork. The main windows take station lists through TakeList (from
// TKyoshinViewsFeed) and hand each list on to their sub-windows; they show the engine's
// picture.

#include "settings/settings.h"
#include "views/detail_map.h"
#include "views/pref_map.h"
#include "views/time_slider.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QToolButton;

// The questions a view window asks the user. Each defaults to a modal box; tests answer
// them instead.
struct TViewDialogs {
    std::function<void(QWidget* parent, const QString& text)> Inform;
    // An input box; none when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& prompt)> AskText;
    // A warning with Yes and No; true for Yes.
    std::function<bool(QWidget* parent, const QString& text)> Confirm;
    static TViewDialogs Modal();
};

// A widget that paints one picture.
class TPictureBox : public QWidget {
public:
    explicit TPictureBox(QWidget* parent = nullptr);
    void SetPicture(const QImage& picture);
    std::function<void(QMouseEvent*)> DoubleClicked;
    std::function<void(QMouseEvent*)> Released;
    std::function<void(QMouseEvent*)> Moved;
    std::function<void()> Left; // the mouse left the box

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QImage m_picture;
};

// ---- detail map ----------------------------------------------------------------------------

// The registered positions of the settings: the six defaults when none were stored.
std::vector<TRegRec> RegListFromSettings(const TDetailMapFormSettings& s);

// What the main detail map window and its sub-windows share: the picture, the preset
// selector over the registered positions, the zoom and name buttons, the menu (register,
// delete, the four moves), the arrow keys, and the dots vanishing 5 s after the last list.
class TDetailMapView : public QWidget {
public:
    static constexpr int kClearMs = 5000;

    TDetailMapWork& Work() { return m_work; }
    const TDetailMapWork& Work() const { return m_work; }
    const QImage& Picture() const { return m_work.Picture(); }
    std::shared_ptr<const QImage> Background() const { return m_background; }
    std::shared_ptr<std::vector<TRegRec>> RegListPtr() const { return m_regList; }
    // Moves the view; the selector loses its selection.
    void SetOrgPos(TPos origin);
    // Draws a station list (the main window's, already sorted, for a sub-window).
    void DoMainJob(TKyoshinList& list);
    // The selector's line, -1 for none.
    int PresetIndex() const;
    // A preset chosen in the selector (as closing it on line `index` does).
    void ChoosePreset(int index);
    // A new registered position: appended to the selector, selected when it is this view's
    // origin.
    void AddPreset(const TRegRec& rec);
    // The registered positions changed (an entry deleted): the selector is filled again and
    // keeps its selected name when that is still there.
    void RebuildPresets();
    QToolButton* LargeButton() const { return m_large; }
    QToolButton* NamesButton() const { return m_names; }

protected:
    TDetailMapView(std::shared_ptr<const QImage> background, TPos origin, std::shared_ptr<std::vector<TRegRec>> regList, bool main,
                   QWidget* parent);
    void keyPressEvent(QKeyEvent* e) override;
    // "窓の位置を登録する" and "この窓の位置を削除する" (the main window holds the list).
    virtual void RegisterHere() = 0;
    virtual void DeleteSelected() = 0;
    void Redraw();
    QHBoxLayout* ButtonRow() const { return m_row; }

    std::shared_ptr<const QImage> m_background;
    std::shared_ptr<std::vector<TRegRec>> m_regList;

private:
    void ResetPresets();
    TDetailMapWork m_work;
    TPictureBox* m_box;
    QComboBox* m_presets;
    QToolButton* m_large;
    QToolButton* m_names;
    QHBoxLayout* m_row;
    int m_comboIndex = -1;
    QTimer m_clearTimer;
};

class TDetailMapForm;

// "詳細地図 Sub#<tag>": its own position, fed by the main window, "閉じる" asks the main
// window to free it.
class TDetailMapSubForm : public TDetailMapView {
public:
    TDetailMapSubForm(TDetailMapForm& main, int tag);
    int Tag() const { return m_tag; }
    void Close(); // "閉じる"

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override; // as "閉じる"
    void RegisterHere() override;
    void DeleteSelected() override;

private:
    TDetailMapForm& m_main;
    int m_tag;
};

// "拡大表示画面 - メイン": the registered positions, up to three sub-windows, the detector's
// and the earthquake object's messages (WM_USER+69, +74), the delayed show.
class TDetailMapForm : public TDetailMapView {
public:
    static constexpr int kMaxSubForms = 3;
    static constexpr int kShowDelayMs = 3000;

    explicit TDetailMapForm(TDetailMapFormSettings& settings, QWidget* parent = nullptr);
    ~TDetailMapForm() override;

    // A station list: drawn here, then by each sub-window in creation order.
    void TakeList(TKyoshinList& list);
    // Moves the view (a double click on the main display: main-map pixels of the centre).
    void CenterOn(TPos dispSpot);
    // Shown 3 s later (after a double click on the main display).
    void ShowDelay();
    QTimer& DelayTimer() { return m_delayTimer; }
    void WriteIni(TDetailMapFormSettings& s) const;
    // The picture for the add-on snapshot; null until a list or the map was drawn.
    void CopyBitmap(QImage& target) const;

    // "サブウィンドウ作成": none (and the message) when three are open.
    TDetailMapSubForm* AddSubForm();
    const std::vector<std::unique_ptr<TDetailMapSubForm>>& SubForms() const { return m_subForms; }
    // Registering and deleting positions (from any of the windows).
    bool AddEntry(TPos origin);
    bool DelEntry(int index);
    const std::vector<TRegRec>& RegList() const { return *m_regList; }
    TViewDialogs Dialogs = TViewDialogs::Modal();

protected:
    bool event(QEvent* e) override;
    void RegisterHere() override { AddEntry(Work().OrgPos()); }
    void DeleteSelected() override { DelEntry(PresetIndex()); }

private:
    void SubFormFree(int tag);
    TDetailMapFormSettings& m_settings;
    std::vector<TPrefCenter> m_prefCenters;
    std::vector<std::unique_ptr<TDetailMapSubForm>> m_subForms;
    int m_tagCount = 0;
    int m_detectorMoves = 0; // how often the detector moved the view
    bool m_drawn = false;
    QTimer m_delayTimer;
};

// ---- prefecture map ------------------------------------------------------------------------

// What the prefecture map's main window and sub-windows share: the map selector, the
// picture and its once-a-second redraw.
class TPrefMapView : public QWidget {
public:
    static constexpr int kDrawMs = 1000;

    TPrefMapWork& Work() { return m_work; }
    bool ChooseMap(int index);
    const std::vector<TPrefIndexRec>& Maps() const { return m_index; }
    // Takes a list's values (when a map is loaded).
    void DoMainJob(TKyoshinList& list, bool sokuho);
    // The once-a-second redraw, now.
    void DrawNow();

protected:
    TPrefMapView(const QString& folder, std::vector<TPrefIndexRec> index, const TKyoshinList& stations, int fontGrey, bool antialiase,
                 int startIndex, QWidget* parent);
    virtual void AfterDraw() {}
    QHBoxLayout* SelectorRow() const { return m_row; }
    TPictureBox* Box() const { return m_box; }
    QComboBox* Selector() const { return m_selector; }

    QString m_folder;
    TKyoshinList m_stations;
    std::vector<TPrefIndexRec> m_index;

private:
    TPrefMapWork m_work;
    QHBoxLayout* m_row;
    QComboBox* m_selector;
    TPictureBox* m_box;
    QTimer m_drawTimer;
};

class TPrefMapForm;

// "都道府県マップ - サブ #<tag>": a prefecture of its own, fed by the main window; no label menu.
class TPrefMapSubForm : public TPrefMapView {
public:
    TPrefMapSubForm(TPrefMapForm& main, int tag);
    int Tag() const { return m_tag; }
    void Close(); // its close button

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override; // as its close button

private:
    TPrefMapForm& m_main;
    int m_tag;
};

class TPrefMapForm : public TPrefMapView {
public:
    static constexpr int kMaxSubForms = 3;

    TPrefMapForm(const TPrefMapFormSettings& settings, const TKyoshinList& stations, QWidget* parent = nullptr);
    ~TPrefMapForm() override;
    // A double click on "都道府県:": the names drawn by the own smoothing or not (from the
    // next map load or label move).
    void ToggleAntialiase();
    // A station list: taken here, then by each sub-window in creation order.
    void TakeList(TKyoshinList& list, bool sokuho = false);
    void WriteIni(TPrefMapFormSettings& s) const;
    bool Antialiase() const { return m_antialiase; }

    TPrefMapSubForm* AddSubForm();
    const std::vector<std::unique_ptr<TPrefMapSubForm>>& SubForms() const { return m_subForms; }
    TViewDialogs Dialogs = TViewDialogs::Modal();

    // For the sub-windows.
    const QString& Folder() const { return m_folder; }
    const TKyoshinList& Stations() const { return m_stations; }
    int FontGrey() const { return m_fontGrey; }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void AfterDraw() override;

private:
    using TMaps = std::pair<QString, std::vector<TPrefIndexRec>>;
    TPrefMapForm(const TPrefMapFormSettings& settings, const TKyoshinList& stations, TMaps maps, QWidget* parent);
    QLabel* m_label;
    std::vector<std::unique_ptr<TPrefMapSubForm>> m_subForms;
    int m_tagCount = 0;
    int m_fontGrey;
    bool m_antialiase;
    bool m_saveNext = false;
};

// ---- time slider ---------------------------------------------------------------------------

class TKyoshinTimeSliderForm : public QWidget {
public:
    static constexpr int kBalloonMs = 5000;

    // rewind: hands the rewind offset to the display fetchers (0 = live).
    TKyoshinTimeSliderForm(TKyoshinTimeCtrlSettings& settings, std::function<void(TTime)> rewind, QWidget* parent = nullptr);
    ~TKyoshinTimeSliderForm() override; // the strips are saved
    // A station list (the detector's, or until it sends them, the display fetchers').
    void TakeList(TKyoshinList& list);
    // The shaking detector's lists (noise-reduced values) take the place of the display
    // fetchers' while they come: a fetcher's list is ignored within kDetectorHoldMs of the
    // detector's last.
    static constexpr int64_t kDetectorHoldMs = 5000;
    void TakeDetectorList(TKyoshinList& list);
    void TakeFetcherList(TKyoshinList& list);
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
    // The picture for the add-on snapshot; null until the first slot is known.
    void CopyBitmap(QImage& target) const;
    // The main display: WM_USER+52 goes there when rewind play starts.
    QPointer<QObject> MainDisplay;
    // The balloon shown last (hover over a marker), none when it is hidden.
    const std::optional<TSliderBalloon>& Balloon() const { return m_balloon; }

protected:
    void hideEvent(QHideEvent* e) override;

private:
    void Apply();
    void Hover(QMouseEvent* e);
    TKyoshinTimeCtrlSettings& m_settings;
    std::function<void(TTime)> m_rewind;
    TTimeSliderWork m_work;
    TPictureBox* m_box;
    QLabel* m_offset;
    QTimer m_slotTimer;
    QTimer m_balloonTimer;
    std::optional<TSliderBalloon> m_balloon;
    bool m_releaseOfDoubleClick = false;
    int64_t m_lastDetectorListMs = 0;
};
