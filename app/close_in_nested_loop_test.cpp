// A close (SIGTERM here, as at logout) that arrives while a menu or a modal
// box runs its own event loop. The viewer runs as a child process of this
// test: the same program start as the real one, with a small driver that
// opens the menu or box once the window is up and prints "open". The test
// then sends SIGTERM and expects a clean exit, no crash report and the
// device list saved (a delete that was being asked about did not happen).
#include "app/tessary.h"
#include "device/client_info.h"
#include "live/liveav.h"
#include "live/mytreectrl.h"
#include "tests/support/sim_world.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

// The process environment, copied into the viewer's environment in runScenario after the XDG and
// platform entries are filtered out.
extern char** environ;

using namespace pelorin;

namespace {

// Only this uid gets a simulated camera, started in SetUpTestSuite; the other is put in the list
// with no camera behind it.
constexpr const char* kOnlineUid = "NEST-000001-SIM";
constexpr const char* kOfflineUid = "NEST-000002-OFF";

// ---- the viewer side

std::string g_scenario;

// Looks only at the children of the first top-level item and matches on the device index stored as
// UserRole data; returns null when there is no root or no child matches.
QTreeWidgetItem* treeItemOf(LiveAv* live, int device) {
    QTreeWidgetItem* root = live->Tree()->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i)
        if (root->child(i)->data(0, Qt::UserRole).toInt() == device) return root->child(i);
    return nullptr;
}

// Opens the scenario's menu or box once the page is ready, and says "open"
// on standard output once it is showing.
void driveViewer() {
    // driveViewer runs while the application object is being built, so qApp already exists as the
    // timer's parent; the timer then ticks every 50 ms for the whole run.
    auto* poll = new QTimer(qApp);
    // Shared flags keep state across the lambda's calls: triggered makes the scenario's action
    // happen once, and announced makes "open" print once.
    auto triggered = std::make_shared<bool>(false);
    auto announced = std::make_shared<bool>(false);
    QObject::connect(poll, &QTimer::timeout, [triggered, announced] {
        // A popup or modal widget being active means the menu or box is running its own loop.
        // stdout is a pipe here, so the flush is what lets the parent see "open" while the viewer
        // is still running.
        if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) {
            if (!*announced) std::printf("open\n");
            std::fflush(stdout);
            *announced = true;
            return;
        }
        LiveAv* live = CurrentLivePage();
        // Nothing is done until a live page exists, and nothing more after the action has been
        // queued.
        if (*triggered || !live) return;
        const DevicePtr online = TheClientInfo().device(0);
        if (g_scenario == "pane-menu") {
            // The pane menu needs device 0 logged in and shown in a pane, because the click point
            // is the centre of that pane.
            if (!online || !online->liveOn || online->paneIndex < 0) return;
            const QPoint point = live->PaneRect(online->paneIndex).center();
            // The call is queued so this tick returns and sets triggered before the menu's loop
            // starts; later ticks then find the popup and announce it.
            QTimer::singleShot(0, live, [live, point] { live->OnRButtonUp(point); });
        } else if (g_scenario == "tree-menu") {
            QTreeWidgetItem* item = treeItemOf(live, 0);
            if (!item) return;
            const QPoint point = live->Tree()->visualItemRect(item).center();
            QTimer::singleShot(0, live,
                               [live, point] { emit live->Tree()->customContextMenuRequested(point); });
        } else if (g_scenario == "message-box") {
            QTreeWidgetItem* item = treeItemOf(live, 1); // never logs in: OpenAV says so in a box
            if (!item) return;
            QTimer::singleShot(0, live, [live, item] { live->OnTreeDoubleClick(item); });
        } else if (g_scenario == "delete-question") {
            // Deleting device 1 asks a question in a modal box. The test expects that box to be
            // open when SIGTERM arrives.
            if (!treeItemOf(live, 1)) return;
            QTimer::singleShot(0, live, [live] { live->RunTreeCommand(1, kStrDeleteDevice); });
        }
        *triggered = true;
    });
    poll->start(50);
}

int runViewer(char** argv) {
    // argv[2] is the scenario name that runScenario passes after "--viewer".
    g_scenario = argv[2];
    // The application sees only the program name and --open-all, so the test's own "--viewer NAME"
    // arguments never reach its command line parsing.
    std::vector<char*> args{argv[0], const_cast<char*>("--open-all")};
    int count = int(args.size());
    // The pre-routine is called when CTessaryApp's QApplication is constructed, which starts the
    // polling timer before any window exists.
    qAddPreRoutine(driveViewer);
    CTessaryApp app(count, args.data());
    // Whatever InitInstance returns is the viewer's exit status, which the test expects to be 0.
    return app.InitInstance();
}

// ---- the test side

struct ViewerRun {
    bool sawOpen = false;
    bool exited = false;
    // Stays -1 until waitpid fills it.
    int status = -1;
};

ViewerRun runScenario(const std::string& scenario, const std::string& root) {
    // The viewer is this same test binary, started again through /proc/self/exe.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    int out[2];
    // A failed pipe gives a run with sawOpen and exited both false, so the test fails on its
    // assertions.
    if (::pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the pipe's write end and the read end is closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string config = "XDG_CONFIG_HOME=" + root + "/config",
                      state = "XDG_STATE_HOME=" + root + "/state",
                      runtime = "XDG_RUNTIME_DIR=" + root + "/runtime";
    // The scenario's XDG folders and the offscreen platform come first. Every other variable is
    // then copied except XDG_ and QT_QPA_PLATFORM entries, so this process's own values never
    // duplicate or override them.
    std::vector<std::string> env{config, state, runtime, "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("XDG_", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0) env.push_back(entry);
    }
    std::vector<char*> envp;
    // envp points into the strings of env, so env must stay alive until posix_spawn has returned.
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string flag = "--viewer", name = scenario;
    char* argv[] = {const_cast<char*>(self.c_str()), flag.data(), name.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ViewerRun run;
    if (spawned != 0) {
        ::close(out[0]);
        return run;
    }

    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Output is collected for up to 30 seconds until "open\n" appears. It is appended because the
    // text may arrive split across reads.
    while (!run.sawOpen && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char chunk[256];
        const ssize_t got = ::read(out[0], chunk, sizeof chunk);
        // 0 means the viewer closed its output, usually by ending. Either that or an error stops
        // the wait.
        if (got <= 0) break;
        seen.append(chunk, std::size_t(got));
        run.sawOpen = seen.find("open\n") != std::string::npos;
    }
    // Let the menu or box settle in its loop before the signal comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(pid, SIGTERM);
    // The viewer gets up to 15 seconds to end, checked without blocking every 20 ms.
    const auto waitUntil = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < waitUntil) {
        if (::waitpid(pid, &run.status, WNOHANG) == pid) {
            run.exited = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A viewer still running is killed and reaped, so none outlives the test; exited stays false
    // and the test fails.
    if (!run.exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &run.status, 0);
    }
    ::close(out[0]);
    return run;
}

class CloseInNestedLoopTest : public ::testing::TestWithParam<const char*> {
  protected:
    // One simulated world and one camera serve all four scenarios.
    static void SetUpTestSuite() {
        s_world = new test::SimWorld();
        s_camera = s_world->startCameras({"--camera", std::string("uid=") + kOnlineUid + ",password=pw"});
    }
    static void TearDownTestSuite() {
        s_world->stopCameras(s_camera);
        delete s_world;
        s_world = nullptr;
    }
    static inline test::SimWorld* s_world = nullptr;
    static inline pid_t s_camera = -1;
};

TEST_P(CloseInNestedLoopTest, SigtermEndsCleanlyAndSavesTheList) {
    ASSERT_GT(s_camera, 0);
    // Each scenario gets its own folder tree, named after the scenario, under the world's folder.
    const std::string root = s_world->dir() + "/" + GetParam();
    std::filesystem::create_directories(root + "/runtime");
    ::chmod((root + "/runtime").c_str(), 0700);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    // XDG_CONFIG_HOME already points at the scenario's folder, so this store writes the list that
    // the viewer will load.
    ClientInfo store;
    store.initConfig();
    // The online uid is added first and the offline one second. The scenarios address them as
    // device 0 and device 1.
    for (const char* uid : {kOnlineUid, kOfflineUid}) {
        DeviceIdentity id = MakeIdentity(uid, uid, "pw");
        store.addDev(id);
    }
    const std::string list = store.filePath();
    // The mtime is set back to 1000000000 seconds, so the list counts as saved only if the viewer
    // writes it again on the way out.
    const utimbuf old{1000000000, 1000000000};
    ASSERT_EQ(::utime(list.c_str(), &old), 0);

    const ViewerRun run = runScenario(GetParam(), root);
    EXPECT_TRUE(run.sawOpen) << "the menu or box never opened";
    ASSERT_TRUE(run.exited) << "the viewer did not end after SIGTERM";
    // WIFEXITED fails when SIGTERM, or any other signal, ended the viewer.
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    // No crash report may appear in the scenario's state folder.
    EXPECT_FALSE(std::filesystem::exists(root + "/state/Pelorin/Pelorin.dmp"));
    struct stat st {};
    ASSERT_EQ(::stat(list.c_str(), &st), 0);
    EXPECT_GT(st.st_mtime, old.modtime) << "the list was not saved";
    // 3072 + 2 * 256 = 3584 bytes is expected after every scenario, delete-question included, so a
    // delete left pending in the question box must not reach the saved list.
    EXPECT_EQ(st.st_size, 3072 + 2 * 256);
}

INSTANTIATE_TEST_SUITE_P(OpenWhenSignalled, CloseInNestedLoopTest,
                         ::testing::Values("pane-menu", "tree-menu", "message-box", "delete-question"),
                         [](const auto& info) {
                             // Hyphens are removed for the test names, e.g. "pane-menu" becomes
                             // "panemenu", since parameter names may only hold letters, digits and
                             // underscores.
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

} // namespace

int main(int argc, char** argv) {
    // The child started by runScenario arrives here as "--viewer NAME" and runs the viewer instead
    // of the tests.
    if (argc >= 3 && std::string(argv[1]) == "--viewer") return runViewer(argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
