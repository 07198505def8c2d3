// A unit that floods every request with header lines, for the real-window tests.
//
//   kx70-flood-unit ADDRESS FLOOD
//
// Listens on the loopback ADDRESS at port 80, answers each connection with FLOOD (one of
// 10000-lines, endless-lines, endless-continue, giant-line), says "serving" once it listens
// and "connection N" as it takes each connection in, and ends on SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>

#include "support/FloodAnswers.h"
#include "support/SampleDocuments.h"
#include "support/ScriptedHttpServer.h"

using namespace kx70::test;

namespace {

constexpr int kPollMs = 100;

// True once SIGTERM or SIGINT, blocked in every thread, is pending.
bool StopAsked() {
    sigset_t pending;
    ::sigpending(&pending);
    return ::sigismember(&pending, SIGTERM) == 1 || ::sigismember(&pending, SIGINT) == 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ADDRESS FLOOD\n", argv[0]);
        return 2;
    }
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    // Before the server's thread starts, so that it inherits the mask.
    ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    try {
        const ScriptedAnswer flood = FloodAnswer(argv[2], kx70::test::kRoomCellarDocument);
        ScriptedHttpServer server(80, argv[1]);
        server.Play({flood});
        std::printf("serving\n");
        std::fflush(stdout);
        for (int taken = 0; !StopAsked();) {
            if (!server.WaitForConnections(taken + 1, kPollMs)) continue;
            std::printf("connection %d\n", ++taken);
            std::fflush(stdout);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kx70-flood-unit: %s\n", error.what());
        return 1;
    }
    return 0;
}
