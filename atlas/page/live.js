// The live panel: vostrel and the probe, built with Emscripten, running in
// this browser, in a frame of their own (live/frame.html): Emscripten's GLUT
// takes every key of the window it runs in. Each KeyboardEvent the frame
// gets is a row of the log, with what each program wrote for it. A key typed
// as the atlas's sweeps type it (alone, or with Left Shift, Left Ctrl or
// AltGr pressed before it and released after it) is chosen on the keyboard
// and compared with the atlas's column of this browser, where it has one.
const live = {frame: null, row: null, stroke: null, held: new Set(), ready: new Set(),
              pending: {vostrel: "", probe: ""}, focused: false, failed: null,
              // The key a press chose, until its lines are in; the press's time.
              choice: undefined, since: null, later: []};
// The sweep level each modifier types, by its KeyboardEvent.code.
const STROKE_LEVELS = {ShiftLeft: "Shift", ControlLeft: "Ctrl", AltRight: "AltGr"};
const LIVE_ROWS = 200;

// This browser's column, from its user agent (the first of the bench's
// browsers whose pattern it matches), where the atlas has one.
function liveColumn() {
  const found = ATLAS.agents.find(([, pattern]) => new RegExp(pattern).test(navigator.userAgent));
  const family = found ? found[0] : null;
  return family && ATLAS.gluts[family] && ATLAS.gluts[family].browser ? family : null;
}

// Bytes as the page shows a cell's lines: one byte a character, control and
// non-ASCII bytes escaped, line ends marked.
function escaped(text) {
  const named = {"\n": "\\n", "\r": "\\r", "\t": "\\t", "\\": "\\\\"};
  let out = "";
  for (const ch of text) {
    const code = ch.charCodeAt(0);
    if (named[ch]) out += named[ch];
    else if (code < 0x20 || code >= 0x7f) out += "\\x" + code.toString(16).padStart(2, "0");
    else out += ch;
  }
  return out;
}

function splitLines(text) { return text.match(/[^\n]*\n|[^\n]+$/g) || []; }

// One of the probe's lines as the page says GLUT's calls elsewhere: the
// callback, the key as the character or by freeglut's name, the mask.
const CALL = /^(keyboard|keyboardUp|special|specialUp) (\d+) (\d+) (-?\d+) (-?\d+)\r?\n$/;
function saidCall(line) {
  const found = CALL.exec(line);
  if (!found) return escaped(line);
  const [callback, key, mask] = [found[1], Number(found[2]), Number(found[3])];
  let name;
  if (callback.startsWith("keyboard")) {
    const ch = String.fromCharCode(key);
    const shown = ch === "'" || ch === "\\" ? "\\" + ch :
        (key >= 0x20 && key < 0x7f) || key >= 0xa0 ? ch :
        ({9: "\\t", 10: "\\n", 13: "\\r"})[key] || "\\x" + key.toString(16).padStart(2, "0");
    name = "'" + shown + "' " + key;
  } else {
    name = ATLAS.special[key] || String(key);
  }
  if (!mask) return callback + " " + name;
  const names = ATLAS.maskBits.filter(([bit]) => mask & bit).map(([, word]) => word);
  const rest = mask & ~ATLAS.maskBits.reduce((sum, [bit]) => sum + bit, 0);
  return callback + " " + name + ", " + names.concat(rest ? [String(rest)] : []).join("|");
}

// A modifier's own release said without its mask, for a browser whose mask
// there comes by chance.
function withoutReleaseMask(said) {
  return said.replace(/^(specialUp GLUT_KEY_(SHIFT|CTRL|ALT|SUPER)_[LR]), .*$/, "$1");
}

// The sweep cell a stroke (the events from a first key down until no key is
// held) was typed as: [keycode, level], or null.
function strokeLevel(events) {
  if (events.some(e => e.repeat)) return null;
  const seq = events.map(e => e.event + " " + e.code).join("/");
  const key = events[events.length === 4 ? 1 : 0].code;
  const code = ATLAS.codes[key];
  if (code === undefined) return null;
  if (events.length === 2 && seq === "keydown " + key + "/keyup " + key) return [code, "alone"];
  const held = events[0].code;
  if (events.length === 4 && STROKE_LEVELS[held] &&
      seq === ["keydown " + held, "keydown " + key, "keyup " + key, "keyup " + held].join("/"))
    return [code, STROKE_LEVELS[held]];
  return null;
}

function liveAbout() {
  const web = ATLAS.desktops.filter(column => ATLAS.gluts[column].browser);
  const glut = web.length ? ATLAS.gluts[web[0]].glut : "Emscripten's GLUT";
  const mine = liveColumn();
  $("live-about").textContent = "This panel runs vostrel and the bench's GLUT probe " +
      "themselves, built with " + glut + " as for the atlas's browser columns, in this page: " +
      "click their canvas and type. Each KeyboardEvent the browser gives appears as it comes, " +
      "with the lines vostrel writes and the calls GLUT makes for it. What it shows holds for " +
      "this browser and its version, and your keyboard and layout as the browser reads them. " +
      "F1 switches nothing here: Emscripten's GLUT has no glutIgnoreKeyRepeat, so vostrel " +
      "writes no line for F1, and a held key repeats as the browser repeats it. A key typed " +
      "alone, or with Left Shift, Left Ctrl or AltGr pressed before it and released after it, " +
      "is chosen on the keyboard above and compared with " + (mine ?
      "the atlas's column of this browser, " + named(mine) + ", at the layout picked above " +
      "(measured there with the layout set on an X server)" :
      "nothing: the atlas has no column of this browser (it has " +
      web.map(column => ATLAS.gluts[column].browser).join(", ") + ")") + ".";
}

function liveState() {
  $("live-state").textContent = live.failed ? live.failed :
      live.ready.size < 2 ? "Starting vostrel and the probe..." :
      live.focused ? "Keys go to vostrel and the probe, Tab too: click outside to leave." :
      "They run: click their canvas, then type.";
}

function liveStart() {
  $("live-start").hidden = true;
  $("live-clear").hidden = false;
  $("live-run").hidden = false;
  $("live-log").hidden = false;
  live.frame = $("live-frame");
  live.frame.src = "live/frame.html";
  liveState();
}

function liveClear() {
  $("live-log").tBodies[0].textContent = "";
  $("live-agree").textContent = "";
  live.row = null;
}

// A row of the log for an event: the event, then vostrel's lines and the
// probe's as they come.
function liveRow(message) {
  const body = $("live-log").tBodies[0];
  const tr = el("tr", {}, el("td", {class: "event"},
      el("code", {}, message.event + " " + JSON.stringify(message.key) + " " + message.code +
         " " + message.keyCode + (message.repeat ? " (repeat)" : ""))),
      el("td", {class: "vostrel"}), el("td", {class: "glut"}));
  body.append(tr);
  while (body.rows.length > LIVE_ROWS) body.deleteRow(0);
  live.row = tr;
  // A key's press, on this page's clock: how long its line takes is measured.
  live.since = message.event === "keydown" ? message.time - performance.timeOrigin : null;
}

// What follows a key's line (the key chosen and its details drawn, the
// stroke compared) waits until the line is painted, in the order asked.
function afterPaint(work) {
  live.later.push(work);
  if (live.later.length > 1) return;
  requestAnimationFrame(() => setTimeout(() => {
    for (const next of live.later.splice(0)) next();
  }));
}

// The row what a program writes goes to: the last event's.
function currentRow() {
  if (!live.row) liveRow({event: "(before any key)", key: "", code: "", keyCode: ""});
  return live.row;
}

// A program's bytes: shown line by line as each line is complete.
function liveLines(program, bytes) {
  const text = live.pending[program] + String.fromCharCode(...bytes);
  const end = text.lastIndexOf("\n") + 1;
  live.pending[program] = text.slice(end);
  if (!end) return;
  const box = currentRow().cells[program === "vostrel" ? 1 : 2];
  for (const line of splitLines(text.slice(0, end)))
    box.append(el("code", {}, program === "vostrel" ? escaped(line) : saidCall(line)));
  if (program === "vostrel" && live.since !== null) {
    performance.measure("live-line", {start: live.since, end: performance.now()});
    live.since = null;
  }
  if (live.stroke) live.stroke[program] += text.slice(0, end);
}

// A stroke ended: compared with this browser's column at the layout picked
// and the stroke's level, the pointer's place aside.
function liveCompare(stroke) {
  const box = $("live-agree");
  box.textContent = "";
  const column = liveColumn();
  if (!column) return;
  const level = strokeLevel(stroke.events);
  if (!level) {
    box.textContent = "Not compared: the atlas's sweeps type a key alone, or with Left " +
        "Shift, Left Ctrl or AltGr pressed before it and released after it, with no repeat.";
    return;
  }
  const [code, at] = level;
  const layout = state.layout;
  withLayout(layout, () => {
    const data = loaded[layout];
    const cells = (data.keys[code] || {})[at];
    const head = el("strong", {}, "Keycode " + code + " " + at + " on " + data.title + ", " +
                    named(column) + ": ");
    if (!cells) {
      box.append(head, "not in the atlas's sweep of this layout.");
      return;
    }
    const mine = value(data, cells, column), made = calls(data, cells, column);
    const byChance = ATLAS.gluts[column].releaseMasksByChance;
    const wrote = splitLines(stroke.vostrel.replace(/ at position : \(-?\d+,-?\d+\)\n/g,
        " at position : " + ATLAS.gluts[column].position + "\n")).map(escaped);
    const said = splitLines(stroke.probe).map(saidCall);
    const agree = (a, b) => JSON.stringify(a) === JSON.stringify(b);
    const words = [head];
    if (mine[0] === "null") {
      words.push("the atlas has no cell: " + mine[2] + ".");
    } else {
      const same = agree(wrote, mine[2]);
      words.push(el("span", {class: same ? "agrees" : "disagrees", "data-agrees": same},
                    "vostrel's lines " + (same ? "agree with the atlas's" :
                    "differ from the atlas's, " + (mine[2].join(" ") || "nothing"))), "; ");
      const theirs = made[0] === "null" ? null : made[2];
      const sameCalls = theirs !== null && (byChance ?
          agree(said.map(withoutReleaseMask), theirs.map(withoutReleaseMask)) :
          agree(said, theirs));
      words.push(el("span", {class: sameCalls ? "agrees" : "disagrees",
                             "data-agrees": sameCalls},
                    "GLUT's calls " + (sameCalls ? "agree" : "differ: the atlas has " +
                    (theirs === null ? "none" : theirs.join("; ") || "none"))),
                 byChance && at !== "alone" ? " (a modifier's release mask aside: this " +
                 "browser's comes by chance)." : ".");
    }
    const typed = stroke.events.find(e => e.event === "keydown" && ATLAS.codes[e.code] === code);
    const sym = (data.chars[code] || [])[LEVEL_SYMS[at]];
    if (at !== "Ctrl" && sym && typed.key.length === 1 && typed.key !== sym)
      words.push(" The key gives " + JSON.stringify(typed.key) + " here but " +
                 JSON.stringify(sym) + " on " + data.title + ": pick your layout above.");
    box.append(...words);
  });
}

function liveMessage(event) {
  if (!live.frame || event.source !== live.frame.contentWindow) return;
  const message = event.data || {};
  if (message.event) {
    if (message.event === "keydown" && !live.held.size && !live.stroke)
      live.stroke = {events: [], vostrel: "", probe: ""};
    if (live.stroke) live.stroke.events.push(message);
    if (message.event === "keydown") live.held.add(message.code);
    else live.held.delete(message.code);
    liveRow(message);
    const code = ATLAS.codes[message.code];
    if (message.event === "keydown" && code !== undefined) live.choice = code;
  } else if (message.settled) {
    // What the programs wrote for the event is in: its key is chosen, and
    // a stroke that ended with it is compared.
    if (live.choice !== undefined) {
      const code = live.choice;
      afterPaint(() => choose({code: code}));
      live.choice = undefined;
    }
    if (live.stroke && !live.held.size) {
      const [row, stroke] = [live.row, live.stroke];
      afterPaint(() => {
        row.classList.add("stroke-end");
        liveCompare(stroke);
      });
      live.stroke = null;
    }
  } else if (message.bytes && message.stream === "stdout") {
    liveLines(message.program, message.bytes);
  } else if (message.bytes) {
    currentRow().cells[message.program === "vostrel" ? 1 : 2].append(el("code", {class: "why"},
        "standard error: " + escaped(String.fromCharCode(...message.bytes))));
  } else {
    if (message.focus !== undefined) live.focused = message.focus;
    if (message.ready) live.ready.add(message.program);
    if (message.failed) live.failed = message.program + " did not start: " + message.failed;
    liveState();
  }
}
