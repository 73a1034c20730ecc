#include "views/widgets/view_windows.h"

#include "core/globals.h"
#include "core/log.h"
#include "monitor/pref_tables.h"

#include <QActionGroup>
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

namespace {

QToolButton* Button(const QString& text, const QString& hint, QWidget* parent, bool checkable = false)
{
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(hint);
    b->setCheckable(checkable);
    return b;
}

TDateTime FromQDateTime(const QDateTime& d)
{
    DateTimeParts p{d.date().year(), d.date().month(), d.date().day(), d.time().hour(), d.time().minute(), d.time().second(), 0};
    TDateTime t = 0;
    TryEncodeDateTime(p, t);
    return t;
}

QDateTime ToQDateTime(TDateTime t)
{
    const DateTimeParts p = DecodeDateTime(t);
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second));
}

} // namespace

// ---- picture box ----------------------------------------------------------------------------

TPictureBox::TPictureBox(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void TPictureBox::SetPicture(const QImage& picture)
{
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

// ---- detail map ----------------------------------------------------------------------------

TDetailMapForm::TDetailMapForm(TDetailMapFormSettings& settings, QWidget* parent)
    : QWidget(parent), m_work(TDetailMapWork::LoadBackground(false), {settings.LastPosX, settings.LastPosY}),
      m_regList(DefaultRegList())
{
    setWindowTitle(QStringLiteral("拡大表示画面 - メイン"));
    move(settings.Left, settings.Top);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    m_box = new TPictureBox(this);
    m_box->setToolTip(QStringLiteral("右クリックでメニュー表示"));
    layout->addWidget(m_box);
    auto* row = new QHBoxLayout;
    m_presets = new QComboBox(this);
    m_presets->setToolTip(QStringLiteral("プリセット位置を選択する"));
    m_presets->setPlaceholderText(QStringLiteral("プリセット位置"));
    for (const TRegRec& r : m_regList)
        m_presets->addItem(r.Name);
    m_presets->setCurrentIndex(-1);
    auto* large = Button(QStringLiteral("拡"), QStringLiteral("拡大・縮小"), this, true);
    auto* names = Button(QStringLiteral("名"), QStringLiteral("観測点名を表示する"), this, true);
    row->addWidget(m_presets, 1);
    row->addWidget(large);
    row->addWidget(names);
    layout->addLayout(row);
    connect(m_presets, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < int(m_regList.size())) {
            m_work.SetOrgPos({m_regList[std::size_t(index)].X, m_regList[std::size_t(index)].Y});
            Redraw();
        }
    });
    connect(large, &QToolButton::toggled, this, [this](bool on) {
        m_work.SetLarge(on);
        Redraw();
    });
    connect(names, &QToolButton::toggled, this, [this](bool on) { m_work.SetShowNames(on); });
    m_clearTimer.setInterval(5000);
    m_clearTimer.setSingleShot(true);
    connect(&m_clearTimer, &QTimer::timeout, this, &TDetailMapForm::Redraw);
    setFocusPolicy(Qt::StrongFocus);
    Redraw();
}

void TDetailMapForm::Redraw()
{
    m_box->SetPicture(m_work.DrawMapOnly());
}

void TDetailMapForm::TakeList(TKyoshinList& list)
{
    if (!isVisible() || list.empty())
        return;
    m_box->SetPicture(m_work.Draw(list));
    m_clearTimer.start();
}

void TDetailMapForm::CenterOn(TPos dispSpot)
{
    m_work.SetOrgPos({dispSpot.X - 25, dispSpot.Y - 25});
    m_presets->setCurrentIndex(-1);
    Redraw();
}

void TDetailMapForm::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Left: m_work.Move(-1, 0); break;
    case Qt::Key_Right: m_work.Move(1, 0); break;
    case Qt::Key_Up: m_work.Move(0, -1); break;
    case Qt::Key_Down: m_work.Move(0, 1); break;
    default: QWidget::keyPressEvent(e); return;
    }
    m_presets->setCurrentIndex(-1);
    Redraw();
}

void TDetailMapForm::WriteIni(TDetailMapFormSettings& s) const
{
    s.Left = x();
    s.Top = y();
    s.LastPosX = m_work.OrgPos().X;
    s.LastPosY = m_work.OrgPos().Y;
}

// ---- prefecture map ------------------------------------------------------------------------

TPrefMapForm::TPrefMapForm(const TPrefMapFormSettings& settings, const TKyoshinList& stations, QWidget* parent)
    : QWidget(parent), m_stations(stations), m_work(settings.FontColor)
{
    setWindowTitle(QStringLiteral("都道府県マップ - メイン"));
    move(settings.Left, settings.Top);
    m_folder = settings.MapFolder;
    m_folder.replace(QStringLiteral("$(EXEPATH)"), QFileInfo(ShippedDataPath(QStringLiteral("."))).absolutePath());
    m_index = ReadPrefMapIndex(m_folder);
    if (m_index.empty()) { // the maps shipped beside the program
        m_folder = ShippedDataPath(QStringLiteral("PrefMaps"));
        m_index = ReadPrefMapIndex(m_folder);
    }
    m_work.SetAntialiase(settings.Antialiase);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("都道府県:"), this));
    m_selector = new QComboBox(this);
    for (const TPrefIndexRec& r : m_index)
        m_selector->addItem(r.Kanji);
    row->addWidget(m_selector, 1);
    layout->addLayout(row);
    m_box = new TPictureBox(this);
    layout->addWidget(m_box);
    connect(m_selector, &QComboBox::activated, this, [this](int index) { ChooseMap(index); });
    // Right button: the label position menu of the station under the pointer.
    m_box->Released = [this](QMouseEvent* e) {
        if (e->button() != Qt::RightButton)
            return;
        const QPoint at = e->position().toPoint();
        const TLabelPosition current = m_work.GetLabelPos(at.x(), at.y());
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
        if (QAction* chosen = menu.exec(m_box->mapToGlobal(at))) {
            m_work.SetLabelPos(at.x(), at.y(), TLabelPosition(chosen->data().toInt()));
            m_box->SetPicture(m_work.Draw());
        }
    };
    m_box->DoubleClicked = [this](QMouseEvent*) { m_saveNext = true; };
    m_drawTimer.setInterval(1000);
    connect(&m_drawTimer, &QTimer::timeout, this, [this] {
        if (!isVisible() || !m_work.MapLoaded())
            return;
        m_box->SetPicture(m_work.Draw());
        if (m_saveNext) {
            m_saveNext = false;
            const QString folder = DataFolder() + QStringLiteral("/Capture");
            QDir().mkpath(folder);
            const QString path = folder + QStringLiteral("/PrefImage") + FormatDateTime(QStringLiteral("yyyymmddhhnnss"), m_work.KyoshinTime()) + QStringLiteral(".Png");
            if (!m_work.Picture().save(path, "PNG"))
                LogError(QStringLiteral("TPrefMapWork.SaveBitmap"), path);
        }
    });
    m_drawTimer.start();
    if (!m_index.empty())
        ChooseMap(std::clamp(settings.Index, 0, int(m_index.size()) - 1));
}

bool TPrefMapForm::ChooseMap(int index)
{
    if (index < 0 || index >= int(m_index.size()))
        return false;
    m_selector->setCurrentIndex(index);
    const bool ok = m_work.ChangeMap(QDir(m_folder).filePath(m_index[std::size_t(index)].Name), m_stations);
    if (ok)
        m_box->SetPicture(m_work.Draw());
    return ok;
}

void TPrefMapForm::TakeList(TKyoshinList& list, bool sokuho)
{
    m_work.Execute(list, sokuho);
}

void TPrefMapForm::WriteIni(TPrefMapFormSettings& s) const
{
    s.Left = x();
    s.Top = y();
    s.Index = m_selector->currentIndex() < 0 ? s.Index : m_selector->currentIndex();
}

// ---- time slider ---------------------------------------------------------------------------

TKyoshinTimeSliderForm::TKyoshinTimeSliderForm(TKyoshinTimeCtrlSettings& settings, std::function<void(TTime)> rewind, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_rewind(std::move(rewind))
{
    setWindowTitle(QStringLiteral("強震モニタ タイム スライダ"));
    move(settings.Left, settings.Top);
    m_work.SetTriple(settings.Triple);
    m_work.LoadStrips(DataFolder() + QStringLiteral("/TSImages"), CorrectedNow());
    // The markers of the last three hours from the history and detection logs.
    const auto readLog = [](const QString& name) {
        QFile f(DataFolder() + u'/' + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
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
    m_box->DoubleClicked = [this](QMouseEvent* e) {
        const QPoint at = e->position().toPoint();
        if (at.y() < 15) {
            m_work.SetTriple(!m_work.Triple());
        } else if (at.y() < 65) {
            m_work.ChooseAt(at.x());
            Apply();
        }
        Redraw();
    };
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

void TKyoshinTimeSliderForm::TakeList(TKyoshinList& list)
{
    m_slotTimer.start(); // fires only when data stops
    TKyoshinList copy = list; // the slider sorts its own copy
    m_work.DoNow(copy);
    if (isVisible())
        Redraw();
}

void TKyoshinTimeSliderForm::AddSokuhoHistory(const THistoryRec& rec)
{
    m_work.AddReport({rec.OccurTime, rec.EpicenterName, rec.IdoKeido, rec.Depth, rec.Magnitude});
    Redraw();
}

void TKyoshinTimeSliderForm::AddMMonitor(const TMMonitorRec& rec)
{
    m_work.AddEpisode({rec.OccurTime, rec.Text});
    Redraw();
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
}

void TKyoshinTimeSliderForm::ForceTimeZero()
{
    m_work.ForceTimeZero();
    Apply();
    Redraw();
}

void TKyoshinTimeSliderForm::ChooseMomentByDialog()
{
    std::optional<TDateTime> chosen;
    if (AskMoment) {
        chosen = AskMoment();
    } else {
        QDialog dialog(this);
        dialog.setWindowTitle(QStringLiteral("時間の設定"));
        auto* layout = new QVBoxLayout(&dialog);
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
    s.Left = x();
    s.Top = y();
    s.Triple = m_work.Triple();
}
