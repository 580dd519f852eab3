#include "text_inject/paste_gesture.h"

#include <gtest/gtest.h>

namespace tide::text_inject {
namespace {

TEST(PasteGesture, EachKnownWindowClassGetsItsGestureUnknownTerminalsShiftInsertAndEveryOtherCtrlV)
{
    struct Case {
        std::optional<WindowClass> window_class;
        PasteGesture gesture;
    };
    const Case cases[] = {
        // As the applications set WM_CLASS themselves.
        {WindowClass {"gnome-terminal-server", "Gnome-terminal"}, PasteGesture::CtrlShiftV},
        {WindowClass {"xfce4-terminal", "Xfce4-terminal"}, PasteGesture::CtrlShiftV},
        {WindowClass {"lxterminal", "Lxterminal"}, PasteGesture::CtrlShiftV},
        {WindowClass {"tilix", "Tilix"}, PasteGesture::CtrlShiftV},
        {WindowClass {"konsole", "konsole"}, PasteGesture::CtrlShiftV},
        {WindowClass {"kitty", "kitty"}, PasteGesture::CtrlShiftV},
        {WindowClass {"Alacritty", "Alacritty"}, PasteGesture::CtrlShiftV},
        {WindowClass {"xterm", "XTerm"}, PasteGesture::ShiftInsert},
        {WindowClass {"urxvt", "URxvt"}, PasteGesture::ShiftInsert},
        // An xterm started with another instance name is still an xterm.
        {WindowClass {"mail-shell", "XTerm"}, PasteGesture::ShiftInsert},
        // Only the instance known: a terminal with a class of its own build.
        {WindowClass {"kitty", ""}, PasteGesture::CtrlShiftV},
        // Applications and browsers, and what cannot be told.
        {WindowClass {"gedit", "Gedit"}, PasteGesture::CtrlV},
        {WindowClass {"Navigator", "firefox-esr"}, PasteGesture::CtrlV},
        {WindowClass {"kwrite", "kwrite"}, PasteGesture::CtrlV},
        {WindowClass {"", ""}, PasteGesture::CtrlV},
        {std::nullopt, PasteGesture::CtrlV},
        // GNOME Console and st.
        {WindowClass {"kgx", "Kgx"}, PasteGesture::CtrlShiftV},
        {WindowClass {"org.gnome.Console", "org.gnome.Console"}, PasteGesture::CtrlShiftV},
        {WindowClass {"st-256color", "st-256color"}, PasteGesture::CtrlShiftV},
        {WindowClass {"st", "St"}, PasteGesture::CtrlShiftV},
        // Terminals the table does not know get the gesture every terminal pastes with;
        // so does a program that only looks like one, whose text fields take it too.
        {WindowClass {"org.wezfurlong.wezterm", "org.wezfurlong.wezterm"}, PasteGesture::ShiftInsert},
        {WindowClass {"cool-retro-term", "cool-retro-term"}, PasteGesture::ShiftInsert},
        {WindowClass {"deepin-terminal", "Deepin-terminal"}, PasteGesture::ShiftInsert},
        {WindowClass {"yakuake", "Debug Console"}, PasteGesture::ShiftInsert},
        {WindowClass {"xterm-settings", "Xterm-settings"}, PasteGesture::ShiftInsert},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window_class ? c.window_class->instance + " / " + c.window_class->class_name : "no class");
        EXPECT_EQ(paste_gesture_for(c.window_class), c.gesture);
    }
}

TEST(PasteGesture, OnlyShiftInsertPastesThePrimarySelection)
{
    EXPECT_TRUE(pastes_primary_selection(PasteGesture::ShiftInsert));
    EXPECT_FALSE(pastes_primary_selection(PasteGesture::CtrlShiftV));
    EXPECT_FALSE(pastes_primary_selection(PasteGesture::CtrlV));
}

TEST(PasteGesture, ModifiersGoDownFirstAndUpLastAroundTheKey)
{
    for (PasteGesture gesture : {PasteGesture::CtrlV, PasteGesture::CtrlShiftV, PasteGesture::ShiftInsert}) {
        SCOPED_TRACE(std::string(gesture_name(gesture)));
        auto events = paste_key_events(gesture);
        ASSERT_EQ(events.size() % 2, 0u);
        std::size_t half = events.size() / 2;
        for (std::size_t i = 0; i < half; ++i) {
            EXPECT_EQ(events[i].flags, 0u);
            // Released in the reverse order of the presses.
            EXPECT_EQ(events[events.size() - 1 - i].virtual_key, events[i].virtual_key);
            EXPECT_EQ(events[events.size() - 1 - i].flags, KEYEVENTF_KEYUP);
        }
    }
}

} // namespace
} // namespace tide::text_inject
