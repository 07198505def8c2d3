#pragma once
// What an operator makes to open kx70d's endpoint, made the same way for tests: a
// self-signed certificate for 127.0.0.1 with its key (openssl), and bcrypt hashes of
// passwords (htpasswd, from Debian's apache2-utils).
#include <chrono>
#include <stdexcept>
#include <string>

#include "support/ChildProcess.h"

namespace kx70::test {

// Runs the program and gives its standard output; throws when it does not end well.
inline std::string OutputOf(const std::string& program, const std::vector<std::string>& args) {
    ChildProcess child(program, args);
    const auto status = child.WaitForExit(std::chrono::seconds(60));
    if (status != 0) throw std::runtime_error(program + " failed: " + child.Err());
    return child.Out();
}

struct CertificateFiles {
    std::string cert, key;
};

// FOLDER/NAME.crt and FOLDER/NAME.key: an RSA certificate for 127.0.0.1, its own CA.
inline CertificateFiles MakeCertificate(const std::string& folder, const std::string& name) {
    const CertificateFiles files{folder + "/" + name + ".crt", folder + "/" + name + ".key"};
    OutputOf("/usr/bin/openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                                  "-addext", "subjectAltName=IP:127.0.0.1", "-days", "2", "-keyout", files.key,
                                  "-out", files.cert});
    return files;
}

// "$2y$04$..." for the password; cost 4, the least bcrypt allows, keeps tests quick.
inline std::string BcryptHash(const std::string& password, int cost = 4) {
    const std::string line = OutputOf("/usr/bin/htpasswd", {"-nbBC", std::to_string(cost), "user", password});
    const auto colon = line.find(':');
    const auto end = line.find_first_of("\r\n");
    if (colon == std::string::npos || end == std::string::npos) throw std::runtime_error("htpasswd: " + line);
    return line.substr(colon + 1, end - colon - 1);
}

}  // namespace kx70::test
