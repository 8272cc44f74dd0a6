#pragma once

#include <optional>
#include <string>

#include "base/locked.h"
#include "platform/app.h"
#include "url/url.h"

namespace shell {

using TimePoint = platform::Clock::TimePoint;

// The name the page announced for its next download; taken by the download handler.
struct PendingDownload {
    base::Locked<std::optional<std::string>> file_name;
};

// The chosen company server's origin; empty means the cloud.
struct CustomServer {
    base::Locked<std::optional<url::Url>> origin;
};

// A copy of the chosen company server's origin; absent for the cloud and before the state is registered.
[[nodiscard]] inline std::optional<url::Url> saved_custom_server(platform::App& app)
{
    auto* server = app.states().try_state<CustomServer>();
    if (!server)
        return std::nullopt;
    return server->origin.get();
}

// The watchdog's record; each field has its own lock and they are never taken together.
struct Liveness {
    explicit Liveness(TimePoint now)
        : last_alive(now)
    {
    }
    base::Locked<TimePoint> last_alive;
    base::Locked<std::optional<TimePoint>> probe_sent;
    base::Locked<std::optional<TimePoint>> last_reload;
    base::Locked<bool> armed { false };
};

// The remote web application's entry page: the development URL, the company server's "/app" or the cloud's.
struct AppUrl {
    explicit AppUrl(url::Url url)
        : entry_url(std::move(url))
    {
    }
    base::Locked<url::Url> entry_url;
};

// The main web view's zoom factor.
struct ZoomLevel {
    explicit ZoomLevel(double value)
        : level(value)
    {
    }
    base::Locked<double> level;
};

}
