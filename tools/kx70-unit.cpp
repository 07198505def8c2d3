// kx70-unit: a simulated sensor unit. Serves /temper.xml over HTTP so that KX70 can be tried,
// and tested, without hardware.
#include <httplib.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include "platform/ListenAddress.h"
#include "tools/BindFailure.h"
#include "tools/UnitAnswer.h"
#include "tools/UnitOptions.h"

namespace {

using namespace kx70::unit;
using kx70::TryPlainBind;

std::string ProgramPath(const char* argv0) {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(argv0) : path.string();
}

std::string LocalTimeNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

double SecondsSinceEpoch() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The answer delay, cut short when the unit stops.
class Pause {
public:
    void For(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex_);
        woken_.wait_for(lock, duration, [this] { return stopping_; });
    }
    void Stop() {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        woken_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool stopping_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    ParsedOptions parsed = ParseUnitOptions({argv + 1, argv + argc});
    if (!parsed.error.empty()) {
        std::cerr << "kx70-unit: " << parsed.error << "\nTry 'kx70-unit --help' for the options.\n";
        return 2;
    }
    if (parsed.showHelp) {
        std::cout << UnitUsage();
        return 0;
    }
    const UnitOptions& options = parsed.options;
    const std::string programPath = ProgramPath(argv[0]);

    // A plain bind first: cpp-httplib sets SO_REUSEPORT and would share the port with another unit.
    if (int error = TryPlainBind(options.address, options.port); error != 0) {
        std::cerr << "kx70-unit: " << BindFailureText(options.address, options.port, error, programPath) << "\n";
        return 1;
    }

    // The main thread takes the stop signals with sigwait; block them before any thread
    // starts, so that every thread inherits the mask and none is interrupted.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    httplib::Server server;
    // SO_REUSEADDR, not the library's SO_REUSEPORT: a unit restarted at once binds again while
    // the connections it closed sit in TIME_WAIT, and still never shares its port (the plain
    // bind above refuses a port another program listens on).
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    std::atomic<std::uint64_t> requestCount{0};
    Pause pause;
    server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
        std::uint64_t number = ++requestCount;
        if (options.delayMs > 0) pause.For(std::chrono::milliseconds(options.delayMs));
        UnitAnswer answer = AnswerRequest(options, number, request.path, SecondsSinceEpoch());
        response.status = answer.status;
        response.set_content(answer.body, answer.contentType.c_str());
    });
    std::mutex outputMutex;
    server.set_logger([&](const httplib::Request& request, const httplib::Response& response) {
        std::lock_guard lock(outputMutex);
        std::cout << LocalTimeNow() << "  " << request.remote_addr << ":" << request.remote_port << "  "
                  << request.method << " " << request.path << " " << request.version << "  " << response.status
                  << std::endl;
    });

    errno = 0;
    if (!server.bind_to_port(options.address, options.port)) {
        std::cerr << "kx70-unit: " << BindFailureText(options.address, options.port, errno, programPath) << "\n";
        return 1;
    }

    std::atomic<bool> stopping{false};
    std::atomic<bool> serverEnded{false};
    std::thread serving([&] {
        server.listen_after_bind();
        serverEnded = true;
        if (!stopping) kill(getpid(), SIGTERM);  // wakes the main thread's sigwait
    });
    // stop() does nothing until the server runs; a signal that came sooner would be lost.
    while (!server.is_running() && !serverEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    if (!serverEnded) {
        std::cout << "kx70-unit: serving http://" << HostAndPort(options.address, options.port) << "/temper.xml with "
                  << options.sensors << (options.sensors == 1 ? " sensor" : " sensors") << "; Ctrl+C stops it"
                  << std::endl;
        int signal = 0;
        sigwait(&stopSignals, &signal);
    }
    bool failed = serverEnded && !stopping;
    stopping = true;
    pause.Stop();
    server.stop();
    serving.join();

    if (failed) {
        std::cerr << "kx70-unit: the server stopped on its own\n";
        return 1;
    }
    std::cout << "kx70-unit: stopped" << std::endl;
    return 0;
}
