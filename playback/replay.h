// The playback page: search and play recordings of a camera's card or of the
// record folder. For now the page is shown empty; the main window already
// drives it through these entries.
#pragma once

#include <QWidget>

namespace pelorin {

class RePlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDialogId = 134;

    explicit RePlay(QWidget* parent = nullptr);

    // Stop whatever plays.
    void StopPlayback();
    // Stop and empty the record list.
    void ResetPage();
    // Refill the device list and set the date to today.
    void RefreshDevices();
};

} // namespace pelorin
