/*
 * Shows a client's log as a table of earthquakes and a table of the chosen earthquake's reports,
 * marks its epicentre and the user's place on a small map, and replays it as training into the
 * training log. LoadFile reads the file on a TJoinedThread into a TEqLogBook owned by a TLoader;
 * the thread posts progress and LoadDone messages, which event() handles on the GUI thread, where
 * LoadDone hands the book to the window. FBusyProc is shared by loading and playback: while it is
 * set the buttons are disabled and Clear, SelectEarthquake and another load or playback are
 * refused. Playback is driven by a 100 ms timer calling KunrenTick, which appends the player's
 * output through FAddTextToFile.
 */
#include "display/widgets/record/eq_data_form.h"

#include "core/datetime.h"
#include "core/geodesy.h"
#include "core/globals.h"
#include "core/log.h"
#include "display/report_view.h"
#include "platform/messages.h"
#include "settings/settings.h"
#include "warning/client_paths.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

namespace {

// Gives a 10x10 swatch of the report image colour, or no decoration at all when that colour is
// invalid, so a row only gets a picture when there is a colour for it.
QVariant Picture(int index)
{
    const QColor c = ReportImageColour(index);
    if (!c.isValid())
        return QVariant();
    QPixmap pixmap(10, 10);
    pixmap.fill(c);
    return pixmap;
}

// printf-style formatting; for example "%1.1f" with 6.25 gives "6.2" or "6.3" depending on
// rounding, and the width digit does not trim longer values.
QString Fmt(const char* format, double v) { return QString::asprintf(format, v); }

} // namespace

// The earthquakes of the book, one row each (built on demand).
class TLogQuakeModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    // Wrapping the pointer change in a model reset makes attached views drop cached rows and ask
    // rowCount again.
    void SetBook(const TEqLogBook* book)
    {
        beginResetModel();
        m_book = book;
        endResetModel();
    }
    // A null book gives zero rows, which is how the window detaches the view while it swaps or
    // clears the book.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() || !m_book ? 0 : m_book->Count(); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 5; }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        static const char16_t* names[] = {u"地震ID", u"発生日時", u"M", u"震度", u"震央"};
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 5)
            return QString::fromUtf16(names[section]);
        return QVariant();
    }
    // Each cell is derived on demand from the earthquake's last report; any exception is logged
    // and the cell stays empty rather than escaping into Qt's painting code.
    QVariant data(const QModelIndex& index, int role) const override
    {
        try {
            if (!m_book || !index.isValid() || index.row() >= m_book->Count())
                return QVariant();
            const TLogEarthquake& eq = m_book->Earthquake(index.row());
            if (role == Qt::DecorationRole && index.column() == 0)
                return Picture(eq.ImageIndex());
            // An earthquake with no reports keeps its colour decoration but shows no text, since
            // Last() would have nothing to return.
            if (role != Qt::DisplayRole || eq.Recs.empty())
                return QVariant();
            const TSokuhoRec& r = eq.Last();
            switch (index.column()) {
            case 0: return r.ID;
            case 1: return FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), r.OccurTime);
            case 2: return Fmt("%1.1f", r.Magnitude.ToDouble());
            case 3: return Fmt("%1.1f", r.Shindo.ToDouble());
            case 4: return r.ShinnoName;
            default: return QVariant();
            }
        } catch (const std::exception& e) {
            LogError(QStringLiteral("TEqDataForm.ListView2Data"), ExceptionText(e));
            return QVariant();
        }
    }

private:
    const TEqLogBook* m_book = nullptr;
};

// The reports of the chosen earthquake.
class TLogReportModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    void SetEarthquake(const TLogEarthquake* eq)
    {
        beginResetModel();
        m_eq = eq;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() || !m_eq ? 0 : int(m_eq->Recs.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 9; }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        static const char16_t* names[] = {u"報", u"発報時刻", u"緯度", u"経度", u"M", u"深さ", u"震度", u"P波", u"S波"};
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 9)
            return QString::fromUtf16(names[section]);
        return QVariant();
    }
    // Rows are the earthquake's reports in stored order; the row is checked against rowCount so an
    // index that outlived a reset gives an empty cell.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!m_eq || !index.isValid() || index.row() >= rowCount())
            return QVariant();
        const TSokuhoRec& r = *m_eq->Recs[size_t(index.row())];
        if (role == Qt::DecorationRole && index.column() == 0)
            return Picture(r.State == ksAlarm ? 3 : r.State == ksCanceled ? 2 : -1);
        if (role != Qt::DisplayRole)
            return QVariant();
        // Zero means "not given" in these fields, so it is shown as an empty cell instead of
        // "0.0".
        const auto unlessZero = [](double v, const char* format) { return v == 0 ? QString() : Fmt(format, v); };
        switch (index.column()) {
        // Report number followed by a suffix that marks the final report; for example report 5
        // that is final gives "5終", otherwise "5報".
        case 0: return QString::number(r.Ho) + (r.Last ? QStringLiteral("終") : QStringLiteral("報"));
        case 1: return r.SendTime == 0 ? QString() : FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), r.SendTime);
        case 2: return unlessZero(r.Ido.ToDouble(), "%2.1f");
        case 3: return unlessZero(r.Keido.ToDouble(), "%3.1f");
        case 4: return unlessZero(r.Magnitude.ToDouble(), "%1.1f");
        case 5: return unlessZero(r.Depth.ToDouble(), "%2.1f");
        case 6:
            // Intensity 0 is shown as "0" only when the report carries a depth; with depth and
            // intensity both zero the cell is empty.
            if (r.Shindo.Raw() == 0)
                return r.Depth.Raw() != 0 ? QStringLiteral("0") : QString();
            return Fmt("%1.2f", r.Shindo.ToDouble());
        case 7: return unlessZero(r.PWave, "%3.2f");
        case 8: return unlessZero(r.SWave, "%3.2f");
        default: return QVariant();
        }
    }

private:
    const TLogEarthquake* m_eq = nullptr;
};

// The worker that reads a file into a book of its own; the window takes the book after
// LoadDone, once the thread has ended.
struct TEqDataForm::TLoader {
    // Declared first so it is destroyed last; its owner resets the loader only after stopping and
    // joining, so Book and Error outlive every access from the thread.
    TJoinedThread Thread;
    std::unique_ptr<TEqLogBook> Book;
    QString Error;
};

namespace {
constexpr double kMapZoom = 15.3125;
const TPosReal kMapCenter{Currency::FromRaw(1356000), Currency::FromRaw(356000)};
constexpr TPos kMapSize{300, 303};
constexpr int kMapLeft = 10;
} // namespace

TEqDataForm::TEqDataForm(TSeismoraSettings& settings, QWidget* parent)
    : QWidget(parent)
{
    // Defaults the program or tests may replace; the message box is non-modal and deletes itself
    // when closed, so ShowMessage never blocks a caller.
    Clock = [] { return CorrectedNow(); };
    ShowMessage = [this](const QString& text) {
        auto* box = new QMessageBox(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    setWindowTitle(QStringLiteral("速報ログ"));
    m_book = std::make_unique<TEqLogBook>();
    FAddTextToFile = std::make_unique<TAddTextToFile>();

    m_source = new QComboBox;
    m_source->addItems({QStringLiteral("Express"), QStringLiteral("Professional")});
    m_load = new QPushButton(QStringLiteral("読み込み"));
    m_clear = new QPushButton(QStringLiteral("クリア"));
    m_kunren = new QPushButton(QStringLiteral("訓練"));
    m_progress = new QProgressBar;
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setVisible(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QLabel(QStringLiteral("ログファイル")));
    buttons->addWidget(m_source);
    buttons->addWidget(m_load);
    buttons->addWidget(m_clear);
    buttons->addWidget(m_kunren);
    buttons->addWidget(m_progress, 1);

    // Builds a read-only, single-row-selection table; widths are applied to columns in order, so
    // the first width goes to column 0.
    const auto table = [](QAbstractTableModel* model, std::initializer_list<int> widths) {
        auto* view = new QTableView;
        view->setModel(model);
        view->verticalHeader()->hide();
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        int c = 0;
        for (int w : widths)
            view->setColumnWidth(c++, w);
        return view;
    };
    m_quakeModel = new TLogQuakeModel(this);
    m_reportModel = new TLogReportModel(this);
    m_quakeList = table(m_quakeModel, {120, 118, 32, 36, 64});
    m_reportList = table(m_reportModel, {72, 118, 46, 46, 46, 46, 46, 56, 56});
    m_map = new QLabel;
    // The label is wider than the map by kMapLeft and the same amount is taken as a left margin,
    // so the map image sits kMapLeft pixels in from the label's edge.
    m_map->setFixedSize(kMapSize.X + kMapLeft, kMapSize.Y);
    m_map->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_map->setContentsMargins(kMapLeft, 0, 0, 0);

    auto* top = new QHBoxLayout;
    top->addWidget(m_quakeList, 1);
    top->addWidget(m_map);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(top, 1);
    layout->addWidget(m_reportList, 1);
    resize(760, 620);
    move(settings.EqLogForm.Left, settings.EqLogForm.Top);

    // Holding Shift while clicking loads the file in plain mode.
    connect(m_load, &QPushButton::clicked, this,
            [this] { LoadFromFile(QApplication::keyboardModifiers().testFlag(Qt::ShiftModifier)); });
    connect(m_clear, &QPushButton::clicked, this, [this] { Clear(); });
    connect(m_kunren, &QPushButton::clicked, this, [this] { BtnStartKunrenClick(); });
    // Moving the current row in the earthquake list fills the report list and redraws the map
    // through SelectEarthquake.
    connect(m_quakeList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { SelectEarthquake(current.row()); });
    m_quakeModel->SetBook(m_book.get());

    m_kunrenTimer = new QTimer(this);
    m_kunrenTimer->setInterval(100);
    // The timer passes Now() each time, so a replaced Clock also drives the playback.
    connect(m_kunrenTimer, &QTimer::timeout, this, [this] { KunrenTick(Now()); });
    // Must come after m_map exists, because SetMap draws the first map into it.
    SetMap();
}

// Playback and loading stop before the writer goes, so no tick or thread is left to use
// FAddTextToFile or the book.
TEqDataForm::~TEqDataForm()
{
    // An active playback ends; the text thread writes what it holds and stops.
    m_kunrenTimer->stop();
    m_player.Stop();
    m_loader.reset(); // stops and joins
    FAddTextToFile.reset();
    // The models (children, destroyed after the members) no longer point at the book.
    m_reportModel->SetEarthquake(nullptr);
    m_quakeModel->SetBook(nullptr);
}

void TEqDataForm::WriteIni(TSeismoraSettings& settings) const
{
    settings.EqLogForm.Left = pos().x();
    settings.EqLogForm.Top = pos().y();
}

// Falls back to CorrectedNow when Clock has been set to an empty function.
TDateTime TEqDataForm::Now() const { return Clock ? Clock() : CorrectedNow(); }

QString TEqDataForm::KunrenLogPath() { return ClientLogFile(apKunren); }

// Projects a longitude and latitude onto the small map using a fixed centre, size and zoom; the
// result is in map pixels, not label pixels.
TPos TEqDataForm::MapPixel(Currency lon, Currency lat) { return Pos2MapCord(kMapCenter, kMapSize, TPosReal{lon, lat}, kMapZoom); }

void TEqDataForm::SetButtons()
{
    // One flag guards all three buttons, covering both a running load and a running playback.
    m_load->setEnabled(!FBusyProc);
    m_clear->setEnabled(!FBusyProc);
    m_kunren->setEnabled(!FBusyProc);
}

void TEqDataForm::LoadFromFile(bool plain)
{
    // Only index 1 selects Professional; any other index, including -1, reads the Express log.
    const TAppType app = m_source->currentIndex() == 1 ? apProfessional : apExpress;
    LoadFile(ClientLogFile(app), app, plain);
}

void TEqDataForm::LoadFile(const QString& path, TAppType app, bool plain)
{
    // Checks run in this order: an active load, then a real report on the main display, then
    // Clear. Clear runs before the existence check, so a missing file still leaves the window
    // empty.
    try {
        if (FBusyProc)
            return;
        if (RealReportShown && RealReportShown()) {
            ShowMessage(QStringLiteral("速報受信中は処理できません。"));
            return;
        }
        Clear();
        if (!QFile::exists(path))
            return;
        // Set before the thread starts so Clear, SelectEarthquake and the buttons are refused
        // until LoadDone clears it.
        FBusyProc = true;
        SetButtons();
        m_progress->setValue(0);
        m_progress->setVisible(true);
        m_loader = std::make_unique<TLoader>();
        m_loader->Book = std::make_unique<TEqLogBook>(app);
        // The thread keeps a raw pointer to its own loader and never reads m_loader, which only
        // the GUI thread touches.
        TLoader* loader = m_loader.get();
        m_loader->Thread.Start([this, loader, path, plain] {
            try {
                QStringList lines;
                // The second argument is the inverse of plain; any read error text lands in
                // loader->Error for LoadDone to show.
                if (ReadClientLogLines(path, !plain, lines, &loader->Error)) {
                    // Loading watches the thread's stop flag, so stopping the thread, as the
                    // destructor does through m_loader.reset(), can cut a long load short.
                    const std::atomic<bool>& stop = loader->Thread.Signal().Flag();
                    loader->Book->Load(
                        lines, [this](int done, int total) { PostMessage(this, EqDataFormMsg::LoadProgress, done, total); }, &stop);
                }
            } catch (const std::exception& e) {
                LogError(QStringLiteral("TEqDataForm.LoadFromFile"), ExceptionText(e));
            }
            // Posted even after a read failure or an exception, so the GUI side always clears
            // FBusyProc and hides the progress bar.
            PostMessage(this, EqDataFormMsg::LoadDone);
        });
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEqDataForm.LoadFromFile"), ExceptionText(e));
    }
}

void TEqDataForm::LoadDone()
{
    // A LoadDone that arrives with no loader pending is ignored.
    if (!m_loader)
        return;
    m_loader->Thread.Stop(); // joined: the book is the window's from here on
    // Copied before the loader is reset, because the error string belongs to the loader.
    const QString error = m_loader->Error;
    // The loaded book replaces the old one even when the read failed, so the lists show whatever
    // was read.
    if (m_loader->Book)
        m_book = std::move(m_loader->Book);
    m_loader.reset();
    m_quakeModel->SetBook(m_book.get());
    FBusyProc = false;
    SetButtons();
    m_progress->setValue(100);
    m_progress->setVisible(false);
    if (!error.isEmpty())
        ShowMessage(error);
    m_quakeList->scrollToBottom();
}

bool TEqDataForm::event(QEvent* e)
{
    const TMessageEvent* m = TMessageEvent::From(e);
    if (!m)
        return QWidget::event(e);
    switch (m->Msg()) {
    case EqDataFormMsg::LoadProgress:
        // Done and total become a percentage, for example 50 of 200 gives 25; a total of 0 is
        // skipped to avoid dividing by zero.
        if (m->LParam() > 0)
            m_progress->setValue(int(m->WParam() * 100 / m->LParam()));
        return true;
    case EqDataFormMsg::LoadDone: LoadDone(); return true;
    default: return QWidget::event(e);
    }
}

void TEqDataForm::Clear()
{
    // Refused while busy, because the loader thread or the player may be using the book.
    if (FBusyProc)
        return;
    m_selected = -1;
    // Both views are detached before the book is emptied so neither reads an earthquake that is
    // going away; the map is redrawn with only the user's place.
    m_reportModel->SetEarthquake(nullptr);
    m_quakeModel->SetBook(nullptr);
    m_book->Clear();
    m_quakeModel->SetBook(m_book.get());
    DrawEpiCenter(nullptr);
}

void TEqDataForm::SelectEarthquake(int row)
{
    // Out-of-range rows, such as the -1 sent when the selection is cleared, are ignored, and so is
    // any change while loading or playing.
    if (row < 0 || row >= m_book->Count() || FBusyProc)
        return;
    m_selected = row;
    // Only a different row is selected, so a call made from the list's own currentRowChanged does
    // not select the row again.
    if (m_quakeList->currentIndex().row() != row)
        m_quakeList->selectRow(row);
    const TLogEarthquake& eq = m_book->Earthquake(row);
    m_reportModel->SetEarthquake(&eq);
    DrawEpiCenter(eq.Recs.empty() ? nullptr : &eq.Last());
}

void TEqDataForm::SetMap()
{
    try {
        // If the map file is missing or unreadable, a white image of kMapSize stands in so the
        // markers can still be drawn.
        MapBMP = QImage(ShippedDataPath(QStringLiteral("maps/Japan300.png"))).convertToFormat(QImage::Format_ARGB32);
        if (MapBMP.isNull()) {
            MapBMP = QImage(kMapSize.X, kMapSize.Y, QImage::Format_ARGB32);
            MapBMP.fill(Qt::white);
        }
        // A null mark is allowed; DrawEpiCenter then draws a small red circle instead.
        m_mark = QImage(ShippedDataPath(QStringLiteral("maps/Epicenter.png")));
        DrawEpiCenter(nullptr);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEqDataForm.SetMap"), ExceptionText(e));
    }
}

void TEqDataForm::DrawEpiCenter(const TSokuhoRec* rec)
{
    try {
        // Each draw starts from a fresh copy of the plain map, so the previous epicentre
        // disappears.
        BMP = MapBMP.copy();
        QPainter p(&BMP);
        // The user's place: a small blue square.
        const TPosReal place = UserPlace().Pos;
        // A longitude of exactly 0 is taken to mean no place is set, and nothing is drawn for it.
        if (place.Lng.Raw() != 0) {
            const TPos u = MapPixel(place.Lng, place.Lat);
            p.fillRect(u.X - 2, u.Y - 2, 5, 5, QColor(0, 0, 255));
        }
        if (rec && rec->Keido.Raw() != 0) {
            const TPos c = MapPixel(rec->Keido, rec->Ido);
            if (!m_mark.isNull())
                p.drawImage(QPoint(c.X - m_mark.width() / 2, c.Y - m_mark.height() / 2), m_mark);
            else {
                p.setPen(Qt::red);
                p.setBrush(Qt::red);
                p.drawEllipse(QRect(QPoint(c.X - 2, c.Y - 2), QPoint(c.X + 2, c.Y + 2)));
            }
        }
        // The painter is ended before the image is copied into the pixmap so all drawing is in the
        // copy.
        p.end();
        m_map->setPixmap(QPixmap::fromImage(BMP));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEqDataForm.DrawEpiCenter"), ExceptionText(e));
    }
}

void TEqDataForm::BtnStartKunrenClick()
{
    try {
        // Training needs an idle window, no real report on display, and a valid selected
        // earthquake.
        if (FBusyProc || (RealReportShown && RealReportShown()) || m_selected < 0 || m_selected >= m_book->Count())
            return;
        const QString path = KunrenLogPath();
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
            LogError(QStringLiteral("TEqDataForm.BtnStartKunrenClick"), QStringLiteral("cannot make ") + QFileInfo(path).absolutePath());
            return;
        }
        // An empty training log is created first if there is none; if it cannot be opened for
        // writing, training does not start.
        if (!QFile::exists(path)) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                return;
        }
        const TDateTime now = Now();
        // Nothing changes state unless the player accepts the earthquake.
        if (!m_player.Start(m_book->Earthquake(m_selected), UserPlace().Pos, now))
            return;
        FBusyProc = true;
        m_playing = true;
        SetButtons();
        if (StartKunrenWatcher)
            StartKunrenWatcher();
        // The header is queued before the timer starts so it comes ahead of any report lines.
        FAddTextToFile->Add(path, m_player.Header());
        m_kunrenTimer->start();
        // An immediate tick writes what is already due without waiting the first 100 ms.
        KunrenTick(now);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEqDataForm.BtnStartKunrenClick"), ExceptionText(e));
    }
}

void TEqDataForm::KunrenTick(TDateTime now)
{
    if (!m_playing)
        return;
    const QString lines = m_player.Tick(now);
    if (!lines.isEmpty()) {
        FAddTextToFile->Add(KunrenLogPath(), lines);
        // Follows the playback in the report list; a negative Current() leaves the selection
        // alone.
        if (m_player.Current() >= 0)
            m_reportList->selectRow(m_player.Current());
    }
    // Once the player reports it is finished, the timer stops and the buttons are enabled again.
    if (m_player.Finished()) {
        m_kunrenTimer->stop();
        m_playing = false;
        FBusyProc = false;
        SetButtons();
    }
}

void TEqDataForm::StopKunren()
{
    if (!m_playing)
        return;
    // After stopping the player, one last tick writes whatever it returns and, if it then reports
    // Finished, releases the buttons.
    m_player.Stop();
    KunrenTick(Now());
}
