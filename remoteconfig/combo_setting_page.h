// A setting page with a label, a drop-down of values, Refresh and Set: the
// shape the record-mode and motion pages share.
#pragma once

#include "remoteconfig/settings_refresh.h"

#include <QWidget>

#include <vector>

class QComboBox;
class QPushButton;

namespace pelorin {

class ComboSettingPage : public QWidget {
    Q_OBJECT
  public:
    struct Setup {
        int dialogId;
        int labelId, labelText;
        int comboId;
        int setButtonId;
        std::vector<int> entryTexts;
        SettingsRefresh::Field field;
        SettingsRefresh::Replies replies;
        uint32_t setCode;
    };

    int m_devIndex = -1;

    void OnInitDialog();
    QComboBox* combo() const { return m_combo; }

  protected:
    ComboSettingPage(ClientInfo& store, Setup setup, QWidget* parent);

    // Value shown for a stored value, and the value of an entry.
    virtual int entryOf(int32_t value) const = 0;
    virtual int32_t valueOf(int entry) const = 0;
    // The payload of the set command for a value.
    virtual std::vector<uint8_t> setPayload(int32_t value) const = 0;

  private slots:
    void OnSet();
    void OnRefresh();
    void OnRefreshed(bool ok, int value);

  private:
    void setBusy(bool busy);

    ClientInfo& m_store;
    const Setup m_setup;
    SettingsRefresh m_refresh;
    bool m_quietRefresh = false;
    QComboBox* m_combo = nullptr;
    QPushButton* m_refreshButton = nullptr;
    QPushButton* m_setButton = nullptr;
};

} // namespace pelorin
