// The viewer's main window recording one camera until it is killed: the
// process the SIGKILL test ends in the middle of a segment.
//   recording_viewer SERVER_STRING UID RECORD_FOLDER SEGMENT_SECONDS
#include "app/tessarydlg.h"
#include "bench/support/viewer_bench.h"
#include "device/client_info.h"
#include "live/liveav.h"

#include <P2P_API.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>

using namespace pelorin;

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: recording_viewer SERVER_STRING UID RECORD_FOLDER SEGMENT_SECONDS\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (P2P_Initialize(argv[1]) != 0) return 1;
    ClientInfo store;
    store.setRecordSettings(argv[3], std::atoi(argv[4]));
    DeviceIdentity id = MakeIdentity(argv[2], "Porch", "pw");
    store.addDev(id);
    CTessaryDlg window(store);
    if (!bench::showAndPlay(window, store, 1)) return 1;
    window.livePage()->RunPaneCommand(0, kStrStartRecord);
    std::printf("recording\n");
    std::fflush(stdout);
    return app.exec();
}
