/*
 * Builds the settings dialog as five tabs (monitor and animation, intensity information, map
 * colours, posting accounts, and a log) and keeps its widgets in step with TOptions. Load copies
 * one page's values from any TOptions into the widgets with m_loading set, so the change signals
 * wired by Watch do not mark the form dirty, while user edits do. A dirty form enables Apply and
 * Cancel and locks Close and the tab bar. Apply writes every page back, sends changed secrets to
 * the keeper when one is set, and saves; Cancel reloads; Defaults loads a page from a fresh, empty
 * settings file.
 */
#include "loopetta/options_form.h"

#include "core/ini_file.h"
#include "core/log.h"
#include "loopetta/options.h"
#include "loopetta/post/twitter_link_panel.h"
#include "loopetta/secret_keeper.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

// The order must match the addTab order below, because Load and Defaults compare these values with
// tab indexes.
enum { pgMonitor, pgShindo, pgMap, pgTwitter, pgLog };

// The order matches m_colors: 0 land, 1 sea, 2 border, 3 frame. PickColor also uses the caption as
// the colour dialog's title.
const char* const kColorCaptions[4] = {"陸地:", "海:", "県境:", "枠線:"};

} // namespace

TOptionsForm::TOptionsForm(TOptions& options, QWidget* parent) : QDialog(parent), m_options(options)
{
    setWindowTitle(QStringLiteral("設定"));
    m_tabs = new QTabWidget(this);

    // 強震モニタ
    auto* monitor = new QWidget();
    auto* mf = new QFormLayout(monitor);
    // A stored value outside a spin range is clamped when loaded, e.g. a ThreadNum of 12 shows as
    // 8, and Apply then writes back the clamped value.
    m_threadNum = Spin(1, 8, 1);
    m_kind = new QComboBox();
    // The item index is the value stored as Indicator1.
    m_kind->addItems({QStringLiteral("地表"), QStringLiteral("地中")});
    m_measure = new QComboBox();
    // The item order is the Indicator2 value 0..7, which Load and Apply pass through unchanged.
    m_measure->addItems({QStringLiteral("最大加速度"), QStringLiteral("リアルタイム震度"), QStringLiteral("最大速度"),
                         QStringLiteral("最大変位"), QStringLiteral("0.125Hz速度応答"), QStringLiteral("0.25Hz速度応答"),
                         QStringLiteral("0.5Hz速度応答"), QStringLiteral("1.0Hz速度応答")});
    m_nrEnabled = new QCheckBox(QStringLiteral("NRのための画像処理:"));
    m_nrLength = Spin(60, 360, 10);
    m_nrLevel = Spin(0, 16, 1);
    m_maxLength = Spin(240, 720, 10);
    m_spotSize = new QComboBox();
    // The items map to SpotSize 0..2.
    m_spotSize->addItems({QStringLiteral("小"), QStringLiteral("中"), QStringLiteral("大")});
    m_minLevel = Spin(0, 16, 1);
    m_normalFrame = Spin(50, 500, 100);
    m_lastFrame = Spin(50, 4000, 200);
    m_loop = new QCheckBox(QStringLiteral("ループ再生"));
    m_comment = new QLineEdit();
    mf->addRow(QStringLiteral("スレッド数:"), m_threadNum);
    mf->addRow(QStringLiteral("画像:"), m_kind);
    mf->addRow(QStringLiteral("種類:"), m_measure);
    auto* nr = new QHBoxLayout();
    nr->addWidget(m_nrLength);
    nr->addWidget(new QLabel(QStringLiteral("NR:")));
    nr->addWidget(m_nrLevel);
    mf->addRow(m_nrEnabled, nr);
    mf->addRow(QStringLiteral("最大時間（秒）:"), m_maxLength);
    auto* spot = new QHBoxLayout();
    spot->addWidget(m_spotSize);
    spot->addWidget(new QLabel(QStringLiteral("最小スケール:")));
    spot->addWidget(m_minLevel);
    mf->addRow(QStringLiteral("観測点:"), spot);
    mf->addRow(QStringLiteral("通常のフレーム:"), m_normalFrame);
    mf->addRow(QStringLiteral("最後のフレーム:"), m_lastFrame);
    mf->addRow(QString(), m_loop);
    mf->addRow(QStringLiteral("コメント:"), m_comment);
    m_tabs->addTab(monitor, QStringLiteral("強震モニタ"));

    // 震度情報
    auto* shindo = new QWidget();
    auto* sf = new QFormLayout(shindo);
    m_iniFile = new QLineEdit();
    m_userAgent = new QLineEdit();
    m_timeout = Spin(4000, 60000, 1000);
    m_retry = Spin(8000, 60000, 1000);
    sf->addRow(QStringLiteral("IniFile:"), m_iniFile);
    sf->addRow(QStringLiteral("UserAgent:"), m_userAgent);
    sf->addRow(QStringLiteral("Timeout:"), m_timeout);
    sf->addRow(QStringLiteral("Retry:"), m_retry);
    m_tabs->addTab(shindo, QStringLiteral("震度情報"));

    // 地図
    auto* map = new QWidget();
    auto* pf = new QFormLayout(map);
    for (int i = 0; i < 4; ++i) {
        m_colorButtons[i] = new QPushButton();
        m_colorButtons[i]->setFixedWidth(80);
        // i is captured by value, so each button edits its own colour slot.
        connect(m_colorButtons[i], &QPushButton::clicked, this, [this, i] { PickColor(i); });
        pf->addRow(QString::fromUtf8(kColorCaptions[i]), m_colorButtons[i]);
    }
    auto* test = new QPushButton(QStringLiteral("テスト"));
    connect(test, &QPushButton::clicked, this, &TOptionsForm::TestMap);
    pf->addRow(QString(), test);
    m_tabs->addTab(map, QStringLiteral("地図"));

    // Twitter認証
    auto* tw = new QWidget();
    auto* tf = new QFormLayout(tw);
    m_twEnabled = new QCheckBox(QStringLiteral("Twitter投稿"));
    m_consumerKey = new QLineEdit();
    m_consumerSecret = new QLineEdit();
    m_accessToken = new QLineEdit();
    m_accessSecret = new QLineEdit();
    for (QLineEdit* e : {m_consumerSecret, m_accessToken, m_accessSecret})
        e->setEchoMode(QLineEdit::Password);
    tf->addRow(QString(), m_twEnabled);
    tf->addRow(QStringLiteral("Consumer Key:"), m_consumerKey);
    tf->addRow(QStringLiteral("Consumer Secret:"), m_consumerSecret);
    tf->addRow(QStringLiteral("Access Token:"), m_accessToken);
    tf->addRow(QStringLiteral("Access Token Secret:"), m_accessSecret);
    // The linking stores the access token it obtains like a typed one.
    m_link = new TTwitterLinkPanel(
        m_options,
        [this](const QString& token, const QString& secret) {
            // The tokens go to the keeper when one is set, otherwise only to memory, and Save
            // writes the file at once without waiting for Apply.
            for (const auto& [key, value] : {std::pair{TOptions::skAccessToken, token}, std::pair{TOptions::skAccessTokenSecret, secret}}) {
                if (m_keeper)
                    m_keeper->Set(key, value);
                else
                    m_options.SetSecret(key, value);
            }
            m_options.Save();
            // The previous m_loading value is restored rather than cleared, so a call made during
            // Load leaves the flag set.
            const bool wasLoading = m_loading;
            m_loading = true;
            m_accessToken->setText(token);
            m_accessSecret->setText(secret);
            m_loading = wasLoading;
        },
        [](const QString& a, const QString& b) {
            // Messages whose first text starts with "Error" go to the error log; all others go to
            // the info log.
            if (a.startsWith(QLatin1String("Error")))
                LogError(a, b);
            else
                LogInfo(a, b);
        });
    tf->addRow(m_link);
    m_chunked = new QCheckBox(QStringLiteral("動画を分割アップロードする"));
    m_mastodonEnabled = new QCheckBox(QStringLiteral("Mastodon投稿"));
    m_mastodonUrl = new QLineEdit();
    m_mastodonUrl->setPlaceholderText(QStringLiteral("https://…"));
    m_mastodonToken = new QLineEdit();
    m_mastodonToken->setEchoMode(QLineEdit::Password);
    tf->addRow(QString(), m_chunked);
    tf->addRow(QString(), m_mastodonEnabled);
    tf->addRow(QStringLiteral("Mastodon URL:"), m_mastodonUrl);
    tf->addRow(QStringLiteral("Mastodon Token:"), m_mastodonToken);
    m_tabs->addTab(tw, QStringLiteral("Twitter認証"));

    // ログ
    auto* logPage = new QWidget();
    auto* lv = new QVBoxLayout(logPage);
    m_log = new QListWidget();
    auto* clear = new QPushButton(QStringLiteral("クリア"));
    connect(clear, &QPushButton::clicked, m_log, &QListWidget::clear);
    lv->addWidget(m_log);
    lv->addWidget(clear, 0, Qt::AlignRight);
    m_tabs->addTab(logPage, QStringLiteral("ログ"));

    m_defaults = new QPushButton(QStringLiteral("デフォルト"));
    m_apply = new QPushButton(QStringLiteral("適用"));
    m_cancel = new QPushButton(QStringLiteral("キャンセル"));
    m_close = new QPushButton(QStringLiteral("閉じる"));
    connect(m_defaults, &QPushButton::clicked, this, &TOptionsForm::Defaults);
    connect(m_apply, &QPushButton::clicked, this, &TOptionsForm::Apply);
    connect(m_cancel, &QPushButton::clicked, this, &TOptionsForm::Cancel);
    // Close only hides the dialog, so the same instance and its state are reused on the next
    // showing.
    connect(m_close, &QPushButton::clicked, this, &QWidget::hide);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(m_defaults);
    buttons->addStretch();
    for (QPushButton* b : {m_apply, m_cancel, m_close})
        buttons->addWidget(b);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(m_tabs);
    outer->addLayout(buttons);

    move(m_options.FormPoint().OptionsForm());
    m_tabs->setCurrentIndex(0);
    // The initial load runs before Watch connects any signals, and SetDirty(false) then sets the
    // starting state of the buttons.
    LoadAll();
    Watch();
    SetDirty(false);
}

// The spin box is created without a parent; it becomes a descendant of this dialog when its page
// layout is added to the tabs, which Watch's findChildren relies on.
QSpinBox* TOptionsForm::Spin(int lo, int hi, int step)
{
    auto* s = new QSpinBox();
    s->setRange(lo, hi);
    s->setSingleStep(step);
    return s;
}

void TOptionsForm::Watch()
{
    const auto edited = [this] {
        if (!m_loading)
            SetDirty(true);
    };
    // findChildren searches recursively, so widgets inside the linking panel are connected too,
    // unless a line edit carries the notSetting property.
    for (QSpinBox* s : findChildren<QSpinBox*>())
        connect(s, &QSpinBox::valueChanged, this, edited);
    for (QComboBox* c : findChildren<QComboBox*>())
        connect(c, &QComboBox::currentIndexChanged, this, edited);
    for (QCheckBox* c : findChildren<QCheckBox*>())
        connect(c, &QCheckBox::toggled, this, edited);
    // textEdited fires only for user typing, never for setText, so loading a line edit cannot mark
    // the form dirty.
    for (QLineEdit* e : findChildren<QLineEdit*>())
        if (!e->property("notSetting").toBool()) // e.g. the PIN of the linking
            connect(e, &QLineEdit::textEdited, this, edited);
}

void TOptionsForm::Load(TOptions& from, int page)
{
    // The flag suppresses the valueChanged, currentIndexChanged and toggled signals that
    // programmatic changes raise.
    m_loading = true;
    switch (page) {
    case pgMonitor: {
        TMonitorOptions& m = from.Monitor();
        m_threadNum->setValue(m.ThreadNum());
        m_kind->setCurrentIndex(m.Indicator1());
        m_measure->setCurrentIndex(m.Indicator2());
        m_nrEnabled->setChecked(m.NREnabled());
        m_nrLength->setValue(m.NRLength());
        m_nrLevel->setValue(m.NRLevel());
        m_maxLength->setValue(m.MaxLength());
        m_spotSize->setCurrentIndex(m.SpotSize());
        m_minLevel->setValue(m.MinLevel());
        TGifAnimeOptions& g = from.GifAnime();
        m_normalFrame->setValue(g.NormalFrame());
        m_lastFrame->setValue(g.LastFrame());
        m_loop->setChecked(g.Loop());
        m_comment->setText(g.Comment());
        break;
    }
    case pgShindo: {
        TShindoOptions& s = from.Shindo();
        m_iniFile->setText(s.IniFile());
        m_userAgent->setText(s.UserAgent());
        m_timeout->setValue(s.Timeout());
        m_retry->setValue(s.Retry());
        break;
    }
    case pgMap: {
        TMapColorOptions& c = from.MapColor();
        // Colours live in m_colors, not in a widget; the buttons only show them as their
        // backgrounds.
        m_colors[0] = c.Land();
        m_colors[1] = c.Sea();
        m_colors[2] = c.Kenkyou();
        m_colors[3] = c.Frame();
        ShowColors();
        break;
    }
    case pgTwitter: {
        TTwitterOptions& t = from.Twitter();
        m_twEnabled->setChecked(t.Enabled());
        m_consumerKey->setText(t.ConsumerKey());
        m_consumerSecret->setText(t.ConsumerSecret());
        m_accessToken->setText(t.AccessToken());
        m_accessSecret->setText(t.AccessTokenSecret());
        m_chunked->setChecked(t.ChunkedMedia());
        m_mastodonEnabled->setChecked(t.MastodonEnabled());
        m_mastodonUrl->setText(t.MastodonURL());
        m_mastodonToken->setText(t.MastodonToken());
        // The link panel is reloaded only when idle, so a linking in progress is not disturbed.
        if (m_link->Idle())
            m_link->Reload();
        break;
    }
    // The log page has nothing to load.
    default:
        break;
    }
    m_loading = false;
}

void TOptionsForm::LoadAll()
{
    // The log page is left out, so its lines survive a reload.
    for (int page : {pgMonitor, pgShindo, pgMap, pgTwitter})
        Load(m_options, page);
}

void TOptionsForm::LoadTwitter()
{
    // While there are unapplied edits the Twitter page is left alone, so they are not overwritten.
    if (!m_dirty)
        Load(m_options, pgTwitter);
}

void TOptionsForm::SetDirty(bool dirty)
{
    m_dirty = dirty;
    m_apply->setEnabled(dirty);
    m_cancel->setEnabled(dirty);
    m_close->setEnabled(!dirty);
    // Locking the tab bar keeps the user on the edited page; Defaults relies on the current tab to
    // choose what to reset.
    m_tabs->tabBar()->setEnabled(!dirty);
}

void TOptionsForm::Apply()
{
    TMonitorOptions& m = m_options.Monitor();
    m.SetThreadNum(m_threadNum->value());
    m.SetIndicator1(m_kind->currentIndex());
    m.SetIndicator2(m_measure->currentIndex());
    m.SetNREnabled(m_nrEnabled->isChecked());
    m.SetNRLength(m_nrLength->value());
    m.SetNRLevel(m_nrLevel->value());
    m.SetMaxLength(m_maxLength->value());
    m.SetSpotSize(m_spotSize->currentIndex());
    m.SetMinLevel(m_minLevel->value());
    TGifAnimeOptions& g = m_options.GifAnime();
    g.SetNormalFrame(m_normalFrame->value());
    g.SetLastFrame(m_lastFrame->value());
    g.SetLoop(m_loop->isChecked());
    g.SetComment(m_comment->text());
    TShindoOptions& s = m_options.Shindo();
    // The ini file name and consumer key are trimmed, while the user agent and comment are stored
    // as typed.
    s.SetIniFile(m_iniFile->text().trimmed());
    s.SetUserAgent(m_userAgent->text());
    s.SetTimeout(m_timeout->value());
    s.SetRetry(m_retry->value());
    TMapColorOptions& c = m_options.MapColor();
    c.SetLand(m_colors[0]);
    c.SetSea(m_colors[1]);
    c.SetKenkyou(m_colors[2]);
    c.SetFrame(m_colors[3]);
    TTwitterOptions& t = m_options.Twitter();
    t.SetEnabled(m_twEnabled->isChecked());
    t.SetConsumerKey(m_consumerKey->text().trimmed());
    t.SetChunkedMedia(m_chunked->isChecked());
    t.SetMastodonEnabled(m_mastodonEnabled->isChecked());
    t.SetMastodonURL(m_mastodonUrl->text().trimmed());
    const std::pair<TOptions::TSecretKey, QLineEdit*> secrets[] = {{TOptions::skConsumerSecret, m_consumerSecret},
                                                                   {TOptions::skAccessToken, m_accessToken},
                                                                   {TOptions::skAccessTokenSecret, m_accessSecret},
                                                                   {TOptions::skMastodonToken, m_mastodonToken}};
    for (const auto& [key, box] : secrets) {
        const QString v = box->text().trimmed();
        // The box text is trimmed before the comparison, so " abc" against a stored "abc" counts
        // as unchanged and the keeper is not rewritten.
        if (v == m_options.Secret(key))
            continue;
        if (m_keeper)
            m_keeper->Set(key, v);
        else
            m_options.SetSecret(key, v);
    }
    // Save's result is not checked here; a failure is already logged inside Save.
    m_options.Save();
    if (m_link->Idle())
        m_link->Reload();
    SetDirty(false);
}

void TOptionsForm::Cancel()
{
    // Every settings page is refilled from the options, discarding all unapplied edits.
    LoadAll();
    SetDirty(false);
}

void TOptionsForm::Defaults()
{
    // The defaults are what an empty settings file reads as.
    QTemporaryDir dir;
    {
        // The file does not exist yet, so every getter returns its default.
        TOptions defaults(dir.filePath(QStringLiteral("defaults.ini")));
        const int page = m_tabs->currentIndex();
        if (page == pgTwitter) {
            // Only the posting switch has a default; the account stays.
            m_loading = true;
            m_twEnabled->setChecked(defaults.Twitter().Enabled());
            m_chunked->setChecked(defaults.Twitter().ChunkedMedia());
            m_mastodonEnabled->setChecked(defaults.Twitter().MastodonEnabled());
            m_loading = false;
        } else {
            // On the log page this loads nothing, but the form is still marked dirty.
            Load(defaults, page);
        }
    }
    // The form is marked dirty even when nothing changed, so the defaults take effect only after
    // Apply.
    SetDirty(true);
}

void TOptionsForm::AddLogLine(const QString& line)
{
    m_log->addItem(line);
    // The list keeps at most 2000 lines. takeItem hands over ownership, so each removed line is
    // deleted here; the 2001st line drops the oldest.
    while (m_log->count() > 2000)
        delete m_log->takeItem(0);
    m_log->scrollToBottom();
}

QStringList TOptionsForm::LogLines() const
{
    QStringList lines;
    for (int i = 0; i < m_log->count(); ++i)
        lines << m_log->item(i)->text();
    return lines;
}

void TOptionsForm::StoreFormPosition() { m_options.FormPoint().SetOptionsForm(pos()); }

void TOptionsForm::ShowColors()
{
    for (int i = 0; i < 4; ++i)
        m_colorButtons[i]->setStyleSheet(QStringLiteral("background:%1").arg(ColorFromIni(m_colors[i]).name()));
}

void TOptionsForm::PickColor(int which)
{
    const QColor c = QColorDialog::getColor(ColorFromIni(m_colors[which]), this, QString::fromUtf8(kColorCaptions[which]));
    // A cancelled dialog returns an invalid colour, leaving the slot and the dirty state
    // unchanged.
    if (!c.isValid())
        return;
    m_colors[which] = ColorToIni(c);
    ShowColors();
    SetDirty(true);
}

void TOptionsForm::TestMap()
{
    // The chosen colours on a 352 x 400 picture: sea, a land patch with its border, the frame.
    auto* w = new QLabel(this, Qt::Window); // freed on closing, or with this window
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(QStringLiteral("地図色のテスト"));
    QImage img(352, 400, QImage::Format_RGB32);
    // The sea is the background; the land polygon is filled with the land colour and outlined in
    // the border colour.
    img.fill(ColorFromIni(m_colors[1]));
    QPainter p(&img);
    p.setBrush(ColorFromIni(m_colors[0]));
    p.setPen(QPen(ColorFromIni(m_colors[2]), 1));
    p.drawPolygon(QPolygon({QPoint(120, 60), QPoint(300, 40), QPoint(260, 300), QPoint(60, 360)}));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ColorFromIni(m_colors[3]), 1));
    // A 1-pixel pen on a 351 x 399 rectangle covers the outermost pixels of the 352 x 400 image.
    p.drawRect(0, 0, 351, 399);
    p.end();
    w->setPixmap(QPixmap::fromImage(img));
    // This opens at the stored TestMapForm position, 480, 280 by default.
    w->move(m_options.FormPoint().TestMapForm());
    w->show();
}
