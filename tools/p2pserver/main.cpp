// p2pserver: rendezvous and relay server for P2P sessions.
//
//   p2pserver [--listen ADDR:PORT] [--port-file FILE] [--verbose]
//   p2pserver --print-init ADDR:PORT [--family 0|1]
//   p2pserver --help | --version
#include "rendezvous_server.h"
#include "server_string.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>

namespace {

bool parseAddr(const std::string& text, p2p::Addr4& out) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    in_addr a{};
    if (inet_pton(AF_INET, text.substr(0, colon).c_str(), &a) != 1) return false;
    char* end = nullptr;
    const long port = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (*end != 0 || port < 0 || port > 65535 || colon + 1 == text.size()) return false;
    out = p2p::Addr4{ntohl(a.s_addr), uint16_t(port)};
    return true;
}

const char kHelp[] = R"(Usage: p2pserver [--listen ADDR:PORT] [--port-file FILE] [--verbose]
       p2pserver --print-init ADDR:PORT [--family 0|1]
Rendezvous and relay server for the P2P sessions between viewers and cameras.

Options:
  --listen ADDR:PORT    address to serve on (default 127.0.0.1:47100, the library's
                        built-in server); port 0 picks a free port
  --port-file FILE      write the bound port to FILE once listening
  --verbose             log registrations and relays on standard error
  --print-init ADDR:PORT
                        print the server string naming ADDR:PORT (for
                        PELORIN_P2P_INIT_0 or _1) and exit
  --family 0|1          device family of --print-init (default 0)
  -h, --help            print this help and exit
  --version             print the version and exit
Prints "listening on ADDR:PORT" when ready; SIGTERM or SIGINT end it cleanly.
)";

// Exit status 2 marks a command-line error.
int usage() {
    std::fprintf(stderr, "usage: p2pserver [--listen ADDR:PORT] [--port-file FILE] [--verbose]\n"
                         "       p2pserver --print-init ADDR:PORT [--family 0|1]\n"
                         "'p2pserver --help' describes the options\n");
    return 2;
}

// Raises the soft limit on open files to the hard limit so that more connections can be accepted;
// failure is ignored and the old limit stays.
void raiseFileLimit() {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

} // namespace

int main(int argc, char** argv) {
    p2p::ServerOptions opts;
    std::string portFile, printInit;
    int family = 0;
    // An option that needs a value but comes last falls through to usage(). A repeated option
    // overrides the earlier one.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("p2pserver %s\n", PELORIN_VERSION);
            return 0;
        } else if (arg == "--listen" && hasValue) {
            if (!parseAddr(argv[++i], opts.listen)) return usage();
        } else if (arg == "--port-file" && hasValue) {
            portFile = argv[++i];
        } else if (arg == "--print-init" && hasValue) {
            printInit = argv[++i];
        } else if (arg == "--family" && hasValue) {
            family = std::atoi(argv[++i]);
        } else if (arg == "--verbose") {
            opts.verbose = true;
        } else {
            return usage();
        }
    }

    // --print-init prints and exits before any socket opens; the family value is checked only on
    // this path.
    if (!printInit.empty()) {
        p2p::Addr4 a;
        if (!parseAddr(printInit, a) || (family != 0 && family != 1)) return usage();
        std::printf("%s\n", p2p::makeServerString(family, {a}).c_str());
        return 0;
    }

    // Done before open() so that the raised limit covers every socket the server creates.
    raiseFileLimit();
    p2p::RendezvousServer server(opts);
    std::string error;
    if (!server.open(error)) {
        std::fprintf(stderr, "p2pserver: %s\n", error.c_str());
        return 1;
    }
    const p2p::Addr4 bound = server.boundAddr();
    if (!portFile.empty()) {
        // Written whole under a temporary name so readers never see half a number.
        const std::string tmp = portFile + ".tmp";
        // If the temporary file cannot be created, no port file is written and serving goes on.
        if (FILE* f = std::fopen(tmp.c_str(), "w")) {
            std::fprintf(f, "%u\n", bound.port);
            std::fclose(f);
            std::rename(tmp.c_str(), portFile.c_str());
        }
    }
    // The flush matters when stdout is a pipe: a parent waiting for this line would otherwise sit
    // behind stdio buffering.
    std::printf("listening on %s:%u\n", p2p::addrText(bound.ip).c_str(), bound.port);
    std::fflush(stdout);
    std::fprintf(stderr, "p2pserver: listening on %s:%u\n", p2p::addrText(bound.ip).c_str(), bound.port);
    // Returns only after SIGTERM or SIGINT.
    server.run();
    return 0;
}
