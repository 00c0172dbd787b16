/* What the key-typing clients for Wayland compositors share (wayland_keys.c):
 * lines of xdotool words on standard input, key names looked up on a keymap,
 * and an "ok" for each line once the compositor has handled it. Each client
 * adds the way its compositor takes keys: kwin_keys.c, sway_keys.c. */

#ifndef VOSTREL_WAYLAND_KEYS_H
#define VOSTREL_WAYLAND_KEYS_H

#include <stddef.h>
#include <stdint.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

/* X keycodes are Linux input codes plus 8, in xkbcommon as on X. */
#define EVDEV_OFFSET 8

extern struct wl_display *display;
extern struct wl_seat *seat; /* the first seat the compositor offers */
extern struct xkb_context *context;
extern struct xkb_keymap *keymap; /* key names are looked up on this one */

void fail(const char *format, ...);
void roundtrip(void);
/* Adds words to the answer of the line being run, after its "ok". */
void answer_also(const char *format, ...);
/* The key with the keysym at `level` of its first layout on the keymap, or 0. */
xkb_keycode_t key_at_level(struct xkb_keymap *map, xkb_keysym_t sym, xkb_level_index_t level);

/* What each client defines. */
extern const char program_name[];
void on_other_global(struct wl_registry *registry, uint32_t name, const char *interface,
                     uint32_t version);
/* Called once the globals are known, with the program's arguments; sets the
 * keymap. */
void connect_keyboard(int argc, char **argv);
/* code: a Linux input code. */
void send_key_event(uint32_t code, int pressed);
/* Runs the client's own command at words[0], of `count` words left on the
 * line; returns how many words it took, 0 when it has no such command. */
size_t own_command(char **words, size_t count);

#endif
