/*
 * Builds the device management dialog: a found list fed by a LanSearch, a stored list read from
 * the store, and buttons between and below them. exec fills the stored list and starts the search,
 * whose callback supplies the store's device IDs. A timer then polls takeNewData and rebuilds the
 * found list whenever it grew. Adding, manual adding and deleting change the store through AddDev
 * or delDev and rebuild the stored list. done and the destructor stop the search, so its thread
 * ends before the dialog goes.
 */
#include "devices/mangdev.h"

#include "app/strings.h"
#include "device/client_info.h"
#include "device/user_prompts.h"
#include "devices/adddev.h"
#include "devices/dialog_boxes.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace pelorin {
namespace {

constexpr int kStrExit = 6006;
constexpr int kStrRefresh = 6046;
constexpr int kStrConfirmDelete = 6060;
constexpr int kStrDeviceName = 6065;
constexpr int kStrDeviceId = 6066;
constexpr int kStrFound = 6068;
constexpr int kStrStored = 6069;
constexpr int kStrManualAdd = 6070;
constexpr int kStrDeviceManagement = 6090;
constexpr int kStrDeleteWhileLive = 6102;
constexpr int kColumnWidth = 110;

QTableWidget* reportList(QWidget* parent, int id, const QStringList& columns) {
    auto* list = new QTableWidget(0, int(columns.size()), parent);
    list->setObjectName(QString::number(id));
    list->setHorizontalHeaderLabels(columns);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With single row selection, selectedRow can treat the first selected row as the only one.
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setShowGrid(true);
    // One line per row, as a report list has: a long ID is elided, and its
    // tooltip shows it whole.
    list->setWordWrap(false);
    list->verticalHeader()->hide();
    list->horizontalHeader()->setStretchLastSection(true);
    for (int c = 0; c < columns.size(); ++c)
        list->setColumnWidth(c, kColumnWidth);
    // Room for two columns plus a margin: 2 × 110 + 24 = 244 pixels wide and 260 tall.
    list->setMinimumSize(2 * kColumnWidth + 24, 260);
    return list;
}

QPushButton* button(QWidget* parent, int id, const QString& label) {
    auto* b = new QPushButton(label, parent);
    b->setObjectName(QString::number(id));
    // Enter does nothing in this dialog: no button is pressed by it.
    b->setAutoDefault(false);
    return b;
}

void setRow(QTableWidget* list, int row, const QString& first, const QString& second) {
    int column = 0;
    for (const QString& text : {first, second}) {
        // Each cell gets a new item owned by the table; setItem replaces the item the cell held
        // before.
        auto* item = new QTableWidgetItem(text);
        item->setToolTip(text);
        list->setItem(row, column++, item);
    }
}

// Once a list is filled: the first column grows to show a whole ID where the list has room.
void fitFirstColumn(QTableWidget* list) {
    // The room left for the first column once the second keeps its 110 pixels.
    const int room = list->viewport()->width() - kColumnWidth;
    list->resizeColumnToContents(0);
    // The content width is held between 110 and the room. With a 300-pixel viewport the room is
    // 190, so an ID needing 250 gets 190 and one needing 80 gets 110.
    list->setColumnWidth(0, std::clamp(list->columnWidth(0), kColumnWidth, std::max(room, kColumnWidth)));
}

int selectedRow(const QTableWidget* list) {
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    // Returns -1 when nothing is selected; callers check for it.
    return rows.isEmpty() ? -1 : rows.first().row();
}

} // namespace

MangDev::MangDev(ClientInfo& store, std::string searchAddress, uint16_t searchPort, QWidget* parent)
    : QDialog(parent), m_store(store), m_searchAddress(std::move(searchAddress)), m_searchPort(searchPort) {
    setObjectName(QString::number(IDD));
    auto* foundLabel = new QLabel(DialogText(kStrFound), this);
    foundLabel->setObjectName(QString::number(IDC_FOUND_LABEL));
    auto* storedLabel = new QLabel(DialogText(kStrStored), this);
    storedLabel->setObjectName(QString::number(IDC_STORED_LABEL));
    m_foundList = reportList(this, IDC_FOUND_LIST, {DialogText(kStrDeviceId), QStringLiteral("IP")});
    m_storedList = reportList(this, IDC_STORED_LIST, {DialogText(kStrDeviceName), DialogText(kStrDeviceId)});

    QPushButton* add = button(this, IDC_ADD, QStringLiteral(">>>"));
    QPushButton* remove = button(this, IDC_DELETE, QStringLiteral("<<<"));
    QPushButton* manual = button(this, IDC_MANUAL, DialogText(kStrManualAdd));
    QPushButton* refresh = button(this, IDC_REFRESH, DialogText(kStrRefresh));
    QPushButton* exit = button(this, IDC_EXIT, DialogText(kStrExit));

    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(add);
    middle->addWidget(remove);
    middle->addStretch();
    auto* grid = new QGridLayout(this);
    grid->addWidget(foundLabel, 0, 0);
    grid->addWidget(storedLabel, 0, 2);
    grid->addWidget(m_foundList, 1, 0);
    grid->addLayout(middle, 1, 1);
    grid->addWidget(m_storedList, 1, 2);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(refresh);
    bottom->addStretch();
    bottom->addWidget(manual);
    bottom->addWidget(exit);
    grid->addLayout(bottom, 2, 0, 1, 3);

    connect(add, &QPushButton::clicked, this, &MangDev::OnAdd);
    connect(remove, &QPushButton::clicked, this, &MangDev::OnDelete);
    connect(manual, &QPushButton::clicked, this, &MangDev::OnManual);
    connect(refresh, &QPushButton::clicked, this, &MangDev::OnRefresh);
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    connect(&m_timer, &QTimer::timeout, this, &MangDev::OnTimer);
    setTabOrder(m_foundList, add);
    setTabOrder(add, remove);
    setTabOrder(remove, m_storedList);
    setTabOrder(m_storedList, refresh);
    setTabOrder(refresh, manual);
    setTabOrder(manual, exit);
}

MangDev::~MangDev() {
    // The search is also stopped here, for a dialog that is destroyed without passing through
    // done.
    m_search.stop();
}

int MangDev::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void MangDev::OnInitDialog() {
    setWindowTitle(DialogText(kStrDeviceManagement));
    FillStoredList();
    m_foundList->setRowCount(0);
    // The callback runs on the search thread and reads the store from there for each answer.
    m_search.start(m_searchAddress, m_searchPort, [this] {
        std::vector<std::string> uids;
        for (const DevicePtr& dev : m_store.devices())
            uids.push_back(dev->uid());
        return uids;
    });
    // The found list is only read here, on each tick; the search thread never pushes rows into it.
    m_timer.start(kTimerPeriodMs);
}

// Exit, Escape and the window's close all end here: the search thread is
// joined before the dialog goes.
void MangDev::done(int result) {
    m_timer.stop();
    m_search.stop();
    QDialog::done(result);
}

void MangDev::keyPressEvent(QKeyEvent* event) {
    // Enter and Return are accepted here and never reach QDialog's handler. Every other key,
    // Escape included, goes on to it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MangDev::OnTimer() {
    // takeNewData clears the flag, so the list is rebuilt once after each growth and not on every
    // tick.
    if (m_search.takeNewData()) FillFoundList();
}

void MangDev::FillFoundList() {
    const std::vector<LanAnswer> found = m_search.found();
    // The whole list is rebuilt from a copy taken under the search's lock, so the rows follow the
    // search's order.
    m_foundList->setRowCount(static_cast<int>(found.size()));
    for (std::size_t i = 0; i < found.size(); ++i)
        setRow(m_foundList, static_cast<int>(i), QString::fromUtf8(found[i].uid().c_str()),
               QString::fromUtf8(found[i].address().c_str()));
    fitFirstColumn(m_foundList);
}

void MangDev::FillStoredList() {
    const std::vector<DevicePtr> devices = m_store.devices();
    m_storedList->setRowCount(static_cast<int>(devices.size()));
    for (std::size_t i = 0; i < devices.size(); ++i)
        setRow(m_storedList, static_cast<int>(i), QString::fromUtf8(devices[i]->name().c_str()),
               QString::fromUtf8(devices[i]->uid().c_str()));
    fitFirstColumn(m_storedList);
}

void MangDev::OnAdd() {
    const int row = selectedRow(m_foundList);
    // The row is checked against a fresh copy of the found list, which only grows during a search,
    // so a valid row still names the same answer.
    const std::vector<LanAnswer> found = m_search.found();
    if (row >= 0 && row < static_cast<int>(found.size())) {
        auto* add = new AddDev(m_store, this);
        // Only the ID is preset; the user enters the name and password, and AddDev stores the
        // device itself.
        add->m_uid = QString::fromUtf8(found[static_cast<std::size_t>(row)].uid().c_str());
        RunModal(add);
    }
    // The list is rebuilt even when nothing was selected or the add was cancelled.
    FillStoredList();
}

void MangDev::OnDelete() {
    const int row = selectedRow(m_storedList);
    if (row < 0) return;
    if (!AskOkCancel(this, DialogText(kStrConfirmDelete), QStringLiteral("warn"))) return;
    // Talk-back sends to the device by its place in the list: deleting it
    // would move the next device into that place.
    if (const DevicePtr dev = m_store.device(row); dev && dev->talkOn) {
        ShowMessageBox(LoadString(kStrDeleteWhileLive), "WARN");
    } else {
        // delDev takes the row index, which matches the store's order because FillStoredList lists
        // devices() in that order.
        m_store.delDev(row);
    }
    FillStoredList();
}

void MangDev::OnManual() {
    RunModal(new AddDev(m_store, this));
    FillStoredList();
}

void MangDev::OnRefresh() {
    // This only asks the thread to resend; any new answers arrive through OnTimer.
    m_search.refresh();
}

} // namespace pelorin
