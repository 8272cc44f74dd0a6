// Drives the real updater once and prints its outcome as one JSON line, for tests/e2e/test_updater.py.
//
//   updater_driver --endpoint URL --pubkey BASE64 --version X.Y.Z --target FILE [--ca FILE] check|install
//
// check prints {"update": "<version>"}, {"update": null} or {"error": "<text>"}; install runs what the page's
// update_install runs short of the restart and prints {"installed": "<version>"} or {"rejected": "<text>"}.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <memory>

#include "platform/linux/curl_https_fetch.h"
#include "platform/linux/updater.h"
#include "update/semver.h"

namespace {

void print(nlohmann::json const& line)
{
    std::puts(line.dump().c_str());
    std::fflush(stdout);
}

int usage()
{
    std::fputs("usage: updater_driver --endpoint URL --pubkey BASE64 --version X.Y.Z --target FILE [--ca FILE] check|install\n", stderr);
    return 2;
}

}

int main(int argc, char** argv)
{
    std::optional<std::string> endpoint, pubkey, version, target, ca, action;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        auto value = [&](std::optional<std::string>& slot) {
            if (i + 1 < argc)
                slot = argv[++i];
        };
        if (argument == "--endpoint")
            value(endpoint);
        else if (argument == "--pubkey")
            value(pubkey);
        else if (argument == "--version")
            value(version);
        else if (argument == "--target")
            value(target);
        else if (argument == "--ca")
            value(ca);
        else if (argument == "check" || argument == "install")
            action = std::string(argument);
        else
            return usage();
    }
    if (!endpoint || !pubkey || !version || !target || !action)
        return usage();

    // The settings exactly as the application context carries them.
    nlohmann::json settings = { { "endpoints", { *endpoint } }, { "pubkey", *pubkey } };
    auto read = update::read_updater_settings(settings);
    if (!read) {
        print({ { *action == "check" ? "error" : "rejected", read.error() } });
        return 0;
    }
    auto current = update::parse_semantic_version(*version);
    if (!current)
        return usage();
    std::optional<std::filesystem::path> ca_bundle;
    if (ca)
        ca_bundle = *ca;
    platform::os::SelfUpdater updater({ std::move(*read), "tenru-desktop", std::move(*current), *target,
        std::make_shared<platform::os::CurlHttpsFetch>(ca_bundle), nullptr });

    auto checked = updater.check();
    auto const* update = checked ? std::get_if<std::unique_ptr<platform::PendingUpdate>>(&*checked) : nullptr;
    if (*action == "check") {
        if (checked.is_error())
            print({ { "error", checked.error() } });
        else if (!update)
            print({ { "update", nullptr } });
        else
            print({ { "update", (*update)->version() } });
        return 0;
    }
    if (checked.is_error()) {
        print({ { "rejected", checked.error() } });
        return 0;
    }
    if (!update) {
        print({ { "rejected", "no_update" } });
        return 0;
    }
    auto installed = (*update)->download_and_install();
    if (installed.is_error())
        print({ { "rejected", installed.error() } });
    else
        print({ { "installed", (*update)->version() } });
    return 0;
}
