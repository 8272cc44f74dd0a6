/*
 * Turns one PageCallRequest into exactly one answer: an access refusal, a stock window command
 * done here, an argument error, or a PageCall given to the handler, with "not found" when the
 * handler is empty or declines.
 */
#include "platform/page_gate.h"

#include <string>
#include <string_view>

#include "context/access.h"
#include "platform/page_rules.h"

namespace platform {

namespace {

std::string not_allowed(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }
std::string not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }

}

void dispatch_page_call(PageCallRequest request, std::shared_ptr<Window> const& window, App& app, CommandHandler handler, Reply reply)
{
    auto const& command = request.command;
    auto const& label = window->label();
    // The check comes before the prefix test, so even the stock window commands need an access
    // grant.
    if (!app.access_authority().check_command_access(command, label, label, calling_page_for(request.document_url))) {
        reply.reject(not_allowed(command));
        return;
    }

    if (command.starts_with(context::PLUGIN_PREFIX)) {
        // Best effort, as a drag or a maximize that cannot start leaves the window as it is.
        if (command == "plugin:window|start_dragging") {
            (void)window->start_dragging();
            reply.resolve(nullptr);
        } else if (command == "plugin:window|internal_toggle_maximize") {
            (void)window->toggle_maximize();
            reply.resolve(nullptr);
        } else {
            // Any other plugin command ends here as not found and never reaches the handler.
            reply.reject(not_found(command));
        }
        return;
    }

    auto payload = read_call_arguments(command, request.bytes, request.arguments);
    if (payload.is_error()) {
        reply.reject(payload.release_error());
        return;
    }
    // The command and reply move into the call, so the rejection below reads call.command and only
    // call.reply can answer now.
    PageCall call { std::move(request.command), payload.release_value(), window, &app, std::move(reply) };
    // A handler returning true has taken the reply and must answer it itself.
    if (!handler || !handler(call))
        call.reply.reject(not_found(call.command));
}

}
