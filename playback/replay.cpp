#include "playback/replay.h"

#include <QPalette>

namespace pelorin {

RePlay::RePlay(QWidget* parent) : QWidget(parent) {
    setObjectName(QString::number(kDialogId));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(44, 44, 51));
    setPalette(palette);
}

void RePlay::StopPlayback() {}
void RePlay::ResetPage() { StopPlayback(); }
void RePlay::RefreshDevices() {}

} // namespace pelorin
