#include "hostra/main_thread.h"

#include <glib.h>

namespace hostra {

namespace {

gboolean run_once(gpointer data)
{
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }

} // namespace

void dispatch_to_main(std::function<void()> fn)
{
    // A default-priority idle source on the default context: sources of equal
    // priority run in the order they were added, which keeps events ordered.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)), destroy);
}

bool is_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

} // namespace hostra
