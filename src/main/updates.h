#pragma once

#include "platform/page_call.h"

namespace shell {

// Both run on a worker thread: they block while the updater talks to the network.
// Resolves with the offered version text, or null for no update and for every failure.
void update_check(platform::PageCall&);
// Rejects with "no_update" or the updater's error text; on success the application restarts unanswered.
void update_install(platform::PageCall&);

}
