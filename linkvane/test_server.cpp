#include "test_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace linkvane::test {

namespace {

// Retries poll when a signal interrupts it, and each retry restarts the full timeout. Returns true
// once poll reports the descriptor, which includes the error and hang-up states poll always
// reports. Returns false on timeout or any other poll failure.
bool waitFor(int fd, short events, std::chrono::milliseconds timeout) {
    pollfd p{fd, events, 0};
    int r;
    do
        r = ::poll(&p, 1, static_cast<int>(timeout.count()));
    while (r < 0 && errno == EINTR);
    return r > 0;
}

// Appends the low `size` bytes of value, most significant first: value 0x0102 with size 2 uses
// shifts 8 then 0 and appends 01 02.
void putBigEndian(Bytes& out, uint32_t value, int size) {
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// The inverse of putBigEndian: bytes 01 02 with size 2 give 0x0102; size may be at most 4 to fit
// the result.
uint32_t getBigEndian(const uint8_t* in, int size) {
    uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value = value << 8 | in[i];
    return value;
}

} // namespace

TestServer::TestServer() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the kernel choose a free port; getsockname then reads the chosen port back into
    // m_port for tests to connect to.
    address.sin_port = 0;
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, SOMAXCONN);
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
}

TestServer::~TestServer() {
    stopListening();
}

// Returns -1 after stopListening or when nothing arrives within timeout; otherwise it returns
// accept4's own result.
int TestServer::accept(std::chrono::milliseconds timeout) {
    if (m_listener < 0 || !waitFor(m_listener, POLLIN, timeout)) return -1;
    return ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
}

void TestServer::stopListening() {
    // Setting -1 means a second call, including the destructor's, closes nothing.
    if (m_listener >= 0) ::close(m_listener);
    m_listener = -1;
}

bool TestServer::sendAll(int connection, const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may write only part of the buffer, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error return instead of SIGPIPE, so the method returns false.
        const ssize_t n = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Each recv gets its own full timeout, so the total wait can exceed timeout. Returns false on
// timeout, end of stream (recv 0) or error. out is already resized to count, and its unread tail
// is left as it was.
bool TestServer::readExact(int connection, std::size_t count, Bytes* out, std::chrono::milliseconds timeout) {
    out->resize(count);
    std::size_t got = 0;
    while (got < count) {
        if (!waitFor(connection, POLLIN, timeout)) return false;
        const ssize_t n = ::recv(connection, out->data() + got, count - got, 0);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool TestServer::readFrame(int connection, WireFrame* out, std::chrono::milliseconds timeout) {
    Bytes header;
    if (!readExact(connection, 16, &header, timeout)) return false;
    if (header[0] != 0x5A || header[1] != 0x5A) return false;
    out->cmd = static_cast<uint16_t>(getBigEndian(&header[2], 2));
    out->sn = getBigEndian(&header[4], 4);
    out->reserved = getBigEndian(&header[12], 4);
    // The body length comes from header bytes 8 to 11; a length of 0 reads nothing and succeeds.
    return readExact(connection, getBigEndian(&header[8], 4), &out->body, timeout);
}

void TestServer::closeGracefully(int connection) {
    ::close(connection);
}

// SO_LINGER on with a zero timeout makes close send RST instead of FIN, so the peer gets a reset
// rather than end of stream.
void TestServer::reset(int connection) {
    linger abort{1, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(connection);
}

std::string makeTempDir(const char* prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the XXXXXX in place inside pattern's buffer, so the returned string holds
    // the created path.
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

// dalen is written apart from body, so a test can send a header whose declared length disagrees
// with the bytes that follow; the reserved field is always zero.
Bytes frameBytes(uint16_t cmd, uint32_t sn, const Bytes& body, uint32_t dalen) {
    Bytes out{0x5A, 0x5A};
    putBigEndian(out, cmd, 2);
    putBigEndian(out, sn, 4);
    putBigEndian(out, dalen, 4);
    putBigEndian(out, 0, 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes frameBytes(uint16_t cmd, uint32_t sn, const Bytes& body) {
    return frameBytes(cmd, sn, body, static_cast<uint32_t>(body.size()));
}

} // namespace linkvane::test
