/*
 * Shows whether the camera reports a TF card, re-reads that state on demand, and sends a format
 * command after an OK/Cancel confirmation. A SettingsRefresh bound to tfCardState and
 * tfCardReplies does the waiting. OnRefresh starts it and disables both buttons, and its finished
 * signal lands in OnRefreshed, which re-enables them and shows the result. OnInitDialog needs
 * m_devIndex already set. It shows the stored state and, for a logged-in camera that never
 * replied, starts a refresh whose failure is not reported.
 */
#include "remoteconfig/rem_tfcard.h"

#include "device/command_codes.h"
#include "device/io_ctrl.h"
#include "devices/dialog_boxes.h"
#include "remoteconfig/page_controls.h"
#include "remoteconfig/remote_payloads.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <utility>

namespace pelorin {
namespace {
constexpr int kStrRefresh = 6046;
constexpr int kStrRefreshFailure = 6047;
constexpr int kStrStatus = 6055;
constexpr int kStrNoCard = 6056;
constexpr int kStrCard = 6057;
constexpr int kStrFormat = 6058;
constexpr int kStrConfirmFormat = 6059;
} // namespace

rem_tfcard::rem_tfcard(ClientInfo& store, QWidget* parent)
    : QWidget(parent), m_store(store),
      m_refresh(store, &DeviceRecord::tfCardState, &DeviceRecord::tfCardReplies, this) {
    setObjectName(QString::number(IDD));
    m_status = new QLabel(this);
    m_status->setObjectName(QString::number(IDC_STATUS));
    m_refreshButton = PageButton(this, IDC_REFRESH, kStrRefresh);
    m_formatButton = PageButton(this, IDC_FORMAT, kStrFormat);
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_status, 0, 0, 1, 2);
    grid->addWidget(m_refreshButton, 1, 0);
    grid->addWidget(m_formatButton, 1, 1, Qt::AlignLeft);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(2, 1);
    connect(m_refreshButton, &QPushButton::clicked, this, &rem_tfcard::OnRefresh);
    connect(m_formatButton, &QPushButton::clicked, this, &rem_tfcard::OnFormat);
    connect(&m_refresh, &SettingsRefresh::finished, this, &rem_tfcard::OnRefreshed);
}

void rem_tfcard::OnInitDialog() {
    const DevicePtr dev = m_store.device(m_devIndex);
    // A missing device is shown as -1, the same unknown mark as a state being fetched.
    showState(dev ? dev->tfCardState.load() : -1);
    // As on the other setting pages: a state the camera never reported is
    // fetched once, quietly.
    if (dev && dev->loginResult == 0 && dev->tfCardReplies == 0) {
        m_quietRefresh = true;
        OnRefresh();
    }
}

QString rem_tfcard::statusText() const {
    return m_status->text();
}

// A state still being asked for (-1) is shown as unknown rather than as a
// card that may not be there.
void rem_tfcard::showState(int32_t state) {
    const QString value = state == -1 ? QStringLiteral("-") : DialogText(state != 0 ? kStrCard : kStrNoCard);
    m_status->setText(DialogText(kStrStatus) + value);
}

void rem_tfcard::OnRefresh() {
    // start refuses while a wait runs or when the device is gone; the buttons then stay enabled,
    // since no finished signal will come.
    if (!m_refresh.start(m_devIndex)) return;
    m_refreshButton->setEnabled(false);
    m_formatButton->setEnabled(false);
}

void rem_tfcard::OnRefreshed(bool ok, int value) {
    m_refreshButton->setEnabled(true);
    m_formatButton->setEnabled(true);
    // The quiet flag is cleared on every outcome, so only the automatic first fetch is hidden and
    // later manual refreshes report their failures.
    const bool quiet = std::exchange(m_quietRefresh, false);
    if (!ok) {
        if (quiet) return;
        ShowDialogMessage(this, kStrRefreshFailure);
        return;
    }
    showState(value);
}

void rem_tfcard::OnFormat() {
    if (!AskOkCancel(this, DialogText(kStrConfirmFormat), QStringLiteral("warn"))) return;
    const auto payload = EncodeFormatStorage();
    SendIOCtrl(m_store, m_devIndex, IOTYPE_USER_IPCAM_FORMATSTORAGE_REQ, payload.data(), payload.size(),
               true);
}

} // namespace pelorin
