#pragma once

#include <string>

#include <webkit2/webkit2.h>

namespace platform::gtk {

// The address a request asks for; the empty text when there is none.
[[nodiscard]] inline std::string request_uri(WebKitURIRequest* request)
{
    char const* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

}
