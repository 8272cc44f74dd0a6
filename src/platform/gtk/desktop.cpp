/*
 * Reaps inherited child processes before start-up, and builds the GTK application builder around
 * desktop services made from the process's facts.
 */
#include "platform/desktop.h"

#include "platform/gtk/gtk_platform.h"
#include "platform/linux/desktop_services.h"
#include "platform/linux/process_facts.h"
#include "platform/linux/restart.h"

namespace platform {

void prepare_desktop_process()
{
    os::reap_inherited_children();
}

std::unique_ptr<AppBuilder> make_desktop_app_builder()
{
    auto services = std::make_shared<os::DesktopServicesFactory>(os::read_process_facts());
    return gtk::make_app_builder(std::move(services));
}

}
