#pragma once
// A loopback stand-in for a plain mqtt:// broker. libmosquitto connects to it, and its thread
// connects to the broker and passes the bytes on both ways, until the broker sends a packet
// that announces more than kMaxIncomingPacketBytes: then it ends both connections at that
// header, before any of the packet reaches libmosquitto. libmosquitto 2.0.11 gives a client no
// bound of its own: it allocates an incoming packet at its announced length, up to 256 MiB,
// and fills it as the bytes come.
//
// Over mqtts:// the bytes are TLS records that only libmosquitto reads: there, the broker's
// certificate, always checked, keeps anyone between kx70d and the broker out.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace kx70 {

class MqttRelay {
public:
    MqttRelay(std::string host, int port);
    ~MqttRelay();
    MqttRelay(const MqttRelay&) = delete;
    MqttRelay& operator=(const MqttRelay&) = delete;

    // Listens on a free loopback port for libmosquitto's one connection; "" or why not.
    [[nodiscard]] std::string Listen();
    int Port() const { return port_; }
    // Takes the connection that comes from peerPort, libmosquitto's end, and no other: a
    // process that connects first gets nowhere.
    void Start(int peerPort);
    // Why it ended the connection, "" while it has not.
    std::string Problem() const;

private:
    void run(int peerPort);
    bool connectToBroker();
    void pass();
    void fail(std::string problem);

    std::string host_;
    int brokerPort_;
    int listener_ = -1;
    int stop_ = -1;  // eventfd: the owner is done
    int port_ = 0;
    mutable std::mutex mutex_;
    std::string problem_;
    std::thread thread_;
    int client_ = -1;
    int broker_ = -1;
};

}  // namespace kx70
