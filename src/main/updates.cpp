#include "main/updates.h"

#include <memory>
#include <string>
#include <variant>

#include "platform/app.h"

namespace shell {

namespace {

// The version on offer, NoUpdate, or the updater's failure: the one road both commands take to the network.
base::Result<platform::UpdateOffer, std::string> check_for_update(platform::App& app)
{
    auto updater = TRY(app.updater());
    return updater->check();
}

}

void update_check(platform::PageCall& call)
{
    // The page cannot tell a failed check from no update: every failure answers null.
    auto offer = check_for_update(*call.app);
    if (offer.is_error() || std::holds_alternative<platform::NoUpdate>(*offer))
        return call.reply.resolve(nullptr);
    call.reply.resolve(std::get<std::unique_ptr<platform::PendingUpdate>>(*offer)->version());
}

void update_install(platform::PageCall& call)
{
    // Always checked again: a version seen by an earlier check may be gone or superseded.
    auto offer = check_for_update(*call.app);
    if (offer.is_error())
        return call.reply.reject(offer.error());
    if (std::holds_alternative<platform::NoUpdate>(*offer))
        return call.reply.reject("no_update");
    auto installed = std::get<std::unique_ptr<platform::PendingUpdate>>(*offer)->download_and_install();
    if (installed.is_error())
        return call.reply.reject(installed.error());
    // The call stays unanswered: the page goes away with the restart.
    call.app->restart();
}

}
