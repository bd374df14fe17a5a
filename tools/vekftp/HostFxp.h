// The server-to-server transfer: a second engine object logged in to the other server; the
// first URL's server sends SOURCE, the second's stores it as DEST.
#pragma once

#include <string>

#include "EngineLibrary.h"
#include "HostOptions.h"
#include "HostSession.h"

namespace vekftp::host {

// Raises EHostFailure with each server's last reply when the transfer fails.
void SiteToSite(TEngineLibrary& library, THostSession& source, const THostOptions& options, const std::string& url,
                const std::string& sourcePath, const std::string& destPath);

} // namespace vekftp::host
