#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/linux/descriptor.h"

namespace platform::os {

// A private folder of ours (a real folder, not a link, owned by us, that nobody else may enter), held
// open. Everything done in it goes through the held descriptor, so the folder that was checked is the
// folder used, whatever is renamed or put at its path in the meantime.
class RuntimeFolder {
public:
    RuntimeFolder(FileDescriptor fd, std::filesystem::path path)
        : m_fd(std::move(fd))
        , m_path(std::move(path))
    {
    }

    [[nodiscard]] int fd() const { return m_fd.get(); }
    // Where the folder was found, for messages.
    [[nodiscard]] std::filesystem::path const& path() const { return m_path; }
    // A Unix-socket address of the entry `name` in this folder. It reaches the folder through the held
    // descriptor, so it is short however deep the folder lies, and it cannot lead anywhere else.
    [[nodiscard]] std::string address_of(std::string_view name) const;

private:
    FileDescriptor m_fd;
    std::filesystem::path m_path;
};

// The places the choice looks at, given by the environment's values (absent when unset).
struct RuntimeFolderPlaces {
    std::optional<std::string> runtime_dir; // $XDG_RUNTIME_DIR
    std::optional<std::string> tmp_dir;     // $TMPDIR
    std::optional<std::string> cache_home;  // $XDG_CACHE_HOME
    std::optional<std::string> home;        // $HOME
};

// The folder of ours for `bundle_id`, the first of these that is, or made by us now becomes, private:
// "<bundle id>" in the runtime folder when that is absolute and private itself, else
// "<bundle id>-<uid>" in the temporary folder ("/tmp" when unset), else the same in the cache folder
// ("~/.cache" when unset). Whatever else stands in a place (a file, a link, someone else's folder, one
// others may enter) is left as it is and the next place is tried: someone may be waiting in it. The
// error names every place and why it was passed over. Exposed for tests; open_runtime_folder() applies
// it to the real environment.
[[nodiscard]] base::Result<RuntimeFolder, std::string> choose_runtime_folder(std::string const& bundle_id, RuntimeFolderPlaces const&);
[[nodiscard]] base::Result<RuntimeFolder, std::string> open_runtime_folder(std::string const& bundle_id);

}
