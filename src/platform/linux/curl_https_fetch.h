#pragma once

#include <filesystem>
#include <optional>

#include "update/https_fetch.h"

namespace platform::os {

// HTTPS through libcurl. The library and its TLS stack are opened on the first request, not at start-up:
// most runs never check for an update, and loading them would cost every run memory and time.
class CurlHttpsFetch final : public update::HttpsFetch {
public:
    // Without a CA bundle the system's certificate store is trusted.
    explicit CurlHttpsFetch(std::optional<std::filesystem::path> ca_bundle = std::nullopt);

    [[nodiscard]] base::Status<std::string> get(update::FetchRequest const&) override;

private:
    std::optional<std::filesystem::path> m_ca_bundle;
};

}
