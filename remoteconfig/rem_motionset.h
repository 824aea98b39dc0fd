// The motion detection page: off, low, middle or high sensitivity.
#pragma once

#include "remoteconfig/combo_setting_page.h"

namespace pelorin {

class rem_motionset : public ComboSettingPage {
    Q_OBJECT
  public:
    enum { IDD = 224, IDC_LABEL = 1057, IDC_SENSITIVITY = 1046, IDC_SET = 1047 };
    explicit rem_motionset(ClientInfo& store, QWidget* parent = nullptr);

  protected:
    int entryOf(int32_t value) const override;
    int32_t valueOf(int entry) const override;
    std::vector<uint8_t> setPayload(int32_t value) const override;
};

} // namespace pelorin
