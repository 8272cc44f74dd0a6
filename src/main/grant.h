#pragma once

#include <string>

#include "base/result.h"
#include "platform/app.h"
#include "url/url.h"

namespace shell {

// The AccessGrant text for a company server's origin; an error for a host that cannot be granted safely.
[[nodiscard]] base::Result<std::string, std::string> custom_server_grant_json(url::Url const& server);
// Gives the server's origin the page commands, in "main" and "preview", until the program ends.
void grant_custom_server(platform::App&, url::Url const& server);

}
