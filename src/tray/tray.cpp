/*
 * Keeps one tray icon in step with the session. Creating the icon and rebuilding its menu both go
 * through current_menu, which puts the stored notices above the session's own entries. Picked
 * items come back through the handler given to the host and are passed to m_actions, which can in
 * turn ask this object for a rebuild.
 */
#include "tray/tray.h"

#include "hostra/log.h"

#include <fmt/format.h>

namespace tide::tray {

Tray::Tray(TrayHost& host, TrayCollaborators collaborators)
    : m_host(host)
    , m_session(collaborators.session)
    , m_actions(collaborators.session, collaborators.text, *this, std::move(collaborators.open_url))
{
}

Tray::~Tray()
{
    if (m_created)
        m_host.remove_icon(tray_id);
}

namespace {

const char* notice_id(TrayNotice kind)
{
    switch (kind) {
    case TrayNotice::Session:
        return "notice-session";
    case TrayNotice::StoredLogin:
        return "notice-stored-login";
    case TrayNotice::Hotkey:
        return "notice-hotkey";
    }
    return "notice";
}

} // namespace

Menu Tray::current_menu()
{
    Menu menu = build_tray_menu(m_session);
    if (m_notices.empty())
        return menu;
    Menu with_notices;
    bool logged_in = m_session.is_logged_in();
    // Skipping a notice does not erase it: unless withdrawn, it shows again once the session is
    // logged out.
    for (const auto& [kind, text] : m_notices) {
        // A login made since replaced the one that could not be read.
        if (kind == TrayNotice::StoredLogin && logged_in)
            continue;
        with_notices.push_back(MenuEntry::item(notice_id(kind), text, Enablement::Disabled));
    }
    // Reached when the stored-login notice is the only one and was skipped; returning here avoids
    // a separator with nothing above it.
    if (with_notices.empty())
        return menu;
    with_notices.push_back(MenuEntry::separator());
    with_notices.insert(with_notices.end(), menu.begin(), menu.end());
    return with_notices;
}

hostra::Result<void> Tray::set_notice(hostra::AppHandle& app, TrayNotice kind, std::string text)
{
    if (text.empty())
        m_notices.erase(kind);
    else
        m_notices[kind] = std::move(text);
    // The notice is stored first, so it stays recorded if the rebuild fails, and one set before
    // create_tray appears in the icon's first menu.
    return update_tray_menu(app);
}

hostra::Result<void> Tray::create_tray(hostra::AppHandle& app)
{
    Menu menu = current_menu();
    RgbaImage icon = generate_tray_icon();
    hostra::log_out("[Tray] Icon created programmatically");

    // The menu handler holds this object and app by reference, so both must outlive the icon.
    TrayIconOptions options {
        .id = tray_id,
        .icon = std::move(icon),
        .tooltip = tray_tooltip,
        .menu = std::move(menu),
        .on_menu_event = [this, &app](const std::string& item_id) { m_actions.on_tray_menu_event(app, item_id); },
        .on_icon_event = &TrayActions::on_tray_icon_event,
    };
    if (auto created = m_host.create_icon(std::move(options)); !created.ok())
        return hostra::make_error(fmt::format("Failed to create tray: {}", created.error()));
    m_created = true;
    hostra::log_out("[Tray] System tray created with icon");
    return {};
}

hostra::Result<void> Tray::update_tray_menu(hostra::AppHandle&)
{
    Menu menu = current_menu();
    if (!m_host.has_icon(tray_id))
        return {};
    HOSTRA_TRY(m_host.set_menu(tray_id, menu));
    hostra::log_out("[Tray] Menu updated");
    return {};
}

} // namespace tide::tray
