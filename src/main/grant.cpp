#include "main/grant.h"


#include <nlohmann/json.hpp>

#include "base/diagnostics.h"
#include "context/access.h"
#include "main/names.h"
#include "url/pattern.h"

namespace shell {

namespace {

constexpr std::string_view IDENTIFIER_PREFIX = "custom-server-";
constexpr std::string_view DESCRIPTION = "회사 서버(온프렘) 화면이 셸 명령을 부를 수 있게";
constexpr std::string_view WINDOWS[] = { MAIN_WINDOW_LABEL, PREVIEW_WINDOW_LABEL };
// The same commands the built-in grant gives the cloud pages; the own ones in the dispatcher's order.
constexpr std::string_view PERMISSIONS[] = {
    "core:default",
    "core:window:allow-start-dragging",
    "allow-alive",
    "allow-set-badge",
    "allow-notify-msg",
    "allow-open-external",
    "allow-open-preview",
    "allow-expect-download",
    "allow-update-check",
    "allow-update-install",
    "allow-set-server",
    "allow-get-server",
    "allow-clear-server",
};

std::string origin_text(url::Url const& server, std::string_view host)
{
    std::string text = server.scheme;
    text.append("://").append(host);
    if (server.port)
        text.append(":").append(std::to_string(*server.port));
    return text;
}

}

base::Result<std::string, std::string> custom_server_grant_json(url::Url const& server)
{
    if (server.scheme != "http" && server.scheme != "https")
        return base::err("a company server must use http or https, not \"" + server.scheme + "\"");
    if (!server.host || server.host->empty())
        return base::err(std::string { "a company server needs a host" });
    auto const& host = *server.host;

    // The remote URL texts are read as URL patterns. A host may hold characters that pattern syntax reserves
    // (a "*" or "+" survives host parsing, and an IPv6 address brings brackets and colons), so the host is
    // written escaped with a backslash: "https://a\*b.example/*" grants that one host, not a wildcard. The
    // escaped text is what the grant's JSON carries (there, as JSON writes a backslash, doubled).
    auto pattern_origin = origin_text(server, url::escape_pattern_string(host));

    // Whatever the escaping, the patterns must admit the server's own pages; a host the pattern syntax cannot
    // express is refused here rather than granted a pattern that means something else.
    auto own_page = url::parse(origin_text(server, host) + "/");
    for (auto const& text : { pattern_origin + "/*", pattern_origin }) {
        auto pattern = url::UrlPattern::compile_origin(text);
        if (pattern.is_error() || !own_page || !pattern->matches(*own_page))
            return base::err("the company server's host \"" + host + "\" cannot be granted");
    }

    std::string identifier { IDENTIFIER_PREFIX };
    for (char c : host)
        identifier.push_back(c == '.' ? '-' : c);

    // nlohmann's object is an ordered map, so the keys come out in byte order; arrays keep their order.
    nlohmann::json grant = nlohmann::json::object();
    grant["identifier"] = identifier;
    grant["description"] = DESCRIPTION;
    grant["windows"] = nlohmann::json::array();
    for (auto window : WINDOWS)
        grant["windows"].push_back(window);
    auto urls = nlohmann::json::array();
    urls.push_back(pattern_origin + "/*");
    urls.push_back(pattern_origin);
    grant["remote"] = nlohmann::json::object();
    grant["remote"]["urls"] = std::move(urls);
    grant["permissions"] = nlohmann::json::array();
    for (auto permission : PERMISSIONS)
        grant["permissions"].push_back(permission);
    // Compact, UTF-8 as it is; the replacing handler only keeps dump() from throwing, our texts are valid.
    return grant.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void grant_custom_server(platform::App& app, url::Url const& server)
{
    auto text = custom_server_grant_json(server);
    if (text.is_error()) {
        base::write_diagnostic_line("company server not granted: " + text.error());
        return;
    }
    auto status = app.access_authority().add_access_grant(*text);
    if (status.is_error())
        base::write_diagnostic_line("company server not granted: " + status.error());
}

}
