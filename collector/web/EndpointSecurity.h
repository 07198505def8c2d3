#pragma once
// The endpoint's TLS and basic auth as the web configuration file gives them, at start and
// on SIGHUP.
#include "collector/web/MetricsServer.h"
#include "collector/web/WebConfig.h"

// Who basic auth lets in: the file's users, each password checked against its bcrypt hash
// and remembered once right; everyone when the file names no users.
kx70::CredentialsCheck BasicAuthCheck(const kx70::WebConfig& web);

// Takes the web configuration read again into a running server. Only what changed is
// touched: a new TLS set-up ends the connections of the old one, and new users forget the
// passwords remembered for the old ones. A TLS set-up the server cannot take changes nothing
// of TLS and is told in the journal.
void ApplyWebConfigChanges(kx70::MetricsServer& server, const kx70::WebConfig& before, const kx70::WebConfig& now);
