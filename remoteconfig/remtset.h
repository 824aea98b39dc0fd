// The remote configuration dialog of one camera: record mode, motion
// detection, TF card and password, one tab each.
#pragma once

#include <QDialog>

class QStackedLayout;
class QTabBar;

namespace pelorin {

class ClientInfo;
class rem_recset;
class rem_motionset;
class rem_tfcard;
class rem_Mpasswordset;

class RemtSet : public QDialog {
    Q_OBJECT
  public:
    enum { IDD = 205, IDC_TABS = 414, IDC_PAGE_AREA = 1050 };
    explicit RemtSet(ClientInfo& store, QWidget* parent = nullptr);

    int m_devIndex = -1;
    int m_initialTab = 0;

    int exec() override;
    void OnInitDialog();
    // Shows the page of tab t; nothing when it is already shown.
    void SwitchTab(int t);

    int currentTab() const { return m_currentTab; }
    QTabBar* tabs() const { return m_tabs; }
    QWidget* page(int t) const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    ClientInfo& m_store;
    int m_currentTab = -1;
    QTabBar* m_tabs = nullptr;
    QWidget* m_area = nullptr;
    QStackedLayout* m_stack = nullptr;
    rem_recset* m_recset = nullptr;
    rem_motionset* m_motionset = nullptr;
    rem_tfcard* m_tfcard = nullptr;
    rem_Mpasswordset* m_passwordset = nullptr;
};

// Shows the dialog modally for the device.
void ShowRemoteConfig(QWidget* parent, ClientInfo& store, int deviceIndex);

} // namespace pelorin
