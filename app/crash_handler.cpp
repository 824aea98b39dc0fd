#include "app/crash_handler.h"

#include "app/diagnostics.h"
#include "app/paths.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace pelorin {
namespace {

// Everything the handler needs is prepared at install time: inside the
// handler only async-signal-safe calls are made.
char g_reportPath[kPathBufferSize] = "";
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kAltStackSize = 64 * 1024;

void writeText(int fd, const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(fd, text, left);
        if (written <= 0) return;
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

// Unsigned number in the given base, without the C library's formatting.
void writeNumber(int fd, unsigned long value, unsigned base) {
    char digits[32];
    int at = sizeof digits - 1;
    digits[at] = '\0';
    do {
        digits[--at] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value && at > 0);
    if (base == 16) writeText(fd, "0x");
    writeText(fd, digits + at);
}

void copyFile(int outFd, const char* path) {
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    char block[4096];
    for (ssize_t got; (got = ::read(in, block, sizeof block)) > 0;) {
        if (::write(outFd, block, static_cast<std::size_t>(got)) != got) break;
    }
    ::close(in);
}

void onFatalSignal(int signal, siginfo_t* info, void*) {
    const int fd = ::open(g_reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeText(fd, "Pelorin crash report\nsignal ");
        writeNumber(fd, static_cast<unsigned long>(signal), 10);
        writeText(fd, " (");
        writeText(fd, sigabbrev_np(signal) ? sigabbrev_np(signal) : "?");
        writeText(fd, ")\nfault address ");
        writeNumber(fd, info ? reinterpret_cast<unsigned long>(info->si_addr) : 0, 16);
        writeText(fd, "\nthread ");
        writeNumber(fd, static_cast<unsigned long>(::syscall(SYS_gettid)), 10);
        writeText(fd, "\n\nbacktrace:\n");
        void* frames[64];
        backtrace_symbols_fd(frames, backtrace(frames, 64), fd);
        writeText(fd, "\nmemory map:\n");
        copyFile(fd, "/proc/self/maps");
        ::close(fd);
    }
    // SA_RESETHAND restored the default action: re-raise so the process ends
    // as it would have without us.
    ::raise(signal);
}

} // namespace

const char* CrashReportPath() { return g_reportPath; }

void InstallCrashHandler() {
    const std::string folder = stateDir();
    MakeFolderChain(folder.c_str());
    FormatPath(g_reportPath, "%s/Pelorin.dmp", folder.c_str());

    // backtrace() loads libgcc on first use, which is not safe in a handler.
    void* warmUp[1];
    backtrace(warmUp, 1);

    // A stack overflow must still be reported: run the handler on its own stack.
    static char altStack[kAltStackSize];
    stack_t stack {};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
}

} // namespace pelorin
