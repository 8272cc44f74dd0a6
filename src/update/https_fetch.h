#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "base/result.h"

namespace update {

// One GET over HTTPS, with the server's certificate checked and every redirect kept on HTTPS.
struct FetchRequest {
    std::string url;
    // A body larger than this is refused.
    std::size_t max_bytes { 0 };
    // The whole transfer, from the first connection to the last byte.
    std::chrono::seconds timeout { 60 };
    // Takes the body piece by piece; false stops the transfer ("it could not be stored").
    std::function<bool(char const*, std::size_t)> sink;
};

class HttpsFetch {
public:
    virtual ~HttpsFetch() = default;
    // The error is a short description of what went wrong, for the end of a sentence.
    [[nodiscard]] virtual base::Status<std::string> get(FetchRequest const&) = 0;
};

}
