#pragma once
// Debian's mosquitto broker for a process test, in a temporary folder of its own: one plain,
// anonymous listener for the test's subscribers, and one for kx70d that may speak TLS (with
// a certificate made here by openssl for 127.0.0.1) and ask for a password. Both on free
// loopback ports that stay the same when the broker is stopped and started again.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "collector/Kx70dProcess.h"
#include "collector/LoopbackUnits.h"
#include "support/ChildProcess.h"
#include "support/TemporaryFolder.h"

namespace kx70::test {

class MosquittoBroker {
public:
    struct Options {
        bool tls = false;
        std::string user;  // with password: kx70d's listener asks for them
        std::string password;
    };

    MosquittoBroker() : MosquittoBroker(Options()) {}
    explicit MosquittoBroker(Options options)
        : options_(std::move(options)), plainPort_(FreeLoopbackPort()), port_(plainPort_) {
        while (separateListener() && port_ == plainPort_) port_ = FreeLoopbackPort();
        if (options_.tls)
            Run("/usr/bin/openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                     "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "2",
                                     "-keyout", path("key.pem"), "-out", CaFile()});
        if (!options_.user.empty())
            Run("/usr/bin/mosquitto_passwd", {"-b", "-c", path("passwords"), options_.user, options_.password});
        writeConfig();
        Start();
    }

    // Starts it (again), accepting connections once this returns.
    void Start() {
        const std::size_t before = Log().size();
        process_ = std::make_unique<ChildProcess>("/usr/sbin/mosquitto", std::vector<std::string>{"-c", path("mosquitto.conf")});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Log().find(" running", before) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline || process_->WaitForExit(std::chrono::milliseconds(20)))
                throw std::runtime_error("mosquitto did not start: " + process_->Err() + Log());
        }
    }

    // Stops it by its pid; whatever it kept is gone with it.
    void Stop() {
        process_->Signal(SIGTERM);
        process_->WaitForExit(std::chrono::seconds(10));
        process_.reset();
    }

    int Port() const { return port_; }            // kx70d's listener
    int PlainPort() const { return plainPort_; }  // the test's own
    std::string CaFile() const { return path("cert.pem"); }
    std::string BrokerUrl() const {
        return std::string(options_.tls ? "mqtts" : "mqtt") + "://127.0.0.1:" + std::to_string(port_);
    }

    // Its log so far, of this run and the earlier ones.
    std::string Log() const {
        std::ifstream file(path("mosquitto.log"));
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // Runs a tool to its end; throws when it fails.
    static void Run(const std::string& program, const std::vector<std::string>& args) {
        ChildProcess tool(program, args);
        const auto status = tool.WaitForExit(std::chrono::seconds(30));
        if (status != 0) throw std::runtime_error(program + " failed: " + tool.Err());
    }

private:
    bool separateListener() const { return options_.tls || !options_.user.empty(); }
    std::string path(const std::string& name) const { return folder_.Path() + "/" + name; }

    void writeConfig() const {
        std::ofstream conf(path("mosquitto.conf"));
        conf << "per_listener_settings true\npersistence false\nlog_dest file " << path("mosquitto.log") << "\nlog_type all\n";
        // As root it would drop to the mosquitto user, who cannot open this folder.
        if (AsRoot()) conf << "user root\n";
        conf << "listener " << plainPort_ << " 127.0.0.1\nallow_anonymous true\n";
        if (!separateListener()) return;
        conf << "listener " << port_ << " 127.0.0.1\n";
        if (options_.user.empty())
            conf << "allow_anonymous true\n";
        else
            conf << "allow_anonymous false\npassword_file " << path("passwords") << "\n";
        if (options_.tls) conf << "certfile " << CaFile() << "\nkeyfile " << path("key.pem") << "\n";
    }

    TemporaryFolder folder_;
    Options options_;
    int plainPort_;
    int port_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace kx70::test
