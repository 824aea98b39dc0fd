// The device management dialog: cameras found on the LAN on the left, the
// stored devices on the right; ">>>" adds a found camera, "<<<" deletes a
// stored device, manual add, and Refresh repeats the LAN search.
#pragma once

#include "devices/lan_search.h"

#include <QDialog>
#include <QTimer>

#include <functional>

class QPushButton;
class QTableWidget;

namespace pelorin {

class ClientInfo;

class MangDev : public QDialog {
    Q_OBJECT
  public:
    enum { IDD = 200 };
    enum ControlId {
        IDC_FOUND_LABEL = 1062,
        IDC_FOUND_LIST = 1036,
        IDC_STORED_LABEL = 1063,
        IDC_STORED_LIST = 1037,
        IDC_ADD = 1038,
        IDC_DELETE = 1039,
        IDC_MANUAL = 1040,
        IDC_REFRESH = 1041,
        IDC_EXIT = 2,
    };
    static constexpr int kTimerPeriodMs = 50;

    // The search goes to `searchAddress`:`searchPort`.
    MangDev(ClientInfo& store, std::string searchAddress, uint16_t searchPort = kLanSearchPort,
            QWidget* parent = nullptr);
    ~MangDev() override;

    int exec() override;
    void done(int result) override;

    const LanSearch& search() const { return m_search; }

  private slots:
    void OnTimer();
    void OnAdd();
    void OnDelete();
    void OnManual();
    void OnRefresh();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void OnInitDialog();
    void FillStoredList();
    void FillFoundList();

    ClientInfo& m_store;
    const std::string m_searchAddress;
    const uint16_t m_searchPort;
    LanSearch m_search;
    QTimer m_timer;
    QTableWidget* m_foundList = nullptr;
    QTableWidget* m_storedList = nullptr;
};

} // namespace pelorin
