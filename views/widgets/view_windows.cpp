/*
 * Builds the strong-motion view windows: a zoomed detail map, a prefecture map and a time slider.
 * Each window is drawn by its work object into a TPictureBox, which only shows a picture and
 * passes mouse events to callbacks. The detail and prefecture main forms own their sub-windows. A
 * sub-window asks to be freed by posting SubFormFree with its tag to the main form, which erases
 * it when that message arrives. Station lists reach the main forms through TakeList, which passes
 * them on to the sub-windows. Prompts go through the Dialogs callbacks, and each form copies its
 * position and state back to its settings in WriteIni.
 */
#include "views/widgets/view_windows.h"

#include "core/globals.h"
#include "core/log.h"
#include "monitor/pref_tables.h"
#include "platform/message.h"
#include "platform/messages.h"

#include <QActionGroup>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputDialog>
#include <QToolTip>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <ranges>
#include <utility>

namespace {

// Makes a tool button owned by `parent`. Checkable buttons send toggled, which the detail map uses
// for its two on/off switches.
QToolButton* Button(const QString& text, const QString& hint, QWidget* parent, bool checkable = false)
{
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(hint);
    b->setCheckable(checkable);
    return b;
}

// Builds the value from the date and time fields, with milliseconds set to zero.
TDateTime FromQDateTime(const QDateTime& d)
{
    DateTimeParts p{d.date().year(), d.date().month(), d.date().day(), d.time().hour(), d.time().minute(), d.time().second(), 0};
    TDateTime t = 0;
    TryEncodeDateTime(p, t);
    return t;
}

// Gives the built-in moment dialog its starting value; the decoded milliseconds are not carried
// over.
QDateTime ToQDateTime(TDateTime t)
{
    const DateTimeParts p = DecodeDateTime(t);
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second));
}

} // namespace

// The default prompts are blocking message boxes. Confirm's default button is No, so Enter
// declines. AskText yields nullopt when the input dialog is cancelled.
TViewDialogs TViewDialogs::Modal()
{
    TViewDialogs d;
    d.Inform = [](QWidget* parent, const QString& text) { QMessageBox::information(parent, QStringLiteral("Seismora"), text); };
    d.AskText = [](QWidget* parent, const QString& title, const QString& prompt) -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, QString(), &ok);
        return ok ? std::optional<QString>(text) : std::nullopt;
    };
    d.Confirm = [](QWidget* parent, const QString& text) {
        return QMessageBox::warning(parent, QStringLiteral("Seismora"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    return d;
}

// ---- picture box ----------------------------------------------------------------------------

TPictureBox::TPictureBox(QWidget* parent) : QWidget(parent)
{
    // paintEvent fills the whole widget itself, with white or with the picture, so Qt need not
    // erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Tracking makes Moved fire without a button held, which the slider's hover arrows and
    // balloons rely on.
    setMouseTracking(true);
}

void TPictureBox::SetPicture(const QImage& picture)
{
    // The box takes the picture's size, so the picture is drawn unscaled at 0,0 and covers it.
    if (picture.size() != m_picture.size())
        setFixedSize(picture.size());
    m_picture = picture;
    update();
}

void TPictureBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_picture.isNull())
        p.fillRect(rect(), Qt::white);
    else
        p.drawImage(0, 0, m_picture);
}

// Each mouse hook calls its callback only when one is set; otherwise the event is dropped.
void TPictureBox::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (DoubleClicked)
        DoubleClicked(e);
}

void TPictureBox::mouseReleaseEvent(QMouseEvent* e)
{
    if (Released)
        Released(e);
}

void TPictureBox::mouseMoveEvent(QMouseEvent* e)
{
    if (Moved)
        Moved(e);
}

// Left fires before the base handler runs; the slider uses it to clear its hover state.
void TPictureBox::leaveEvent(QEvent* e)
{
    if (Left)
        Left();
    QWidget::leaveEvent(e);
}

// ---- detail map ----------------------------------------------------------------------------

std::vector<TRegRec> RegListFromSettings(const TDetailMapFormSettings& s)
{
    // A stored count below 1 means no saved presets, so the built-in list is used. Otherwise Regs
    // is taken as it is.
    return s.RegCount < 1 ? DefaultRegList() : s.Regs;
}

// The main form and its sub-windows share the background image and the preset list through shared
// pointers, so a preset added to the list is there for every view. Each view keeps its own origin
// in m_work.
TDetailMapView::TDetailMapView(std::shared_ptr<const QImage> background, TPos origin, std::shared_ptr<std::vector<TRegRec>> regList,
                               bool main, QWidget* parent)
    : QWidget(parent), m_background(std::move(background)), m_regList(std::move(regList)), m_work(m_background, origin)
{
    m_work.SetMain(main);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    m_box = new TPictureBox(this);
    m_box->setToolTip(QStringLiteral("右クリックでメニュー表示"));
    layout->addWidget(m_box);
    m_row = new QHBoxLayout;
    m_presets = new QComboBox(this);
    m_presets->setToolTip(QStringLiteral("プリセット位置を選択する"));
    m_presets->setPlaceholderText(QStringLiteral("プリセット位置"));
    for (const TRegRec& r : *m_regList)
        m_presets->addItem(r.Name);
    // Nothing is selected at first, even if the origin matches a preset.
    m_presets->setCurrentIndex(-1);
    m_large = Button(QStringLiteral("拡"), QStringLiteral("拡大・縮小"), this, true);
    m_names = Button(QStringLiteral("名"), QStringLiteral("観測点名を表示する"), this, true);
    m_row->addWidget(m_presets, 1);
    m_row->addWidget(m_large);
    m_row->addWidget(m_names);
    layout->addLayout(m_row);
    // activated fires only on the user's choice and not on setCurrentIndex, so the code's own
    // index changes do not come back here.
    connect(m_presets, &QComboBox::activated, this, &TDetailMapView::ChoosePreset);
    connect(m_large, &QToolButton::toggled, this, [this](bool on) {
        m_work.SetLarge(on);
        Redraw();
    });
    // There is no Redraw here, so the box shows the change with the next picture drawn.
    connect(m_names, &QToolButton::toggled, this, [this](bool on) { m_work.SetShowNames(on); });
    // The picture's menu.
    m_box->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* reg = new QAction(QStringLiteral("窓の位置を登録する"), m_box);
    auto* del = new QAction(QStringLiteral("この窓の位置を削除する"), m_box);
    auto* separator = new QAction(m_box);
    separator->setSeparator(true);
    m_box->addActions({reg, del, separator});
    connect(reg, &QAction::triggered, this, [this] { RegisterHere(); });
    connect(del, &QAction::triggered, this, [this] { DeleteSelected(); });
    // Dx and Dy are the steps passed to Move; the menu texts give each step as eight pixels.
    const struct {
        const char16_t* Text;
        Qt::Key Key;
        int Dx, Dy;
    } moves[] = {{u"8ピクセル右へ", Qt::Key_Right, 1, 0},
                 {u"8ピクセル下へ", Qt::Key_Down, 0, 1},
                 {u"8ピクセル左へ", Qt::Key_Left, -1, 0},
                 {u"8ピクセル上へ", Qt::Key_Up, 0, -1}};
    for (const auto& m : moves) {
        auto* a = new QAction(QString::fromUtf16(m.Text), m_box);
        a->setShortcut(QKeySequence(m.Key));
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a); // the shortcut works anywhere in the window
        m_box->addAction(a);
        // After a move the origin no longer matches the chosen preset, so the selection is cleared
        // before redrawing.
        connect(a, &QAction::triggered, this, [this, dx = m.Dx, dy = m.Dy] {
            m_work.Move(dx, dy);
            ResetPresets();
            Redraw();
        });
    }
    // Redraw draws the map only. If no new list follows within kClearMs of the last one, the
    // station marks vanish.
    m_clearTimer.setInterval(kClearMs);
    m_clearTimer.setSingleShot(true);
    connect(&m_clearTimer, &QTimer::timeout, this, &TDetailMapView::Redraw);
    // StrongFocus lets keyPressEvent get the arrow keys while the view has focus.
    setFocusPolicy(Qt::StrongFocus);
    Redraw();
}

void TDetailMapView::Redraw()
{
    // Draws the bare map at the current origin; station marks come only from DoMainJob.
    m_box->SetPicture(m_work.DrawMapOnly());
}

void TDetailMapView::ResetPresets()
{
    // m_comboIndex follows the combo so that ChoosePreset can spot a repeated choice of the same
    // entry.
    m_presets->setCurrentIndex(-1);
    m_comboIndex = -1;
}

void TDetailMapView::SetOrgPos(TPos origin)
{
    m_work.SetOrgPos(origin);
    ResetPresets();
    Redraw();
}

// An empty list keeps the last picture and does not restart the clear timer.
void TDetailMapView::DoMainJob(TKyoshinList& list)
{
    if (list.empty())
        return;
    m_box->SetPicture(m_work.Draw(list));
    m_clearTimer.start();
}

int TDetailMapView::PresetIndex() const
{
    return m_presets->currentIndex();
}

void TDetailMapView::ChoosePreset(int index)
{
    try {
        // Picking the entry already chosen returns at once. After an arrow move m_comboIndex is
        // -1, so the same entry works again.
        if (index == m_comboIndex)
            return;
        m_presets->setCurrentIndex(index);
        m_comboIndex = index;
        // An index outside the list, such as -1, is only recorded and does not move the map.
        if (index >= 0 && index < int(m_regList->size())) {
            const TRegRec& r = (*m_regList)[std::size_t(index)];
            m_work.SetOrgPos({r.X, r.Y});
            Redraw();
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TDetailMapForm.ComboBox1Change"), QString::fromLocal8Bit(e.what()));
    }
}

// The new entry is selected only in a view whose origin is that exact spot. A preset registered
// from one window is therefore added to every combo but selected only where it matches.
void TDetailMapView::AddPreset(const TRegRec& rec)
{
    m_presets->addItem(rec.Name);
    if (rec.X == m_work.OrgPos().X && rec.Y == m_work.OrgPos().Y)
        m_presets->setCurrentIndex(m_presets->count() - 1);
    m_comboIndex = m_presets->currentIndex();
}

// The selection is kept by name and not by index, because a deletion shifts the later entries.
// Example: with A, B, C and C selected, deleting B selects C again at index 1. If the selected
// entry itself was deleted, findText gives -1.
void TDetailMapView::RebuildPresets()
{
    const QString selected = m_presets->currentIndex() >= 0 ? m_presets->currentText() : QString();
    m_presets->clear();
    for (const TRegRec& r : *m_regList)
        m_presets->addItem(r.Name);
    m_presets->setCurrentIndex(selected.isEmpty() ? -1 : m_presets->findText(selected));
    m_comboIndex = m_presets->currentIndex();
}

// The arrow keys move the origin one step, just like the menu actions. Every other key goes to the
// base class.
void TDetailMapView::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Left: m_work.Move(-1, 0); break;
    case Qt::Key_Right: m_work.Move(1, 0); break;
    case Qt::Key_Up: m_work.Move(0, -1); break;
    case Qt::Key_Down: m_work.Move(0, 1); break;
    default: QWidget::keyPressEvent(e); return;
    }
    ResetPresets();
    Redraw();
}

// A sub-window starts at origin (283,219) with the main form's background and preset list. It is
// not the main view and has no parent, so it is a top-level window.
TDetailMapSubForm::TDetailMapSubForm(TDetailMapForm& main, int tag)
    : TDetailMapView(main.Background(), {283, 219}, main.RegListPtr(), false, nullptr), m_main(main), m_tag(tag)
{
    setWindowTitle(QStringLiteral("拡大表示画面"));
    auto* close = Button(QStringLiteral("閉じる"), QStringLiteral("閉じる"), this);
    ButtonRow()->addWidget(close);
    connect(close, &QToolButton::clicked, this, &TDetailMapSubForm::Close);
}

// Posts instead of calling, because the main form destroys this object on SubFormFree. A direct
// call would destroy it inside its own handler.
void TDetailMapSubForm::Close()
{
    PostMessage(&m_main, DetailMapMsg::SubFormFree, m_tag);
}

void TDetailMapSubForm::showEvent(QShowEvent* e)
{
    setWindowTitle(QStringLiteral("詳細地図 Sub#") + QString::number(m_tag));
    QWidget::showEvent(e);
}

// The close button and the window's close box both end in the same message.
void TDetailMapSubForm::closeEvent(QCloseEvent* e)
{
    Close();
    QWidget::closeEvent(e);
}

// The preset list belongs to the main form, so registering and deleting are forwarded to it with
// this view's origin or selected index.
void TDetailMapSubForm::RegisterHere() { m_main.AddEntry(Work().OrgPos()); }
void TDetailMapSubForm::DeleteSelected() { m_main.DelEntry(PresetIndex()); }

// The preset list is built once from the settings and shared with every sub-window. The prefecture
// centres serve CenterOnPrefecture.
TDetailMapForm::TDetailMapForm(TDetailMapFormSettings& settings, QWidget* parent)
    : TDetailMapView(TDetailMapWork::LoadBackground(false), {settings.LastPosX, settings.LastPosY},
                     std::make_shared<std::vector<TRegRec>>(RegListFromSettings(settings)), true, parent),
      m_settings(settings), m_prefCenters(MakePrefCenterList(PrefCenterText()))
{
    setWindowTitle(QStringLiteral("拡大表示画面 - メイン"));
    move(settings.Left, settings.Top);
    auto* sub = Button(QStringLiteral("＋"), QStringLiteral("サブウィンドウ作成"), this);
    ButtonRow()->addWidget(sub);
    connect(sub, &QToolButton::clicked, this, [this] { AddSubForm(); });
    // ShowDelay shows the window after kShowDelayMs; calling it again starts the wait over.
    m_delayTimer.setInterval(kShowDelayMs);
    m_delayTimer.setSingleShot(true);
    connect(&m_delayTimer, &QTimer::timeout, this, [this] { show(); });
}

TDetailMapForm::~TDetailMapForm() = default;

// A hidden main form ignores lists, so its sub-windows get nothing either. m_drawn records that a
// station picture exists, for CopyBitmap.
void TDetailMapForm::TakeList(TKyoshinList& list)
{
    if (!isVisible() || list.empty())
        return;
    try {
        DoMainJob(list);
        m_drawn = true;
        for (const auto& sub : m_subForms)
            if (sub->isVisible())
                sub->DoMainJob(list);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TDetailMapForm.kyoshinReady"), QString::fromLocal8Bit(e.what()));
    }
}

void TDetailMapForm::CenterOn(TPos dispSpot)
{
    // The origin is set 25 up and 25 left of the spot; for example, spot (300,200) gives origin
    // (275,175).
    SetOrgPos({dispSpot.X - 25, dispSpot.Y - 25});
}

void TDetailMapForm::ShowDelay()
{
    m_delayTimer.start();
}

void TDetailMapForm::CopyBitmap(QImage& target) const
{
    try {
        // Until a list has been drawn the target becomes a null image, so the caller can tell
        // there is nothing to copy.
        target = m_drawn ? Picture().copy() : QImage();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TDetailMapForm.CopyBitmap"), QString::fromLocal8Bit(e.what()));
    }
}

TDetailMapSubForm* TDetailMapForm::AddSubForm()
{
    // The limit counts live sub-windows, so closing one frees a slot. Tags keep rising and are
    // never reused, which keeps SubFormFree matching only its own window.
    if (int(m_subForms.size()) >= kMaxSubForms) {
        if (Dialogs.Inform)
            Dialogs.Inform(this, QStringLiteral("サブウィンドウは3個までしか作れません。"));
        return nullptr;
    }
    auto sub = std::make_unique<TDetailMapSubForm>(*this, m_tagCount);
    // Placement is staggered: the first window opens at (200,200), the second at (300,300) and the
    // third at (400,400).
    const int at = 200 + 100 * int(m_subForms.size());
    sub->move(at, at);
    sub->show();
    // The sub-window is given the main form's origin after it is shown; SetOrgPos also clears its
    // preset selection and redraws.
    sub->SetOrgPos(Work().OrgPos());
    ++m_tagCount;
    m_subForms.push_back(std::move(sub));
    return m_subForms.back().get();
}

void TDetailMapForm::SubFormFree(int tag)
{
    try {
        // A tag that is no longer in the list changes nothing.
        std::erase_if(m_subForms, [tag](const auto& sub) { return sub->Tag() == tag; });
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TDetailMapForm.SubFormFree"), QString::fromLocal8Bit(e.what()));
    }
}

bool TDetailMapForm::AddEntry(TPos origin)
{
    try {
        // The first check uses the name "-" so that only the position is tested before the user is
        // asked for a name.
        if (CheckRegEntry(*m_regList, origin, QStringLiteral("-")) == TRegCheck::SamePosition) {
            if (Dialogs.Inform)
                Dialogs.Inform(this, QStringLiteral("すでに同じ位置が登録されています"));
            return false;
        }
        const std::optional<QString> answer =
            Dialogs.AskText ? Dialogs.AskText(this, QStringLiteral("新規登録"), QStringLiteral("登録する位置の名前を入力してください")) : std::nullopt;
        // A cancelled prompt ends here, and so does a missing AskText.
        if (!answer)
            return false;
        const QString name = answer->trimmed();
        // The name is trimmed before the check. Any result other than Ok is reported as a
        // duplicate name.
        if (CheckRegEntry(*m_regList, origin, name) != TRegCheck::Ok) {
            if (Dialogs.Inform)
                Dialogs.Inform(this, QStringLiteral("同じ名前は登録できません。"));
            return false;
        }
        // The entry goes into the shared list once; after that only each view's combo needs the
        // new item.
        m_regList->push_back({name, origin.X, origin.Y});
        AddPreset(m_regList->back());
        for (const auto& sub : m_subForms)
            sub->AddPreset(m_regList->back());
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TDetailMapForm.AddEntry"), QString::fromLocal8Bit(e.what()));
        return false;
    }
}

bool TDetailMapForm::DelEntry(int index)
{
    try {
        // A view with nothing selected passes -1 and lands here.
        if (index < 0 || index >= int(m_regList->size())) {
            if (Dialogs.Inform)
                Dialogs.Inform(this, QStringLiteral("このエントリは登録されていません"));
            return false;
        }
        const QString question = QStringLiteral("「") + (*m_regList)[std::size_t(index)].Name + QStringLiteral("」を登録から削除しますか？");
        // A missing Confirm callback counts as No.
        if (!Dialogs.Confirm || !Dialogs.Confirm(this, question))
            return false;
        m_regList->erase(m_regList->begin() + index);
        // Every view rebuilds its combo from the shared list and keeps its selection by name.
        RebuildPresets();
        for (const auto& sub : m_subForms)
            sub->RebuildPresets();
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TDetailMapForm.DelEntry"), QString::fromLocal8Bit(e.what()));
        return false;
    }
}

// Messages posted by sub-windows and by the detector arrive here; anything else goes to the view's
// handler.
bool TDetailMapForm::event(QEvent* e)
{
    const TMessageEvent* m = TMessageEvent::From(e);
    if (!m)
        return TDetailMapView::event(e);
    switch (m->Msg()) {
    case DetailMapMsg::SubFormFree: SubFormFree(int(m->WParam())); break;
    case DetailMapMsg::CenterOnQuake:
        // The detector moves the view only when the user asked for it.
        if (!m_settings.CenterByKMM)
            break;
        // Both values are clamped to ±100000 before being narrowed to int, so a 64-bit parameter
        // outside int range cannot wrap.
        SetOrgPos({int(std::clamp<int64_t>(m->WParam(), -100000, 100000)), int(std::clamp<int64_t>(m->LParam(), -100000, 100000))});
        // The title counts the detector's moves since this window was made.
        ++m_detectorMoves;
        setWindowTitle(QStringLiteral("拡大表示画面 - メイン (") + QString::number(m_detectorMoves) + u')');
        break;
    case DetailMapMsg::CenterOnPrefecture: {
        const int64_t x = m->WParam(), y = m->LParam();
        // A point outside -299..699 on either axis is dropped without moving the view.
        if (x < -299 || x > 699 || y < -299 || y > 699)
            break;
        // SnapToPrefecture moves the work object's origin. SetOrgPos is then called with that same
        // origin to clear the preset selection and redraw.
        if (Work().SnapToPrefecture(m_prefCenters, int(x), int(y)))
            SetOrgPos(Work().OrgPos());
        break;
    }
    default: return TDetailMapView::event(e);
    }
    return true;
}

void TDetailMapForm::WriteIni(TDetailMapFormSettings& s) const
{
    s.Left = x();
    s.Top = y();
    s.LastPosX = Work().OrgPos().X;
    s.LastPosY = Work().OrgPos().Y;
    // An empty list writes no positions: the file keeps the ones it held.
    if (!m_regList->empty()) {
        s.RegCount = int(m_regList->size());
        s.Regs = *m_regList;
    }
}

// ---- prefecture map ------------------------------------------------------------------------

TPrefMapView::TPrefMapView(const QString& folder, std::vector<TPrefIndexRec> index, const TKyoshinList& stations, int fontGrey,
                           bool antialiase, int startIndex, QWidget* parent)
    : QWidget(parent), m_folder(folder), m_stations(stations), m_index(std::move(index)), m_work(fontGrey)
{
    // Each view keeps a reference to the station list and its own work object. The selector lists
    // the index's maps by their kanji names, in index order.
    m_work.SetAntialiase(antialiase);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_row = new QHBoxLayout;
    m_selector = new QComboBox(this);
    for (const TPrefIndexRec& r : m_index)
        m_selector->addItem(r.Kanji);
    m_row->addWidget(m_selector, 1);
    layout->addLayout(m_row);
    m_box = new TPictureBox(this);
    layout->addWidget(m_box);
    connect(m_selector, &QComboBox::activated, this, [this](int i) { ChooseMap(i); });
    m_drawTimer.setInterval(kDrawMs);
    // Drawing runs on this timer. DoMainJob only feeds the work object, and the picture is
    // refreshed every kDrawMs while the view is visible.
    connect(&m_drawTimer, &QTimer::timeout, this, [this] {
        if (isVisible())
            DrawNow();
    });
    m_drawTimer.start();
    // startIndex is clamped into the index; for example, 16 with 10 maps opens map 9. An empty
    // index opens no map and leaves the box white.
    if (!m_index.empty())
        ChooseMap(std::clamp(startIndex, 0, int(m_index.size()) - 1));
}

// Loads the map file named in the index from the folder. If the load fails, the old picture stays,
// but the selector already shows the new entry.
bool TPrefMapView::ChooseMap(int index)
{
    if (index < 0 || index >= int(m_index.size()))
        return false;
    m_selector->setCurrentIndex(index);
    const bool ok = m_work.ChangeMap(QDir(m_folder).filePath(m_index[std::size_t(index)].Name), m_stations);
    if (ok)
        m_box->SetPicture(m_work.Draw());
    return ok;
}

// Lists are dropped until a map is loaded.
void TPrefMapView::DoMainJob(TKyoshinList& list, bool sokuho)
{
    if (m_work.MapLoaded())
        m_work.Execute(list, sokuho);
}

void TPrefMapView::DrawNow()
{
    if (!m_work.MapLoaded())
        return;
    m_box->SetPicture(m_work.Draw());
    // AfterDraw runs after each timed drawing; the main form saves a capture there.
    AfterDraw();
}

// Sub-windows start at map index 16, clamped into the index. They take the main form's folder,
// index, stations and font settings, and have no parent.
TPrefMapSubForm::TPrefMapSubForm(TPrefMapForm& main, int tag)
    : TPrefMapView(main.Folder(), main.Maps(), main.Stations(), main.FontGrey(), main.Antialiase(), 16, nullptr), m_main(main), m_tag(tag)
{
    setWindowTitle(QStringLiteral("都道府県マップ"));
    auto* close = Button(QStringLiteral("閉じる"), QStringLiteral("閉じる"), this);
    SelectorRow()->addWidget(close);
    connect(close, &QToolButton::clicked, this, &TPrefMapSubForm::Close);
}

// As with the detail map, the main form frees this window when the posted message arrives.
void TPrefMapSubForm::Close()
{
    PostMessage(&m_main, PrefMapMsg::SubFormFree, m_tag);
}

void TPrefMapSubForm::closeEvent(QCloseEvent* e)
{
    Close();
    QWidget::closeEvent(e);
}

void TPrefMapSubForm::showEvent(QShowEvent* e)
{
    setWindowTitle(QStringLiteral("都道府県マップ - サブ #") + QString::number(m_tag));
    QWidget::showEvent(e);
}

namespace {

// The map folder of the settings; the maps shipped beside the program when it has no index.
std::pair<QString, std::vector<TPrefIndexRec>> PrefMapFolder(const TPrefMapFormSettings& settings)
{
    QString folder = settings.MapFolder;
    // $(EXEPATH) becomes the directory part of ShippedDataPath(".").
    folder.replace(QStringLiteral("$(EXEPATH)"), QFileInfo(ShippedDataPath(QStringLiteral("."))).absolutePath());
    std::vector<TPrefIndexRec> index = ReadPrefMapIndex(folder);
    // An empty index falls back to the PrefMaps folder shipped with the program. If that index is
    // empty too, the form opens with no maps.
    if (index.empty()) {
        folder = ShippedDataPath(QStringLiteral("PrefMaps"));
        index = ReadPrefMapIndex(folder);
    }
    return {folder, std::move(index)};
}

} // namespace

// Finds the folder and index once, then hands both to the main constructor.
TPrefMapForm::TPrefMapForm(const TPrefMapFormSettings& settings, const TKyoshinList& stations, QWidget* parent)
    : TPrefMapForm(settings, stations, PrefMapFolder(settings), parent)
{
}

TPrefMapForm::TPrefMapForm(const TPrefMapFormSettings& settings, const TKyoshinList& stations, TMaps maps, QWidget* parent)
    : TPrefMapView(maps.first, std::move(maps.second), stations, settings.FontColor, settings.Antialiase, settings.Index, parent),
      m_fontGrey(settings.FontColor), m_antialiase(settings.Antialiase)
{
    setWindowTitle(QStringLiteral("都道府県マップ - メイン"));
    move(settings.Left, settings.Top);
    // A double click on this label toggles anti-aliasing through eventFilter.
    m_label = new QLabel(QStringLiteral("都道府県:"), this);
    m_label->installEventFilter(this);
    SelectorRow()->insertWidget(0, m_label);
    auto* sub = Button(QStringLiteral("＋"), QStringLiteral("サブウィンドウ作成"), this);
    SelectorRow()->addWidget(sub);
    connect(sub, &QToolButton::clicked, this, [this] { AddSubForm(); });
    // Right button: the label position menu of the station under the pointer.
    Box()->Released = [this](QMouseEvent* e) {
        if (e->button() != Qt::RightButton)
            return;
        const QPoint at = e->position().toPoint();
        const TLabelPosition current = Work().GetLabelPos(at.x(), at.y());
        // lpNone gets no menu.
        if (current == lpNone)
            return;
        QMenu menu(this);
        auto* group = new QActionGroup(&menu);
        const char16_t* names[] = {u"右下", u"下", u"左下", u"左", u"左上", u"上", u"右上", u"右"};
        for (int i = 0; i < 8; ++i) {
            QAction* a = menu.addAction(QString::fromUtf16(names[i]));
            a->setCheckable(true);
            a->setChecked(i == int(current));
            a->setData(i);
            group->addAction(a);
        }
        // A dismissed menu changes nothing. A choice is drawn at once instead of waiting for the
        // timer.
        if (QAction* chosen = menu.exec(Box()->mapToGlobal(at))) {
            Work().SetLabelPos(at.x(), at.y(), TLabelPosition(chosen->data().toInt()));
            Box()->SetPicture(Work().Draw());
        }
    };
    // The double click only marks the next timed drawing for saving; AfterDraw does the save.
    Box()->DoubleClicked = [this](QMouseEvent*) { m_saveNext = true; };
}

TPrefMapForm::~TPrefMapForm() = default;

// Saves once per double click. The PNG goes to Capture under the data folder, named after the
// picture's strong-motion time. A failed save is logged with the path.
void TPrefMapForm::AfterDraw()
{
    if (!m_saveNext)
        return;
    m_saveNext = false;
    const QString folder = DataFolder() + QStringLiteral("/Capture");
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/PrefImage") + FormatDateTime(QStringLiteral("yyyymmddhhnnss"), Work().KyoshinTime()) + QStringLiteral(".Png");
    if (!Work().Picture().save(path, "PNG"))
        LogError(QStringLiteral("TPrefMapWork.SaveBitmap"), path);
}

void TPrefMapForm::TakeList(TKyoshinList& list, bool sokuho)
{
    try {
        // Without a map of its own, the main form passes nothing on, even to sub-windows that have
        // a map loaded.
        if (!Work().MapLoaded())
            return;
        DoMainJob(list, sokuho);
        // Sub-windows get every list, whether shown or not; their own DoMainJob skips when they
        // have no map.
        for (const auto& sub : m_subForms)
            sub->DoMainJob(list, sokuho);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TPrefMapForm.KyoshinReceived"), QString::fromLocal8Bit(e.what()));
    }
}

TPrefMapSubForm* TPrefMapForm::AddSubForm()
{
    // Same slot limit and staggered placement as the detail map's AddSubForm.
    if (int(m_subForms.size()) >= kMaxSubForms) {
        if (Dialogs.Inform)
            Dialogs.Inform(this, QStringLiteral("サブウィンドウは3個までしか作れません。"));
        return nullptr;
    }
    try {
        auto sub = std::make_unique<TPrefMapSubForm>(*this, m_tagCount);
        const int at = 200 + 100 * int(m_subForms.size());
        sub->move(at, at);
        sub->show();
        ++m_tagCount;
        m_subForms.push_back(std::move(sub));
        return m_subForms.back().get();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TPrefMapForm.ToolButton1Click"), QString::fromLocal8Bit(e.what()));
        return nullptr;
    }
}

bool TPrefMapForm::event(QEvent* e)
{
    const TMessageEvent* m = TMessageEvent::From(e);
    // Only SubFormFree is handled here.
    if (!m || m->Msg() != PrefMapMsg::SubFormFree)
        return TPrefMapView::event(e);
    const int tag = int(m->WParam());
    // Erasing the unique_ptr destroys the sub-window.
    std::erase_if(m_subForms, [tag](const auto& sub) { return sub->Tag() == tag; });
    return true;
}

// Takes effect at the next timed drawing; WriteIni stores the flag.
void TPrefMapForm::ToggleAntialiase()
{
    m_antialiase = !m_antialiase;
    Work().SetAntialiase(m_antialiase);
}

bool TPrefMapForm::eventFilter(QObject* watched, QEvent* e)
{
    // Only the label's double click is consumed.
    if (watched == m_label && e->type() == QEvent::MouseButtonDblClick) {
        ToggleAntialiase();
        return true;
    }
    return TPrefMapView::eventFilter(watched, e);
}

void TPrefMapForm::hideEvent(QHideEvent* e)
{
    // Hiding the main window closes its sub-windows.
    m_subForms.clear();
    TPrefMapView::hideEvent(e);
}

void TPrefMapForm::WriteIni(TPrefMapFormSettings& s) const
{
    s.Left = x();
    s.Top = y();
    // With nothing selected, the saved index stays as it was.
    s.Index = Selector()->currentIndex() < 0 ? s.Index : Selector()->currentIndex();
    s.Antialiase = m_antialiase;
}

// ---- time slider ---------------------------------------------------------------------------

TKyoshinTimeSliderForm::TKyoshinTimeSliderForm(TKyoshinTimeCtrlSettings& settings, std::function<void(TTime)> rewind, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_rewind(std::move(rewind))
{
    // The strip images are loaded from TSImages here, and the destructor saves them back.
    setWindowTitle(QStringLiteral("強震モニタ タイム スライダ"));
    move(settings.Left, settings.Top);
    m_work.SetTriple(settings.Triple);
    m_work.LoadStrips(DataFolder() + QStringLiteral("/TSImages"), CorrectedNow());
    // The markers of the last three hours from the history and detection logs.
    const auto readLog = [](const QString& name) {
        QFile f(DataFolder() + u'/' + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Entries are added in the reverse of the order the reader returns them.
    for (const TSliderReport& r : ReadSliderReports(readLog(QStringLiteral("EqSokuhoHistory.log")), CorrectedNow()) | std::views::reverse)
        m_work.AddReport(r);
    for (const TSliderEpisode& e : ReadSliderEpisodes(readLog(QStringLiteral("EqKMMonitor.log")), CorrectedNow()) | std::views::reverse)
        m_work.AddEpisode(e);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_box = new TPictureBox(this);
    layout->addWidget(m_box);
    auto* side = new QVBoxLayout;
    m_offset = new QLabel(QStringLiteral("最新"), this);
    side->addWidget(m_offset);
    auto* buttons = new QHBoxLayout;
    auto* triple = Button(QStringLiteral("1/3"), QStringLiteral("1時間／3時間表示の切り替え"), this);
    auto* play = Button(QStringLiteral("▶"), QStringLiteral("スタート／ストップ"), this);
    auto* latest = Button(QStringLiteral("最新"), QStringLiteral("最新"), this);
    for (QToolButton* b : {triple, play, latest})
        buttons->addWidget(b);
    side->addLayout(buttons);
    layout->addLayout(side);
    connect(triple, &QToolButton::clicked, this, [this] {
        m_work.SetTriple(!m_work.Triple());
        Redraw();
    });
    connect(play, &QToolButton::clicked, this, &TKyoshinTimeSliderForm::TogglePlay);
    connect(latest, &QToolButton::clicked, this, &TKyoshinTimeSliderForm::ForceTimeZero);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* replay = new QAction(QStringLiteral("巻き戻し再生"), this);
    auto* back = new QAction(QStringLiteral("最新に戻す"), this);
    auto* moment = new QAction(QStringLiteral("時間を指定する"), this);
    addActions({replay, back, moment});
    connect(replay, &QAction::triggered, this, &TKyoshinTimeSliderForm::TogglePlay);
    connect(back, &QAction::triggered, this, &TKyoshinTimeSliderForm::ForceTimeZero);
    connect(moment, &QAction::triggered, this, &TKyoshinTimeSliderForm::ChooseMomentByDialog);
    // The top band (y < 15) toggles 1/3 hours. The band from y 15 to 64 picks the moment at x and
    // rewinds, so y = 40 rewinds. Below that, a marker under the pointer is chosen if there is
    // one.
    m_box->DoubleClicked = [this](QMouseEvent* e) {
        m_releaseOfDoubleClick = true; // the release that follows is no click of its own
        const QPoint at = e->position().toPoint();
        if (at.y() < 15) {
            m_work.SetTriple(!m_work.Triple());
        } else if (at.y() < 65) {
            m_work.ChooseAt(at.x());
            Apply();
        } else if (m_work.ChooseMarkerAt(at.x(), at.y())) {
            Apply();
        }
        Redraw();
    };
    // The hour arrows and the markers' balloons.
    m_box->Moved = [this](QMouseEvent* e) { Hover(e); };
    // Leaving the box clears the mouse state the work object holds, then redraws.
    m_box->Left = [this] {
        m_work.SetMouse(0, 0, false);
        Redraw();
    };
    m_box->Released = [this](QMouseEvent* e) {
        const QPoint at = e->position().toPoint();
        // The release that ends a double click is skipped once and the flag is reset.
        if (std::exchange(m_releaseOfDoubleClick, false))
            return;
        if (e->button() == Qt::LeftButton && m_work.ClickAt(at.x(), at.y()))
            Redraw();
    };
    // The balloon hides after kBalloonMs. Clearing m_balloon lets the same entry show again on the
    // next hover.
    m_balloonTimer.setInterval(kBalloonMs);
    m_balloonTimer.setSingleShot(true);
    connect(&m_balloonTimer, &QTimer::timeout, this, [this] {
        m_balloon.reset();
        QToolTip::hideText();
    });
    // Tick feeds the clock time, so the slider moves on even when no station lists come.
    m_slotTimer.setInterval(15000);
    connect(&m_slotTimer, &QTimer::timeout, this, [this] {
        m_work.Tick(CorrectedNow());
        Redraw();
    });
    m_slotTimer.start();
    Redraw();
}

TKyoshinTimeSliderForm::~TKyoshinTimeSliderForm()
{
    m_work.SaveStrips(DataFolder() + QStringLiteral("/TSImages"));
}

// The copy is fed even while the window is hidden, so the strips keep filling; only drawing waits
// for visibility.
void TKyoshinTimeSliderForm::TakeList(TKyoshinList& list)
{
    m_slotTimer.start(); // fires only when data stops
    TKyoshinList copy = list; // the slider sorts its own copy
    m_work.DoNow(copy);
    if (isVisible())
        Redraw();
}

void TKyoshinTimeSliderForm::TakeDetectorList(TKyoshinList& list)
{
    // The time is stamped in milliseconds of the corrected clock, and fetcher lists are ignored
    // for kDetectorHoldMs after it.
    m_lastDetectorListMs = DateTimeToMSecs(CorrectedNow());
    TakeList(list);
}

void TKyoshinTimeSliderForm::TakeFetcherList(TKyoshinList& list)
{
    // A fetcher list passes if no detector list has come yet (stamp 0), if the clock went back
    // (since < 0), or if the hold has run out. Example: were kDetectorHoldMs 3000, a list 2000 ms
    // after a detector list would be dropped.
    const int64_t since = DateTimeToMSecs(CorrectedNow()) - m_lastDetectorListMs;
    if (m_lastDetectorListMs != 0 && since >= 0 && since < kDetectorHoldMs)
        return;
    TakeList(list);
}

void TKyoshinTimeSliderForm::AddSokuhoHistory(const THistoryRec& rec)
{
    // Each new record becomes a report marker and is drawn at once, even while hidden.
    m_work.AddReport({rec.OccurTime, rec.EpicenterName, rec.IdoKeido, rec.Depth, rec.Magnitude, rec.StartTime, rec.EndTime});
    Redraw();
}

void TKyoshinTimeSliderForm::AddMMonitor(const TMMonitorRec& rec)
{
    m_work.AddEpisode({rec.OccurTime, rec.Text, rec.StartTime, rec.EndTime});
    Redraw();
}

// Redraws only when the hour arrows appear or vanish. It then shows the balloon of the marker
// under the pointer, unless the same text is already showing.
void TKyoshinTimeSliderForm::Hover(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    const bool arrows = m_work.LeftArrowShown() || m_work.RightArrowShown();
    m_work.SetMouse(at.x(), at.y(), true);
    if (arrows != (m_work.LeftArrowShown() || m_work.RightArrowShown()))
        Redraw();
    const std::optional<TSliderBalloon> balloon = m_work.BalloonAt(at.x(), at.y());
    if (!balloon)
        return;
    // With Shift held, the entry's span goes to the clipboard.
    if (e->modifiers() & Qt::ShiftModifier && !balloon->CopyText.isEmpty())
        QGuiApplication::clipboard()->setText(balloon->CopyText);
    if (m_balloon && m_balloon->Text == balloon->Text)
        return; // already showing
    m_balloon = balloon;
    // Title and text are HTML-escaped so that marker text shows literally, and newlines become
    // line breaks.
    const QString html = QStringLiteral("<b>") + balloon->Title.toHtmlEscaped() + QStringLiteral("</b><br>")
                         + balloon->Text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
    QToolTip::showText(m_box->mapToGlobal(at), html, m_box, QRect(), kBalloonMs);
    m_balloonTimer.start();
}

void TKyoshinTimeSliderForm::CopyBitmap(QImage& target) const
{
    try {
        // A current second of 0 is treated as nothing drawn yet and gives a null image.
        target = m_work.CurrentSecond() == 0 ? QImage() : m_work.Picture().copy();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TKyoshinTimeSliderForm.CopyBitmap"), QString::fromLocal8Bit(e.what()));
    }
}

void TKyoshinTimeSliderForm::Redraw()
{
    m_box->SetPicture(m_work.Draw());
    m_offset->setText(OffsetText());
}

QString TKyoshinTimeSliderForm::OffsetText() const
{
    return m_work.OffsetLabel();
}

// Passes the slider's rewind offset to the owner when a callback is set, and updates the label.
// Redrawing is left to the caller.
void TKyoshinTimeSliderForm::Apply()
{
    if (m_rewind)
        m_rewind(m_work.RewindOffset());
    m_offset->setText(OffsetText());
}

void TKyoshinTimeSliderForm::TogglePlay()
{
    m_work.TogglePlay();
    Apply();
    // Play started: the main display opens and shows the strong-motion images.
    if (m_work.Playing() && MainDisplay)
        PostMessage(MainDisplay, SimulationMsg::ShowFromBySlider);
}

void TKyoshinTimeSliderForm::ForceTimeZero()
{
    m_work.ForceTimeZero();
    Apply();
    Redraw();
}

void TKyoshinTimeSliderForm::ChooseMomentByDialog()
{
    // When AskMoment is set, it replaces the built-in dialog.
    std::optional<TDateTime> chosen;
    if (AskMoment) {
        chosen = AskMoment();
    } else {
        QDialog dialog(this);
        dialog.setWindowTitle(QStringLiteral("時間の設定"));
        auto* layout = new QVBoxLayout(&dialog);
        // The dialog opens at the corrected current time.
        auto* edit = new QDateTimeEdit(ToQDateTime(CorrectedNow()), &dialog);
        edit->setDisplayFormat(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        layout->addWidget(edit);
        auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        layout->addWidget(box);
        connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        if (dialog.exec() == QDialog::Accepted)
            chosen = FromQDateTime(edit->dateTime());
    }
    // ChooseMoment may refuse the time. Then nothing is applied, but the slider still redraws.
    if (chosen && m_work.ChooseMoment(*chosen, CorrectedNow()))
        Apply();
    Redraw();
}

void TKyoshinTimeSliderForm::hideEvent(QHideEvent* e)
{
    // Hidden while rewound: back to live.
    if (DateTimeToMSecs(m_work.TimeOffset()) != 0 || m_work.CurrentIndex() != 0)
        ForceTimeZero();
    QWidget::hideEvent(e);
}

void TKyoshinTimeSliderForm::WriteIni(TKyoshinTimeCtrlSettings& s) const
{
    // Only the position and the 1/3-hour mode are saved.
    s.Left = x();
    s.Top = y();
    s.Triple = m_work.Triple();
}
