/*
 * Builds the settings window's pages as scrollable forms and ties each control to a settings field
 * through the page's binder. Each page constructor lays out its controls with the builder from
 * Form(), then hands one table of bindings to Bind(). Load pushes a settings object into the
 * controls and then calls AfterLoad, and the binder's Edited is forwarded as the page's Edited.
 * Some controls with an immediate effect (volume, device, font colour, wake-on-popup) also emit
 * their own signals, but never while the page is loading. Actions such as playing sounds, NTP
 * control or add-on settings leave the page only as signals.
 */
#include "app/settings_pages.h"

#include "app/page_builder.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/log.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

using S = TSeismoraSettings;

// A frameless scroll area holds one column: the form's rows, then the host for embedded windows,
// then a stretch that keeps both at the top of a tall page.
TSettingsPage::TSettingsPage(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Makes the content take the page's width instead of keeping its own size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* rows = new QWidget(content);
    m_form = std::make_unique<TFormBuilder>(rows);
    column->addWidget(rows);
    m_embedHost = new QVBoxLayout();
    column->addLayout(m_embedHost);
    column->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll);
    // Every row bound through m_binder reaches the owner as the page's own Edited.
    connect(&m_binder, &TSettingsBinder::Edited, this, &TSettingsPage::Edited);
}

TSettingsPage::~TSettingsPage() = default;

void TSettingsPage::Load(const TSeismoraSettings& settings)
{
    // Controls are filled before AfterLoad so the hook sees the loaded values; the NTP page, for
    // example, enables its interval spin from the loaded box there.
    m_binder.Load(settings);
    AfterLoad();
}

void TSettingsPage::Embed(QWidget* window)
{
    // The parent is the page's content widget. setParent hides a widget, so show is needed, and
    // Qt::Widget makes a top-level window a child laid out under the form rows.
    window->setParent(m_embedHost->parentWidget());
    window->setWindowFlags(Qt::Widget);
    m_embedHost->addWidget(window);
    window->show();
}

// ---------------------------------------------------------------------------------------

TEasySetupPage::TEasySetupPage(QWidget* parent) : TSettingsPage(parent)
{
    // Each entry is a preset's title and its description line; the entry's index is what
    // PresetChosen sends.
    static const char* const kPresets[4][2] = {
        {"最小設定", "緊急地震速報: On、震3以上でポップアップ"},
        {"標準設定", "緊急地震速報: On、震度3以上でポップアップ、強震モニタ監視: On、タイム管理: On、カウントダウン・タイプB"},
        {"メール配信", "強震モニタ監視: On、タイム管理: On、メール配信"},
        {"Twitter自動投稿", "強震モニタ監視: On、タイム管理: On、Twitter自動投稿"},
    };
    auto& f = Form();
    f.Note(QStringLiteral("用途に合わせた設定をまとめて適用します。"));
    for (int i = 0; i < 4; ++i) {
        m_boxes[i] = f.Check(QString::fromUtf8(kPresets[i][0]));
        f.Note(QString::fromUtf8(kPresets[i][1]))->setIndent(20);
        // One choice: ticking one unticks the others; unticking leaves none.
        connect(m_boxes[i], &QCheckBox::clicked, this, [this, i](bool on) {
            // clicked fires only on user clicks, not on setChecked, so unticking the other boxes
            // here does not re-enter this handler.
            for (int j = 0; on && j < 4; ++j)
                if (j != i)
                    m_boxes[j]->setChecked(false);
        });
    }
    connect(f.Button(QStringLiteral("適用")), &QPushButton::clicked, this, [this] {
        // The lowest ticked index among the first three wins, and only one box can be ticked. Box
        // 1 ticked sends 1; box 3 ticked, or no box ticked at all, sends 3.
        int preset = 3;
        for (int i = 2; i >= 0; --i)
            if (m_boxes[i]->isChecked())
                preset = i;
        emit PresetChosen(preset);
    });
}

TPopupPage::TPopupPage(QWidget* parent) : TSettingsPage(parent)
{
    auto& f = Form();
    auto* popupOnStart = f.Check(QStringLiteral("起動時にポップアップ"));
    auto g = f.Group(QStringLiteral("PC ポップアップ"));
    auto* enabled = g.Check(QStringLiteral("PC ポップアップ"));
    // Alarm-only is id 1 and the condition form is id 0; alarmRow maps these ids to the OnlyAlarm
    // flag.
    auto* onlyAlarm = g.Radios(QString(), {{QStringLiteral("警報の発令時のみ"), 1}, {QStringLiteral("以下の条件で"), 0}});
    auto* byMag = g.Check(QStringLiteral("マグニチュード"));
    auto* mag = g.HalfStep(QStringLiteral("M 以上"), 18);
    auto* byShindo = g.Check(QStringLiteral("現在地の予想震度"));
    auto* shindo = g.HalfStep(QStringLiteral("震度 以上"), 14);
    auto* noFocus = g.Check(QStringLiteral("ポップアップ時にフォーカスを移動させない"));
    auto np = f.Group(QStringLiteral("ポップアップしないとき"));
    auto* noSound = np.Check(QStringLiteral("サウンドを再生しない"));
    auto* noExe = np.Check(QStringLiteral("アプリを実行しない"));
    auto* sidePanel = f.Check(QStringLiteral("サイドウィンドウのみを閉じる"));
    auto w = f.Group(QStringLiteral("ポップアップ時に表示するウィンドウ"));
    auto* detail = w.Check(QStringLiteral("ポップアップ時に拡大表示画面を表示する"));
    auto* prefFirst = w.Check(QStringLiteral("都道府県マップを優先する"));
    auto* center = w.Check(QStringLiteral("微小地震検出で拡大表示画面の中心座標を調整する"));
    auto* slider = w.Check(QStringLiteral("ポップアップ時にタイムスライダを表示する"));
    // The font colour spin is bound like the other rows and is also reported at once through
    // FontColorChanged, except while the page is loading.
    m_fontColor = new THexSpin(this);
    w.Row(QStringLiteral("都道府県マップの文字色"), m_fontColor);
    connect(m_fontColor, &QSpinBox::valueChanged, this, [this](int v) {
        if (!Loading())
            emit FontColorChanged(v);
    });

    // A hand-made row, because OnlyAlarm is a bool behind an int choice. true loads as 1, and
    // Store keeps true only for 1, so a group with no button checked stores false.
    TBinding alarmRow;
    alarmRow.Notifier = onlyAlarm;
    alarmRow.Load = [onlyAlarm](const S& s) { onlyAlarm->SetValue(s.PcPopup.OnlyAlarm ? 1 : 0); };
    alarmRow.Store = [onlyAlarm](S& s) { s.PcPopup.OnlyAlarm = onlyAlarm->Value() == 1; };

    // Both Inverted rows store the opposite of their box: ticking the no-focus box stores SetFocus
    // as false, and ticking the prefecture-map box stores PriorityOnSokuho as false.
    Bind({
        ::Bind(popupOnStart, Field(&S::MainForm, &TMainFormSettings::PopupOnStart)),
        ::Bind(enabled, Field(&S::PcPopup, &TPcPopupSettings::Enabled)),
        alarmRow,
        ::Bind(byMag, Field(&S::PcPopup, &TPcPopupSettings::Magnitude)),
        ::Bind(mag, Field(&S::PcPopup, &TPcPopupSettings::MagnitudeValue), conv::HalfSteps()),
        ::Bind(byShindo, Field(&S::PcPopup, &TPcPopupSettings::Shindo)),
        ::Bind(shindo, Field(&S::PcPopup, &TPcPopupSettings::ShindoValue), conv::HalfSteps()),
        ::Bind(noFocus, Field(&S::PcPopup, &TPcPopupSettings::SetFocus), conv::Inverted()),
        ::Bind(noSound, Field(&S::PcPopup, &TPcPopupSettings::NoPopupNoSound)),
        ::Bind(noExe, Field(&S::PcPopup, &TPcPopupSettings::NoPopupNoExe)),
        ::Bind(sidePanel, Field(&S::PcPopup, &TPcPopupSettings::CloseOnlySidePanel)),
        ::Bind(detail, Field(&S::DetailMapForm, &TDetailMapFormSettings::PopupOnMainPopup)),
        ::Bind(prefFirst, Field(&S::DetailMapForm, &TDetailMapFormSettings::PriorityOnSokuho), conv::Inverted()),
        ::Bind(center, Field(&S::DetailMapForm, &TDetailMapFormSettings::CenterByKMM)),
        ::Bind(slider, Field(&S::KyoshinTimeCtrl, &TKyoshinTimeCtrlSettings::PopupOnMainPopup)),
        ::Bind(m_fontColor, Field(&S::PrefMapForm, &TPrefMapFormSettings::FontColor)),
    });
}

TMainWindowPage::TMainWindowPage(QWidget* parent) : TSettingsPage(parent)
{
    auto& f = Form();
    auto* kyoshin = f.Check(QStringLiteral("速報時に強震モニタを表示する"));
    auto* kaikyu = f.Check(QStringLiteral("気象庁震度階級を使用する"));
    auto* ecCnv = f.Check(QStringLiteral("独自の震央名変換機能を使用にする(再起動後に有効)"));
    auto* smooth = f.Check(QStringLiteral("文字をなめらかに表示する"));
    auto h = f.Group(QStringLiteral("ウィンドウを閉じるタイミング"));
    // The radio ids are the THideTiming values, so the TChoice overload with the HideTiming
    // converter stores the chosen id as that enum.
    auto* timing = h.Radios(QString(),
                            {{QStringLiteral("強震モニタ地震検知終了から"), int(THideTiming::AfterKMonitor)},
                             {QStringLiteral("S波到達から"), int(THideTiming::AfterSWave)},
                             {QStringLiteral("最終報から"), int(THideTiming::AfterSokuho)}},
                            true);
    auto* afterKm = h.Spin(QStringLiteral("強震モニタ地震検知終了から"), 0, 600, 1, QStringLiteral(" 秒"));
    // QSpinBox keeps its value inside its range, so a stored 10 shows as 30 here and is written
    // back as 30 on the next Store.
    auto* afterS = h.Spin(QStringLiteral("S波到達から"), 30, 600, 1, QStringLiteral(" 秒"));
    auto* afterLast = h.Spin(QStringLiteral("最終報から"), 30, 600, 1, QStringLiteral(" 秒"));
    auto c = f.Group(QStringLiteral("到達円"));
    auto* blend = c.Spin(QStringLiteral("P/S波の到達円の透明度"), 0, 127, 8);
    auto* transparent = c.Check(QStringLiteral("S/P波到達後は到達円を透過にする"));
    // Ids 0 to 2 are stored directly in EpicenterMark.
    auto* mark = f.Radios(QStringLiteral("震央マークの表示"),
                          {{QStringLiteral("つねに非表示"), 0}, {QStringLiteral("陸部で点滅"), 1}, {QStringLiteral("つねに表示"), 2}},
                          true);
    auto win = f.Group(QStringLiteral("ウィンドウ"));
    auto* onTop = win.Check(QStringLiteral("常に最前面に表示する"));
    auto* snap = win.Check(QStringLiteral("スクリーン端に吸着する"));
    auto* snapBuffer = win.Spin(QStringLiteral("吸着距離"), 10, 50, 5, QStringLiteral(" ピクセル"));
    Bind({
        ::Bind(kyoshin, Field(&S::SimulationForm, &TSimulationFormSettings::KyoshinInSikuho)),
        ::Bind(kaikyu, Field(&S::SimulationForm, &TSimulationFormSettings::ShindoKaikyu)),
        ::Bind(ecCnv, Field(&S::MainForm, &TMainFormSettings::ECCnv)),
        ::Bind(smooth, Field(&S::SimulationForm, &TSimulationFormSettings::SmoothFontRendering)),
        ::Bind(timing, Field(&S::SimulationForm, &TSimulationFormSettings::HideTiming)),
        ::Bind(afterKm, Field(&S::SimulationForm, &TSimulationFormSettings::HideTimeAfterKMonitor)),
        ::Bind(afterS, Field(&S::SimulationForm, &TSimulationFormSettings::HideTimeAfterSWave)),
        ::Bind(afterLast, Field(&S::SimulationForm, &TSimulationFormSettings::HideTimeAfterSokuho)),
        ::Bind(blend, Field(&S::SimulationForm, &TSimulationFormSettings::CircleBlendValue)),
        ::Bind(transparent, Field(&S::SimulationForm, &TSimulationFormSettings::CircleTransparent)),
        ::Bind(mark, Field(&S::SimulationForm, &TSimulationFormSettings::EpicenterMark)),
        ::Bind(onTop, Field(&S::SimulationForm, &TSimulationFormSettings::KeepStayOnTop)),
        ::Bind(snap, Field(&S::SimulationForm, &TSimulationFormSettings::ScreenSnap)),
        ::Bind(snapBuffer, Field(&S::SimulationForm, &TSimulationFormSettings::SnapBuffer)),
    });
}

TKyoshinPage::TKyoshinPage(QWidget* parent) : TSettingsPage(parent)
{
    auto& f = Form();
    // Indexes run from 0 to 2. Offset(-1) shows a stored version n at index n-1, so a stored 2
    // selects the second entry.
    m_version = f.Combo(QStringLiteral("強震モニタのバージョン"),
                        {QStringLiteral("バージョン1 (廃止)"), QStringLiteral("バージョン2"), QStringLiteral("バージョン3")});
    // The first version is no longer served: choosing it selects version 3.
    connect(m_version, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Redirecting to index 2 means the field receives 3 on Store.
        if (index == 0)
            m_version->setCurrentIndex(2);
    });
    auto* rewind = f.Check(QStringLiteral("強震モニタ巻き戻し機能を有効にする (再起動後に有効)"));
    auto d = f.Group(QStringLiteral("取得"));
    auto* loopWait = d.Spin(QStringLiteral("取得の再試行間隔"), 10, 1000, 10, QStringLiteral(" ms"));
    auto* timeOut = d.Spin(QStringLiteral("タイムアウト"), 500, 30000, 100, QStringLiteral(" ms"));
    auto* maxErr = d.Spin(QStringLiteral("連続エラーの上限"), 1, 100);
    auto* safety = d.Spin(QStringLiteral("取得の待ち時間"), 10, 5000, 10, QStringLiteral(" ms"));
    auto* wait = d.Spin(QStringLiteral("エラー時の休止"), 1, 600, 1, QStringLiteral(" 秒"));
    auto p = f.Group(QStringLiteral("観測点"));
    auto* large = p.Check(QStringLiteral("強震観測点拡大表示"));
    auto* largeAt = p.Spin(QStringLiteral("拡大するスケール"), 10, 90, 10);
    // Sizes 0, 1 and 2 are the radio ids stored in vSpotSize.
    auto* size = p.Radios(QStringLiteral("観測点の大きさ"), {{QStringLiteral("小"), 0}, {QStringLiteral("中"), 1}, {QStringLiteral("大"), 2}});
    auto* notBlue = p.Check(QStringLiteral("青色の観測点は描画しない"));
    auto* hideCp = p.Check(QStringLiteral("現在地の強震モニタ情報を非表示にする"));
    auto n = f.Group(QStringLiteral("新強震モニタ"));
    auto* eew = n.Check(QStringLiteral("新強震モニタからEEW情報を取得する"));
    m_openEst = NotYetBuilt(n.Button(QStringLiteral("開く")));
    auto* estAuto = n.Check(QStringLiteral("起動時に強震モニタEEW監視を開始する"));
    auto* estCount = n.Check(QStringLiteral("到達までの秒数を表示する"));
    Bind({
        ::Bind(m_version, Field(&S::Kyoshin, &TKyoshinSettings::KyoshinVersion), conv::Offset(-1)),
        ::Bind(rewind, Field(&S::KyoshinTimeCtrl, &TKyoshinTimeCtrlSettings::Enabled)),
        ::Bind(loopWait, Field(&S::Kyoshin, &TKyoshinSettings::LoopWait)),
        ::Bind(timeOut, Field(&S::Kyoshin, &TKyoshinSettings::TimeOut)),
        ::Bind(maxErr, Field(&S::Kyoshin, &TKyoshinSettings::MaxErrorCount)),
        ::Bind(safety, Field(&S::Kyoshin, &TKyoshinSettings::SafetyDelay)),
        ::Bind(wait, Field(&S::Kyoshin, &TKyoshinSettings::WaitTime)),
        ::Bind(large, Field(&S::Kyoshin, &TKyoshinSettings::DrawLargePoint)),
        ::Bind(largeAt, Field(&S::Kyoshin, &TKyoshinSettings::LargePoint)),
        ::Bind(size, Field(&S::Kyoshin, &TKyoshinSettings::vSpotSize)),
        ::Bind(notBlue, Field(&S::Kyoshin, &TKyoshinSettings::NotBlueSpot)),
        ::Bind(hideCp, Field(&S::Kyoshin, &TKyoshinSettings::HideCPInfo)),
        ::Bind(eew, Field(&S::Kyoshin, &TKyoshinSettings::EEWInfo)),
        ::Bind(estAuto, Field(&S::EstShindoForm, &TEstShindoFormSettings::AutoStart)),
        ::Bind(estCount, Field(&S::EstShindoForm, &TEstShindoFormSettings::CountDownEnebled)),
    });
}

TKMMonitorPage::TKMMonitorPage(QWidget* parent) : TSettingsPage(parent)
{
    auto* start = Form().Check(QStringLiteral("起動時に強震モニタ監視を開始する (再起動後に有効)"));
    Bind({::Bind(start, Field(&S::KyoshinAnalyze, &TKyoshinAnalyzeSettings::Enabled))});
}

TTimeCtrlPage::TTimeCtrlPage(QWidget* parent) : TSettingsPage(parent)
{
    auto* start = Form().Check(QStringLiteral("起動時に強震モニタのタイム監視を開始する (再起動後に有効)"));
    Bind({::Bind(start, Field(&S::Kyoshin, &TKyoshinSettings::StartTimeMonitor))});
}

TNetworkPage::TNetworkPage(QWidget* parent) : TSettingsPage(parent)
{
    auto& f = Form();
    auto p = f.Group(QStringLiteral("Proxy"));
    auto* enabled = p.Check(QStringLiteral("Proxy を使用する"));
    auto* server = p.Edit(QStringLiteral("サーバー"));
    auto* port = p.Edit(QStringLiteral("ポート"));
    auto* auth = p.Check(QStringLiteral("ベーシック認証"));
    auto* user = p.Edit(QStringLiteral("ユーザー名"));
    // The password has no binding row. The owner sets and reads it with SetPassword and Password,
    // so it takes no part in Load or Store, and typing in it raises no Edited.
    m_password = p.Edit(QStringLiteral("パスワード"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setToolTip(QStringLiteral("ダブルクリックで表示を切り替えます"));
    // The filter on the page lets a double-click toggle the echo mode.
    m_password->installEventFilter(this);
    m_apply = p.Button(QStringLiteral("適用"));
    connect(m_apply, &QPushButton::clicked, this, &TNetworkPage::ApplyProxy);

    auto n = f.Group(QStringLiteral("ネットワーク監視"));
    auto* lan = n.Check(QStringLiteral("起動時に自動スタートする (再起動後に有効)"));
    m_lamp = new QLabel(n.Container());
    m_lamp->setFixedSize(14, 14);
    n.Row(QStringLiteral("接続状態"), m_lamp);
    // Starts as not monitored, which draws the neutral button colour.
    ShowNetworkState(true, false);

    auto e = f.Group(QStringLiteral("震央名の取得"));
    auto* url = e.Edit(QStringLiteral("URL"));
    auto* agent = e.Edit(QStringLiteral("UserAgent"));
    auto* method = e.Radios(QString(), {{QStringLiteral("Twitter direct"), 0}, {QStringLiteral("Twitter API"), 1}});
    // The method choice is shown read-only: every one of its buttons is disabled.
    for (auto* b : method->Group()->buttons())
        b->setEnabled(false);

    // The stored method is kept as read: anything but 0 shows "Twitter API".
    TBinding methodRow;
    methodRow.Notifier = method;
    methodRow.Load = [method](const S& s) { method->SetValue(s.GetEpicenter.TwitterGetMethod == 0 ? 0 : 1); };
    // Store writes nothing, so the method field keeps its stored value whatever the choice shows.
    methodRow.Store = [](S&) {};

    Bind({
        ::Bind(enabled, Field(&S::Proxy, &TProxySection::Enabled)),
        ::Bind(server, Field(&S::Proxy, &TProxySection::Server)),
        ::Bind(port, Field(&S::Proxy, &TProxySection::Port)),
        ::Bind(auth, Field(&S::Proxy, &TProxySection::BasicAuth)),
        ::Bind(user, Field(&S::Proxy, &TProxySection::Username)),
        ::Bind(lan, Field(&S::Network, &TNetworkSettings::LanCheck)),
        ::Bind(url, Field(&S::GetEpicenter, &TGetEpicenterSettings::URL)),
        ::Bind(agent, Field(&S::GetEpicenter, &TGetEpicenterSettings::UserAgent)),
        methodRow,
    });
}

void TNetworkPage::SetPassword(const QString& password) { m_password->setText(password); }

// Surrounding spaces are dropped from the returned password; the field itself is not changed.
QString TNetworkPage::Password() const { return m_password->text().trimmed(); }

void TNetworkPage::ShowNetworkState(bool connected, bool monitored)
{
    // Not monitored gives the button colour whatever connected is; monitored gives orange when
    // connected and grey when not.
    const QString colour = !monitored ? QStringLiteral("palette(button)") : connected ? QStringLiteral("rgb(255,128,64)") : QStringLiteral("gray");
    m_lamp->setStyleSheet(QStringLiteral("background:%1; border:1px solid gray; border-radius:7px;").arg(colour));
}

bool TNetworkPage::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true consumes the double-click, so the line edit does not also act on it.
    if (watched == m_password && event->type() == QEvent::MouseButtonDblClick) {
        m_password->setEchoMode(m_password->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
        return true;
    }
    return TSettingsPage::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------

TSoundPage::TSoundPage(QWidget* parent) : TSettingsPage(parent)
{
    auto& f = Form();
    m_notice = new QWidget(this);
    auto* nl = new QVBoxLayout(m_notice);
    auto* title = new QLabel(QStringLiteral("重要"), m_notice);
    auto* text = new QLabel(QStringLiteral("サウンドファイルの音量が変更されています。アップデート後、必ずテスト再生して\nボリュームを調整してください。"),
                            m_notice);
    text->setStyleSheet(QStringLiteral("color: red;"));
    text->setWordWrap(true);
    auto* ok = new QPushButton(QStringLiteral("OK"), m_notice);
    nl->addWidget(title);
    nl->addWidget(text);
    nl->addWidget(ok, 0, Qt::AlignRight);
    f.Row(m_notice);
    m_notice->hide();
    connect(ok, &QPushButton::clicked, this, [this] {
        try {
            // An exception from the path lookup or the removal is logged; the notice still hides
            // and NoticeAcknowledged is still sent.
            const QString dummy = ShippedDataPath(QStringLiteral("Sounds/Dummy.txt"));
            if (QFile::exists(dummy))
                QFile::remove(dummy);
        } catch (const std::exception& e) {
            LogError(QStringLiteral("TSeismoraMainForm.Button26Click"), QString::fromLocal8Bit(e.what()));
        }
        m_notice->hide();
        emit NoticeAcknowledged();
    });

    m_volume = f.Slider(QStringLiteral("音量"), -5000, 0, 250);
    // Volume changes are sent at once as well as stored by the binding, but not while loading.
    connect(m_volume, &QSlider::valueChanged, this, [this](int v) {
        if (!Loading())
            emit VolumeChanged(v);
    });
    m_devices = f.Combo(QStringLiteral("出力デバイス"), {});
    m_devices->setMinimumWidth(220);
    // Sends the selected name rather than the index; SetDevices blocks this signal while it
    // refills the list.
    connect(m_devices, &QComboBox::currentIndexChanged, this, [this](int) {
        if (!Loading())
            emit DeviceChanged(m_devices->currentText());
    });
    auto c = f.Group(QStringLiteral("カウントダウン"));
    auto* countDown = c.Check(QStringLiteral("カウントダウン"));
    // The box is enabled only when the countdown clip folder exists; its value is loaded and
    // stored either way.
    countDown->setEnabled(QDir(TSeismoraSettings::CountDownClipFolder()).exists());
    auto* type = c.Radios(QString(), {{QStringLiteral("タイプ A"), 0}, {QStringLiteral("タイプ B"), 1}});
    // Shown in percent: a stored speed of 1.1 appears as 110 through conv::Percent.
    auto* speed = c.Spin(QStringLiteral("再生速度"), 100, 120, 10, QStringLiteral(" %"));
    auto* stop = f.Check(QStringLiteral("最終報の受信後、現在地震度が0未満でサウンドを停止"));

    // The device name is written only when one is selected.
    TBinding deviceRow;
    deviceRow.Control = m_devices;
    deviceRow.Notifier = m_devices;
    deviceRow.Load = [](const S&) {}; // the list is filled from the player's devices
    // An empty list, or any list with index -1, leaves the stored device name as it was.
    deviceRow.Store = [this](S& s) {
        if (m_devices->currentIndex() >= 0)
            s.Sound.OutputDevice = m_devices->currentText();
    };
    Bind({
        ::Bind(m_volume, Field(&S::Sound, &TSoundSettings::Volume)),
        deviceRow,
        ::Bind(countDown, Field(&S::CountDown, &TCountDownSettings::Enabled)),
        ::Bind(type, Field(&S::CountDown, &TCountDownSettings::Type)),
        ::Bind(speed, Field(&S::CountDown, &TCountDownSettings::Speed), conv::Percent()),
        ::Bind(stop, Field(&S::Sound, &TSoundSettings::SoundStopBySpotShindo)),
    });
}

void TSoundPage::SetDevices(const QStringList& names, const QString& selected)
{
    // Blocked so refilling the list sends no DeviceChanged.
    QSignalBlocker block(m_devices);
    m_devices->clear();
    m_devices->addItems(names);
    const int i = names.indexOf(selected);
    // The saved name is selected if it is listed, else the first entry, else nothing. Names {A, B}
    // with C saved select A, and an empty list gives -1.
    m_devices->setCurrentIndex(i >= 0 ? i : names.isEmpty() ? -1 : 0);
}

void TSoundPage::ShowNotice(bool show) { m_notice->setVisible(show); }

TAssociateAppPage::TAssociateAppPage(QWidget* parent) : TSettingsPage(parent)
{
    // Group i binds element i of the Sound.Enabled, Sound.File and AssociateApp.File arrays, in
    // this caption order.
    static const char* const kCaptions[4] = {"ポップアップ", "震度レベル 1", "震度レベル 2", "警報"};
    auto& f = Form();
    auto t = f.Group(QStringLiteral("震度レベル"));
    m_level2 = t.HalfStep(QStringLiteral("震度レベル 1: 現在地の予想震度"), 14);
    m_level3 = t.HalfStep(QStringLiteral("震度レベル 2: 現在地の予想震度"), 14);
    // A change to either threshold recolours level 2's spin.
    connect(m_level2, &QSpinBox::valueChanged, this, [this] { UpdateLevel3(); });
    connect(m_level3, &QSpinBox::valueChanged, this, [this] { UpdateLevel3(); });

    std::vector<TBinding> rows;
    for (int i = 0; i < 4; ++i) {
        auto g = f.Group(QString::fromUtf8(kCaptions[i]));
        TRow& row = m_rows[i];
        row.Enabled = g.Check(QStringLiteral("有効"));
        // Builds one path row: an edit with a picker button. g is captured by reference, which
        // holds because the lambda is called only within this loop iteration.
        auto fileRow = [&g, this](const QString& label, QLineEdit*& edit, bool sound) {
            auto* box = new QWidget(g.Container());
            auto* lay = new QHBoxLayout(box);
            lay->setContentsMargins(0, 0, 0, 0);
            edit = new QLineEdit(box);
            edit->setMinimumWidth(170);
            auto* pick = new QPushButton(QStringLiteral("..."), box);
            pick->setFixedWidth(28);
            lay->addWidget(edit);
            lay->addWidget(pick);
            g.Row(label, box);
            // The click handler gets its own copy of the edit pointer, since the reference
            // parameter does not outlive this call.
            QLineEdit* target = edit;
            connect(pick, &QPushButton::clicked, this, [this, target, sound] {
                // Sound rows filter for audio files and program rows accept any file. Both dialogs
                // start in the program folder, and a cancelled dialog changes nothing.
                const QString chosen = sound
                    ? QFileDialog::getOpenFileName(this, QStringLiteral("サウンドファイルを開く"), ProgramFolder(),
                                                   QStringLiteral("オーディオファイル (*.wma *.mp3 *.wav);;すべてのファイル (*)"))
                    : QFileDialog::getOpenFileName(this, QStringLiteral("連動アプリを開く"), ProgramFolder(),
                                                   QStringLiteral("実行ファイル (*);;すべてのファイル (*)"));
                if (!chosen.isEmpty())
                    target->setText(StorePath(chosen));
            });
            return box;
        };
        auto* soundBox = fileRow(QStringLiteral("サウンド"), row.Sound, true);
        // Play and Stop join the sound row's layout after the edit and the picker.
        row.Play = new QPushButton(QStringLiteral("再生"), soundBox);
        row.Play->setFixedWidth(44);
        soundBox->layout()->addWidget(row.Play);
        auto* stop = new QPushButton(QStringLiteral("停止"), soundBox);
        stop->setFixedWidth(44);
        // Stop stays disabled until SetPlaying(true).
        stop->setEnabled(false);
        soundBox->layout()->addWidget(stop);
        m_stopButtons.push_back(stop);
        fileRow(QStringLiteral("アプリ"), row.App, false);

        QLineEdit* sound = row.Sound;
        // Plays the text currently in the edit, not the stored setting, so a path not yet applied
        // can be tried.
        connect(row.Play, &QPushButton::clicked, this, [this, sound] { emit PlayRequested(sound->text()); });
        connect(stop, &QPushButton::clicked, this, &TAssociateAppPage::StopRequested);
        // A level with neither a sound nor a program cannot be switched on.
        QCheckBox* check = row.Enabled;
        QLineEdit* app = row.App;
        connect(check, &QCheckBox::toggled, this, [this, check, sound, app](bool on) {
            // A user's tick is undone when both trimmed paths are empty; during loading, a stored
            // on is kept even when both paths are empty.
            if (on && !Loading() && sound->text().trimmed().isEmpty() && app->text().trimmed().isEmpty())
                check->setChecked(false);
        });

        rows.push_back(::Bind(row.Enabled, Field(&S::Sound, &TSoundSettings::Enabled, i)));
        rows.push_back(::Bind(row.Sound, Field(&S::Sound, &TSoundSettings::File, i), conv::Path()));
        rows.push_back(::Bind(row.App, Field(&S::AssociateApp, &TAssociateAppSettings::File, i), conv::Path()));
    }
    rows.push_back(::Bind(m_level2, Field(&S::Sound, &TSoundSettings::Sound_2_Shindo), conv::HalfSteps()));
    rows.push_back(::Bind(m_level3, Field(&S::Sound, &TSoundSettings::Sound_3_Shindo), conv::HalfSteps()));
    Bind(std::move(rows));
    // Play starts disabled with an explanatory tooltip until the owner reports a usable player.
    SetPlayerAvailable(false);
}

// Runs after Load because the spins' signals are blocked while loading, so their valueChanged
// handlers do not recolour the spin then.
void TAssociateAppPage::AfterLoad() { UpdateLevel3(); }

// Compares the raw half-step values: level 1 at 3.0 and level 2 at 3.0 (both 6) greys the spin,
// while level 2 at 3.5 (7) shows it normally.
void TAssociateAppPage::UpdateLevel3()
{
    // Level 2 only means something above level 1: otherwise its threshold is shown grey.
    m_level3->setStyleSheet(m_level3->value() > m_level2->value() ? QString() : QStringLiteral("color: gray;"));
}

void TAssociateAppPage::SetPlaying(bool playing)
{
    // All four Stop buttons follow one playing state.
    for (auto* b : m_stopButtons)
        b->setEnabled(playing);
}

void TAssociateAppPage::SetPlayerAvailable(bool available)
{
    // The flag is kept, and every Play button is enabled or disabled, with a tooltip saying why
    // when disabled.
    m_playerAvailable = available;
    for (auto& row : m_rows) {
        row.Play->setEnabled(available);
        row.Play->setToolTip(available ? QString() : QStringLiteral("サウンド出力が使えません"));
    }
}

// ---------------------------------------------------------------------------------------

QString TAutoStartPage::EntryName() { return QStringLiteral("seismora.desktop"); }

bool TAutoStartPage::MakeAutoStartEntry()
{
    // The startup folder may not exist yet, so it is created first. The result is that of
    // MakeShortcutFile, for an entry named by EntryName and built from the running executable's
    // path.
    QDir().mkpath(getStartUpPath());
    return MakeShortcutFile(QCoreApplication::applicationFilePath(), {}, ProgramFolder(), getStartUpPath() + u'/' + EntryName());
}

TAutoStartPage::TAutoStartPage(QWidget* parent) : TSettingsPage(parent)
{
    auto& f = Form();
    f.Note(QStringLiteral("ログイン時に Seismora を起動するショートカットを作成します。"));
    m_autoStart = f.Button(QStringLiteral("OS起動時に自動起動"));
    m_remove = f.Button(QStringLiteral("自動起動を解除"));
    m_desktop = f.Button(QStringLiteral("デスクトップにショートカット"));
    m_state = f.Note(QString());
    // The same steps as MakeAutoStartEntry for any folder; used for the desktop entry.
    const auto make = [](const QString& folder) {
        QDir().mkpath(folder);
        return MakeShortcutFile(QCoreApplication::applicationFilePath(), {}, ProgramFolder(), folder + u'/' + EntryName());
    };
    connect(m_autoStart, &QPushButton::clicked, this, [this] {
        MakeAutoStartEntry();
        ShowState();
    });
    connect(m_remove, &QPushButton::clicked, this, [this] {
        // Only the entry with this program's entry name is removed; a missing entry is not an
        // error.
        const QString entry = getStartUpPath() + u'/' + EntryName();
        if (QFile::exists(entry))
            QFile::remove(entry);
        ShowState();
    });
    connect(m_desktop, &QPushButton::clicked, this, [this, make] {
        make(getDesktopPath());
        ShowState();
    });
    // The state reflects whether the entry file exists on disk, not any setting, and is refreshed
    // after each button.
    ShowState();
}

void TAutoStartPage::ShowState()
{
    const bool on = QFile::exists(getStartUpPath() + u'/' + EntryName());
    m_state->setText(on ? QStringLiteral("自動起動: 設定済み") : QStringLiteral("自動起動: 未設定"));
}

TNtpPage::TNtpPage(QWidget* parent) : TSettingsPage(parent)
{
    auto& f = Form();
    auto* enabled = f.Check(QStringLiteral("起動時にNTPクライアントを自動スタートする"));
    auto* host = f.Edit(QStringLiteral("サーバー"));
    auto* port = f.Edit(QStringLiteral("ポート"));
    m_repeat = f.Check(QStringLiteral("以後"));
    m_interval = f.Spin(QStringLiteral("間隔"), 1, 24, 1, QStringLiteral(" 時間ごと"));
    auto* force = f.Check(QStringLiteral("簡易NTPを利用しないときは内部NTPを使用する"));
    // These buttons only emit signals for the owner.
    const QList<QPushButton*> buttons = f.Buttons({QStringLiteral("開始"), QStringLiteral("停止"), QStringLiteral("試す")});
    connect(buttons[0], &QPushButton::clicked, this, &TNtpPage::StartRequested);
    connect(buttons[1], &QPushButton::clicked, this, &TNtpPage::StopRequested);
    connect(buttons[2], &QPushButton::clicked, this, &TNtpPage::TryRequested);
    // User toggles enable the spin directly; a load blocks the box's signals, so AfterLoad sets
    // the enabled state instead.
    connect(m_repeat, &QCheckBox::toggled, m_interval, &QSpinBox::setEnabled);

    // "以後" is ticked whenever the interval is not 0; unticked it stores 0.
    TBinding interval;
    interval.Notifier = m_interval;
    // Interval 0 means no repeat: the box is unticked and the spin shows 1. A stored 48 shows as
    // 24 and is written back as 24 on Store.
    interval.Load = [this](const S& s) {
        QSignalBlocker b1(m_repeat), b2(m_interval);
        m_repeat->setChecked(s.NtpClient.Interval != 0);
        m_interval->setValue(std::clamp(s.NtpClient.Interval, 1, 24));
    };
    // An unticked box stores 0 whatever the spin shows; a ticked box stores the spin's value, from
    // 1 to 24.
    interval.Store = [this](S& s) { s.NtpClient.Interval = m_repeat->isChecked() ? m_interval->value() : 0; };
    // Empty Load and Store: this row exists only so that ticking the box raises Edited through the
    // binder's connection.
    TBinding repeat;
    repeat.Notifier = m_repeat;
    repeat.Load = [](const S&) {};
    repeat.Store = [](S&) {};
    Bind({
        ::Bind(enabled, Field(&S::NtpClient, &TNtpClientSettings::Enabled)),
        ::Bind(host, Field(&S::NtpClient, &TNtpClientSettings::Host)),
        ::Bind(port, Field(&S::NtpClient, &TNtpClientSettings::Port)),
        interval,
        repeat,
        ::Bind(force, Field(&S::NtpClient, &TNtpClientSettings::ForceNTP)),
    });
}

void TNtpPage::AfterLoad() { m_interval->setEnabled(m_repeat->isChecked()); }

TPowerPage::TPowerPage(QWidget* parent) : TSettingsPage(parent)
{
    auto& f = Form();
    auto* enabled = f.Check(QStringLiteral("独自の電源管理を行う"));
    auto* always = f.Check(QStringLiteral("ディスプレイを常に維持"));
    auto* onKyoshin = f.Check(QStringLiteral("強震モニタ表示時にはディスプレイを維持"));
    auto* onSokuho = f.Check(QStringLiteral("速報受信時にはディスプレイのスリープを解除"));
    auto* system = f.Check(QStringLiteral("速報監視時にはシステムを維持"));
    auto* hibernation = f.Check(QStringLiteral("PC休止の前後で処理する"));
    // Sent at once as well as stored, but not while loading.
    m_wakeOnPopup = f.Check(QStringLiteral("メインウィンドウのポップアップ時にスリープを解除する"));
    connect(m_wakeOnPopup, &QCheckBox::toggled, this, [this](bool on) {
        if (!Loading())
            emit WakeOnPopupChanged(on);
    });
    connect(f.Button(QStringLiteral("今すぐ適用")), &QPushButton::clicked, this, &TPowerPage::ApplyNow);
    // A read-only list of power events filled through AppendPowerLog; nothing on this page clears
    // it.
    m_log = new QPlainTextEdit(this);
    m_log->setReadOnly(true);
    m_log->setMinimumHeight(90);
    f.Row(QStringLiteral("電源イベント"), m_log);
    Bind({
        ::Bind(enabled, Field(&S::PowerManagement, &TPowerManagementSettings::Enabled)),
        ::Bind(always, Field(&S::PowerManagement, &TPowerManagementSettings::KeepDisplayAlways)),
        ::Bind(onKyoshin, Field(&S::PowerManagement, &TPowerManagementSettings::KeepDisplayOnKyoshin)),
        ::Bind(onSokuho, Field(&S::PowerManagement, &TPowerManagementSettings::KeepDisplayOnSokuho)),
        ::Bind(system, Field(&S::PowerManagement, &TPowerManagementSettings::KeepSystemOnSokuho)),
        ::Bind(hibernation, Field(&S::PowerManagement, &TPowerManagementSettings::ProcOnHibernation)),
        ::Bind(m_wakeOnPopup, Field(&S::PowerManagement, &TPowerManagementSettings::TurnOnMonitorPowerOnPopup)),
    });
}

void TPowerPage::AppendPowerLog(const QString& line) { m_log->appendPlainText(line); }

TCapturePage::TCapturePage(QWidget* parent) : TSettingsPage(parent)
{
    auto& f = Form();
    auto* image = f.Check(QStringLiteral("静止画キャプチャ"));
    static const char* const kCases[4] = {"ケース 1 (震央名取得時)", "ケース 2 (P波到達時)", "ケース 3 (最終報受信時)", "ケース 4 (警報受信時)"};
    // Rows go image capture, then Case[0] to Case[3] in caption order, then motion capture.
    std::vector<TBinding> rows{::Bind(image, Field(&S::Capture, &TCaptureSettings::ImageCapture))};
    for (int i = 0; i < 4; ++i)
        rows.push_back(::Bind(f.Check(QString::fromUtf8(kCases[i])), Field(&S::Capture, &TCaptureSettings::Case, i)));
    auto* motion = f.Check(QStringLiteral("動画キャプチャ"));
    rows.push_back(::Bind(motion, Field(&S::Capture, &TCaptureSettings::MotionCapture)));
    Bind(std::move(rows));
}

TAddonPage::TAddonPage(QWidget* parent) : TSettingsPage(parent)
{
    // One add-on group per entry: its texts, plus member pointers to its flag and its path in the
    // add-on section.
    struct TAddon {
        const char* Enable;
        const char* Settings;
        const char* Title;
        bool TAddonToolsSettings::*Enabled;
        QString TAddonToolsSettings::*Path;
    };
    // Each entry's index i also picks the group title in kGroups and the number that
    // SettingsRequested sends.
    static const TAddon kAddons[3] = {
        {"速報受信時にメール送信する", "メール設定", "Courivo ファイルを選択する", &TAddonToolsSettings::CourivoEnabled, &TAddonToolsSettings::CourivoPath},
        {"速報受信時にTwitter自動投稿する", "Twitter設定", "Servanto ファイルを選択する", &TAddonToolsSettings::ServantoEnabled,
         &TAddonToolsSettings::ServantoPath},
        {"アプリを起動する", "Loopetta設定", "Loopetta ファイルを選択する", &TAddonToolsSettings::LoopettaEnabled, &TAddonToolsSettings::LoopettaPath},
    };
    static const char* const kGroups[3] = {"Courivo (メール)", "Servanto (Twitter)", "Loopetta (アニメーション)"};
    auto& f = Form();
    std::vector<TBinding> rows;
    for (int i = 0; i < 3; ++i) {
        const TAddon& a = kAddons[i];
        auto g = f.Group(QString::fromUtf8(kGroups[i]));
        auto* enable = g.Check(QString::fromUtf8(a.Enable));
        auto* path = g.Edit(QStringLiteral("ファイル"));
        auto buttons = g.Buttons({QStringLiteral("..."), QString::fromUtf8(a.Settings)});
        const QString title = QString::fromUtf8(a.Title);
        // The chosen file goes into the edit through StorePath; nothing is stored until the
        // binder's Store runs.
        connect(buttons[0], &QPushButton::clicked, this, [this, path, title] {
            const QString chosen = QFileDialog::getOpenFileName(this, title, ProgramFolder(), QStringLiteral("実行ファイル (*);;すべてのファイル (*)"));
            if (!chosen.isEmpty())
                path->setText(StorePath(chosen));
        });
        // The index sent is one-based: the first group sends 1.
        connect(buttons[1], &QPushButton::clicked, this, [this, i] { emit SettingsRequested(i + 1); });
        rows.push_back(::Bind(enable, Field(&S::AddonTools, a.Enabled)));
        rows.push_back(::Bind(path, Field(&S::AddonTools, a.Path), conv::Path()));
    }
    // One shared button sits below the three groups.
    connect(f.Button(QStringLiteral("アドオン設定")), &QPushButton::clicked, this, &TAddonPage::StartRequested);
    Bind(std::move(rows));
}

TSokuhoCopyPage::TSokuhoCopyPage(QWidget* parent) : TSettingsPage(parent)
{
    // This page only shows a note and binds no fields.
    Form().Note(QStringLiteral("速報を受信したときに、その内容をクリップボードにコピーします。"));
}

// The scheme is compared in lower case, so HTTPS links open; file and all other schemes return
// false without any call.
bool TAboutPage::OpenLink(const QUrl& url)
{
    // Only web links leave the program; anything else in the text is ignored.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return QDesktopServices::openUrl(url);
}

TAboutPage::TAboutPage(QWidget* parent) : TSettingsPage(parent)
{
    auto& f = Form();
    auto* name = f.Note(QStringLiteral("<b>Seismora</b>"));
    name->setTextFormat(Qt::RichText);
    f.Note(QStringLiteral("バージョン: ") + QCoreApplication::applicationVersion());
    m_text = new QTextBrowser(this);
    // The browser does not follow links itself; every click goes through anchorClicked to
    // OpenLink.
    m_text->setOpenLinks(false);
    m_text->setMinimumHeight(240);
    m_text->setHtml(QStringLiteral(
        "<p>日本の地震のための緊急地震速報・強震モニタ監視プログラムです。</p>"
        "<p>謝辞</p><ul>"
        "<li>観測点情報: 防災科学技術研究所 (NIED) K-NET / KiK-net "
        "<a href=\"https://www.kyoshin.bosai.go.jp/\">https://www.kyoshin.bosai.go.jp/</a></li>"
        "<li>地図・地域コード・震央地名: 気象庁 "
        "<a href=\"https://www.jma.go.jp/\">https://www.jma.go.jp/</a></li>"
        "<li>走時表 JMA2001: 気象庁</li>"
        "<li>Qt 6 <a href=\"https://www.qt.io/\">https://www.qt.io/</a></li>"
        "</ul><p>データの出典とライセンスは data/ATTRIBUTION.md にあります。</p>"));
    connect(m_text, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { OpenLink(url); });
    f.Row(m_text);
}

TDiagnosisPage::TDiagnosisPage(QWidget* parent) : TSettingsPage(parent)
{
    Form().Note(QStringLiteral("インストールの状態と強震モニタへの接続を診断します。"));
    // The button only emits OpenRequested.
    connect(Form().Button(QStringLiteral("アプリ診断")), &QPushButton::clicked, this, &TDiagnosisPage::OpenRequested);
}
