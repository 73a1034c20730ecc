/*
 * Builds Locapin's window and wires it to a TLocapinEngine that does the lookups. User actions go
 * to the engine: Enter in the search box, typing, and the three buttons. The engine's signals come
 * back to refresh the box, fill the fact table, show a reused message box or re-enable "詳細取得". The
 * map page reaches the program only through a TPageBridge registered on a QWebChannel as "host",
 * and it is loaded once, on the first show. A posted CloseWindow message closes the window, and
 * "Seismoraに設定" hands the chosen point to another window by a posted message.
 */
#include "locapin/main_form.h"

#include "locapin/error_log.h"
#include "locapin/locapin_engine.h"
#include "locapin/page_bridge.h"
#include "platform/message.h"
#include "platform/message_ipc.h"
#include "platform/messages.h"
#include "platform/place_message.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <exception>

namespace {
// The map page: it never leaves the program's own page (the channel object must not be seen
// by any other page); a link the user clicks (the map's credits) opens in the desktop's
// browser. Its script errors go to the error log.
class TMapPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    // The page's own qrc resources always load and every other navigation is refused. Only a link
    // the user clicked in the main frame, with an http or https address, is passed to the desktop.
    // Redirects, frame loads and other schemes are dropped without a trace.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (url.scheme() == QStringLiteral("qrc"))
            return true;
        if (isMainFrame && type == NavigationTypeLinkClicked
            && (url.scheme() == QStringLiteral("https") || url.scheme() == QStringLiteral("http")))
            QDesktopServices::openUrl(url);
        return false;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override
    {
        if (level == ErrorMessageLevel)
            LocapinLogError(QStringLiteral("TMainForm.Page"), QStringLiteral("%1 (%2:%3)").arg(message, source).arg(line));
    }
};
} // namespace

TMainForm::TMainForm(const TLocapinSettings& settings, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("GoogleMaps"));
    QFont f(QStringLiteral("Meiryo UI"));
    f.setStyleHint(QFont::SansSerif);
    setFont(f);
    resize(635, 299);

    // A child of the window, so it is deleted with it, after the destructor body has already
    // deleted the view.
    m_engine = new TLocapinEngine(settings, TAreaCode::LoadShipped(), LoadMunicipalityNames(), this);

    auto* left = new QWidget(this);
    left->setFixedWidth(401);
    AddressBox = new QLineEdit(left);
    AddressBox->setObjectName(QStringLiteral("AddressBox"));
    AddressBox->setPlaceholderText(QStringLiteral("住所で検索"));
    AddressBox->setToolTip(QStringLiteral("住所で検索"));
    AddressBox->setClearButtonEnabled(true);
    WebBrowser1 = new QWebEngineView(left);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    // Off the record: nothing of the page (cookies, cache) is written to disk.
    m_profile = new QWebEngineProfile(this);
    // The page is parented to the view and goes when the view is deleted. The profile is a child
    // of the form and outlives it, and the destructor depends on that order.
    auto* page = new TMapPage(m_profile, WebBrowser1);
    // The page, served from qrc, may fetch remote addresses such as the tiles but may not read
    // local files.
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    WebBrowser1->setPage(page);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(2);
    leftLayout->addWidget(AddressBox);
    leftLayout->addWidget(WebBrowser1, 1);

    auto* right = new QWidget(this);
    BtnGetDetails = new QPushButton(QStringLiteral("詳細取得"), right);
    BtnGetDetails->setObjectName(QStringLiteral("BtnGetDetails"));
    BtnSendData = new QPushButton(QStringLiteral("コピー"), right);
    BtnSendData->setObjectName(QStringLiteral("BtnSendData"));
    BtnSetSeismora = new QPushButton(QStringLiteral("Seismoraに設定"), right);
    BtnSetSeismora->setObjectName(QStringLiteral("BtnSetSeismora"));
    // One row per entry of kFactKeys: column 0 holds the key, and column 1 holds the value that
    // ShowValues fills by the same index from the engine.
    ValueListEditor1 = new QTableWidget(int(std::size(kFactKeys)), 2, right);
    ValueListEditor1->setObjectName(QStringLiteral("ValueListEditor1"));
    ValueListEditor1->setHorizontalHeaderLabels({QStringLiteral("キー"), QStringLiteral("値")});
    ValueListEditor1->verticalHeader()->hide();
    ValueListEditor1->horizontalHeader()->setStretchLastSection(true);
    ValueListEditor1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int i = 0; i < int(std::size(kFactKeys)); ++i) {
        ValueListEditor1->setItem(i, 0, new QTableWidgetItem(QString::fromUtf16(kFactKeys[i])));
        ValueListEditor1->setItem(i, 1, new QTableWidgetItem());
    }
    ValueListEditor1->setMinimumWidth(120);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtnGetDetails);
    buttons->addWidget(BtnSendData);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(4, 2, 2, 2);
    rightLayout->setSpacing(2);
    rightLayout->addLayout(buttons);
    rightLayout->addWidget(ValueListEditor1, 1);
    rightLayout->addWidget(BtnSetSeismora);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(left);
    layout->addWidget(right, 1);

    // Reading the bridge's Caption calls back into windowTitle, so the page always reads the
    // current title. windowTitleChanged is forwarded so the page is told to read it again.
    m_bridge = new TPageBridge(m_engine, [this] { return windowTitle(); }, this);
    connect(this, &QWidget::windowTitleChanged, m_bridge, &TPageBridge::captionChanged);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QStringLiteral("host"), m_bridge);
    // The channel is attached before showEvent sets the URL, so "host" is already registered when
    // the page's script starts.
    page->setWebChannel(m_channel);
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        // Set on failure as well, so anything waiting on PageLoaded or PageLoadFinished is
        // released either way.
        m_pageLoaded = true;
        if (!ok)
            LocapinLogError(QStringLiteral("TMainForm.FormShow"), QStringLiteral("the map page did not load"));
        emit PageLoadFinished(ok);
    });

    // Only Enter starts a search; each edit just hands the text to the engine.
    connect(AddressBox, &QLineEdit::returnPressed, this, [this] { m_engine->Search(AddressBox->text()); });
    connect(AddressBox, &QLineEdit::textEdited, m_engine, &TLocapinEngine::SetAddress);
    connect(m_engine, &TLocapinEngine::AddressChanged, this, [this](const QString& a) {
        // The comparison leaves the box, and its cursor, untouched when the engine echoes back the
        // text the user just typed.
        if (AddressBox->text() != a)
            AddressBox->setText(a);
    });
    connect(m_engine, &TLocapinEngine::FactsChanged, this, &TMainForm::ShowValues);
    connect(m_engine, &TLocapinEngine::Alert, this, [this](const QString& t) { ShowMessage(t, false); });
    connect(m_engine, &TLocapinEngine::ErrorMessage, this, [this](const QString& t) { ShowMessage(t, true); });
    // Undoes the disabling done in BtnGetDetailsClick, so the button stays disabled while the
    // engine works on a details request.
    connect(m_engine, &TLocapinEngine::DetailsFinished, this, [this] { BtnGetDetails->setEnabled(true); });
    connect(BtnGetDetails, &QPushButton::clicked, this, &TMainForm::BtnGetDetailsClick);
    connect(BtnSendData, &QPushButton::clicked, this, &TMainForm::BtnSendDataClick);
    connect(BtnSetSeismora, &QPushButton::clicked, this, &TMainForm::BtnSetSeismoraClick);
}

TMainForm::~TMainForm()
{
    // The page goes first: it may still call into the bridge while it is torn down, and its
    // profile must outlive it.
    delete WebBrowser1;
    WebBrowser1 = nullptr;
}

void TMainForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // TheFirst limits the page load to the first show; showing the window again after hiding it
    // does nothing more here.
    if (!TheFirst)
        return;
    TheFirst = false;
    try {
        WebBrowser1->setUrl(QUrl(QStringLiteral("qrc:/locapin/map.html")));
        BtnGetDetails->setFocus();
    } catch (const std::exception& ex) {
        LocapinLogError(QStringLiteral("TMainForm.FormShow"), QString::fromUtf8(ex.what()));
    }
}

bool TMainForm::event(QEvent* e)
{
    if (const TMessageEvent* m = TMessageEvent::From(e)) {
        if (m->Msg() == LocapinMsg::CloseWindow)
            close();
        // Any message event is taken here, also one carrying another message, so none reaches
        // QWidget::event.
        return true;
    }
    return QWidget::event(e);
}

void TMainForm::ShowValues()
{
    for (int i = 0; i < int(std::size(kFactKeys)); ++i)
        ValueListEditor1->item(i, 1)->setText(m_engine->Value(i));
}

void TMainForm::ShowMessage(const QString& text, bool error)
{
    // Recorded even while a box is already open, so LastMessage gives the newest text.
    m_lastMessage = text;
    // One box at a time, never modal to the whole program: the window stays usable.
    if (!m_box) {
        // WA_DeleteOnClose deletes the box when the user closes it, and the QPointer then reads
        // null, so the next message builds a fresh box. While a box is open, a new message only
        // replaces its icon and text.
        m_box = new QMessageBox(this);
        m_box->setAttribute(Qt::WA_DeleteOnClose);
        m_box->setWindowTitle(QStringLiteral("Locapin"));
        m_box->setStandardButtons(QMessageBox::Ok);
    }
    m_box->setIcon(error ? QMessageBox::Warning : QMessageBox::Information);
    m_box->setText(text);
    m_box->open();
    emit MessageShown(text);
}

void TMainForm::BtnGetDetailsClick()
{
    // Re-enabled by the engine's DetailsFinished.
    BtnGetDetails->setEnabled(false);
    m_engine->GetDetails();
}

void TMainForm::BtnSendDataClick()
{
    const QString line = m_engine->CopyLine();
    // An empty line leaves the clipboard as it was.
    if (!line.isEmpty())
        QGuiApplication::clipboard()->setText(line);
}

void TMainForm::BtnSetSeismoraClick()
{
    const auto pos = m_engine->Position();
    if (!pos) {
        ShowMessage(QStringLiteral("地図で場所を選んでください。"), false);
        return;
    }
    TPlaceMessage place;
    place.Lat = pos->first;
    place.Lon = pos->second;
    // toInt gives 0 when the area code text is not a number.
    place.AreaCode = m_engine->Facts().AreaCode.toInt();
    bool ok = false;
    const double amp = m_engine->Facts().Amplification.toDouble(&ok);
    // The amplification is sent only when it parses and lies in (0, 65.535]. For example "1.42"
    // gives 1.42, while "70", "0" or an empty text give 0.
    place.Amplification = ok && amp > 0 && amp <= 65.535 ? amp : 0;
    const auto params = EncodePlaceMessage(place);
    // Short-circuit evaluation runs PostMessage only when encoding succeeded; either failure shows
    // the same error.
    if (!params || !PostMessage(Captions::Seismora, MainFormMsg::SetUserPlace, params->first, params->second)) {
        ShowMessage(QStringLiteral("Seismoraが起動していないため、場所を設定できませんでした。"), true);
        return;
    }
    ShowMessage(QStringLiteral("Seismoraに現在地を設定しました。"), false);
}
