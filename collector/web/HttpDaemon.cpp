#include "collector/web/HttpDaemon.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "platform/Errors.h"
#include "platform/ListenAddress.h"

namespace kx70 {
namespace {

// Connections the kernel holds for us while every slot is taken.
constexpr int kListenBacklog = 128;

}  // namespace

// One daemon on a copy of the listening socket, with the settings its requests need.
struct HttpDaemon::Running {
    HttpDaemon::Handler* handler = nullptr;
    MHD_Daemon* daemon = nullptr;
    DaemonServing serving;
    std::string certPem, keyPem, clientCaPem, priorities;  // kept while the daemon runs
    std::atomic<bool> started{false};
    std::mutex logMutex;
    std::string startLog;  // libmicrohttpd's last word while it started

    // libmicrohttpd's messages tell why it could not start; once it serves they are about
    // clients, which must not fill the journal, and are dropped.
    static void OnLibraryMessage(void* context, const char* format, va_list arguments) {
        auto& running = *static_cast<Running*>(context);
        if (running.started) return;
        std::array<char, 512> text{};
        std::vsnprintf(text.data(), text.size(), format, arguments);
        std::string_view line(text.data());
        while (line.ends_with('\n') || line.ends_with('.')) line.remove_suffix(1);
        const std::lock_guard lock(running.logMutex);
        running.startLog = line;
    }

    static void OnConnection(void* context, MHD_Connection* connection, void** socketContext,
                             MHD_ConnectionNotificationCode code) {
        Handler& handler = *static_cast<Running*>(context)->handler;
        try {
            if (code == MHD_CONNECTION_NOTIFY_CLOSED)
                handler.ConnectionClosed(*socketContext);
            else
                handler.ConnectionOpened(connection, socketContext);
        } catch (const std::exception&) {  // out of memory: the connection goes on as it is
        }
    }

    // The request's state starts here, and ends in OnCompleted.
    static void* OnRequestLine(void* context, const char* target, MHD_Connection*) {
        try {
            return static_cast<Running*>(context)->handler->RequestStarted(target);
        } catch (const std::exception&) {  // out of memory: OnRequest ends this connection
            return nullptr;
        }
    }

    static MHD_Result OnRequest(void* context, MHD_Connection* connection, const char* url, const char* method,
                                const char* version, const char* /*uploadData*/, std::size_t* uploadDataSize,
                                void** requestState) {
        if (*requestState == nullptr) return MHD_NO;
        auto& running = *static_cast<Running*>(context);
        try {
            return running.handler->Request(running.serving, connection, url, method, version, *uploadDataSize,
                                            *requestState);
        } catch (const std::exception&) {  // out of memory: this connection ends, the others go on
            return MHD_NO;
        }
    }

    static void OnCompleted(void* context, MHD_Connection* connection, void** requestState,
                            MHD_RequestTerminationCode) {
        auto& running = *static_cast<Running*>(context);
        running.handler->RequestEnded(running.serving, connection, std::exchange(*requestState, nullptr));
    }
};

HttpDaemon::HttpDaemon(const ServerLimits& limits, Handler& handler) : limits_(limits), handler_(handler) {}

HttpDaemon::~HttpDaemon() { Stop(); }

std::string HttpDaemon::Listen(const std::string& host, int port, const std::optional<TlsSettings>& tls) {
    const std::lock_guard lock(mutex_);
    if (running_) return "the metrics server already listens";
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    const std::string bareHost = bracketed ? host.substr(1, host.size() - 2) : host;
    const std::string where = "cannot listen on " + HostAndPort(bareHost, port);
    const ListeningSocket listening = OpenListeningSocket(bareHost, port, kListenBacklog);
    if (listening.fd < 0) return where + ": " + SystemErrorText(listening.error);
    socket_ = std::make_unique<UniqueFd>(listening.fd);
    std::string problem;
    running_ = StartDaemon(tls, problem);
    if (!running_) {
        socket_.reset();
        return where + ": " + problem;
    }
    port_ = listening.port;
    return {};
}

std::string HttpDaemon::ChangeTls(const std::optional<TlsSettings>& tls) {
    const std::lock_guard lock(mutex_);
    if (!running_) return "the metrics server does not listen";
    std::string problem;
    std::unique_ptr<Running> fresh = StartDaemon(tls, problem);
    if (!fresh) return "cannot change the endpoint's TLS settings: " + problem;
    // Both take connections for a moment; then the old one takes no more and goes.
    StopDaemon(*running_);
    running_ = std::move(fresh);
    return {};
}

void HttpDaemon::Stop() {
    const std::lock_guard lock(mutex_);
    if (!running_) return;
    StopDaemon(*running_);
    running_.reset();
    socket_.reset();
}

// A daemon on a copy of the listening socket: libmicrohttpd closes the socket it is given
// when it fails to start, and ours must stay open for the daemon serving now.
std::unique_ptr<HttpDaemon::Running> HttpDaemon::StartDaemon(const std::optional<TlsSettings>& tls,
                                                             std::string& problem) {
    const int copy = fcntl(socket_->Get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        problem = SystemErrorText(errno);
        return nullptr;
    }
    auto running = std::make_unique<Running>();
    running->handler = &handler_;
    // poll, not epoll: with epoll, libmicrohttpd 0.9.75 spins on a TLS handshake whose
    // client stalls after part of it (recv, EAGAIN, epoll_wait with no wait, again), a
    // core per stalled client until the idle time closes it.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ITC | MHD_USE_ERROR_LOG |
                     MHD_ALLOW_SUSPEND_RESUME;
    std::vector<MHD_OptionItem> options{
        {MHD_OPTION_LISTEN_SOCKET, copy, nullptr},
        {MHD_OPTION_THREAD_POOL_SIZE, limits_.threads, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, limits_.connections, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits_.connectionsPerAddress, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(limits_.idleTime.count()), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(limits_.connectionMemory), nullptr},
        {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&Running::OnLibraryMessage), running.get()},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Running::OnCompleted), running.get()},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&Running::OnRequestLine), running.get()},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Running::OnConnection), running.get()},
    };
    if (tls) {
        // libmicrohttpd asks clients for a certificate only when it has CAs to check it by.
        if (tls->clientCaPem.empty() && tls->clientAuth != ClientAuth::NoClientCert &&
            tls->clientAuth != ClientAuth::RequestClientCert) {
            close(copy);
            problem = "client certificates are required, but no client_ca_file names whom to ask for";
            return nullptr;
        }
        flags |= MHD_USE_TLS;
        running->serving.tls = true;
        running->serving.clientCertificate = {tls->clientAuth, tls->clientAllowedSans};
        running->certPem = tls->certPem;
        running->keyPem = tls->keyPem;
        running->clientCaPem = tls->clientCaPem;
        running->priorities = TlsPriorities(*tls);
        options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, running->certPem.data()});
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, running->keyPem.data()});
        options.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, running->priorities.data()});
        if (!running->clientCaPem.empty())
            options.push_back({MHD_OPTION_HTTPS_MEM_TRUST, 0, running->clientCaPem.data()});
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});
    running->daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Running::OnRequest, running.get(),
                                       MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
    if (running->daemon == nullptr) {
        const std::lock_guard lock(running->logMutex);
        problem = running->startLog.empty() ? "the HTTP server did not start" : running->startLog;
        return nullptr;
    }
    running->started = true;
    return running;
}

// Takes no more connections, ends those it has and closes its copy of the socket. Requests
// still waiting are answered 503 first.
void HttpDaemon::StopDaemon(Running& running) {
    running.serving.suspended.AnswerAllForStop();
    const MHD_socket copy = MHD_quiesce_daemon(running.daemon);
    MHD_stop_daemon(running.daemon);
    if (copy != MHD_INVALID_SOCKET) close(copy);
}

}  // namespace kx70
