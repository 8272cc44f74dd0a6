#include "url/label_glob.h"

#include <fnmatch.h>

namespace url {

base::Result<LabelGlob, std::string> LabelGlob::compile(std::string_view pattern)
{
    // fnmatch reads C strings, so a NUL inside the pattern would silently cut it short.
    if (pattern.find('\0') != std::string_view::npos)
        return base::err(std::string("window label pattern contains a NUL character"));
    bool literal = pattern.find_first_of("*?[\\") == std::string_view::npos;
    return LabelGlob(std::string(pattern), literal);
}

bool LabelGlob::matches(std::string_view label) const
{
    if (m_literal)
        return label == m_text;
    if (label.find('\0') != std::string_view::npos)
        return false;
    return fnmatch(m_text.c_str(), std::string(label).c_str(), 0) == 0;
}

}
