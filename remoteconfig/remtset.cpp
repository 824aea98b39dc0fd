/*
 * Hosts the four remote-configuration pages under a tab bar and a stacked layout, creating the
 * pages on the first tab switch. exec calls OnInitDialog, which rebuilds the tabs with signals
 * blocked and shows m_initialTab; after that, the tab bar's currentChanged drives SwitchTab.
 * m_devIndex must be set before exec, because the pages copy it once when they are created.
 */
#include "remoteconfig/remtset.h"

#include "device/client_info.h"
#include "devices/dialog_boxes.h"
#include "remoteconfig/page_controls.h"
#include "remoteconfig/rem_Mpasswordset.h"
#include "remoteconfig/rem_motionset.h"
#include "remoteconfig/rem_recset.h"
#include "remoteconfig/rem_tfcard.h"

#include <QKeyEvent>
#include <QStackedLayout>
#include <QTabBar>
#include <QVBoxLayout>

namespace pelorin {
namespace {
constexpr int kStrTitle = 6030;
constexpr int kTabTexts[] = {6042, 6043, 6044, 6045};
} // namespace

RemtSet::RemtSet(ClientInfo& store, QWidget* parent) : QDialog(parent), m_store(store) {
    setObjectName(QString::number(IDD));
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QString::number(IDC_TABS));
    m_tabs->setExpanding(false);
    m_area = new QWidget(this);
    m_area->setObjectName(QString::number(IDC_PAGE_AREA));
    m_area->setMinimumSize(420, 160);
    m_stack = new QStackedLayout(m_area);
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_tabs);
    column->addWidget(m_area, 1);
    connect(m_tabs, &QTabBar::currentChanged, this, &RemtSet::SwitchTab);
}

int RemtSet::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void RemtSet::OnInitDialog() {
    // Resetting m_currentTab makes the SwitchTab below run even when m_initialTab equals the tab
    // shown on a previous run.
    m_currentTab = -1;
    // Blocking signals keeps the removal and re-adding of tabs from calling SwitchTab with interim
    // indexes.
    const QSignalBlocker quiet(m_tabs);
    while (m_tabs->count())
        m_tabs->removeTab(0);
    for (int text : kTabTexts)
        m_tabs->addTab(DialogText(text));
    setWindowTitle(DialogText(kStrTitle));
    SwitchTab(m_initialTab);
    m_tabs->setCurrentIndex(m_initialTab);
}

QWidget* RemtSet::page(int t) const {
    switch (t) {
    case 0:
        return m_recset;
    case 1:
        return m_motionset;
    case 2:
        return m_tfcard;
    case 3:
        return m_passwordset;
    default:
        return nullptr;
    }
}

void RemtSet::SwitchTab(int t) {
    if (t == m_currentTab || t < 0 || t > 3) return;
    m_currentTab = t;
    // All four pages are created together on the first switch. Each is given the device index
    // before its OnInitDialog and added to the stack in tab order, so page(i) and the stack index
    // agree.
    if (!m_recset) {
        m_recset = new rem_recset(m_store, m_area);
        m_motionset = new rem_motionset(m_store, m_area);
        m_tfcard = new rem_tfcard(m_store, m_area);
        m_passwordset = new rem_Mpasswordset(m_store, m_area);
        m_recset->m_devIndex = m_motionset->m_devIndex = m_tfcard->m_devIndex = m_passwordset->m_devIndex =
            m_devIndex;
        m_recset->OnInitDialog();
        m_motionset->OnInitDialog();
        m_tfcard->OnInitDialog();
        m_passwordset->OnInitDialog();
        for (int i = 0; i < 4; ++i)
            m_stack->addWidget(page(i));
    }
    m_stack->setCurrentWidget(page(t));
}

// Escape closes the dialog; Enter presses nothing (the password page takes
// it in its own edit).
void RemtSet::keyPressEvent(QKeyEvent* event) {
    // Swallowing Enter keeps QDialog from pressing a default button; every other key, Escape
    // included, goes on to QDialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ShowRemoteConfig(QWidget* parent, ClientInfo& store, int deviceIndex) {
    if (!store.device(deviceIndex)) return;
    auto* dialog = new RemtSet(store, parent);
    dialog->m_devIndex = deviceIndex;
    RunModal(dialog);
}

} // namespace pelorin
