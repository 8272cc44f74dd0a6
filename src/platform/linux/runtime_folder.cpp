#include "platform/linux/runtime_folder.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::os {

namespace {

enum class Create {
    No,
    Yes,
};

// Opens the folder `name` (relative to the folder `parent`, or an absolute path with AT_FDCWD) without
// following a link in its place, and keeps it only when it is private and ours. The checks look at the
// opened folder itself, so nothing can be swapped in between the look and the use.
base::Result<FileDescriptor, std::string> open_private_folder(int parent, char const* name, Create create)
{
    if (create == Create::Yes && ::mkdirat(parent, name, 0700) != 0 && errno != EEXIST)
        return base::err("cannot be made: " + system_error_text(errno));
    // A file, a device or a named pipe in the folder's place is refused by the path lookup, before it is opened.
    FileDescriptor fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info { };
    if (!fd && (errno == ELOOP || errno == ENOTDIR)) {
        bool link = ::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
        return base::err(std::string(link ? "is a link" : "is not a folder"));
    }
    if (!fd)
        return base::err("cannot be opened: " + system_error_text(errno));
    if (::fstat(fd.get(), &info) != 0)
        return base::err("cannot be examined: " + system_error_text(errno));
    if (info.st_uid != ::getuid())
        return base::err(std::string("belongs to another user"));
    if ((info.st_mode & 077) != 0)
        return base::err(std::string("may be entered by others"));
    return fd;
}

std::optional<std::filesystem::path> absolute_path(std::optional<std::string> const& text)
{
    if (!text || !text->starts_with('/'))
        return std::nullopt;
    return std::filesystem::path(*text);
}

std::optional<std::string> environment(char const* name)
{
    auto const* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

}

std::string RuntimeFolder::address_of(std::string_view name) const
{
    auto address = "/proc/self/fd/" + std::to_string(m_fd.get()) + "/";
    address.append(name);
    return address;
}

base::Result<RuntimeFolder, std::string> choose_runtime_folder(std::string const& bundle_id, RuntimeFolderPlaces const& places)
{
    std::string passed_over;
    auto note = [&](std::filesystem::path const& place, std::string const& reason) {
        passed_over += (passed_over.empty() ? "" : "; ") + place.string() + " " + reason;
    };

    if (auto runtime = absolute_path(places.runtime_dir)) {
        auto parent = open_private_folder(AT_FDCWD, runtime->c_str(), Create::No);
        auto place = *runtime / bundle_id;
        if (!parent) {
            note(*runtime, parent.error());
        } else if (auto folder = open_private_folder(parent->get(), bundle_id.c_str(), Create::Yes)) {
            return RuntimeFolder(std::move(*folder), place);
        } else {
            note(place, folder.error());
        }
    } else if (places.runtime_dir) {
        note(*places.runtime_dir, "is not an absolute path");
    }

    // A folder of our own in a shared place. The temporary folder comes first, as it is local to this
    // machine; the cache folder is the user's own, where nobody else can take the name.
    std::vector<std::filesystem::path> candidates;
    auto leaf = bundle_id + "-" + std::to_string(::getuid());
    candidates.push_back(absolute_path(places.tmp_dir).value_or("/tmp") / leaf);
    if (auto cache = absolute_path(places.cache_home))
        candidates.push_back(*cache / leaf);
    else if (auto home = absolute_path(places.home))
        candidates.push_back(*home / ".cache" / leaf);
    for (auto const& place : candidates) {
        std::error_code ignored;
        std::filesystem::create_directories(place.parent_path(), ignored);
        auto folder = open_private_folder(AT_FDCWD, place.c_str(), Create::Yes);
        if (folder)
            return RuntimeFolder(std::move(*folder), place);
        note(place, folder.error());
    }
    return base::err("no private folder can be had: " + passed_over);
}

base::Result<RuntimeFolder, std::string> open_runtime_folder(std::string const& bundle_id)
{
    return choose_runtime_folder(bundle_id, RuntimeFolderPlaces {
        environment("XDG_RUNTIME_DIR"), environment("TMPDIR"), environment("XDG_CACHE_HOME"), environment("HOME") });
}

}
