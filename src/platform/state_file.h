#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/result.h"

namespace platform {

// The small files in which the program keeps what it remembers between runs (the company server, the
// zoom factor, the downloads under way, window geometry). The platform's one reader and writer serves
// all of them, so every state file shares the same guarantees: a reader never waits on what sits in a
// file's place and reads back only regular files, a crash never leaves a half-written file, and two
// writers, in one process or two, never mix one file.
class StateFileStore {
public:
    virtual ~StateFileStore() = default;
    // The whole content; absent when the file is missing, cannot be read, is not a regular file or is
    // too large to be one of ours.
    [[nodiscard]] virtual std::optional<std::string> read(std::filesystem::path const&) const = 0;
    // Replaces the file whole: the old text or the new one, never a mix. Something other than a regular
    // file (or a link) in the path's place is left alone and reported. The error is the system's text.
    virtual base::Status<std::string> replace(std::filesystem::path const&, std::string_view text) const = 0;
    // Removes what writers of this path left behind when they were killed mid-write; a write still
    // under way is never disturbed.
    virtual void remove_leftovers(std::filesystem::path const&) const = 0;
};

// One state file: its name, where it lives and the store that reads and writes it.
class StateFile {
public:
    StateFile(StateFileStore const& store, std::filesystem::path const& folder, std::string name)
        : m_store(&store)
        , m_name(std::move(name))
        , m_path(folder / m_name)
    {
    }

    [[nodiscard]] std::string const& name() const { return m_name; }
    [[nodiscard]] std::filesystem::path const& path() const { return m_path; }

    // What a write killed half-way left behind goes first; the file itself is only read.
    [[nodiscard]] std::optional<std::string> read() const
    {
        m_store->remove_leftovers(m_path);
        return m_store->read(m_path);
    }

    // Makes the folder when it is missing, then replaces the file whole. A folder that cannot be made
    // shows up as the write's error.
    base::Status<std::string> write(std::string_view text) const
    {
        std::error_code ignored;
        std::filesystem::create_directories(m_path.parent_path(), ignored);
        return m_store->replace(m_path, text);
    }

private:
    StateFileStore const* m_store;
    std::string m_name;
    std::filesystem::path m_path;
};

}
