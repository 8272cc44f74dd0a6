#include "platform/gtk/web_context.h"

#include <system_error>
#include <vector>

#include "base/diagnostics.h"
#include "context/app_context.h"
#include "platform/gtk/asset_scheme.h"
#include "platform/gtk/web_extension/navigation_protocol.h"

namespace platform::gtk {

namespace {

constexpr char const* CONTEXT_KEY = "tenru-web-context";

// The extension's folder: beside the program in the build tree, else where it is installed.
std::optional<std::filesystem::path> web_extensions_folder(std::filesystem::path const& executable)
{
    std::error_code error;
    auto folder = executable.parent_path();
    for (auto const* relative : { web_extension::BUILD_TREE_FOLDER, web_extension::INSTALLED_FOLDER }) {
        auto candidate = (folder / relative).lexically_normal();
        if (std::filesystem::is_directory(candidate, error))
            return candidate;
    }
    return std::nullopt;
}

GObjectPtr<WebKitWebsiteDataManager> make_data_manager(std::optional<std::filesystem::path> const& app_data_dir)
{
    if (!app_data_dir)
        return GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
    auto data = (*app_data_dir / "webkit").string();
    auto cache = (*app_data_dir / "webkit-cache").string();
    return GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
}

}

WebContext::WebContext(App& app, std::filesystem::path const& executable, std::optional<std::filesystem::path> app_data_dir)
    : m_app(app)
{
    auto data_manager = make_data_manager(app_data_dir);
    m_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    // The hosted page is remote content; its process gets no more of the system than it needs. This
    // must happen before the first web view exists, which is why the context is made here.
    webkit_web_context_set_sandbox_enabled(m_context.get(), TRUE);
    g_object_set_data(G_OBJECT(m_context.get()), CONTEXT_KEY, this);
    if (auto folder = web_extensions_folder(executable)) {
        // This also shows the folder, read-only, to the sandboxed web process, which loads the extension
        // from there. Adding it to the sandbox a second time would only risk a crash: WebKit's own call for
        // that compares the path with the resolved home folder without looking whether the home resolved,
        // and a home that does not exist or cannot be searched makes it read a null pointer.
        webkit_web_context_set_web_extensions_directory(m_context.get(), folder->c_str());
    } else {
        // Without it a refused address is still kept from the top level, only after its request was sent.
        base::write_diagnostic_line("web-process extension not found; refused addresses are stopped when their response comes");
    }
    g_signal_connect(m_context.get(), "initialize-web-extensions", G_CALLBACK(on_initialize_web_extensions), this);
    register_asset_scheme(m_context.get(), *app.context().assets);
    g_signal_connect(m_context.get(), "download-started", G_CALLBACK(on_download_started), this);
}

WebContext* WebContext::from(WebKitWebContext* context)
{
    return static_cast<WebContext*>(g_object_get_data(G_OBJECT(context), CONTEXT_KEY));
}

void WebContext::set_page_policy(std::uint64_t page_id, web_extension::PagePolicy policy)
{
    m_page_policies[page_id] = std::move(policy);
    send_page_policies();
}

void WebContext::forget_page(std::uint64_t page_id)
{
    m_page_policies.erase(page_id);
    m_navigating.erase(page_id);
    send_page_policies();
}

void WebContext::set_navigating(std::uint64_t page_id, bool navigating)
{
    if (navigating)
        m_navigating.insert(page_id);
    else
        m_navigating.erase(page_id);
    send_page_policies();
}

web_extension::PagePolicies WebContext::table() const
{
    auto table = m_page_policies;
    std::vector<web_extension::PagePolicy> navigating;
    for (auto page_id : m_navigating) {
        if (auto found = m_page_policies.find(page_id); found != m_page_policies.end())
            navigating.push_back(found->second);
    }
    if (auto next = web_extension::policy_for_next_page(navigating))
        table[web_extension::NEXT_PAGE] = std::move(*next);
    return table;
}

void WebContext::send_page_policies()
{
    auto now = table();
    if (now == m_sent)
        return;
    m_sent = std::move(now);
    // The whole table, so that no web process keeps a page's policy that a message it missed replaced.
    // Messages to a web process arrive in the order they are sent, before any later load or policy answer.
    auto* message = webkit_user_message_new(web_extension::POLICIES_MESSAGE, web_extension::policies_to_variant(m_sent));
    webkit_web_context_send_message_to_all_extensions(m_context.get(), message);
}

void WebContext::on_initialize_web_extensions(WebKitWebContext* context, gpointer data)
{
    auto& self = *static_cast<WebContext*>(data);
    webkit_web_context_set_web_extensions_initialization_user_data(context, web_extension::policies_to_variant(self.table()));
}

WebContext::~WebContext()
{
    g_signal_handlers_disconnect_by_data(m_context.get(), this);
    g_object_set_data(G_OBJECT(m_context.get()), CONTEXT_KEY, nullptr);
}

void WebContext::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data)
{
    auto& self = *static_cast<WebContext*>(data);
    watch_download(self.m_app, download);
}

}
