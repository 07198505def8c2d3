#pragma once
// How answers go out through libmicrohttpd: every one with the headers the web configuration
// adds; a route's whole page gzipped as the client takes it and counted in the budget of
// pages not yet taken (past it: 503 with Retry-After), a body in pieces chunked, and the
// endpoint's own short texts (refusals, 401, 404). Called on the server's threads, many at once.
#include <microhttpd.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>

#include "collector/web/AnswerBytes.h"
#include "collector/web/RequestShape.h"
#include "collector/web/Route.h"
#include "collector/web/WebConfig.h"

namespace kx70 {

class HttpAnswers {
public:
    explicit HttpAnswers(std::size_t pendingAnswerBytes) : budget_(pendingAnswerBytes) {}

    // Headers added to every answer from now on, from any thread.
    void SetConfiguredHeaders(ResponseHeaders headers);

    MHD_Result QueueRouteAnswer(MHD_Connection* connection, RouteAnswer answer);
    MHD_Result QueueShortAnswer(MHD_Connection* connection, unsigned status, std::string_view text,
                                std::string_view header = {}, std::string_view value = {});
    // The refused shape's answer; the connection is closed after it, so that nothing the
    // request brought is read as another request.
    MHD_Result QueueRefusal(MHD_Connection* connection, const ShapeRefusal& refusal);
    // 401 with WWW-Authenticate, for a request without a user's right name and password.
    MHD_Result QueueCredentialsNeeded(MHD_Connection* connection);

private:
    MHD_Result QueuePage(MHD_Connection* connection, RouteAnswer answer);
    MHD_Result QueuePieces(MHD_Connection* connection, RouteAnswer answer);
    void AddConfiguredHeaders(MHD_Response* response);
    MHD_Result Queue(MHD_Connection* connection, unsigned status, MHD_Response* response);

    PendingAnswerBudget budget_;
    std::mutex configuredMutex_;
    std::shared_ptr<const ResponseHeaders> configured_ = std::make_shared<const ResponseHeaders>();
};

}  // namespace kx70
