/*
 * Applies fault switches to the cameras from text lines read on a UNIX stream socket. start binds
 * and listens, then run, on its own thread, accepts one client at a time, splits the input at
 * newlines and answers each line with what applyControlLine returns. stop raises the flag that run
 * polls, joins the thread, then closes the socket and removes its file.
 */
#include "control_socket.h"

#include "options.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace camsim {

std::string applyControlLine(const std::string& line, std::vector<std::unique_ptr<Camera>>& cameras) {
    std::istringstream in(line);
    std::string who, fault, value;
    // Words after the third are ignored.
    if (!(in >> who >> fault >> value)) return "error: want UID|* FAULT VALUE";
    int matched = 0;
    for (auto& c : cameras) {
        // A star matches every camera. Each match has its faults read, changed and set in turn,
        // and a refused value returns at once, before that camera's faults are set.
        if (who != "*" && who != c->uid()) continue;
        Faults f = c->faults();
        std::string error;
        if (!applyFault(f, fault, value, error)) return "error: " + error;
        c->setFaults(f);
        ++matched;
    }
    return matched ? "ok" : "error: no camera " + who;
}

ControlSocket::~ControlSocket() {
    stop();
}

bool ControlSocket::start(const std::string& path, std::string& error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path and its terminating NUL must both fit in sun_path.
    if (path.size() >= sizeof addr.sun_path) return error = "control socket path too long", false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // A socket file left at the path would make bind fail.
    unlink(path.c_str());
    m_socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_socket, 4) != 0) {
        error = std::string("control socket: ") + std::strerror(errno);
        return false;
    }
    m_path = path;
    m_thread = std::thread([this] { run(); });
    return true;
}

void ControlSocket::stop() {
    m_stop = true;
    // The join comes before close so the thread never polls a closed descriptor. It sees the flag
    // within 200 ms, or within 2 s while serving a client.
    if (m_thread.joinable()) m_thread.join();
    if (m_socket >= 0) close(m_socket);
    m_socket = -1;
    if (!m_path.empty()) unlink(m_path.c_str());
    m_path.clear();
}

void ControlSocket::run() {
    while (!m_stop) {
        pollfd p{m_socket, POLLIN, 0};
        // The 200 ms timeout lets the loop notice the stop flag without a client.
        if (poll(&p, 1, 200) <= 0) continue;
        int client = accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::string pending;
        char buf[512];
        // One client at a time, served until it closes or goes quiet for 2 s.
        while (!m_stop) {
            pollfd c{client, POLLIN, 0};
            if (poll(&c, 1, 2000) <= 0) break;
            ssize_t n = read(client, buf, sizeof buf);
            if (n <= 0) break;
            pending.append(buf, size_t(n));
            // More than 4096 unanswered bytes end the client, so a line with no newline cannot
            // grow without bound.
            if (pending.size() > 4096) break;
            size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                std::string answer = applyControlLine(pending.substr(0, nl), m_cameras) + "\n";
                pending.erase(0, nl + 1);
                if (write(client, answer.data(), answer.size()) < 0) break;
            }
        }
        close(client);
    }
}

} // namespace camsim
