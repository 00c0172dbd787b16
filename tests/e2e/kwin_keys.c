/* Types keys into KWin through its fake-input protocol, as xdotool does on
 * X. Reads lines of xdotool words on standard input (key a+b, keydown a,
 * keyup a, sleep s, mousemove x y; keys by keysym name or by X keycode as a
 * number >= 8) and answers "ok" to each once KWin has handled it. Key names
 * go through the keymap KWin gives its seat's keyboard: level 1, or level 2
 * with Shift pressed around it. The line "keymaps" is answered with "ok" and
 * the number of keymaps KWin has sent, so that a new one can be waited for. */

#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <linux/input-event-codes.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "fake-input-client-protocol.h"

/* X keycodes are Linux input codes plus 8, in xkbcommon as on X. */
#define EVDEV_OFFSET 8

static struct wl_display *display;
static struct org_kde_kwin_fake_input *fake;
static struct wl_seat *seat;
static struct wl_keyboard *keyboard;
static struct xkb_context *context;
static struct xkb_keymap *keymap;
static int has_keyboard;
static unsigned keymaps;
static char down[KEY_MAX + 1];

static void fail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("kwin_keys: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    exit(1);
}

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
    close(fd);
    if (text == MAP_FAILED)
        fail("cannot map the keymap: %s", strerror(errno));
    struct xkb_keymap *next = xkb_keymap_new_from_string(context, text, XKB_KEYMAP_FORMAT_TEXT_V1,
                                                         XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    if (!next)
        fail("cannot compile the keymap KWin sent");
    xkb_keymap_unref(keymap);
    keymap = next;
    keymaps++;
}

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
    has_keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
}

static void on_seat_name(void *data, struct wl_seat *s, const char *name)
{
    (void)data, (void)s, (void)name;
}

static const struct wl_seat_listener seat_listener = {on_capabilities, on_seat_name};

static void on_global(void *data, struct wl_registry *registry, uint32_t name,
                      const char *interface, uint32_t version)
{
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
        fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
    } else if (strcmp(interface, wl_seat_interface.name) == 0 && !seat) {
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
        wl_seat_add_listener(seat, &seat_listener, NULL);
    }
}

static void on_global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

static void roundtrip(void)
{
    if (wl_display_roundtrip(display) < 0)
        fail("lost the connection to KWin: %s", strerror(errno));
}

/* The key with the keysym at `level` of its first layout, or 0. */
static xkb_keycode_t key_at_level(xkb_keysym_t sym, xkb_level_index_t level)
{
    xkb_keycode_t min = xkb_keymap_min_keycode(keymap), max = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t code = min; code <= max && code - EVDEV_OFFSET <= KEY_MAX; code++) {
        const xkb_keysym_t *syms;
        int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, level, &syms);
        if (count == 1 && syms[0] == sym)
            return code;
    }
    return 0;
}

struct key {
    uint32_t code;  /* Linux input code */
    uint32_t shift; /* Shift's input code if it must be pressed around it, else 0 */
};

static struct key find_key(const char *name)
{
    static const char *const aliases[][2] = {
        {"shift", "Shift_L"}, {"ctrl", "Control_L"}, {"alt", "Alt_L"},
        {"super", "Super_L"}, {"meta", "Meta_L"},
    };
    struct key key = {0, 0};
    for (size_t i = 0; i < sizeof aliases / sizeof aliases[0]; i++)
        if (strcmp(name, aliases[i][0]) == 0)
            name = aliases[i][1];
    /* As in xdotool, a number is a keycode when it names no keysym (the
     * digits do). */
    xkb_keysym_t sym = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
    if (sym == XKB_KEY_NoSymbol) {
        char *end;
        long number = strtol(name, &end, 10);
        if (!*name || *end)
            fail("no keysym is named %s", name);
        if (number < EVDEV_OFFSET || number - EVDEV_OFFSET > KEY_MAX)
            fail("no key has the keycode %s", name);
        key.code = (uint32_t)(number - EVDEV_OFFSET);
        return key;
    }
    xkb_keycode_t code = key_at_level(sym, 0);
    if (!code && (code = key_at_level(sym, 1)) != 0) {
        xkb_keycode_t shift = key_at_level(XKB_KEY_Shift_L, 0);
        if (!shift)
            fail("the keymap has no Shift key");
        key.shift = shift - EVDEV_OFFSET;
    }
    /* A keysym no key of the keymap gives is not typed at all: KWin takes
     * key codes only, and its keymap cannot be changed from here. */
    if (code)
        key.code = code - EVDEV_OFFSET;
    else
        fprintf(stderr, "kwin_keys: no key of KWin's keymap gives %s; not typed\n", name);
    return key;
}

static void send_key(uint32_t code, int pressed)
{
    if (code == 0 || down[code] == pressed)
        return;
    down[code] = (char)pressed;
    org_kde_kwin_fake_input_keyboard_key(
        fake, code, pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

/* Presses (or releases) the key, with Shift around it when its level needs
 * one and Shift is not down already. */
static void press(struct key key, int pressed)
{
    int own_shift = key.shift && !down[key.shift];
    if (pressed && own_shift)
        send_key(key.shift, 1);
    send_key(key.code, pressed);
    if (pressed && own_shift)
        send_key(key.shift, 0);
}

static void sleep_for(const char *word)
{
    char *end;
    double seconds = strtod(word, &end);
    if (*end || seconds < 0)
        fail("not a time in seconds: %s", word);
    struct timespec span = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
    while (nanosleep(&span, &span) != 0 && errno == EINTR)
        continue;
}

static int number(const char *word)
{
    char *end;
    long value = strtol(word, &end, 10);
    if (!*word || *end || value < -100000 || value > 100000)
        fail("not a position: %s", word);
    return (int)value;
}

static void chord(char *argument)
{
    struct key keys[16];
    size_t count = 0;
    for (char *save, *name = strtok_r(argument, "+", &save); name;
         name = strtok_r(NULL, "+", &save)) {
        if (count == sizeof keys / sizeof keys[0])
            fail("too many keys at once");
        keys[count++] = find_key(name);
    }
    for (size_t i = 0; i < count; i++)
        press(keys[i], 1);
    while (count > 0)
        press(keys[--count], 0);
}

/* Answers the line once it is done. */
static void run(char *line)
{
    char *words[64];
    size_t count = 0;
    for (char *save, *word = strtok_r(line, " \t\n", &save); word;
         word = strtok_r(NULL, " \t\n", &save)) {
        if (count == sizeof words / sizeof words[0])
            fail("too many words on a line");
        words[count++] = word;
    }
    if (count == 1 && strcmp(words[0], "keymaps") == 0) {
        roundtrip();
        printf("ok %u\n", keymaps);
        fflush(stdout);
        return;
    }
    for (size_t i = 0; i < count; i += 2) {
        const char *command = words[i];
        if (i + 1 == count)
            fail("%s needs an argument", command);
        if (strcmp(command, "key") == 0) {
            chord(words[i + 1]);
        } else if (strcmp(command, "keydown") == 0 || strcmp(command, "keyup") == 0) {
            press(find_key(words[i + 1]), command[3] == 'd');
        } else if (strcmp(command, "sleep") == 0) {
            /* Everything before the pause is handled before it starts. */
            roundtrip();
            sleep_for(words[i + 1]);
        } else if (strcmp(command, "mousemove") == 0 && i + 2 < count) {
            org_kde_kwin_fake_input_pointer_motion_absolute(
                fake, wl_fixed_from_int(number(words[i + 1])),
                wl_fixed_from_int(number(words[i + 2])));
            i++;
        } else {
            fail("no command %s", command);
        }
    }
    roundtrip();
    printf("ok\n");
    fflush(stdout);
}

int main(void)
{
    display = wl_display_connect(NULL);
    if (!display)
        fail("cannot connect to the Wayland display %s", getenv("WAYLAND_DISPLAY"));
    context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        fail("no xkbcommon context");
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    roundtrip();
    if (!fake)
        fail("KWin offers no org_kde_kwin_fake_input version 4 (is "
             "KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 set?)");
    if (!seat)
        fail("KWin offers no seat");
    org_kde_kwin_fake_input_authenticate(fake, "vostrel tests", "types keys into the window");
    /* The seat gets its keyboard once the fake device is there. */
    roundtrip();
    roundtrip();
    if (!has_keyboard)
        fail("the seat has no keyboard");
    keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(keyboard, &keyboard_listener, NULL);
    roundtrip();
    if (!keymap)
        fail("KWin sent no keymap");

    char *line = NULL;
    size_t size = 0;
    printf("ok\n");
    fflush(stdout);
    while (getline(&line, &size, stdin) >= 0)
        run(line);
    /* Nothing stays held when the input ends. */
    for (uint32_t code = 0; code <= KEY_MAX; code++)
        send_key(code, 0);
    roundtrip();
    free(line);
    return 0;
}
