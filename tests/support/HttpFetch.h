#pragma once
// One HTTP or HTTPS exchange with libcurl for tests: the status, the header block and the
// body as they came (a gzipped body stays gzipped), or curl's reason for failing.
#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kx70::test {

struct FetchOptions {
    std::string method;                // "HEAD", "POST", ...; GET when empty
    std::vector<std::string> headers;  // "Name: value"
    std::string userPassword;          // "user:password" for basic auth
    std::string sourceAddress;         // the local address to connect from, as 127.0.0.2
    std::string caFile;                // trusted certificate for https; peer checked against it
    std::string clientCertificate;     // PEM files of a client certificate and its key
    std::string clientKey;
    bool tlsAtMost12 = false;          // offer no TLS newer than 1.2
    long timeoutMs = 10000;
};

struct FetchResult {
    long status = 0;  // 0 when no answer came
    std::string head;
    std::string body;
    std::string error;  // curl's reason when the exchange failed

    // The value of the first header of that name (without regard to case), or empty.
    std::string Header(const std::string& name) const {
        std::size_t at = 0;
        while ((at = head.find("\r\n", at)) != std::string::npos) {
            at += 2;
            const std::size_t colon = head.find(':', at);
            const std::size_t end = head.find("\r\n", at);
            if (colon == std::string::npos || end == std::string::npos || colon > end) continue;
            if (colon - at == name.size() &&
                std::equal(name.begin(), name.end(), head.begin() + static_cast<long>(at),
                           [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
                const std::size_t first = head.find_first_not_of(' ', colon + 1);
                return head.substr(first, end - first);
            }
        }
        return {};
    }
};

inline FetchResult Fetch(const std::string& url, const FetchOptions& options = {}) {
    FetchResult result;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) throw std::runtime_error("curl_easy_init");
    CURL* handle = curl.get();
    const auto append = +[](char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    };
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, options.timeoutMs);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, append);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &result.head);
    if (options.method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (!options.method.empty()) {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, options.method.c_str());
    }
    curl_slist* headers = nullptr;
    for (const std::string& header : options.headers) headers = curl_slist_append(headers, header.c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, &curl_slist_free_all);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    if (!options.userPassword.empty()) {
        curl_easy_setopt(handle, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(handle, CURLOPT_USERPWD, options.userPassword.c_str());
    }
    if (!options.sourceAddress.empty()) curl_easy_setopt(handle, CURLOPT_INTERFACE, ("host!" + options.sourceAddress).c_str());
    if (!options.caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, options.caFile.c_str());
    if (!options.clientCertificate.empty()) {
        curl_easy_setopt(handle, CURLOPT_SSLCERT, options.clientCertificate.c_str());
        curl_easy_setopt(handle, CURLOPT_SSLKEY, options.clientKey.c_str());
    }
    if (options.tlsAtMost12) curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_0) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    if (const CURLcode code = curl_easy_perform(handle); code != CURLE_OK)
        result.error = error[0] != '\0' ? error : curl_easy_strerror(code);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
    return result;
}

// A gzip stream's contents; throws when it is not one whole stream.
inline std::string Gunzip(const std::string& gzipped) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzipped.data()));
    stream.avail_in = static_cast<uInt>(gzipped.size());
    std::string out;
    int result = Z_OK;
    while (result == Z_OK) {
        char chunk[65536];
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - stream.avail_out);
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END || stream.avail_in != 0) throw std::runtime_error("not one whole gzip stream");
    return out;
}

}  // namespace kx70::test
