/*
 * Lets go of held modifier keys through XTest and later presses back those still owed. Releasing
 * compares the server's combined key state with its modifier map, then asks the physical keyboards
 * which of those keys they hold themselves. That answer is kept with each released key, because
 * the combined state shows the key as up after the fake release and can no longer tell what the
 * user is doing. Restoring asks the physical keyboards again and empties the list.
 */
#include "text_inject/x11/x11_held_modifiers.h"

#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace tide::text_inject::x11 {

namespace {

// The key state is a bit array with eight keys to a byte, lowest bit first: keycode 37 is byte 4,
// bit 5.
bool bit_set(const char* keys, KeyCode keycode) { return keys[keycode / 8] & (1 << (keycode % 8)); }

// Adds one device's pressed keys to the set without clearing any, so several keyboards add up. A
// device that can't be opened or queried adds nothing.
void merge_device_keys(Display* display, XID device_id, std::bitset<256>& held)
{
    XDevice* device = XOpenDevice(display, device_id);
    if (!device)
        return;
    if (XDeviceState* state = XQueryDeviceState(display, device)) {
        auto* item = state->data;
        for (int i = 0; i < state->num_classes; ++i) {
            if (item->c_class == KeyClass) {
                auto* keys = reinterpret_cast<XKeyState*>(item);
                for (int keycode = 0; keycode < std::min(int(keys->num_keys), 256); ++keycode) {
                    if (bit_set(keys->keys, KeyCode(keycode)))
                        held.set(std::size_t(keycode));
                }
            }
            // Class records differ in size, so the step to the next one goes by the record's own
            // length in bytes, not by pointer arithmetic on the type.
            item = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(item) + item->length);
        }
        XFreeDeviceState(state);
    }
    XCloseDevice(display, device);
}

} // namespace

std::optional<std::bitset<256>> keys_held_on_physical_keyboards(Display* display)
{
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error))
        return std::nullopt;
    // The version the keyboard's raw key watch needs: a client announces one version only.
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success)
        return std::nullopt;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    if (!devices)
        return std::nullopt;
    // An empty set means that no key was found down, which restore() treats differently from no
    // answer at all.
    std::bitset<256> held;
    for (int i = 0; i < count; ++i) {
        const XIDeviceInfo& device = devices[i];
        // Every master has an XTest slave for synthetic input, ours included.
        if (device.use != XISlaveKeyboard || !device.enabled || std::string_view(device.name).find("XTEST") != std::string_view::npos)
            continue;
        merge_device_keys(display, XID(device.deviceid), held);
    }
    XIFreeDeviceInfo(devices);
    return held;
}

void HeldModifiers::release(Display* display, const KeyboardLayout& layout)
{
    char keys[32] = {};
    XQueryKeymap(display, keys);
    std::unique_ptr<XModifierKeymap, int (*)(XModifierKeymap*)> modifiers(XGetModifierMapping(display),
                                                                         XFreeModifiermap);
    if (!modifiers)
        return;

    std::vector<KeyCode> to_release;
    for (int modifier = 0; modifier < 8; ++modifier) {
        if (modifier == LockMapIndex)
            continue;
        for (int i = 0; i < modifiers->max_keypermod; ++i) {
            // The map is eight rows of max_keypermod slots, with 0 in unused ones: at 4 per row,
            // Control (row 2) takes slots 8 to 11. Num Lock sits in an ordinary modifier row, so
            // skipping the Lock row doesn't cover it and is_lock_key() is asked too.
            KeyCode keycode = modifiers->modifiermap[modifier * modifiers->max_keypermod + i];
            if (keycode == 0 || !bit_set(keys, keycode) || layout.is_lock_key(keycode))
                continue;
            // A key can be listed under several modifiers but gets one release.
            if (std::find(to_release.begin(), to_release.end(), keycode) == to_release.end())
                to_release.push_back(keycode);
        }
    }
    if (to_release.empty())
        return;

    auto physical = keys_held_on_physical_keyboards(display);
    for (KeyCode keycode : to_release) {
        Holder holder = physical && physical->test(keycode) ? Holder::PhysicalKeyboard : Holder::Other;
        XTestFakeKeyEvent(display, keycode, False, CurrentTime);
        // Held again after an earlier release of ours: still one press owed.
        auto earlier = std::find_if(m_released.begin(), m_released.end(),
                                    [&](const ReleasedKey& key) { return key.keycode == keycode; });
        if (earlier != m_released.end())
            earlier->holder = holder;
        else
            m_released.push_back({keycode, holder});
    }
}

std::vector<KeyCode> HeldModifiers::restore(Display* display)
{
    std::vector<KeyCode> pressed;
    if (m_released.empty())
        return pressed;
    auto physical = keys_held_on_physical_keyboards(display);
    for (const ReleasedKey& key : m_released) {
        // Only a key first seen on a physical keyboard can be found let go; without an answer now,
        // it counts as held.
        bool still_held = key.holder == Holder::Other || !physical || physical->test(key.keycode);
        if (still_held) {
            XTestFakeKeyEvent(display, key.keycode, True, CurrentTime);
            pressed.push_back(key.keycode);
        }
    }
    // Keys the user let go are forgotten as well, so a second call presses nothing.
    m_released.clear();
    return pressed;
}

} // namespace tide::text_inject::x11
