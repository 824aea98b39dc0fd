// The record-mode page: off or full-time recording.
#pragma once

#include "remoteconfig/combo_setting_page.h"

namespace pelorin {

class rem_recset : public ComboSettingPage {
    Q_OBJECT
  public:
    // IDC_SET here is 1045, not the motion page's 1047, so tests press 1045 on this page to send
    // the mode and find its combo by 1043.
    enum { IDD = 208, IDC_LABEL = 1055, IDC_MODE = 1043, IDC_SET = 1045 };
    explicit rem_recset(ClientInfo& store, QWidget* parent = nullptr);

  protected:
    int entryOf(int32_t value) const override;
    int32_t valueOf(int entry) const override;
    std::vector<uint8_t> setPayload(int32_t value) const override;
};

} // namespace pelorin
