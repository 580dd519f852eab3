/*
 * Numbers outgoing messages on the sending thread and leaves their delivery to the main thread.
 */
#include "hostra/channel.h"

#include "hostra/main_thread.h"

namespace hostra {

Result<std::shared_ptr<Channel>> Channel::from_argument(PageCallbacks& page, const Json& argument)
{
    // A negative id such as -1 is refused here because the unsigned conversion below would turn it
    // into 4294967295.
    if (!argument.is_object() || !argument.contains("__channel__") || !argument["__channel__"].is_number_integer()
        || argument["__channel__"].get<std::int64_t>() < 0)
        return make_error("expected a channel");
    return std::make_shared<Channel>(page, argument["__channel__"].get<std::uint32_t>());
}

void Channel::send(Json message)
{
    std::uint64_t index = m_next_index.fetch_add(1);
    std::string text = to_compact_text(Json {{"index", index}, {"message", std::move(message)}});
    // Captures the page and id rather than the channel, which may be gone by delivery; the page
    // must still exist.
    dispatch_to_main([&page = m_page, id = m_callback_id, text = std::move(text)] { page.deliver(id, text); });
}

} // namespace hostra
