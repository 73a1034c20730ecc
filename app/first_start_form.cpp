/*
 * Builds the first-start dialog from the current settings and writes its choices back into a
 * settings copy. The constructor fills the place editor and three groups: the sources, the alerts
 * and the buttons. Store turns the check boxes into settings values. OfferFirstStart shows the
 * dialog without blocking. When the dialog is accepted, it copies the main window's settings, lets
 * Store change them, writes the autostart entry when asked and hands the copy to AdoptSettings,
 * which writes and applies it. Cancelling changes nothing.
 */
#include "app/first_start_form.h"

#include "app/main_form.h"
#include "app/place_editor.h"
#include "app/settings_pages.h"
#include "app/tray_icon.h"
#include "core/globals.h"
#include "core/log.h"
#include "warning/eew_from_monitor.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFirstStartForm::TFirstStartForm(const TSeismoraSettings& settings, bool clientFound, QWidget* parent)
    : QDialog(parent), m_clientFound(clientFound), m_editor(new TPlaceEditor(this))
{
    setWindowTitle(QStringLiteral("Seismora へようこそ"));
    setWindowIcon(SeismoraIcon());
    auto* intro = new QLabel(QStringLiteral("監視はもう始まっています。現在地と使う情報源を選んで「開始」を押してください。\n"
                                            "到達までの秒数と予想震度はこの現在地について計算します。"),
                             this);
    intro->setWordWrap(true);

    auto* placeBox = new QGroupBox(QStringLiteral("現在地"), this);
    auto* placeLayout = new QVBoxLayout(placeBox);
    placeLayout->addWidget(m_editor);
    // The editor starts from the stored place and from the place currently in use.
    m_editor->Load(settings.Place, UserPlace());

    auto* sourceBox = new QGroupBox(QStringLiteral("情報源"), this);
    m_client = new QLabel(clientFound ? QStringLiteral("地震速報クライアント: 見つかりました (そのログを監視します)")
                                      : QStringLiteral("地震速報クライアント: 見つかりません"),
                          this);
    m_monitorEew = new QCheckBox(QStringLiteral("強震モニタの緊急地震速報を使う"), this);
    // The box is ticked when EewSourceOn reports the stored mode as on for the client state passed
    // in, so it shows the mode as it would take effect.
    m_monitorEew->setChecked(EewSourceOn(TEewSourceMode(settings.Kyoshin.EEWSource), clientFound));
    auto* sourceLayout = new QVBoxLayout(sourceBox);
    sourceLayout->addWidget(m_client);
    sourceLayout->addWidget(m_monitorEew);

    auto* alertBox = new QGroupBox(QStringLiteral("お知らせ"), this);
    m_speech = new QCheckBox(QStringLiteral("読み上げとカウントダウン"), this);
    // Speech and countdown need the clip folder. Without it the box is greyed out and unticked,
    // and Store then writes CountDown.Enabled false whatever the box holds.
    const bool clips = QDir(TSeismoraSettings::CountDownClipFolder()).exists();
    m_speech->setEnabled(clips);
    m_speech->setChecked(clips);
    m_notify = new QCheckBox(QStringLiteral("デスクトップ通知を表示する"), this);
    m_notify->setChecked(settings.Notification.Enabled);
    m_autoStart = new QCheckBox(QStringLiteral("ログイン時に Seismora を起動する"), this);
    // Autostart is offered ticked. Store does not write it; only the accepted handler in
    // OfferFirstStart reads the box.
    m_autoStart->setChecked(true);
    auto* alertLayout = new QVBoxLayout(alertBox);
    for (QCheckBox* c : {m_speech, m_notify, m_autoStart})
        alertLayout->addWidget(c);

    m_finish = new QPushButton(QStringLiteral("開始"), this);
    m_finish->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    connect(m_finish, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(m_finish);
    buttons->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(placeBox);
    layout->addWidget(sourceBox);
    layout->addWidget(alertBox);
    layout->addLayout(buttons);
}

void TFirstStartForm::Store(TSeismoraSettings& settings) const
{
    m_editor->Store(settings.Place);
    // On: automatic without a client (it stays on while none is installed), always with one.
    settings.Kyoshin.EEWSource = int(!m_monitorEew->isChecked() ? TEewSourceMode::Off
                                     : m_clientFound            ? TEewSourceMode::On
                                                                : TEewSourceMode::Automatic);
    // The isEnabled check keeps a greyed-out box from switching the countdown on.
    settings.CountDown.Enabled = m_speech->isEnabled() && m_speech->isChecked();
    settings.Notification.Enabled = m_notify->isChecked();
}

TFirstStartForm* OfferFirstStart(TSeismoraMainForm& main)
{
    // When this is not the first start, no dialog is made and the result is null; main keeps it in
    // a QPointer, so deleting it later does nothing.
    if (!main.FirstStart())
        return nullptr;
    // Either client counts as found. This decides what Store writes for a ticked early-warning
    // box: On with a client, Automatic without one.
    const bool client = main.EnabledSNExpress() || main.EnabledSNProfessional();
    auto* form = new TFirstStartForm(main.Settings(), client);
    form->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(form, &QDialog::accepted, &main, [form, &main] {
        // The copy is taken at acceptance, not at construction, so settings changed meanwhile are
        // kept unless Store overwrites them (place, early-warning source, countdown,
        // notifications).
        TSeismoraSettings s = main.Settings();
        form->Store(s);
        // A failed autostart entry is only logged; the other choices are still adopted.
        if (form->AutoStart()->isChecked() && !TAutoStartPage::MakeAutoStartEntry())
            LogError(QStringLiteral("TFirstStartForm"), QStringLiteral("the autostart entry could not be written"));
        main.AdoptSettings(s);
    });
    form->show();
    form->raise();
    return form;
}
