// Runs the real kx70-unit binary on loopback: exit codes, stop signals, what goes over the wire.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program; posix_spawn gets it so that the child inherits the
// tests' environment.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Owns one descriptor, with -1 for none. The move operations rule out copying, so two objects
// never close the same descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        // The descriptor is taken out of other before Reset closes the old one, so even a move
        // onto itself keeps it open.
        Reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~FileDescriptor() { Reset(); }
    int Get() const { return fd_; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// kx70-unit as a child process, with its output collected as it comes.
class UnitProcess {
public:
    explicit UnitProcess(const std::vector<std::string>& args) {
        int out[2], err[2];
        // The close-on-exec flag keeps the pipes' own descriptors out of the child. The copies
        // that dup2 makes on standard output and standard error do not carry the flag, so those
        // two stay open there.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        // The array points into args without copying, which is enough because the strings outlive
        // the posix_spawn call. The path comes first as argv[0], and a null pointer must end the
        // list.
        std::vector<char*> argv{const_cast<char*>(KX70_UNIT_PATH)};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        int failed = posix_spawn(&pid_, KX70_UNIT_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The write ends must be closed here too: while this process held one, reading would never
        // meet end of file and WaitForExit would run into its deadline.
        close(out[1]);
        close(err[1]);
        stdout_.Reset(out[0]);
        stderr_.Reset(err[0]);
        // Thrown only once the read ends are in their members: a throwing constructor skips
        // ~UnitProcess, but the members are still destroyed and close them.
        if (failed) throw std::runtime_error("cannot start " KX70_UNIT_PATH);
    }
    ~UnitProcess() {
        // WaitForExit sets pid_ to 0 once it has reaped the child, so only a child not yet reaped
        // is killed here, as after a failed assertion.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // True once a line of standard output contains text.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
        auto deadline = Clock::now() + timeout;
        // Looks through all output gathered so far before it waits, so text that came earlier
        // counts, and a second wait for the same text returns at once.
        while (out_.find(text) == std::string::npos) {
            if (!Pump(deadline)) return false;
        }
        return true;
    }

    // Call this before WaitForExit has succeeded: pid_ is 0 after that, and kill with 0 signals
    // the whole process group of the caller.
    void Signal(int signal) { kill(pid_, signal); }

    // Both pipes close when the process ends; then it is reaped. The exit code, or -1 when it
    // did not end in time or ended by a signal.
    int WaitForExit(std::chrono::milliseconds timeout) {
        auto deadline = Clock::now() + timeout;
        // Reading until both pipes close also means that Out and Err are complete when the exit
        // code is returned.
        while (stdout_.Get() >= 0 || stderr_.Get() >= 0) {
            if (!Pump(deadline)) return -1;
        }
        int status = 0;
        waitpid(std::exchange(pid_, 0), &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& Out() const { return out_; }
    const std::string& Err() const { return err_; }

private:
    // Takes in what either pipe has; false when the deadline passed or both pipes are closed.
    bool Pump(Clock::time_point deadline) {
        pollfd fds[2] = {{stdout_.Get(), POLLIN, 0}, {stderr_.Get(), POLLIN, 0}};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // poll skips a negative descriptor, so one closed pipe does no harm; with both closed it
        // would only sleep until the deadline.
        if (left <= 0 || (fds[0].fd < 0 && fds[1].fd < 0)) return false;
        if (poll(fds, 2, static_cast<int>(left)) <= 0) return false;
        Drain(fds[0], stdout_, out_);
        Drain(fds[1], stderr_, err_);
        return true;
    }
    static void Drain(const pollfd& fd, FileDescriptor& pipe, std::string& text) {
        // Any event counts, not just POLLIN: when the child has closed its end and nothing is
        // left, poll may report POLLHUP alone, and the read that returns 0 is what closes the pipe
        // here. Output beyond 4096 bytes stays in the pipe for the next Pump.
        if (fd.fd < 0 || fd.revents == 0) return;
        char buffer[4096];
        ssize_t n = read(fd.fd, buffer, sizeof buffer);
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
        else pipe.Reset();
    }

    pid_t pid_ = 0;
    FileDescriptor stdout_, stderr_;
    std::string out_, err_;
};

sockaddr_in Loopback(const char* address, int port) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address, &where.sin_addr);
    return where;
}

// A listening socket on address, on a port the system picks.
FileDescriptor Listener(const char* address, int& port) {
    FileDescriptor fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in where = Loopback(address, 0);
    socklen_t length = sizeof where;
    // The order matters: bind with port 0 makes the system choose, and only then can getsockname
    // put the chosen port into where.
    if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&where), length) != 0 || listen(fd.Get(), 1) != 0 ||
        getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&where), &length) != 0)
        throw std::runtime_error("cannot listen on loopback");
    port = ntohs(where.sin_port);
    return fd;
}

// A port that was free a moment ago.
int FreePort(const char* address) {
    int port = 0;
    // The returned descriptor is a temporary that closes at the end of this statement, so the port
    // is free again for the unit to bind.
    Listener(address, port);
    return port;
}

// Sends KX70's request bytes and returns everything the unit answers, up to its close.
std::string Kx70Request(const char* address, int port) {
    FileDescriptor fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    timeval fiveSeconds{5, 0};
    // A unit that stays silent for five seconds makes recv fail, which ends the loop below with
    // what has come so far instead of hanging the test.
    setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &fiveSeconds, sizeof fiveSeconds);
    sockaddr_in where = Loopback(address, port);
    if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) return "";
    std::string request = "GET /temper.xml HTTP/1.0\r\n"
                          "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
                          "User-Agent: Mozilla/4.0 (compatible; ICS)\r\n"
                          "Host: " + std::string(address) + "\r\n\r\n";
    // With MSG_NOSIGNAL a connection already closed by the unit makes send fail, rather than
    // ending the tests with SIGPIPE.
    if (send(fd.Get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return "";
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = recv(fd.Get(), buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    return answer;
}

// Everything after the first empty line: "A\r\n\r\nB" gives "B", and an answer without an empty
// line gives an empty string.
std::string Body(const std::string& answer) {
    auto end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

struct BadStart {
    std::vector<std::string> args;
    std::string message;
};

void PrintTo(const BadStart& c, std::ostream* out) {
    for (const auto& word : c.args) *out << "'" << word << "' ";
}

class UnitRefusesToStart : public testing::TestWithParam<BadStart> {};

TEST_P(UnitRefusesToStart, WithExitCode2AndAMessage) {
    UnitProcess unit(GetParam().args);
    // Has to come before the checks of Err and Out, which are filled only while waiting.
    EXPECT_EQ(unit.WaitForExit(10s), 2);
    EXPECT_EQ(unit.Err(), "kx70-unit: " + GetParam().message + "\nTry 'kx70-unit --help' for the options.\n");
    EXPECT_EQ(unit.Out(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, UnitRefusesToStart,
                         testing::Values(BadStart{{"--colour"}, "unknown option '--colour'"},
                                         BadStart{{"--sensors", "12"}, "--sensors: '12' is not a whole number from 1 to 9"},
                                         BadStart{{"--port"}, "option '--port' needs a value"}));

TEST(UnitProcess, HelpGoesToStandardOutput) {
    UnitProcess unit({"--help"});
    EXPECT_EQ(unit.WaitForExit(10s), 0);
    EXPECT_TRUE(unit.Out().starts_with("Usage: kx70-unit [options]")) << unit.Out();
    EXPECT_EQ(unit.Err(), "");
}

TEST(UnitProcess, PortInUseIsReportedNotShared) {
    int port = 0;
    // Must live until the unit has ended, since it is what keeps the port taken.
    FileDescriptor holder = Listener("127.0.0.72", port);
    UnitProcess unit({"--address", "127.0.0.72", "--port", std::to_string(port)});
    EXPECT_EQ(unit.WaitForExit(10s), 1);
    EXPECT_NE(unit.Err().find("cannot listen on 127.0.0.72:" + std::to_string(port)), std::string::npos) << unit.Err();
    EXPECT_NE(unit.Err().find("another kx70-unit"), std::string::npos) << unit.Err();
}

// Stopped after serving, the unit's closed connections sit in TIME_WAIT on its port: started
// again at once, it binds there all the same.
TEST(UnitProcess, BindsAgainAtOnceAfterARestart) {
    const int port = FreePort("127.0.0.73");
    const std::vector<std::string> args{"--address", "127.0.0.73", "--port", std::to_string(port)};
    {
        UnitProcess first(args);
        // Without this wait the first request could come before the unit listens; the connection
        // would be refused and Kx70Request would return an empty string.
        ASSERT_TRUE(first.WaitForOutput("serving http://", 10s)) << first.Err();
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(Kx70Request("127.0.0.73", port).starts_with("HTTP/1.1 200 OK"));
        first.Signal(SIGTERM);
        // The first unit must have ended before the second starts, or the port would still be held
        // by a live listener rather than by closed connections.
        ASSERT_EQ(first.WaitForExit(10s), 0);
    }
    UnitProcess again(args);
    ASSERT_TRUE(again.WaitForOutput("serving http://127.0.0.73:" + std::to_string(port), 10s)) << again.Err();
    EXPECT_TRUE(Kx70Request("127.0.0.73", port).starts_with("HTTP/1.1 200 OK"));
}

class UnitServes : public testing::TestWithParam<int> {};

TEST_P(UnitServes, KX70sRequestThenStopsOnTheSignal) {
    const int port = FreePort("127.0.0.71");
    UnitProcess unit({"--address", "127.0.0.71", "--port", std::to_string(port), "--sensors", "3", "--percent"});
    ASSERT_TRUE(unit.WaitForOutput("serving http://127.0.0.71:" + std::to_string(port) + "/temper.xml", 10s))
        << unit.Out() << unit.Err();

    std::string answer = Kx70Request("127.0.0.71", port);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    std::string body = Body(answer);
    EXPECT_TRUE(body.starts_with("<?xml")) << answer;
    for (const char* line : {"\r\n<Sensors>\r\n<Name>Room</Name>\r\n<Temper>", "\r\n<Name>Cellar</Name>\r\n<Temper>",
                             "\r\n<Name>Humidity</Name>\r\n<Temper>", " %</Temper>\r\n</Sensors>\r\n"})
        EXPECT_NE(body.find(line), std::string::npos) << line << " in\n" << body;

    // The log line travels through the pipe apart from the answer and may come later, so it is
    // waited for, not looked up at once.
    EXPECT_TRUE(unit.WaitForOutput("  GET /temper.xml HTTP/1.0  200\n", 10s)) << unit.Out();
    EXPECT_NE(unit.Out().find("  127.0.0.1:"), std::string::npos) << unit.Out();

    unit.Signal(GetParam());
    // A unit simply killed by the signal would give -1 here, so 0 shows that it caught the signal
    // and ended by itself.
    EXPECT_EQ(unit.WaitForExit(10s), 0) << unit.Err();
    EXPECT_TRUE(unit.Out().ends_with("kx70-unit: stopped\n")) << unit.Out();
}

INSTANTIATE_TEST_SUITE_P(Signals, UnitServes, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == SIGTERM ? "SIGTERM" : "SIGINT";
                         });

}  // namespace
