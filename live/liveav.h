// The live page: the device tree, the pan/tilt pad, sixteen video panes in
// a grid with paging, the bottom row of buttons, and the live streams of the
// devices (start, stop, pause, resume, one receive thread per live device).
//
// Everything here runs on the GUI thread except the receive threads, which
// only feed players and the recording step, the stop threads of
// stream_stopper.h, and OpenAVEx of the engine's page hooks, which is passed
// to the GUI thread.
#pragma once

#include "device/client_info.h"
#include "device/page_hooks.h"
#include "live/live_actions.h"
#include "live/live_frame_handler.h"
#include "live/pane_grid.h"

#include <QIcon>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QTreeWidgetItem;

namespace pelorin {

class CChildView;
class CGdipButton;
class CMyTreeCtrl;
class StreamStopper;

// Control ids of the page, kept as object names.
enum LiveControl {
    kIdAudio = 1008,
    kIdFullScreen = 1009,
    kIdOneWindow = 1010,
    kIdFourWindows = 1011,
    kIdSixWindows = 1012,
    kIdNineWindows = 1013,
    kIdSixteenWindows = 1014,
    kIdAddDevice = 1015,
    kIdPtzLeft = 1016,
    kIdPtzUp = 1017,
    kIdPtzRight = 1018,
    kIdPtzDown = 1019,
    kIdTree = 1020,
    kIdPreviousPage = 1021,
    kIdNextPage = 1022,
};

// User text ids of the menus and messages.
enum LiveString {
    kStrCloseVideo = 6016,
    kStrDeleteDevice = 6021,
    kStrStartRecord = 6022,
    kStrStopRecord = 6023,
    kStrDeviceProperty = 6024,
    kStrSD = 6026,
    kStrHD = 6027,
    kStrOpenIntercom = 6028,
    kStrStopIntercom = 6029,
    kStrRemoteConfig = 6030,
    kStrConfirmDelete = 6060,
    kStrLoginUnsuccessful = 6063,
    kStrLoginPasswordError = 6064,
    kStrDeviceList = 6089,
};

constexpr int kDiskCheckMs = 60000;
constexpr uint32_t kPtzSpeed = 5;

class LiveAv : public QWidget {
    Q_OBJECT
  public:
    explicit LiveAv(ClientInfo& store, QWidget* parent = nullptr);
    ~LiveAv() override;

    // ---- live streams
    // 0, or -1 when refused (login not done or refused, no free pane).
    int OpenAV(int device, int quality);
    // Re-opens a stream in a given pane without questions; -1 when pane is -1.
    int OpenAVEx(int device, int pane);
    // Returns at once: the stop finishes off the GUI thread, and an OpenAV of
    // the device meanwhile starts after it.
    void CloseAV(int device);
    // Waits until the device's closing stream has let go (its record is about
    // to go); nothing chained after the stop starts.
    void FinishClosing(int device);
    void CloseAVByPane(int pane);
    void PauseAllLive();
    void ResumeAllLive();
    // Ends every receive thread, closes every player and stops recording.
    void CloseAllPlayers();
    // Rebuilds the tree after the device list changed.
    void RefreshDeviceTree();

    // ---- grid
    int Layout(int count, const QRect& area);
    int PaneAtPoint(const QPoint& point) const;
    int DeviceInPane(int pane) const;
    int FindFreePane(int start) const;
    void DrawSelection(int pane, int framedPane);
    void ApplyAudioSelection();
    void SetOneWinMax(int pane);

    // ---- input in page coordinates (panes and the tree forward theirs)
    void OnLButtonDown(const QPoint& point);
    void OnLButtonUp(const QPoint& point);
    void OnMouseMove(const QPoint& point);
    void OnLButtonDblClk(const QPoint& point);
    void OnRButtonUp(const QPoint& point);
    // Message 2790 from a pane: wParam 228 closes the devices of pane lParam.
    void OnChildMessage(int message, int wParam, int lParam);
    // A command of a button (ids 1008-1022).
    void OnCommand(int id);
    // Press of a pan/tilt button (WM_GDIPBTN_DOWN).
    void OnPtzDown(int buttonId);

    // ---- device tree and menus
    void FillTree();
    // 0, or -1 when no tree item carries the device.
    int SetDevIcon(int device, int icon);
    void OnTreeDoubleClick(QTreeWidgetItem* item);
    // The menus as they would pop up; each action's data is its text id.
    // The caller owns the menu.
    QMenu* BuildTreeMenu(int device);
    QMenu* BuildPaneMenu(int device);
    void RunTreeCommand(int device, int textId);
    void RunPaneCommand(int device, int textId);

    void SetLiveActions(LiveActions actions);
    // Replaces the OK/Cancel question (tests answer it themselves).
    void SetConfirm(std::function<bool(const QString& text, const QString& caption)> confirm);

    // ---- state, for the main window and tests
    ClientInfo& store() const { return m_store; }
    CChildView* Pane(int i) const { return m_panes[std::size_t(i)]; }
    CMyTreeCtrl* Tree() const { return m_tree; }
    CGdipButton* Button(int id) const;
    QRect PaneRect(int i) const { return m_paneRects[std::size_t(i)]; }
    QRect VideoArea() const { return m_videoArea; }
    int LayoutCount() const { return m_layoutCount; }
    int SelectedPane() const { return m_selectedPane; }
    int FramedPane() const { return m_framedPane; }
    int CurrentPage() const { return m_page; }
    bool IsMax() const { return m_isMax; }
    bool AudioMuted() const { return m_audioMuted; }
    bool LiveActive() const { return m_liveActive; }
    // The device's stream is being stopped, or a start waits for its stop.
    bool StreamStopping(int device) const;
    const QIcon& TreeImage(int i) const { return m_treeImages[std::size_t(i)]; }

  protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

  private:
    void createControls();
    void placeControls();
    void paneCaption(int pane, const DeviceRecord* dev);
    void startLive(int device, int quality);
    void finishStop(const DevicePtr& dev);
    void startReceiveThread(const DevicePtr& dev, int device);
    void stopReceiveThread(DeviceRecord& dev);
    void ThreadRecvAVData(DevicePtr dev, int device, LiveFrameEnv env);
    void sendStartLive(int device, int quality);
    int32_t sendZeroCommand(int device, uint32_t code);
    // On the GUI thread after a receive thread saw its session die.
    void onStreamLost(const DevicePtr& dev);
    bool runStreamCommand(int device, int id);
    void talkOn(int device);
    void talkOff(int device);
    void showContextMenu(QMenu* menu, const QPoint& globalPos, const std::function<void(int)>& run);
    void deviceIcon(int device, const DeviceRecord& dev);

    ClientInfo& m_store;
    // The engine's hooks: OpenAVEx arrives on a supervisor thread.
    std::unique_ptr<LivePageHooks> m_hooks;
    std::unique_ptr<StreamStopper> m_stopper;
    LiveActions m_actions;
    LiveFrameEnv m_frameEnv;
    std::function<bool(const QString&, const QString&)> m_confirm;

    std::array<CChildView*, kPaneCount> m_panes{};
    std::array<QWidget*, kPaneCount> m_paneWindows{};
    std::array<QRect, kPaneCount> m_paneRects{};
    std::vector<CGdipButton*> m_buttons;
    CMyTreeCtrl* m_tree = nullptr;
    std::array<QIcon, 7> m_treeImages;
    QTimer m_diskTimer;

    QRect m_videoArea;
    QRect m_layoutArea;
    int m_layoutCount = 16;
    int m_selectedPane = 0;
    int m_framedPane = 0;
    int m_erasedPane = -1;
    int m_page = 0;
    bool m_isMax = false;
    bool m_dragging = false;
    int m_dragFrom = -1;
    bool m_audioMuted = true;
    std::atomic<bool> m_liveActive{true};
};

// The page published for the parts that reach it from other threads
// (talk-back checks whether live is active); null while none exists.
LiveAv* CurrentLivePage();

} // namespace pelorin
