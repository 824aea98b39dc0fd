// The TF card page: whether the camera has a card, Refresh, and Format
// after a confirmation.
#pragma once

#include "remoteconfig/settings_refresh.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace pelorin {

class rem_tfcard : public QWidget {
    Q_OBJECT
  public:
    enum { IDD = 225, IDC_STATUS = 433, IDC_FORMAT = 1045 };
    explicit rem_tfcard(ClientInfo& store, QWidget* parent = nullptr);

    int m_devIndex = -1;
    void OnInitDialog();
    QString statusText() const;

  private slots:
    void OnRefresh();
    void OnFormat();
    void OnRefreshed(bool ok, int value);

  private:
    void showState(int32_t state);

    ClientInfo& m_store;
    SettingsRefresh m_refresh;
    bool m_quietRefresh = false;
    QLabel* m_status = nullptr;
    QPushButton* m_refreshButton = nullptr;
    QPushButton* m_formatButton = nullptr;
};

} // namespace pelorin
