#include "main/updates.h"

#include "platform/app.h"

namespace shell {

void update_check(platform::PageCall& call)
{
    // The page cannot tell a failed check from no update: every failure answers null.
    auto updater = call.app->updater();
    if (updater.is_error())
        return call.reply.resolve(nullptr);
    auto update = (*updater)->check();
    if (update.is_error() || !*update)
        return call.reply.resolve(nullptr);
    call.reply.resolve((*update)->version());
}

void update_install(platform::PageCall& call)
{
    auto updater = call.app->updater();
    if (updater.is_error())
        return call.reply.reject(updater.error());
    // Always checked again: a version seen by an earlier check may be gone or superseded.
    auto update = (*updater)->check();
    if (update.is_error())
        return call.reply.reject(update.error());
    if (!*update)
        return call.reply.reject("no_update");
    auto installed = (*update)->download_and_install();
    if (installed.is_error())
        return call.reply.reject(installed.error());
    // The call stays unanswered: the page goes away with the restart.
    call.app->restart();
}

}
