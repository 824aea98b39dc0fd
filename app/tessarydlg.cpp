/*
 * Builds and runs the frameless main window. OnInitDialog creates the band's labels and seven
 * toggle buttons and the live and playback pages. It wires the live page's actions to recording,
 * talk-back and the device dialogs, then starts the P2P library, the player library and the
 * DeviceEngine threads before filling the screen. The two page buttons swap which page is shown
 * and pause or resume live video, and layOut places everything from the current width and height.
 * Closing goes through NestedLoopClose to runCloseSequence, which stops the workers, joins the
 * engine, closes every session and player and resets each device record before deleting the pages;
 * m_closed makes that sequence run once, whether from the button or the destructor.
 */
#include "app/tessarydlg.h"

#include "app/about_dialog.h"
#include "app/diagnostics.h"
#include "app/gui_prompts.h"
#include "app/lan_broadcast.h"
#include "app/nested_loop_close.h"
#include "app/strings.h"
#include "device/connection.h"
#include "device/io_ctrl.h"
#include "devices/device_dialogs.h"
#include "live/liveav.h"
#include "playback/replay.h"
#include "record/record_step.h"
#include "remoteconfig/rem_passwordset.h"
#include "remoteconfig/remtset.h"
#include "settings/systmset.h"
#include "talkback/talk_back.h"
#include "ui/gdipbutton.h"

#include <MMPlayer.h>
#include <P2P_API.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <memory>
#include <set>
#include <QWindow>

namespace pelorin {
namespace {

// Used both as the palette's window colour and by paintEvent to fill the whole window.
const QColor kDarkBackground(44, 44, 51);
const QColor kLogoText(0, 102, 160);
// The window's size when it is not full screen (its template's 856 x 471
// dialog units at the usual 1.5 x 1.625 pixels per unit).
constexpr QSize kStartSize(1284, 765);

// One row per band button: its control id, which also becomes the widget's object name, the two
// image resource numbers handed to CGdipButton, and a string id for the tooltip, where 0 means no
// tooltip.
struct ButtonSetup {
    int id, mainImage, alternateImage, toolTip;
};
// Order matters: setUpButtons stores row i in m_buttons[i], the rest of the window refers to
// buttons by that index (0 preview, 1 replay, 3 lock, 5 max, 6 close), and layOut places them by
// the same index.
constexpr ButtonSetup kButtons[] = {
    {CTessaryDlg::IDC_PREVIEW, 141, 147, 6001}, {CTessaryDlg::IDC_REPLAY, 197, 196, 6002},
    {CTessaryDlg::IDC_SETTING, 153, 152, 6003}, {CTessaryDlg::IDC_LOCK, 155, 154, 0},
    {CTessaryDlg::IDC_MIN, 157, 156, 6004},     {CTessaryDlg::IDC_MAX, 159, 158, 6005},
    {CTessaryDlg::IDC_CLOSE, 149, 148, 6006},
};

// Blocks the calling thread; only the close sequence uses it, to pause the GUI thread between its
// steps.
void sleepMs(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

// A flag of 1 traces as YES; any other value traces as NO.
const char* yesNo(char flag) { return flag == 1 ? "YES" : "NO"; }

} // namespace

// Sets only the look and the start size; the pages, libraries and threads come later, in
// OnInitDialog.
CTessaryDlg::CTessaryDlg(ClientInfo& store, SessionTiming timing, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_store(store), m_timing(timing) {
    // Object names are the numeric control ids, so widgets can be found with findChild, e.g.
    // "1006" for the close button.
    setObjectName(QString::number(kDialogId));
    setWindowTitle(QString());
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kDarkBackground);
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    resize(kStartSize);
    m_closeRequest = new NestedLoopClose([this] { runCloseSequence(); }, this);
}

// A window destroyed without a normal close still tears down threads, sessions and players; after
// a normal close m_closed is already set and nothing runs twice.
CTessaryDlg::~CTessaryDlg() {
    if (!m_closed) runCloseSequence();
}

void CTessaryDlg::setUpButtons() {
    // kButtons has seven rows and m_buttons seven slots, so every slot is filled.
    for (std::size_t i = 0; i < std::size(kButtons); ++i) {
        const ButtonSetup& setup = kButtons[i];
        auto* button = new CGdipButton(this);
        button->setObjectName(QString::number(setup.id));
        button->LoadMainImage(setup.mainImage, "PNG");
        button->LoadAlternateImage(setup.alternateImage, "PNG");
        // In toggle mode a click switches the button between its two images; OnMaximize reads that
        // state to decide which way to resize.
        button->SetToggleMode(true);
        if (setup.toolTip) button->SetToolTip(setup.toolTip);
        button->adjustSize();
        m_buttons[i] = button;
    }
    // The live page is shown first, so the preview button starts in its alternate image.
    m_buttons[0]->SetImageType(CGdipButton::kAlternateImage);
    // The lock button is created but disabled, hidden and never connected; layOut still gives it a
    // position.
    m_buttons[3]->setEnabled(false);
    m_buttons[3]->hide();
    connect(m_buttons[0], &QAbstractButton::clicked, this, &CTessaryDlg::OnPreview);
    connect(m_buttons[1], &QAbstractButton::clicked, this, &CTessaryDlg::OnReplay);
    connect(m_buttons[2], &QAbstractButton::clicked, this, &CTessaryDlg::OnSetting);
    connect(m_buttons[4], &QAbstractButton::clicked, this, &CTessaryDlg::OnMinimize);
    connect(m_buttons[5], &QAbstractButton::clicked, this, &CTessaryDlg::OnMaximize);
    connect(m_buttons[6], &QAbstractButton::clicked, this, &CTessaryDlg::OnClose);
}

bool CTessaryDlg::OnInitDialog() {
    WriteLog("init main app\n");
    m_logo = new QLabel(this);
    m_logo->setObjectName(QString::number(IDC_LOGO));
    m_logo->setPixmap(QPixmap(":/bmp/199.png"));
    m_version = new QLabel(QStringLiteral("V2.1"), this);
    m_version->setObjectName(QString::number(IDC_VERSION));
    m_version->setStyleSheet("color: white; background: transparent;");
    m_version->adjustSize();
    setWindowIcon(QIcon(":/icon/128.png"));
    setUpButtons();
    m_prompts = new GuiPrompts(this);
    // The notice is deferred by a zero-delay timer until the event loop runs; the file name is
    // captured by value, so the lambda owns its own copy.
    if (const std::string kept = m_store.takeKeptDamagedFile(); !kept.empty()) {
        QTimer::singleShot(0, this, [kept] { ShowMessageBox(DamagedListNotice(kept), "warn"); });
    }

    // TalkBack is handed the live page itself; runCloseSequence resets m_talkBack before it
    // deletes the page.
    m_livedlg = new LiveAv(m_store, this);
    m_talkBack = std::make_unique<TalkBack>(m_store, *m_livedlg);
    // Before any stream opens: each receive thread takes the recording step
    // with it when it starts.
    LiveActions liveActions;
    InstallRecording(liveActions, m_store);
    m_talkBack->Install(liveActions);
    // Each callback captures this and passes m_store on; the device index it receives comes from
    // the live page.
    liveActions.showDeviceManager = [this](QWidget* parent) { ShowDeviceManager(parent, m_store); };
    liveActions.showDeviceProperty = [this](QWidget* parent, int device) { ShowDeviceProperty(parent, m_store, device); };
    liveActions.showRemoteConfig = [this](QWidget* parent, int device) { ShowRemoteConfig(parent, m_store, device); };
    m_livedlg->SetLiveActions(std::move(liveActions));
    m_prompts->setPasswordDialogOpener([this](int device) { ShowFirstPasswordDialog(this, m_store, device); });
    m_replay = new RePlay(m_store, this);

    WriteLog("init main app p2pgetversion\n");
    // The version packs four 8-bit fields, highest byte first: 0x01020304 traces as 1.2.3.4.
    const uint32_t version = P2P_GetAPIVersion();
    Trace("\nP2P_API Version: %d.%d.%d.%d\n", (version >> 24) & 0xFF, (version >> 16) & 0xFF, (version >> 8) & 0xFF,
          version & 0xFF);
    // The library is initialised with the server string for device type 0 before the network
    // detection in traceNetworkInfo runs.
    P2P_Initialize(ServerStringForDevType(0));
    traceNetworkInfo();

    // Live page shown and playback hidden, matching the image that setUpButtons gave the preview
    // button.
    MMPlayer_Init(this);
    m_livedlg->show();
    m_replay->hide();

    WriteLog("init main app begin to create thread\n");
    // The threads start last, once the P2P library and both pages exist; m_engine->stop() in
    // runCloseSequence joins them.
    m_engine = std::make_unique<DeviceEngine>(m_store, m_timing);
    m_engine->start();

    // The start size is kept before the window fills the screen, so the max button can return to
    // it; with no primary screen the window stays at kStartSize.
    m_startRect = QRect(QPoint(0, 0), size());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(QRect(QPoint(0, 0), screen->size()));
    layOut();
    WriteLog("init main app success\n");
    return true;
}

void CTessaryDlg::traceNetworkInfo() {
    P2P_NetInfo info{};
    P2P_NetworkDetect(&info, 0);
    WriteLog("init main app initp2p sdk\n");
    Trace("-------------- NetInfo: -------------------\n");
    Trace("Internet Reachable     : %s\n", yesNo(info.internetReachable));
    Trace("P2P Server IP resolved : %s\n", yesNo(info.serverResolved));
    Trace("P2P Server Hello Ack   : %s\n", yesNo(info.serverHelloAck));
    static const char* const kNatTypes[] = {" Unknow\n", " IP-Restricted Cone\n", " Port-Restricted Cone\n",
                                            " Symmetric\n"};
    // The table is indexed only for values 0 to 3; any other value prints an empty string after
    // the label.
    Trace("Local NAT Type         :%s", info.natType >= 0 && info.natType <= 3 ? kNatTypes[int(info.natType)] : "");
    // Each buffer is one byte longer than its field and zero-filled, so the copied text is
    // terminated even when the field is completely full.
    char lan[sizeof info.lanAddr + 1] = {}, wan[sizeof info.wanAddr + 1] = {};
    std::memcpy(lan, info.lanAddr, sizeof info.lanAddr);
    std::memcpy(wan, info.wanAddr, sizeof info.wanAddr);
    Trace("My Wan IP              : %s\n", wan);
    Trace("My Lan IP              : %s\n", lan);
    // The LAN broadcast address is derived from this machine's LAN address.
    SetLanBroadcastAddress(BroadcastAddressFor(lan));
}

// Polls every 500 ms for as long as the window lives. The shared set remembers records by address,
// so each device is opened once, and the timer stops once the live page is gone or the window has
// closed.
void CTessaryDlg::openAllWhenLoggedIn() {
    auto* timer = new QTimer(this);
    auto opened = std::make_shared<std::set<const DeviceRecord*>>();
    connect(timer, &QTimer::timeout, this, [this, timer, opened] {
        if (!m_livedlg || m_closed) return timer->stop();
        // A fresh copy of the list is taken on each tick, so devices added later are picked up;
        // the index passed to OpenAV is the position in this copy.
        const std::vector<DevicePtr> devices = m_store.devices();
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const DevicePtr& dev = devices[i];
            // Skips devices whose loginResult is not 0, devices still on the factory password and
            // devices already opened.
            if (dev->loginResult != 0 || dev->password() == kFactoryPassword || opened->count(dev.get())) continue;
            opened->insert(dev.get());
            m_livedlg->OpenAV(static_cast<int>(i), dev->streamQuality);
        }
    });
    timer->start(500);
}

void CTessaryDlg::layOut() {
    // resizeEvent can arrive before OnInitDialog has made the widgets; a null live page means they
    // are not there yet.
    if (!m_livedlg) return;
    const int w = width(), h = height();
    Trace("CTessaryDlg::OnSize x=%d  y=%d\n", w, h);
    m_logo->setGeometry(20, 5, 200, 100);
    // The page buttons sit at fixed x positions 140 px apart. Minimise, maximise and close are
    // pinned to the right edge: at width 1284 they go to x 1219, 1239 and 1259.
    const QPoint places[] = {{250, 2}, {390, 2}, {530, 2}, {670, 2}, {w - 65, 2}, {w - 45, 2}, {w - 25, 2}};
    for (std::size_t i = 0; i < m_buttons.size(); ++i) m_buttons[i]->move(places[i]);
    m_version->move(w - 180, 5);
    // Both pages share the area below the band; std::max keeps the height at 0 when the window is
    // shorter than the band.
    const QRect pageRect(0, kBandHeight, w, std::max(0, h - kBandHeight));
    m_livedlg->setGeometry(pageRect);
    m_replay->setGeometry(pageRect);
    update();
}

void CTessaryDlg::resizeEvent(QResizeEvent*) { layOut(); }

void CTessaryDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kDarkBackground);
}

void CTessaryDlg::mousePressEvent(QMouseEvent* event) {
    // The top band drags the window.
    if (event->button() == Qt::LeftButton && event->position().y() < kBandHeight && windowHandle()) {
        windowHandle()->startSystemMove();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CTessaryDlg::contextMenuEvent(QContextMenuEvent* event) {
    // The about menu opens only from the band; right-clicks below it are dropped here.
    if (event->pos().y() >= kBandHeight) return;
    QMenu menu(this);
    menu.addAction(QString::fromUtf8(LoadString(6000)), this, &CTessaryDlg::showAbout);
    menu.exec(event->globalPos());
}

void CTessaryDlg::showAbout() {
    CAboutDlg about(this);
    about.exec();
}

// Enter and Escape do nothing; only the close button ends the program.
void CTessaryDlg::keyPressEvent(QKeyEvent* event) { event->accept(); }

void CTessaryDlg::closeEvent(QCloseEvent* event) {
    // Window-manager and close() requests are refused until runCloseSequence has set m_closed; its
    // own close() call is then accepted.
    if (m_closed) {
        event->accept();
    } else {
        event->ignore();
    }
}

void CTessaryDlg::OnPreview() {
    // Playback is stopped and reset before live video resumes; then the two page buttons swap
    // images.
    m_replay->StopPlayback();
    m_replay->ResetPage();
    m_livedlg->ResumeAllLive();
    m_livedlg->show();
    m_replay->hide();
    m_buttons[0]->SetImageType(CGdipButton::kAlternateImage);
    m_buttons[1]->SetImageType(CGdipButton::kNormalImage);
}

void CTessaryDlg::OnReplay() {
    // Playback's device list is refreshed and live streams are paused before the pages switch.
    m_replay->RefreshDevices();
    m_livedlg->PauseAllLive();
    m_livedlg->hide();
    m_replay->show();
    m_buttons[0]->SetImageType(CGdipButton::kNormalImage);
    m_buttons[1]->SetImageType(CGdipButton::kAlternateImage);
}

void CTessaryDlg::OnSetting() {
    SystmSet dialog(m_store, this);
    dialog.exec();
}

void CTessaryDlg::OnMinimize() { showMinimized(); }

void CTessaryDlg::OnMaximize() {
    // The window starts full screen and the first click leaves the button in its alternate state,
    // so alternate means return to the start size centred on the primary screen; otherwise the
    // window fills the screen.
    if (m_buttons[5]->AlternateState()) {
        setGeometry(QRect(QPoint(0, 0), m_startRect.size()));
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // Moves the window so that its centre lands on the screen's centre.
            move(screen->geometry().center() - rect().center());
        }
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        setGeometry(QRect(QPoint(0, 0), screen->size()));
    }
    layOut();
}

void CTessaryDlg::OnClose() {
    // Once the sequence has run, further clicks do nothing.
    if (!m_closed) m_closeRequest->request();
}

void CTessaryDlg::runCloseSequence() {
    if (m_closed) return;
    m_closed = true;
    // Boxes that worker threads posted and that have not been shown yet are
    // dropped with their owner; later ones are only traced.
    delete m_prompts;
    m_prompts = nullptr;
    // Clearing running tells the workers to stop; the two 100 ms pauses come before and after
    // P2P_Connect_Break breaks the connects in progress.
    m_store.running = false;
    sleepMs(100);
    P2P_Connect_Break();
    sleepMs(100);
    // Every worker thread is joined before sessions and records go away.
    if (m_engine) m_engine->stop();
    m_talkBack.reset(); // the capture thread sends on the sessions closed below
    if (m_livedlg) m_livedlg->CloseAllPlayers();
    // exchange(-1) takes each handle and marks it closed in one step, so no handle is closed
    // twice.
    for (const DevicePtr& dev : m_store.devices()) {
        if (const int32_t session = dev->session.exchange(-1); session >= 0) P2P_Close(session);
        if (const int32_t player = dev->player.exchange(-1); player >= 0) MMPlayer_Close(player);
        stopRecorder(*dev);
        initDevRuntime(*dev);
    }
    if (m_replay) m_replay->ResetPage();
    // The pages are deleted only after every thread is joined and every player is closed.
    delete m_replay;
    m_replay = nullptr;
    delete m_livedlg;
    m_livedlg = nullptr;
    // closed is emitted first; the following close() is accepted because m_closed is already set.
    emit closed();
    close();
}

} // namespace pelorin
