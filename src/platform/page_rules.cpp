/*
 * Classifies page addresses: whether the calling document is local, whether the web view loads a
 * scheme itself, and what becomes of a navigation request.
 */
#include "platform/page_rules.h"

#include <array>

#include "base/ascii.h"
#include "context/assets.h"
#include "url/url.h"

namespace platform {

namespace {

std::string_view scheme_of(std::string_view uri)
{
    // The scheme is all before the first colon, e.g. "mailto" in "mailto:a@b"; no colon gives an
    // empty view.
    auto colon = uri.find(':');
    if (colon == std::string_view::npos)
        return {};
    return uri.substr(0, colon);
}

template<std::size_t N>
bool scheme_is_one_of(std::string_view uri, std::array<std::string_view, N> const& schemes)
{
    auto scheme = scheme_of(uri);
    for (auto candidate : schemes) {
        if (base::equals_ignoring_ascii_case(scheme, candidate))
            return true;
    }
    return false;
}

}

context::CallingPage calling_page_for(std::string_view document_url)
{
    if (document_url.starts_with(context::INTERNAL_ORIGIN)) {
        auto rest = document_url.substr(context::INTERNAL_ORIGIN.size());
        // The origin must end here, so the origin plus "/index.html" is local, while a longer host
        // beginning with the same text is remote.
        if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#')
            return { context::CallingPage::Kind::Local, {} };
    }
    return { context::CallingPage::Kind::Remote, std::string(document_url) };
}

bool is_loaded_in_web_view(std::string_view uri)
{
    // Compared ignoring ASCII case, so "HTTPS:" counts as https.
    static constexpr std::array<std::string_view, 8> schemes { "http", "https", context::INTERNAL_SCHEME, "about", "data", "blob", "file", "javascript" };
    return scheme_is_one_of(uri, schemes);
}

NavigationRequestStep step_for_navigation_request(std::string_view uri, UserGesture gesture)
{
    if (is_loaded_in_web_view(uri))
        return NavigationRequestStep::Load;
    // For any other scheme may_hand_to_desktop, given the gesture, picks between asking the policy
    // and dropping.
    return context::may_hand_to_desktop(uri, gesture) ? NavigationRequestStep::AskPolicy : NavigationRequestStep::Drop;
}

}
