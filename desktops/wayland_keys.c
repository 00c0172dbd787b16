/* Types keys into a Wayland compositor, as xdotool does on X. Reads lines of
 * xdotool words on standard input (key a+b, keydown a, keyup a, sleep s, and
 * the client's own commands; keys by keysym name or by X keycode as a number
 * >= 8) and answers "ok" to each once the compositor has handled it. Key
 * names go through the keymap: level 1, or level 2 with Shift pressed around
 * it. The compositor's side is kwin_keys.c's or sway_keys.c's. */

#define _POSIX_C_SOURCE 200809L

#include "wayland_keys.h"

#include <errno.h>
#include <linux/input-event-codes.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

struct wl_display *display;
struct wl_seat *seat;
struct xkb_context *context;
struct xkb_keymap *keymap;
static char down[KEY_MAX + 1];
static char answer[256];

void fail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fprintf(stderr, "%s: ", program_name);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    exit(1);
}

void roundtrip(void)
{
    if (wl_display_roundtrip(display) >= 0)
        return;
    const struct wl_interface *interface = NULL;
    uint32_t code = wl_display_get_protocol_error(display, &interface, NULL);
    if (interface)
        fail("the compositor ended the connection: error %u on %s", code, interface->name);
    fail("lost the connection to the compositor: %s", strerror(errno));
}

void answer_also(const char *format, ...)
{
    size_t used = strlen(answer);
    if (used + 2 >= sizeof answer)
        fail("the answer is too long");
    va_list args;
    va_start(args, format);
    answer[used] = ' ';
    vsnprintf(answer + used + 1, sizeof answer - used - 1, format, args);
    va_end(args);
}

static void on_global(void *data, struct wl_registry *registry, uint32_t name,
                      const char *interface, uint32_t version)
{
    (void)data;
    if (strcmp(interface, wl_seat_interface.name) == 0) {
        if (!seat)
            seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    } else {
        on_other_global(registry, name, interface, version);
    }
}

static void on_global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

xkb_keycode_t key_at_level(struct xkb_keymap *map, xkb_keysym_t sym, xkb_level_index_t level)
{
    xkb_keycode_t min = xkb_keymap_min_keycode(map), max = xkb_keymap_max_keycode(map);
    for (xkb_keycode_t code = min; code <= max && code - EVDEV_OFFSET <= KEY_MAX; code++) {
        const xkb_keysym_t *syms;
        int count = xkb_keymap_key_get_syms_by_level(map, code, 0, level, &syms);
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
    xkb_keycode_t code = key_at_level(keymap, sym, 0);
    if (!code && (code = key_at_level(keymap, sym, 1)) != 0) {
        xkb_keycode_t shift = key_at_level(keymap, XKB_KEY_Shift_L, 0);
        if (!shift)
            fail("the keymap has no Shift key");
        key.shift = shift - EVDEV_OFFSET;
    }
    /* A keysym that no key of the keymap gives is not typed at all, as on a
     * keyboard. */
    if (code)
        key.code = code - EVDEV_OFFSET;
    else
        fprintf(stderr, "%s: no key of the keymap gives %s; not typed\n", program_name, name);
    return key;
}

static void send_key(uint32_t code, int pressed)
{
    if (code == 0 || down[code] == pressed)
        return;
    down[code] = (char)pressed;
    send_key_event(code, pressed);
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
    /* A word takes at least two bytes with its separator. */
    char **words = malloc((strlen(line) / 2 + 1) * sizeof *words);
    size_t count = 0;
    if (!words)
        fail("out of memory");
    for (char *save, *word = strtok_r(line, " \t\n", &save); word;
         word = strtok_r(NULL, " \t\n", &save))
        words[count++] = word;
    answer[0] = '\0';
    for (size_t i = 0, taken; i < count; i += taken) {
        const char *command = words[i];
        taken = own_command(words + i, count - i);
        if (taken)
            continue;
        taken = 2;
        if (i + 1 == count) {
            fail("%s needs an argument", command);
        } else if (strcmp(command, "key") == 0) {
            chord(words[i + 1]);
        } else if (strcmp(command, "keydown") == 0 || strcmp(command, "keyup") == 0) {
            press(find_key(words[i + 1]), command[3] == 'd');
        } else if (strcmp(command, "sleep") == 0) {
            /* Everything before the pause is handled before it starts. */
            roundtrip();
            sleep_for(words[i + 1]);
        } else {
            fail("no command %s", command);
        }
    }
    roundtrip();
    free(words);
    printf("ok%s\n", answer);
    fflush(stdout);
}

int main(int argc, char **argv)
{
    display = wl_display_connect(NULL);
    if (!display)
        fail("cannot connect to the Wayland display %s", getenv("WAYLAND_DISPLAY"));
    /* Keymaps come from the compositor or from names given here, never from
     * XKB_DEFAULT_* in the environment. */
    context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context)
        fail("no xkbcommon context");
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    roundtrip();
    if (!seat)
        fail("the compositor offers no seat");
    connect_keyboard(argc, argv);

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
