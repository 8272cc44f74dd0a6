#pragma once

// Reads the public URL conformance data that the repository carries in tests/data/wpt-url (CMake names
// the folder as TENRU_WPT_DIR). Data that cannot be read fails its test: a skipped conformance test
// would hide that nothing was checked.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_text.h"

namespace conformance {

struct Data {
    nlohmann::json json;
    // How many lone UTF-16 surrogate escapes were read as U+FFFD (see base::replace_lone_surrogate_escapes).
    std::size_t replaced_surrogates { 0 };
};

inline std::filesystem::path data_dir() { return std::filesystem::path(TENRU_WPT_DIR); }

inline std::optional<Data> load(std::string_view file_name)
{
    std::ifstream file(data_dir() / std::string(file_name), std::ios::binary);
    if (!file)
        return std::nullopt;
    std::stringstream contents;
    contents << file.rdbuf();
    Data data;
    auto text = base::replace_lone_surrogate_escapes(contents.str(), data.replaced_surrogates);
    data.json = nlohmann::json::parse(text, nullptr, false);
    if (data.json.is_discarded())
        return std::nullopt;
    return data;
}

inline std::string missing_note(std::string_view file_name)
{
    return "conformance data " + std::string(file_name) + " cannot be read from " + data_dir().string();
}

inline std::string text_of(nlohmann::json const& object, char const* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

}
