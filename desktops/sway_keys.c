/* Types keys into sway (or any wlroots compositor) as one virtual keyboard
 * that lasts (virtual-keyboard-unstable-v1); the lines it reads are
 * wayland_keys.c's. The keyboard's keymap is compiled here from rules
 * evdev, model pc105 and a layout (us at first), and uploaded once; a
 * keyboard's state is kept here too, since the compositor takes the
 * modifiers from the client: after each key they are sent as that state has
 * them, lock keys included. Arguments: keysyms that no key of the layout
 * gives, which the keymap then has on spare keys, as xdotool puts them on X.
 * Its own command: "keymap name=value ...", with the names rules, model,
 * layout, variant and options: a keymap for those is compiled and uploaded
 * in place of the last one. */

#define _POSIX_C_SOURCE 200809L

#include "wayland_keys.h"

#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"

const char program_name[] = "sway_keys";

static struct zwp_virtual_keyboard_manager_v1 *manager;
static struct zwp_virtual_keyboard_v1 *virtual_keyboard;
static struct xkb_state *state;
static char **spare_names;
static int spare_count;

void on_other_global(struct wl_registry *registry, uint32_t name, const char *interface,
                     uint32_t version)
{
    (void)version;
    if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
}

/* A key with a name in the keymap and no symbols, not in `taken`, or 0. */
static xkb_keycode_t spare_key(struct xkb_keymap *map, const xkb_keycode_t *taken, int count)
{
    xkb_keycode_t max = xkb_keymap_max_keycode(map);
    /* X has keycodes up to 255 only, and Linux code 0 is no key. */
    for (xkb_keycode_t code = EVDEV_OFFSET + 1; code <= max && code <= 255; code++) {
        int used = 0;
        for (int i = 0; i < count; i++)
            used |= taken[i] == code;
        if (!used && xkb_keymap_key_get_name(map, code) &&
            xkb_keymap_num_layouts_for_key(map, code) == 0)
            return code;
    }
    return 0;
}

/* The keymap with each spare keysym that no key of it gives on a spare key
 * of its own: written into its text, which is compiled again. */
static struct xkb_keymap *with_spare_keys(struct xkb_keymap *map)
{
    char *text = xkb_keymap_get_as_string(map, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!text)
        fail("cannot write the keymap out");
    xkb_keycode_t taken[16];
    int added = 0;
    for (int i = 0; i < spare_count; i++) {
        xkb_keysym_t sym = xkb_keysym_from_name(spare_names[i], XKB_KEYSYM_NO_FLAGS);
        if (sym == XKB_KEY_NoSymbol)
            fail("no keysym is named %s", spare_names[i]);
        if (key_at_level(map, sym, 0) || key_at_level(map, sym, 1))
            continue;
        if (added == (int)(sizeof taken / sizeof taken[0]))
            fail("too many spare keysyms");
        xkb_keycode_t code = spare_key(map, taken, added);
        if (!code)
            fail("the keymap has no spare key for %s", spare_names[i]);
        taken[added++] = code;
        /* The symbols section ends with the first line that is "};". */
        char *symbols = strstr(text, "xkb_symbols");
        char *end = symbols ? strstr(symbols, "\n};") : NULL;
        if (!end)
            fail("no end to the keymap's symbols");
        char line[128];
        int length = snprintf(line, sizeof line, "\n\tkey <%s> { [ %s ] };",
                              xkb_keymap_key_get_name(map, code), spare_names[i]);
        size_t at = (size_t)(end - text), rest = strlen(end) + 1;
        char *longer = realloc(text, (size_t)(end - text) + (size_t)length + rest);
        if (!longer)
            fail("out of memory");
        memmove(longer + at + length, longer + at, rest);
        memcpy(longer + at, line, (size_t)length);
        text = longer;
    }
    if (added == 0) {
        free(text);
        return map;
    }
    struct xkb_keymap *next = xkb_keymap_new_from_string(context, text, XKB_KEYMAP_FORMAT_TEXT_V1,
                                                         XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!next)
        fail("cannot compile the keymap with its spare keys");
    free(text);
    for (int i = 0; i < added; i++)
        if (xkb_keymap_num_layouts_for_key(next, taken[i]) != 1)
            fail("a spare key of the keymap has no keysym");
    xkb_keymap_unref(map);
    return next;
}

static void send_modifiers(void)
{
    zwp_virtual_keyboard_v1_modifiers(
        virtual_keyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
        xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
        xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
        xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
}

/* Compiles the keymap for the names, uploads it and starts a fresh state
 * for it, as a keyboard that has just been plugged in. */
static void use_keymap(const struct xkb_rule_names *names)
{
    struct xkb_keymap *next =
        xkb_keymap_new_from_names(context, names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!next)
        fail("no keymap for rules %s, model %s, layout %s, variant %s, options %s", names->rules,
             names->model, names->layout, names->variant, names->options);
    next = with_spare_keys(next);
    char *text = xkb_keymap_get_as_string(next, XKB_KEYMAP_FORMAT_TEXT_V1);
    FILE *file = tmpfile();
    if (!text || !file)
        fail("cannot write the keymap out");
    /* With its terminating NUL, as wl_keyboard sends keymaps. */
    size_t size = strlen(text) + 1;
    if (fwrite(text, 1, size, file) != size || fflush(file) != 0)
        fail("cannot write the keymap out");
    zwp_virtual_keyboard_v1_keymap(virtual_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fileno(file),
                                   (uint32_t)size);
    /* The request holds a copy of the descriptor. */
    fclose(file);
    free(text);
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    keymap = next;
    state = xkb_state_new(keymap);
    if (!state)
        fail("no xkbcommon state");
    send_modifiers();
    roundtrip();
}

void connect_keyboard(int argc, char **argv)
{
    if (!manager)
        fail("the compositor offers no zwp_virtual_keyboard_manager_v1");
    spare_names = argv + 1;
    spare_count = argc - 1;
    virtual_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
    struct xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    use_keymap(&names);
}

static uint32_t milliseconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint32_t)((uint64_t)now.tv_sec * 1000 + (uint64_t)now.tv_nsec / 1000000);
}

void send_key_event(uint32_t code, int pressed)
{
    zwp_virtual_keyboard_v1_key(virtual_keyboard, milliseconds(), code,
                                pressed ? WL_KEYBOARD_KEY_STATE_PRESSED
                                        : WL_KEYBOARD_KEY_STATE_RELEASED);
    xkb_state_update_key(state, code + EVDEV_OFFSET, pressed ? XKB_KEY_DOWN : XKB_KEY_UP);
    send_modifiers();
}

size_t own_command(char **words, size_t count)
{
    if (strcmp(words[0], "keymap") != 0)
        return 0;
    struct xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    static const char *const fields[] = {"rules=", "model=", "layout=", "variant=", "options="};
    const char **values[] = {&names.rules, &names.model, &names.layout, &names.variant,
                             &names.options};
    for (size_t i = 1; i < count; i++) {
        size_t field = 0;
        while (field < 5 && strncmp(words[i], fields[field], strlen(fields[field])) != 0)
            field++;
        if (field == 5)
            fail("keymap takes rules=, model=, layout=, variant= and options=, not %s", words[i]);
        *values[field] = words[i] + strlen(fields[field]);
    }
    use_keymap(&names);
    return count;
}
