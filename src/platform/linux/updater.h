#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "base/result.h"
#include "platform/services.h"
#include "update/https_fetch.h"
#include "update/manifest.h"

namespace platform::os {

// Held by the one install under way in the process; the others are refused while it is held. After a
// successful install it stays held: the program restarts and nothing more is installed before that.
class InstallSlot {
public:
    [[nodiscard]] bool try_take() { return !m_taken.exchange(true); }
    void give_back() { m_taken.store(false); }

private:
    std::atomic<bool> m_taken { false };
};

// Fetches the manifest and packages over HTTPS only. The installed program is replaced by a rename in its
// own folder, and only after the package's signature verified and named the offered release; any failure
// leaves it untouched, with nothing beside it.
class SelfUpdater final : public Updater {
public:
    struct Setup {
        update::UpdaterSettings settings;
        std::string product; // as the release's trusted comment names it
        update::SemanticVersion current_version;
        std::filesystem::path install_target;
        std::shared_ptr<update::HttpsFetch> fetch;
        std::shared_ptr<InstallSlot> install_slot; // one of its own when absent
    };

    explicit SelfUpdater(Setup);

    [[nodiscard]] base::Result<UpdateOffer, std::string> check() override;

private:
    std::shared_ptr<Setup const> m_setup;
};

}
