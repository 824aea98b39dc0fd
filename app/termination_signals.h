// Logout, shutdown and Ctrl+C (SIGTERM, SIGHUP, SIGINT) run the main
// window's close sequence on the GUI thread, so sessions end cleanly and
// the device list is saved.
#pragma once

#include <QObject>

namespace pelorin {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested();
};

} // namespace pelorin
