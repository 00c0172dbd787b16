/* Types keys into KWin through its fake-input protocol (the lines it reads
 * are wayland_keys.c's). Keys are looked up on the keymap KWin gives its
 * seat's keyboard. Its own commands: "mousemove x y", "click" (the left
 * button pressed and released), and "keymaps", which is answered with "ok"
 * and the number of keymaps KWin has sent, so that a new one can be waited
 * for. */

#define _POSIX_C_SOURCE 200809L

#include "wayland_keys.h"

#include <errno.h>
#include <linux/input-event-codes.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "fake-input-client-protocol.h"

/* fail and the warnings in wayland_keys.c start their messages with this. */
const char program_name[] = "kwin_keys";

/* Stays null unless the registry offers the protocol in a version that will do; connect_keyboard
   checks it before first use. */
static struct org_kde_kwin_fake_input *fake;
static struct wl_keyboard *keyboard;
static int has_keyboard;
/* Counts keymaps that have been compiled and put in use, not those passed over for their format. */
static unsigned keymaps;

/* Puts the keymap KWin sends in place of the shared one, so later key names are looked up on the
   new layout. The descriptor belongs to this handler and is closed on either path. */
static void on_keymap(void *data, struct wl_keyboard *kb, uint32_t format, int32_t fd,
                      uint32_t size)
{
    (void)data;
    (void)kb;
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(fd);
        return;
    }
    char *text = mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
    /* The mapping stays valid without its descriptor. */
    close(fd);
    if (text == MAP_FAILED)
        fail("cannot map the keymap: %s", strerror(errno));
    /* Reads the text as a C string, relying on the NUL that wl_keyboard keymaps end with. */
    struct xkb_keymap *next = xkb_keymap_new_from_string(context, text, XKB_KEYMAP_FORMAT_TEXT_V1,
                                                         XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    if (!next)
        fail("cannot compile the keymap KWin sent");
    /* The old keymap is let go only once the new one has compiled. On the first call there is
       none, and xkbcommon accepts null here. */
    xkb_keymap_unref(keymap);
    keymap = next;
    keymaps++;
}

/* This and the next handlers do nothing, but must exist: libwayland aborts when an event arrives
   whose listener entry is null. */
static void on_enter(void *data, struct wl_keyboard *kb, uint32_t serial, struct wl_surface *s,
                     struct wl_array *keys)
{
    (void)data, (void)kb, (void)serial, (void)s, (void)keys;
}

static void on_leave(void *data, struct wl_keyboard *kb, uint32_t serial, struct wl_surface *s)
{
    (void)data, (void)kb, (void)serial, (void)s;
}

static void on_key(void *data, struct wl_keyboard *kb, uint32_t serial, uint32_t time, uint32_t key,
                   uint32_t state)
{
    (void)data, (void)kb, (void)serial, (void)time, (void)key, (void)state;
}

static void on_modifiers(void *data, struct wl_keyboard *kb, uint32_t serial, uint32_t depressed,
                         uint32_t latched, uint32_t locked, uint32_t group)
{
    (void)data, (void)kb, (void)serial, (void)depressed, (void)latched, (void)locked, (void)group;
}

static void on_repeat_info(void *data, struct wl_keyboard *kb, int32_t rate, int32_t delay)
{
    (void)data, (void)kb, (void)rate, (void)delay;
}

static const struct wl_keyboard_listener keyboard_listener = {
    on_keymap, on_enter, on_leave, on_key, on_modifiers, on_repeat_info,
};

static void on_capabilities(void *data, struct wl_seat *s, uint32_t capabilities)
{
    (void)data, (void)s;
    /* Follows the latest event, so a keyboard that appears or goes away later changes it too. */
    has_keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
}

static void on_seat_name(void *data, struct wl_seat *s, const char *name)
{
    (void)data, (void)s, (void)name;
}

static const struct wl_seat_listener seat_listener = {on_capabilities, on_seat_name};

/* Called for each global other than a seat. The key request came with version 4 of the protocol,
   so an older offer is ignored and connect_keyboard reports it. */
void on_other_global(struct wl_registry *registry, uint32_t name, const char *interface,
                     uint32_t version)
{
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

/* The order matters: listen to the seat, announce the fake device, wait for the keyboard
   capability, and only then ask for the keyboard and wait for its keymap. */
void connect_keyboard(int argc, char **argv)
{
    (void)argv;
    if (argc > 1)
        fail("takes no arguments");
    if (!fake)
        fail("KWin offers no org_kde_kwin_fake_input version 4 (is "
             "KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 set?)");
    /* The seat's events come after the roundtrip that bound it. */
    wl_seat_add_listener(seat, &seat_listener, NULL);
    org_kde_kwin_fake_input_authenticate(fake, "vostrel tests", "types keys into the window");
    /* The seat gets its keyboard once the fake device is there. */
    roundtrip();
    /* The first trip gets the request handled; the second picks up events that KWin sends only
       after answering the first. */
    roundtrip();
    if (!has_keyboard)
        fail("the seat has no keyboard");
    /* Asking a seat that has never had the keyboard capability for one is a protocol error, hence
       the check above. */
    keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(keyboard, &keyboard_listener, NULL);
    roundtrip();
    if (!keymap)
        fail("KWin sent no keymap");
}

/* Only queues the request; the roundtrip at the end of each line sends it and waits. No modifiers
   are sent along, unlike in sway_keys.c. */
void send_key_event(uint32_t code, int pressed)
{
    org_kde_kwin_fake_input_keyboard_key(
        fake, code, pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

static int number(const char *word)
{
    char *end;
    long value = strtol(word, &end, 10);
    /* Refuses an empty word and trailing text, such as "12px". A number too big for long comes
       back as its limit and fails the range check, which also keeps positions within what
       wl_fixed_t can hold. */
    if (!*word || *end || value < -100000 || value > 100000)
        fail("not a position: %s", word);
    return (int)value;
}

/* run asks here before it tries the shared commands, so a name taken here would hide a shared one. */
size_t own_command(char **words, size_t count)
{
    if (strcmp(words[0], "keymaps") == 0) {
        /* Takes in keymaps KWin has already sent before the count is read; after two, the line is
           answered "ok 2". */
        roundtrip();
        answer_also("%u", keymaps);
        return 1;
    }
    if (strcmp(words[0], "click") == 0) {
        org_kde_kwin_fake_input_button(fake, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
        org_kde_kwin_fake_input_button(fake, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
        return 1;
    }
    /* With fewer than two words after it this is not taken, and run then ends the program with an
       error. */
    if (strcmp(words[0], "mousemove") == 0 && count >= 3) {
        org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_int(number(words[1])),
                                                        wl_fixed_from_int(number(words[2])));
        return 3;
    }
    return 0;
}
