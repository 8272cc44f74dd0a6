#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "platform/state_file.h"

namespace platform {

class Notifications {
public:
    virtual ~Notifications() = default;
    // Shows a desktop notification; the outcome is best effort.
    virtual bool show(std::string const& title, std::string const& body) = 0;
};

class Opener {
public:
    virtual ~Opener() = default;
    // Hands the address to the desktop's default handler; never through a shell.
    virtual bool open_url(std::string const& url) = 0;
};

class Paths {
public:
    virtual ~Paths() = default;
    // The application-data folder (not created); absent when it cannot be determined.
    [[nodiscard]] virtual std::optional<std::filesystem::path> app_data_dir() const = 0;
    [[nodiscard]] virtual std::optional<std::filesystem::path> download_dir() const = 0;
    [[nodiscard]] virtual std::filesystem::path temp_dir() const = 0;
    // The reader and writer of the state files.
    [[nodiscard]] virtual StateFileStore const& state_files() const = 0;

    // The state file of this name in the application-data folder; absent when the folder cannot be
    // determined, and the value then lasts for this run only.
    [[nodiscard]] std::optional<StateFile> state_file(std::string_view name) const
    {
        auto folder = app_data_dir();
        if (!folder)
            return std::nullopt;
        return StateFile(state_files(), *folder, std::string(name));
    }
};

class PendingUpdate {
public:
    virtual ~PendingUpdate() = default;
    [[nodiscard]] virtual std::string version() const = 0;
    // Downloads, verifies the signature and installs; blocks the calling worker thread.
    [[nodiscard]] virtual base::Status<std::string> download_and_install() = 0;
};

// A check's answer when no newer version is offered: a value of its own, so an update on offer is never null.
struct NoUpdate { };
using UpdateOffer = std::variant<NoUpdate, std::unique_ptr<PendingUpdate>>;

class Updater {
public:
    virtual ~Updater() = default;
    // Fetches the update manifest: NoUpdate, or a newer version (never null). Blocks the calling worker thread.
    [[nodiscard]] virtual base::Result<UpdateOffer, std::string> check() = 0;
};

// The answer of the notification-authorisation request: granted, and an optional error text.
using NotificationAuthorizationHandler = void (*)(bool granted, std::optional<std::string> error);

// The desktop's stand-in for the application-bundle questions.
class Bundle {
public:
    virtual ~Bundle() = default;
    // Absent when the program does not run from an installed application bundle.
    [[nodiscard]] virtual std::optional<std::string> main_bundle_identifier() const = 0;
    // options: badge 1, sound 2, alert 4. Does not wait for the answer.
    virtual void request_notification_authorization(unsigned options, NotificationAuthorizationHandler) = 0;
};

}
