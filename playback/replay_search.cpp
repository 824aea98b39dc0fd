// The page's search side: device and type selectors, Search, the remote
// six-step search, the local day scan and the record list.
#include "playback/replay.h"

#include "app/diagnostics.h"
#include "app/strings.h"
#include "device/command_codes.h"
#include "device/io_ctrl.h"
#include "device/user_prompts.h"
#include "playback/local_scan.h"
#include "playback/page_texts.h"
#include "playback/record_list.h"
#include "playback/xdatapack.h"
#include "ui/gdipbutton.h"

#include <QComboBox>
#include <QLabel>
#include <QTreeWidget>

namespace pelorin {
namespace {

// These are text ids for LoadString: a search already running, an empty local day folder, and the
// step counter format that takes the step number.
constexpr int kStrSearching = 6072;
constexpr int kStrNoRecords = 6073;
constexpr int kStrSearchStep = 6075;

// The page's own message box: OK, no caption.
void pageMessage(int textId) {
    ShowMessageBox(LoadString(textId), "");
}

} // namespace

// Resets the calendar to today's UTC date and rebuilds the device box from the store. With no
// devices, every device index becomes -1, and OnSearch and ScanLocalDay then do nothing.
void RePlay::RefreshDevices() {
    int year = 0, month = 0, day = 0;
    TodayUtc(year, month, day);
    m_calendar->SetDate(year, month, day);
    m_deviceBox->clear();
    for (const DevicePtr& dev : m_devices.devices())
        m_deviceBox->addItem(QString::fromStdString(dev->name()));
    m_curDev = m_deviceBox->count() > 0 ? 0 : -1;
    if (m_curDev == 0) m_deviceBox->setCurrentIndex(0);
    m_searchDevice = m_curDev;
    m_remote.setDevice(m_curDev);
}

void RePlay::freeStore() {
    // Bumping the generation makes any delayed play queued by OnRecordActivated skip its now stale
    // index.
    ++m_storeGeneration;
    m_store.clear();
    m_list->clear();
}

void RePlay::OnDeviceChanged(int index) {
    m_curDev = index;
    // A search of the previous device would never see its replies again.
    m_search.cancel();
    m_progress->clear();
    m_searchDevice = m_curDev;
    freeStore();
}

void RePlay::OnFileTypeChanged(int index) {
    m_search.cancel();
    m_progress->clear();
    freeStore();
    m_fileType = index;
    m_recordTypeBox->setCurrentIndex(0);
    // Record type filtering applies only to remote records, and Open File only to local ones.
    m_recordTypeBox->setEnabled(m_fileType == kRemoteFiles);
    m_openFile->setEnabled(m_fileType == kLocalFiles);
}

void RePlay::OnRecordTypeChanged(int) {
    FillRecordList();
}

void RePlay::ShowSearchStep(int n) {
    m_progress->setText(QString::asprintf(LoadString(kStrSearchStep), n));
}

bool RePlay::SearchStep(int device, int year, int month, int day, int step) {
    const auto request = EncodeSearchRequest(year, month, day, step);
    const QPointer<RePlay> self(this);
    const int32_t sent =
        SendIOCtrl(m_devices, device, IOCTRL_TYPE_RECORD_SEARCH_REQ, request.data(), request.size(), true);
    // SendIOCtrl may show a message box with its own event loop, and the page can be destroyed
    // during it; self then reads null and the page is not touched.
    if (!self) return false;
    m_search.stepSent(RemoteSearch::Clock::now());
    if (sent < 0) {
        // Refused (the box has said why) or not written: nothing will answer.
        m_search.cancel();
        showStatus(QString::fromUtf8(PageTextOf(PageText::SearchNotSent)));
        return false;
    }
    return true;
}

void RePlay::OnSearch() {
    if (m_curDev < 0) return;
    freeStore();
    m_progress->clear();
    // The device comes from the box's current index and the file type is reread from its box, so
    // the search follows what the selectors show.
    const int device = m_deviceBox->currentIndex();
    m_fileType = m_fileTypeBox->currentIndex();
    int year = 0, month = 0, day = 0;
    m_calendar->GetDate(year, month, day);
    if (m_fileType == kRemoteFiles) {
        const DevicePtr dev = m_devices.device(device);
        if (!dev) return;
        // begin refuses while a search is under way; the running search is left alone and the user
        // gets the searching message.
        if (!m_search.begin(*dev)) {
            pageMessage(kStrSearching);
            return;
        }
        m_searchDevice = device;
        ShowSearchStep(1);
        // Only step 0 is sent here. OnTimer polls m_search, sends the later steps and fills the
        // list when it is due.
        SearchStep(device, year, month, day, 0);
    } else {
        ScanLocalDay(year, month, day);
    }
}

// This is called through the hooks gate from the engine's thread. Search replies are passed with
// both the replying device and m_searchDevice, leaving the match to m_search. Play replies that
// fail to decode are dropped.
void RePlay::OnRecordReply(int device, uint32_t code, const uint8_t* payload, uint32_t length) {
    if (code == IOCTRL_TYPE_RECORD_SEARCH_RESP) {
        const DevicePtr dev = m_devices.device(device);
        if (dev) m_search.onReply(device, m_searchDevice, *dev, payload, length);
    } else if (code == IOCTRL_TYPE_RECORD_PLAY_RESP) {
        if (const auto reply = DecodePlaybackReply(payload, length)) m_remote.onReply(device, *reply);
    }
}

void RePlay::ScanLocalDay(int year, int month, int day) {
    if (m_curDev < 0) return;
    const DevicePtr dev = m_devices.device(m_curDev);
    if (!dev) return;
    const LocalDay scan = ScanLocalDayFolder(
        LocalDayFolder(m_devices.recPath(), dev->name(), year, month, day), year, month, day);
    // A missing folder tells the user there are no records; an unreadable folder returns without
    // any message.
    if (scan.folderMissing) {
        pageMessage(kStrNoRecords);
        return;
    }
    if (scan.unreadable) return;
    ++m_storeGeneration;
    m_store.assign(scan.records);
    FillRecordList();
}

void RePlay::FillRecordList() {
    m_list->clear();
    // Refilling stops any playback first, because the rows and their store indexes change.
    StopPlayback();
    if (m_store.empty()) return;
    for (const RecordRow& row : RecordListRows(m_store.snapshot(), m_recordTypeBox->currentIndex())) {
        auto* item = new QTreeWidgetItem(m_list, {QString::fromStdString(row.text)});
        // Each row keeps its store index rather than its list position, because the type filter
        // hides rows; OnRecordActivated reads the index back.
        item->setData(0, Qt::UserRole, static_cast<qulonglong>(row.storeIndex));
    }
}

} // namespace pelorin
