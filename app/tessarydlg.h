// The main window: a frameless window covering the screen, with the 110-pixel
// top band (logo, page buttons, version text, minimise/maximise/close) and one
// of the two pages below it. Its start-up brings up the P2P library, the player
// library and the engine's worker threads; its close button is the only way
// out and tears everything down in a fixed order.
#pragma once

#include "device/client_info.h"
#include "device/device_engine.h"

#include <QRect>
#include <QWidget>
#include <array>
#include <memory>

class QLabel;

namespace pelorin {

class CGdipButton;
class GuiPrompts;
class NestedLoopClose;
class LiveAv;
class RePlay;
class TalkBack;

class CTessaryDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDialogId = 102;
    static constexpr int kBandHeight = 110;
    enum ControlId {
        IDC_PREVIEW = 1000,
        IDC_REPLAY = 1001,
        IDC_SETTING = 1002,
        IDC_LOCK = 1003,
        IDC_MIN = 1004,
        IDC_MAX = 1005,
        IDC_CLOSE = 1006,
        IDC_LOGO = 1007,
        IDC_VERSION = 1058,
    };

    explicit CTessaryDlg(ClientInfo& store, SessionTiming timing = {}, QWidget* parent = nullptr);
    ~CTessaryDlg() override;

    // Start-up: pages, P2P library, player library, worker threads, full
    // screen. Returns false when a page could not be made (the window then
    // runs without library or threads).
    bool OnInitDialog();

    // Opens the live video of every device once it has logged in (the demo
    // start: scripts/run passes --open-all). Devices still on the factory
    // password are left for the user, who is asked for a new one.
    void openAllWhenLoggedIn();

    LiveAv* livePage() const { return m_livedlg; }
    RePlay* playbackPage() const { return m_replay; }
    bool closing() const { return m_closed; }

public slots:
    void OnPreview();
    void OnReplay();
    void OnSetting();
    void OnMinimize();
    void OnMaximize();
    // Asks for the close sequence; also run for SIGTERM, SIGINT and SIGHUP.
    // Open menus, message boxes and dialogs are ended first; the sequence
    // runs once their event loops have returned (at once when none is open).
    void OnClose();

signals:
    void closed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setUpButtons();
    void traceNetworkInfo();
    void layOut();
    void showAbout();
    void runCloseSequence();

    ClientInfo& m_store;
    const SessionTiming m_timing;
    std::unique_ptr<DeviceEngine> m_engine;
    GuiPrompts* m_prompts = nullptr;
    LiveAv* m_livedlg = nullptr;
    RePlay* m_replay = nullptr;
    std::unique_ptr<TalkBack> m_talkBack;
    std::array<CGdipButton*, 7> m_buttons{};
    QLabel* m_logo = nullptr;
    QLabel* m_version = nullptr;
    QRect m_startRect;
    NestedLoopClose* m_closeRequest = nullptr;
    bool m_closed = false;
};

} // namespace pelorin
