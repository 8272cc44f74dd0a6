#pragma once

// Reads the public URL conformance data from the folder that CMake names (TENRU_WPT_DIR). The data
// is never copied into this repository; tests skip with a note where the folder is missing.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace conformance {

struct Data {
    nlohmann::json json;
    // How many lone UTF-16 surrogate escapes were read as U+FFFD (see read_tolerant_json).
    std::size_t replaced_surrogates { 0 };
};

inline std::filesystem::path data_dir() { return std::filesystem::path(TENRU_WPT_DIR); }

namespace detail {

inline int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

inline std::optional<unsigned> read_u_escape(std::string_view text, std::size_t at)
{
    // text[at] is the backslash of "\uXXXX".
    if (at + 6 > text.size() || text[at + 1] != 'u')
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        int digit = hex_digit(text[i]);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

}

// Some data files hold lone UTF-16 surrogates ("\ud900"), which a strict JSON reader refuses for
// the whole file. They cannot occur in UTF-8 input, so each one is read as U+FFFD instead; the
// affected cases then test the replacement character, which is what a UTF-8 caller would pass.
inline std::string replace_lone_surrogate_escapes(std::string_view text, std::size_t& replaced)
{
    std::string output;
    output.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!in_string) {
            if (c == '"')
                in_string = true;
            output.push_back(c);
            continue;
        }
        if (c == '"') {
            in_string = false;
            output.push_back(c);
            continue;
        }
        if (c != '\\') {
            output.push_back(c);
            continue;
        }
        auto unit = detail::read_u_escape(text, i);
        if (!unit || *unit < 0xD800 || *unit > 0xDFFF) {
            // An ordinary escape: copy the backslash and the escaped character together.
            output.push_back(c);
            if (i + 1 < text.size())
                output.push_back(text[++i]);
            continue;
        }
        if (*unit <= 0xDBFF) {
            auto next = detail::read_u_escape(text, i + 6);
            if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
                output.append(text.substr(i, 12));
                i += 11;
                continue;
            }
        }
        output.append("\\uFFFD");
        ++replaced;
        i += 5;
    }
    return output;
}

inline std::optional<Data> load(std::string_view file_name)
{
    std::ifstream file(data_dir() / std::string(file_name), std::ios::binary);
    if (!file)
        return std::nullopt;
    std::stringstream contents;
    contents << file.rdbuf();
    Data data;
    auto text = replace_lone_surrogate_escapes(contents.str(), data.replaced_surrogates);
    data.json = nlohmann::json::parse(text, nullptr, false);
    if (data.json.is_discarded())
        return std::nullopt;
    return data;
}

inline std::string missing_note(std::string_view file_name)
{
    return "conformance data " + std::string(file_name) + " not found in " + data_dir().string() + "; skipped";
}

inline std::string text_of(nlohmann::json const& object, char const* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

}
