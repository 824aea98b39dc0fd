#include "remoteconfig/combo_setting_page.h"

#include "device/io_ctrl.h"
#include "devices/dialog_boxes.h"
#include "remoteconfig/page_controls.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <utility>

namespace pelorin {
namespace {
constexpr int kStrRefresh = 6046;
constexpr int kStrRefreshFailure = 6047;
constexpr int kStrSet = 6050;
} // namespace

ComboSettingPage::ComboSettingPage(ClientInfo& store, Setup setup, QWidget* parent)
    : QWidget(parent), m_store(store), m_setup(std::move(setup)),
      m_refresh(store, m_setup.field, m_setup.replies, this) {
    setObjectName(QString::number(m_setup.dialogId));
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QString::number(m_setup.comboId));
    m_combo->setMinimumWidth(180);
    m_refreshButton = PageButton(this, IDC_REFRESH, kStrRefresh);
    m_setButton = PageButton(this, m_setup.setButtonId, kStrSet);
    auto* grid = new QGridLayout(this);
    grid->addWidget(PageLabel(this, m_setup.labelId, m_setup.labelText), 0, 0);
    grid->addWidget(m_combo, 0, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_refreshButton);
    buttons->addWidget(m_setButton);
    buttons->addStretch();
    grid->addLayout(buttons, 1, 0, 1, 2);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(2, 1);
    connect(m_setButton, &QPushButton::clicked, this, &ComboSettingPage::OnSet);
    connect(m_refreshButton, &QPushButton::clicked, this, &ComboSettingPage::OnRefresh);
    connect(&m_refresh, &SettingsRefresh::finished, this, &ComboSettingPage::OnRefreshed);
}

void ComboSettingPage::OnInitDialog() {
    m_combo->clear();
    for (int text : m_setup.entryTexts)
        m_combo->addItem(DialogText(text));
    const DevicePtr dev = m_store.device(m_devIndex);
    m_combo->setCurrentIndex(dev ? entryOf((*dev.*m_setup.field).load()) : -1);
    // The supervisor clears a wanted value without asking while the camera
    // is not logged in yet, so a value the camera never reported is only a
    // placeholder: fetch the real one, without a box if it does not come.
    if (dev && dev->loginResult == 0 && (*dev.*m_setup.replies).load() == 0 && m_refresh.start(m_devIndex)) {
        m_quietRefresh = true;
        setBusy(true);
    }
}

void ComboSettingPage::OnSet() {
    const int entry = m_combo->currentIndex();
    const DevicePtr dev = m_store.device(m_devIndex);
    // No entry chosen (the camera reported a value the list does not have):
    // there is nothing to send.
    if (entry < 0 || !dev) return;
    const int32_t value = valueOf(entry);
    *dev.*m_setup.field = value;
    const std::vector<uint8_t> payload = setPayload(value);
    SendIOCtrl(m_store, m_devIndex, m_setup.setCode, payload.data(), payload.size(), true);
}

void ComboSettingPage::OnRefresh() {
    if (m_refresh.start(m_devIndex)) setBusy(true);
}

void ComboSettingPage::OnRefreshed(bool ok, int value) {
    setBusy(false);
    const bool quiet = std::exchange(m_quietRefresh, false);
    if (!ok) {
        if (quiet) return;
        ShowDialogMessage(this, kStrRefreshFailure);
        return;
    }
    m_combo->setCurrentIndex(entryOf(value));
}

void ComboSettingPage::setBusy(bool busy) {
    m_combo->setEnabled(!busy);
    m_refreshButton->setEnabled(!busy);
    m_setButton->setEnabled(!busy);
}

} // namespace pelorin
