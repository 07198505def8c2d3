#pragma once
// A stand-in sensor unit on 127.0.0.1 for the HTTP tests: it records the bytes of every
// request and answers each connection as scripted, from its own thread.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kx70::test {

struct ScriptedAnswer {
    enum class Then {
        Close,        // close the connection normally
        Reset,        // abort it with a reset
        StayOpen,     // keep it open, silent, until the client leaves
        EndlessBody,  // go on sending bytes until the client leaves
        Repeat,       // send `repeated` over and over until the client leaves
    };
    ScriptedAnswer(bool waitForRelease = false, std::string bytes = {}, Then then = Then::Close,
                   std::string repeated = {})
        : waitForRelease(waitForRelease), bytes(std::move(bytes)), then(then), repeated(std::move(repeated)) {}

    bool waitForRelease;  // say nothing until Release()
    std::string bytes;    // sent in one piece once the request has arrived
    Then then;
    std::string repeated;  // with Then::Repeat
};

// "HTTP/1.0 " + status, a Content-Length for body, the extra header lines, then body.
ScriptedAnswer HttpAnswer(const std::string& status, const std::string& body, const std::string& headerLines = "");

class ScriptedHttpServer {
public:
    // Listens on host, a loopback address, at port, or at a free port for 0. Raises
    // std::system_error when it cannot.
    explicit ScriptedHttpServer(std::uint16_t port = 0, std::string host = "127.0.0.1");
    ~ScriptedHttpServer();  // stops and joins its thread
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string Address() const;  // "HOST:PORT"

    // Connection n gets answers[n]; the last answer repeats. Set before the client connects.
    void Play(std::vector<ScriptedAnswer> answers);
    // Lets every answer that waits, and every later one, go.
    void Release();

    int Connections() const;
    std::vector<std::string> Requests() const;  // one per connection, as received
    std::vector<std::string> Peers() const;     // the client's address per connection
    // Waits until count connections have been taken in; false on timeout.
    bool WaitForConnections(int count, int timeoutMs) const;

private:
    void serve();
    void handle(int connection, const ScriptedAnswer& answer);
    std::string readRequest(int connection);
    bool waitReadable(int fd, bool alsoForRelease);
    void sendEndlessly(int connection, const std::string& piece);
    bool stopping() const;
    void wake();

    std::string host_;
    int listener_ = -1;
    int wakeFd_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ScriptedAnswer> answers_;
    std::vector<std::string> requests_;
    std::vector<std::string> peers_;
    bool released_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// A port on 127.0.0.1 where nothing accepts connections: bound, never listening, so no
// one else takes it while the test runs.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::uint16_t Port() const { return port_; }

private:
    int socket_ = -1;
    std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 whose queue of waiting connections is full, so a new connection
// attempt is never answered.
class UnansweredPort {
public:
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;
    std::uint16_t Port() const { return port_; }

private:
    int listener_ = -1;
    int filler_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace kx70::test
