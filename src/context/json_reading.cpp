/*
 * Reads a JSON list whose items must all be texts; every error message begins with the caller's
 * `what`, so the grant reader can name the field at fault.
 */
#include "context/json_reading.h"

namespace context {

base::Result<std::vector<std::string>, std::string> read_text_list(nlohmann::json const& value, std::string_view what)
{
    if (!value.is_array())
        return base::err(std::string { what } + " is not a list");
    std::vector<std::string> texts;
    for (auto const& item : value) {
        // One non-text item fails the whole list, and the texts read before it are dropped.
        if (!item.is_string())
            return base::err(std::string { what } + " holds a value that is not a text");
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

}
