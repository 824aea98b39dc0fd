// RePlay, the playback page: pick a device and a day, list the recordings
// on the device's card (a six-step remote search) or in the record folder,
// and play one: remote recordings through the device's playback channel
// into the player library, local files with libvlc.
//
// Threads: everything runs on the window thread except the two entries the
// engine calls through the page hooks: OnRecordReply on the command receive
// thread and OnReplayFrame on the playback data thread. They only touch the
// record store and the search flags (RemoteSearch, one lock) and the
// remote playback state (RemotePlayback, the player under its own lock);
// the 100 ms timer turns their flags into widget changes.
#pragma once

#include "device/client_info.h"
#include "playback/local_playback.h"
#include "playback/record_store.h"
#include "playback/remote_playback.h"
#include "playback/remote_search.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTreeWidget;
class QTreeWidgetItem;

namespace pelorin {

class CGdipButton;
class CXDataPack;

class RePlay : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kDialogId = 134;
    enum ControlId {
        IDC_DEVICE_LABEL = 221,
        IDC_FILE_TYPE_LABEL = 222,
        IDC_RECORD_TYPE_LABEL = 223,
        IDC_DEVICES = 243,
        IDC_FILE_TYPE = 244,
        IDC_RECORD_TYPE = 245,
        IDC_SEARCH = 1023,
        IDC_DISPLAY = 1026,
        IDC_OPEN_FILE = 1027,
        IDC_SLIDER = 1028,
        IDC_GOTO_PAGE = 1029,
        IDC_GOTO_EDIT = 1031,
        IDC_GOTO_LABEL = 1032,
        IDC_PROGRESS_TEXT = 1033,
        IDC_RECORDS = 1036,
        IDC_POSITION_LABEL = 1037,
        IDC_DURATION_LABEL = 1038,
        IDC_AUDIO = 1008,
        IDC_SLOWPLAY = 1009,
        IDC_FASTPLAY = 1010,
        IDC_PLAY = 1011,
        IDC_STOP = 228,
    };
    enum FileType { kRemoteFiles = 0, kLocalFiles = 1 };
    static constexpr int kTimerMs = 100;
    static constexpr int kLocalTimerMs = 1000;
    static constexpr int kPlayDelayMs = 100;
    static constexpr int kCloseVideoCommand = 6016;

    explicit RePlay(ClientInfo& store, QWidget* parent = nullptr);
    ~RePlay() override;

    // ---- for the main window
    // Refills the device list and sets the date to today.
    void RefreshDevices();
    // Stops whatever plays (remote: PB_STOP to the device) and closes the player.
    void StopPlayback();
    // Leaves the page: no PB_STOP, playback stopped, store and list emptied,
    // search ended.
    void ResetPage();

    // ---- user commands (also what the controls run)
    void OnSearch();
    void OnDeviceChanged(int index);
    void OnFileTypeChanged(int index);
    void OnRecordTypeChanged(int index);
    void OnPlay();
    void OnSlowPlay();
    void OnFastPlay();
    void OnOpenFile();
    void OnSliderReleased();
    // Double-click on a list row: stop, then play the row's record 100 ms later.
    void OnRecordActivated(QTreeWidgetItem* item);
    void PlayRecord(int storeIndex);
    // Opens a local file with libvlc and plays it in the display area.
    void OpenLocalFile(const std::string& path);
    void ScanLocalDay(int year, int month, int day);
    void FillRecordList();

    // ---- engine entries (other threads; see the top of this file)
    void OnRecordReply(int device, uint32_t code, const uint8_t* payload, uint32_t length);
    void OnReplayFrame(int device, const uint8_t* block, uint32_t length);

    // ---- for tests and the main window
    QWidget* Control(int id) const;
    CXDataPack* Calendar() const { return m_calendar; }
    QTreeWidget* RecordList() const { return m_list; }
    int CurrentDevice() const { return m_curDev; }
    int FileType() const { return m_fileType; }
    bool Searching() const { return m_search.searching(); }
    bool RemotePlaying() const { return m_remote.playing(); }
    int PlayerHandle() const { return m_remote.player(); }
    bool Paused() const { return m_paused; }
    const RecordStore& Store() const { return m_store; }
    const LocalPlayback& Local() const { return m_local; }
    void SetSearchStepWait(std::chrono::milliseconds wait) { m_search.setStepWait(wait); }
    void SetReplyWait(std::chrono::milliseconds wait) { m_replyWait = wait; }
    // Replaces the open-file dialog (tests choose the file themselves).
    void SetFileChooser(std::function<QString()> chooser) { m_fileChooser = std::move(chooser); }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void createControls();
    void layOut();
    void OnTimer();
    void OnLocalTimer();
    void ShowSearchStep(int n);
    bool SearchStep(int device, int year, int month, int day, int step);
    int32_t sendPlayback(uint32_t command, uint32_t param);
    void showStatus(const QString& text);
    void showDuration(int seconds);
    void showPlayButton();
    void showCloseVideoMenu(const QPoint& globalPos);
    void freeStore();

    ClientInfo& m_devices;
    RecordStore m_store;
    RemoteSearch m_search{m_store};
    RemotePlayback m_remote;
    LocalPlayback m_local;

    CXDataPack* m_calendar = nullptr;
    QComboBox* m_deviceBox = nullptr;
    QComboBox* m_fileTypeBox = nullptr;
    QComboBox* m_recordTypeBox = nullptr;
    QPushButton* m_searchButton = nullptr;
    QTreeWidget* m_list = nullptr;
    QLabel* m_progress = nullptr;
    QWidget* m_display = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_positionLabel = nullptr;
    QLabel* m_durationLabel = nullptr;
    QPushButton* m_gotoButton = nullptr;
    QLineEdit* m_gotoEdit = nullptr;
    QLabel* m_gotoLabel = nullptr;
    CGdipButton* m_openFile = nullptr;
    CGdipButton* m_audio = nullptr;
    CGdipButton* m_slow = nullptr;
    CGdipButton* m_playButton = nullptr;
    CGdipButton* m_fast = nullptr;
    CGdipButton* m_stop = nullptr;
    QTimer m_timer;
    QTimer m_localTimer;
    std::function<QString()> m_fileChooser;

    int m_curDev = -1; // written on the window thread only; the engine entries read m_remote's copy
    std::atomic<int> m_searchDevice{-1};
    int m_fileType = kRemoteFiles;
    int m_playIndex = -1;
    RecordEvent m_playRecord;
    int m_playDevice = -1;
    bool m_paused = false;
    int m_duration = 0;
    bool m_localPlayedSome = false;
    // Counts refills of the store: a delayed play of a row checks it.
    int m_storeGeneration = 0;
    std::string m_localPath;
    // The remote start waiting for its answer, and the session it went on.
    bool m_startPending = false;
    std::chrono::steady_clock::time_point m_startSentAt{};
    int32_t m_playSession = -1;
    std::chrono::milliseconds m_replyWait{5000};
};

} // namespace pelorin
