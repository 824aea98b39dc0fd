/*
 * Turns SIGTERM, SIGHUP and SIGINT into the Qt signal terminationRequested on the thread that owns
 * the object. The handler writes one byte to a pipe, a socket notifier on the read end wakes the
 * event loop, and the slot drains the pipe and emits.
 */
#include "app/termination_signals.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace pelorin {
namespace {

// The handler only writes a byte; the GUI thread reads it.
int g_pipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    // write is allowed inside a signal handler; because the pipe is non-blocking, a full pipe
    // drops the byte instead of blocking there.
    [[maybe_unused]] const ssize_t ignored = ::write(g_pipe[1], &byte, 1);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // If the pipe cannot be made, no handler is installed and the default signal actions stay.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char drain[16];
        // Reads until the non-blocking pipe is empty, so signals that arrived together give one
        // emission.
        while (::read(g_pipe[0], drain, sizeof drain) > 0) {}
        emit terminationRequested();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls interrupted by the handler are restarted instead of failing
    // with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) ::signal(signal, SIG_DFL);
}

} // namespace pelorin
