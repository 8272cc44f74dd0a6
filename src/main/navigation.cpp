/*
 * Feeds the address rule its inputs, the saved custom server and, for the main view's handler, the
 * development host and port, and passes on the rule's verdict.
 */
#include "main/navigation.h"

#include "main/states.h"

namespace shell {

bool is_allowed_url(platform::App& app, url::Url const& url)
{
    // The origin is copied out under its lock; the comparison runs unlocked.
    context::NavigationInputs inputs { saved_custom_server(app), std::nullopt };
    // Any verdict other than Load counts as not allowed, and no development address is given here.
    return context::judge_top_level_address(url, inputs) == context::NavigationVerdict::Load;
}

context::NavigationInputs navigation_inputs(NavigationHandler const& handler)
{
    VERIFY(handler.app != nullptr);
    context::NavigationInputs inputs { saved_custom_server(*handler.app), std::nullopt };
    if (handler.dev_host)
        inputs.development = context::DevelopmentAddress { *handler.dev_host, handler.dev_port };
    return inputs;
}

context::NavigationVerdict navigation_verdict(NavigationHandler const& handler, url::Url const& url)
{
    return context::judge_top_level_address(url, navigation_inputs(handler));
}

}
