#include "platform/linux/updater.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/descriptor.h"

namespace platform::os {

namespace {

constexpr auto MANIFEST_TIMEOUT = std::chrono::seconds(60);
constexpr auto PACKAGE_TIMEOUT = std::chrono::seconds(30 * 60);
constexpr std::size_t READ_CHUNK_BYTES = 64 * 1024;

// Reads the whole file through the descriptor, from its first byte, in chunks.
base::Status<std::string> read_chunks(int fd, std::function<void(std::uint8_t const*, std::size_t)> const& consume)
{
    std::vector<std::uint8_t> chunk(READ_CHUNK_BYTES);
    off_t offset = 0;
    while (true) {
        auto count = ::pread(fd, chunk.data(), chunk.size(), offset);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return base::err(system_error_text(errno));
        }
        if (count == 0)
            return base::Empty {};
        consume(chunk.data(), static_cast<std::size_t>(count));
        offset += count;
    }
}

// The package while it is neither verified nor installed: closed and removed unless it was renamed into place.
class TemporaryFile {
public:
    TemporaryFile(int fd, std::string path)
        : m_fd(fd)
        , m_path(std::move(path))
    {
    }
    ~TemporaryFile()
    {
        if (!m_installed)
            ::unlink(m_path.c_str());
    }
    TemporaryFile(TemporaryFile const&) = delete;
    TemporaryFile& operator=(TemporaryFile const&) = delete;

    [[nodiscard]] int fd() const { return m_fd.get(); }
    [[nodiscard]] std::string const& path() const { return m_path; }
    [[nodiscard]] bool close() { return m_fd.close(); }
    void set_installed() { m_installed = true; }

private:
    FileDescriptor m_fd;
    std::string m_path;
    bool m_installed { false };
};

void sync_folder(std::filesystem::path const& folder)
{
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Best effort: the rename has happened; this only hurries it to the disk.
    if (fd)
        (void)::fsync(fd.get());
}

class PendingRelease final : public PendingUpdate {
public:
    PendingRelease(std::shared_ptr<SelfUpdater::Setup const> setup, update::UpdateManifest manifest)
        : m_setup(std::move(setup))
        , m_manifest(std::move(manifest))
    {
    }

    [[nodiscard]] std::string version() const override { return m_manifest.version_text; }

    [[nodiscard]] base::Status<std::string> download_and_install() override
    {
        // One install at a time: a second one would download beside the first and could be overtaken by
        // its restart, leaving its unverified package behind.
        auto& slot = *m_setup->install_slot;
        if (!slot.try_take())
            return base::err(std::string("another update is being installed"));
        auto installed = install();
        if (!installed)
            slot.give_back();
        return installed;
    }

private:
    [[nodiscard]] base::Status<std::string> install()
    {
        auto const& target = m_setup->install_target;
        auto folder = target.parent_path();
        if (folder.empty())
            folder = ".";
        // Beside the installed program, so the final rename stays within one file system and is atomic.
        auto pattern = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
        int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            return base::err("the update cannot be written beside the installed program: " + system_error_text(errno));
        TemporaryFile package(fd, pattern);

        int write_error = 0;
        update::FetchRequest request {
            m_manifest.url,
            update::MAX_PACKAGE_BYTES,
            PACKAGE_TIMEOUT,
            [&](char const* data, std::size_t length) {
                write_error = write_all(package.fd(), std::string_view(data, length));
                return write_error == 0;
            },
        };
        auto fetched = m_setup->fetch->get(request);
        if (!fetched) {
            auto reason = write_error ? system_error_text(write_error) : fetched.error();
            return base::err("the update package could not be downloaded: " + reason);
        }

        // Nothing is made executable, let alone installed, before the signature holds.
        TRY(update::verify_minisign_signature(m_setup->settings.public_key, m_manifest.signature,
            [&](auto const& consume) { return read_chunks(package.fd(), consume); }));
        // The manifest itself is not signed: only the trusted comment says which release the package is, so
        // an older signed package offered under a newer version is refused here.
        TRY(update::check_release_comment(m_manifest, m_setup->product));

        if (::fchmod(package.fd(), 0755) != 0 || ::fsync(package.fd()) != 0 || !package.close())
            return base::err("the update could not be installed: " + system_error_text(errno));
        if (::rename(package.path().c_str(), target.c_str()) != 0)
            return base::err("the update could not be installed: " + system_error_text(errno));
        package.set_installed();
        sync_folder(folder);
        return base::Empty {};
    }

    std::shared_ptr<SelfUpdater::Setup const> m_setup;
    update::UpdateManifest m_manifest;
};

}

SelfUpdater::SelfUpdater(Setup setup)
{
    // A caller without a slot of its own still installs one at a time through this updater.
    if (!setup.install_slot)
        setup.install_slot = std::make_shared<InstallSlot>();
    m_setup = std::make_shared<Setup const>(std::move(setup));
}

base::Result<UpdateOffer, std::string> SelfUpdater::check()
{
    std::string body;
    update::FetchRequest request {
        m_setup->settings.endpoint,
        update::MAX_MANIFEST_BYTES,
        MANIFEST_TIMEOUT,
        [&](char const* data, std::size_t length) {
            body.append(data, length);
            return true;
        },
    };
    auto fetched = m_setup->fetch->get(request);
    if (!fetched)
        return base::err("the update manifest could not be fetched: " + fetched.error());
    auto manifest = update::parse_update_manifest(body);
    if (!manifest)
        return base::err("the update manifest cannot be read: " + manifest.release_error());
    if (!update::offers_update(*manifest, m_setup->current_version))
        return UpdateOffer(NoUpdate {});
    return UpdateOffer(std::make_unique<PendingRelease>(m_setup, std::move(*manifest)));
}

}
