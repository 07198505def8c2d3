/*
 * Collects the versions once, at the first call, and returns that same object afterwards.
 */
#include "collector/metrics/BuildInfo.h"

#include <QtGlobal>
#include <curl/curl.h>

namespace kx70 {

const BuildInfo& ThisBuild() {
    static const BuildInfo build{KX70_VERSION, curl_version_info(CURLVERSION_NOW)->version, qVersion()};
    return build;
}

}  // namespace kx70
