/*
 * Reads single values, repeated headers and connection details out of libmicrohttpd and hands them
 * on in standard or library types. Where headers must be walked, a lambda without captures serves
 * as the C callback and writes its result through the void pointer. Returned views and pointers
 * refer to memory of the connection, so they must not be kept beyond the request.
 */
#include "collector/web/RequestValues.h"

#include <strings.h>

#include <utility>

namespace kx70 {

std::optional<std::string_view> ConnectionValue(MHD_Connection* connection, MHD_ValueKind kind, const char* name) {
    const char* value = MHD_lookup_connection_value(connection, kind, name);
    // A value given but empty comes back as an empty view, distinct from nullopt.
    return value == nullptr ? std::nullopt : std::optional<std::string_view>(value);
}

std::string AcceptEncoding(MHD_Connection* connection) {
    std::string joined;
    // A lookup by name would return just one of several headers of that name; the walk turns
    // "gzip" and "br" on two lines into "gzip,br".
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void* out, MHD_ValueKind, const char* key, const char* value) {
            if (strcasecmp(key, MHD_HTTP_HEADER_ACCEPT_ENCODING) == 0) {
                auto& list = *static_cast<std::string*>(out);
                if (!list.empty()) list += ',';
                list += value;
            }
            return MHD_YES;
        },
        &joined);
    return joined;
}

const sockaddr* ClientAddress(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return info == nullptr ? nullptr : info->client_addr;
}

gnutls_session_t TlsSession(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
    return info == nullptr ? nullptr : static_cast<gnutls_session_t>(info->tls_session);
}

RequestShape ShapeOf(MHD_Connection* connection, std::string_view target, const char* url, const char* method,
                     const char* version) {
    // For "/metrics HTTP/1.1" the target has 8 bytes and version starts at url + 9. With a NUL
    // after "/me" the target has 3 bytes, and url + 4 is not where version starts, so targetCut is
    // set. A request line without a version is not judged this way.
    RequestShape shape;
    shape.method = method;
    shape.target = target;
    // libmicrohttpd 0.9.75 parses the request line in place: the target, a NUL where the
    // space was, the version. A target that ends sooner held a NUL byte of its own.
    shape.targetCut = version != nullptr && *version != '\0' && url + target.size() + 1 != version;
    std::pair<int, bool> counted{0, false};
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void* out, MHD_ValueKind, const char* key, const char*) {
            auto& [lengths, chunked] = *static_cast<std::pair<int, bool>*>(out);
            if (strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0) ++lengths;
            if (strcasecmp(key, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0) chunked = true;
            return MHD_YES;
        },
        &counted);
    shape.contentLengths = counted.first;
    shape.transferEncoding = counted.second;
    return shape;
}

}  // namespace kx70
