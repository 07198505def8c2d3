#pragma once
// What a request brings, read from libmicrohttpd: its headers and query parameters, its source
// address, its TLS session, and the shape RequestShape judges.
#include <gnutls/gnutls.h>
#include <microhttpd.h>

#include <optional>
#include <string>
#include <string_view>

#include "collector/web/RequestShape.h"

namespace kx70 {

// The value by name (a header's name in any case), nothing when not given.
std::optional<std::string_view> ConnectionValue(MHD_Connection* connection, MHD_ValueKind kind, const char* name);

// Every Accept-Encoding header of the request, joined as one list.
std::string AcceptEncoding(MHD_Connection* connection);

const sockaddr* ClientAddress(MHD_Connection* connection);  // null when the library does not tell

gnutls_session_t TlsSession(MHD_Connection* connection);  // null without TLS

// target: the request line's target as sent, up to the first NUL; url and version as the
// library hands them to the request.
RequestShape ShapeOf(MHD_Connection* connection, std::string_view target, const char* url, const char* method,
                     const char* version);

}  // namespace kx70
