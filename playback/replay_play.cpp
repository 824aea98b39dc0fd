// The page's playing side: remote playback commands and the device's
// answers, local files with libvlc, the buttons, the slider, the timers,
// the display's menu, and the page's stop and reset.
#include "playback/replay.h"

#include "app/diagnostics.h"
#include "app/strings.h"
#include "device/command_codes.h"
#include "device/io_ctrl.h"
#include "playback/local_scan.h"
#include "playback/page_texts.h"
#include "playback/xdatapack.h"
#include "ui/gdipbutton.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QTreeWidget>

#include <filesystem>

namespace pelorin {
namespace {

const char* const kOpenFileFilters = "avi(*.avi;) (*.avi);;mp4(*.mp4) (*.mp4);;所有文件(*.*) (*)";

} // namespace

void RePlay::showStatus(const QString& text) {
    m_progress->setText(text);
}

void RePlay::showDuration(int seconds) {
    m_duration = seconds;
    m_durationLabel->setText(
        QString::asprintf("%0d:%02d:%02d", seconds / 3600, (seconds % 3600) / 60, seconds % 60));
    m_slider->setRange(0, seconds);
}

void RePlay::showPlayButton() {
    m_playButton->SetImageType(m_paused ? 1 : 0);
}

int32_t RePlay::sendPlayback(uint32_t command, uint32_t param) {
    if (m_playDevice < 0) return -1;
    const auto payload = EncodePlaybackControl(command, param, m_playRecord);
    return SendIOCtrl(m_devices, m_playDevice, IOCTRL_TYPE_RECORD_PLAY_REQ, payload.data(), payload.size(),
                      true);
}

void RePlay::OnRecordActivated(QTreeWidgetItem* item) {
    if (!item) return;
    const int index = static_cast<int>(item->data(0, Qt::UserRole).toULongLong());
    const int generation = m_storeGeneration;
    const QPointer<RePlay> self(this);
    StopPlayback();
    if (!self) return;
    QTimer::singleShot(kPlayDelayMs, this, [this, index, generation] {
        // The list may have been refilled meanwhile: the index is stale then.
        if (generation == m_storeGeneration) PlayRecord(index);
    });
}

void RePlay::PlayRecord(int storeIndex) {
    if (storeIndex < 0) return;
    const std::optional<StoredRecord> record = m_store.at(static_cast<std::size_t>(storeIndex));
    if (!record) return;
    m_playIndex = storeIndex;
    const QPointer<RePlay> self(this);
    if (m_fileType == kRemoteFiles) {
        const DevicePtr dev = m_devices.device(m_curDev);
        if (!dev) return;
        // The playing record and device are kept: a later stop reaches the
        // device that plays even after the list or the device box changed.
        m_playRecord = record->event;
        m_playDevice = m_curDev;
        m_remote.setDevice(m_curDev);
        m_remote.requested();
        m_playSession = dev->session;
        m_startSentAt = std::chrono::steady_clock::now();
        m_startPending = true;
        const bool sent = sendPlayback(PB_START, 0) >= 0;
        if (!self) return;
        if (!sent) m_startPending = false;
    } else {
        const DevicePtr dev = m_devices.device(m_curDev);
        if (!dev) return;
        OpenLocalFile(LocalRecordPath(m_devices.recPath(), dev->name(), *record));
    }
    m_paused = false;
    showPlayButton();
}

void RePlay::OpenLocalFile(const std::string& path) {
    StopPlayback();
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        showStatus(QString::asprintf(PageTextOf(PageText::FileMissing), path.c_str()));
        return;
    }
    m_localPath = path;
    m_localPlayedSome = false;
    uint32_t xwindow = 0;
    // libvlc draws into an X window; without a real X display it gets none.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        m_display->setAttribute(Qt::WA_DontCreateNativeAncestors);
        xwindow = static_cast<uint32_t>(m_display->winId());
    }
    const LocalPlayback::Opened opened = m_local.open(path, xwindow);
    if (opened.player) m_localTimer.start(kLocalTimerMs);
    if (opened.media) showDuration(opened.durationSeconds);
    if (opened.instance && !opened.player)
        showStatus(QString::asprintf(PageTextOf(PageText::FileUnplayable), path.c_str()));
}

void RePlay::OnOpenFile() {
    if (m_fileType != kLocalFiles) return;
    QString path;
    if (m_fileChooser) {
        path = m_fileChooser();
    } else {
        // On the heap and watched: the page (its parent) may be closed while
        // the dialog runs its loop, and takes the dialog with it.
        const QPointer<QFileDialog> dialog =
            new QFileDialog(this, QString(), QString(), QString::fromUtf8(kOpenFileFilters));
        dialog->setFileMode(QFileDialog::ExistingFile);
        const bool chosen = dialog->exec() == QDialog::Accepted;
        if (!dialog) return;
        if (chosen) path = dialog->selectedFiles().value(0);
        delete dialog;
    }
    if (path.isEmpty()) return;
    OpenLocalFile(path.toStdString());
}

void RePlay::StopPlayback() {
    const bool wasPlaying = m_remote.stopReceiving();
    m_startPending = false;
    if (m_local.hasMedia()) m_localTimer.stop();
    m_local.release();
    m_remote.closePlayer();
    // Last: the device may be gone, and the refusal box runs an event loop.
    if (wasPlaying) sendPlayback(PB_STOP, 0);
}

void RePlay::ResetPage() {
    m_remote.stopReceiving();
    StopPlayback();
    freeStore();
    m_search.cancel();
    m_progress->clear();
}

void RePlay::OnPlay() {
    const QPointer<RePlay> self(this);
    if (m_fileType == kRemoteFiles) {
        if (m_remote.playing()) {
            m_paused = !m_paused;
            sendPlayback(PB_PAUSE, 0);
            if (!self) return;
        }
    } else if (m_local.hasPlayer()) {
        m_local.setPause(!m_paused);
        m_paused = !m_paused;
    }
    showPlayButton();
}

void RePlay::OnSlowPlay() {
    if (m_remote.playing()) sendPlayback(PB_SLOW, 0);
}

void RePlay::OnFastPlay() {
    if (m_remote.playing()) sendPlayback(PB_FAST, 0);
}

void RePlay::OnSliderReleased() {
    const int position = m_slider->value();
    Trace("RePlay::OnReleasedcaptureSliderRec %d\n", position);
    if (m_fileType == kRemoteFiles) {
        if (m_remote.playing()) sendPlayback(PB_SEEK, static_cast<uint32_t>(position));
    } else if (m_local.hasPlayer() && m_duration > 0) {
        // An unknown duration (0) cannot place a position: nothing is sent.
        m_local.setPosition(static_cast<float>(position) / static_cast<float>(m_duration));
    }
}

void RePlay::OnReplayFrame(int device, const uint8_t* block, uint32_t length) {
    m_remote.onFrame(device, block, length);
}

// A popup of the page's own (no nested loop): the page may go while it is
// open, and takes the menu with it.
void RePlay::showCloseVideoMenu(const QPoint& globalPos) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* close = menu->addAction(QString::fromUtf8(LoadString(kCloseVideoCommand)));
    close->setData(kCloseVideoCommand);
    connect(close, &QAction::triggered, this, &RePlay::StopPlayback);
    menu->popup(globalPos);
}

void RePlay::OnTimer() {
    const auto now = std::chrono::steady_clock::now();
    const QPointer<RePlay> self(this);
    if (const DevicePtr dev = m_devices.device(m_searchDevice)) {
        const RemoteSearch::Due due = m_search.poll(*dev, now);
        if (due.sendStep) {
            int year = 0, month = 0, day = 0;
            m_calendar->GetDate(year, month, day);
            ShowSearchStep(due.step + 1);
            SearchStep(m_searchDevice, year, month, day, due.step);
            if (!self) return;
        }
        if (due.fillList) {
            m_progress->clear();
            ++m_storeGeneration;
            FillRecordList();
            if (!self) return;
            if (due.timedOut)
                showStatus(QString::asprintf(PageTextOf(PageText::SearchNoAnswer), due.step + 1));
        }
    } else if (m_search.searching()) {
        m_search.cancel();
        m_progress->clear();
    }

    if (m_remote.takeDurationReady()) {
        m_startPending = false;
        showDuration(m_remote.duration());
    }
    if (m_remote.takePositionChanged() && !m_slider->isSliderDown())
        m_slider->setValue(m_remote.currentSecond());
    if (const int32_t result = m_remote.takeStartFailure(); result != 0) {
        m_startPending = false;
        showStatus(QString::asprintf(PageTextOf(PageText::PlayRefused), result));
    }
    if (m_startPending && now - m_startSentAt > m_replyWait) {
        m_startPending = false;
        showStatus(QString::fromUtf8(PageTextOf(PageText::PlayNoAnswer)));
    }
    if (m_remote.playing() || m_startPending) {
        const DevicePtr dev = m_devices.device(m_playDevice);
        if (!dev || dev->session < 0 || dev->session != m_playSession) {
            // The session the playback ran on is gone: nothing more arrives.
            m_remote.stopReceiving();
            m_remote.closePlayer();
            m_startPending = false;
            showStatus(QString::fromUtf8(PageTextOf(PageText::ConnectionLost)));
        }
    }
}

void RePlay::OnLocalTimer() {
    if (!m_local.hasPlayer()) return;
    const int64_t ms = m_local.timeMs();
    if (ms > 0) m_localPlayedSome = true;
    if (!m_slider->isSliderDown()) m_slider->setValue(static_cast<int>(std::max<int64_t>(ms, 0) / 1000));
    if (m_duration == 0) {
        // Unknown before playing: the player knows the length once it runs.
        if (const int64_t length = m_local.lengthMs(); length > 0)
            showDuration(static_cast<int>(length / 1000));
    }
    const int state = m_local.mediaState();
    if (state == LocalPlayback::kEndedState || state == LocalPlayback::kErrorState) {
        const bool failed = state == LocalPlayback::kErrorState || (!m_localPlayedSome && m_duration == 0);
        StopPlayback();
        if (failed) showStatus(QString::asprintf(PageTextOf(PageText::FileUnplayable), m_localPath.c_str()));
    }
}

} // namespace pelorin
