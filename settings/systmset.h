// The system configuration dialog (202): the record folder and the length of
// one recording segment in minutes, stored in the device list's settings on
// Confirm.
#pragma once

#include "device/client_info.h"

#include <QDialog>

#include <functional>

class QLineEdit;

namespace pelorin {

class SystmSet : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kDialogId = 202;
    enum ControlId {
        IDC_PATH = 1039,
        IDC_MINUTES = 1040,
        IDC_BROWSE = 1041,
        IDC_PATH_LABEL = 1064,
        IDC_TIME_LABEL = 1065,
        IDC_MIN_LABEL = 1066,
        IDOK_CONFIRM = 1,
        IDCANCEL_CLOSE = 2,
    };
    static constexpr int kMaxRecPathBytes = 127;
    static constexpr int kMinMinutes = 1;
    static constexpr int kMaxMinutes = 60;

    explicit SystmSet(ClientInfo& store, QWidget* parent = nullptr);

    // The folder picker; tests put their own in. Returns CFolderDialog's
    // result and the chosen path.
    using FolderPicker = std::function<int(std::string& path)>;
    void SetFolderPicker(FolderPicker picker) { m_picker = std::move(picker); }

    void OnBrowse();
    void OnConfirm();

  private:
    ClientInfo& m_store;
    QLineEdit* m_path;
    QLineEdit* m_minutes;
    FolderPicker m_picker;
};

} // namespace pelorin
