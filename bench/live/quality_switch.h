// Sixteen panes switch SD/HD one after the other, as a user does from the
// pane menu: how late the GUI event loop runs meanwhile and how long each
// switch holds the GUI thread.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <vector>

namespace pelorin {
class ClientInfo;
class LiveAv;
} // namespace pelorin

namespace pelorin::bench {

// How late a 10 ms timer fires, while it runs (from start() to stop()).
class LatenessProbe {
  public:
    LatenessProbe();
    void start();
    void stop();
    // Lateness in milliseconds at fraction p (0..1) of the sorted samples.
    double percentile(double p);

  private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_expected = 0;
    std::vector<double> m_lateness;
};

struct SwitchFigures {
    int switches = 0;
    double latenessP99 = 0; // ms
    double callMedian = 0;  // ms the switch call held the GUI thread
    double callLongest = 0; // ms
    bool allBack = false;   // every stream live and painting again in SD afterwards
};

// Devices firstDevice .. firstDevice + count - 1, open in SD: each in turn
// switches to HD and, gapMs later, back to SD; the next one follows gapMs
// after that.
SwitchFigures measureQualitySwitches(LiveAv& page, ClientInfo& store, int firstDevice, int count, int gapMs);

} // namespace pelorin::bench
