"use strict";
// The atlas as a page. ATLAS (above) lists the layouts, the columns (a desktop
// with a GLUT, the original or a freeglut release: "desktops", and in "gluts"
// the release of each, its GLUT's name, the desktop it is and the column its
// cells are marked against) and the findings;
// a layout's keys come from its own script file, loaded when it is picked, and
// the search index from atlas/search.js, loaded on the first search.
const LEVELS = ["alone", "Shift", "AltGr", "Ctrl"];
// The level of a key's symbols that each level of the sweep types.
const LEVEL_SYMS = {alone: 0, Shift: 1, AltGr: 2, Ctrl: 0};
const loaded = {};
let searchIndex = null;
// desktop: the column shown, which names its release too; missing: the desktop
// left when a release it has no column of was picked.
const state = {layout: ATLAS.layouts[0][0], desktop: ATLAS.reference, code: null,
               colour: "vostrel", missing: null, query: "", typed: null};

function vostrelLayout(data) { loaded[data.layout] = data; }
function vostrelSearch(data) { searchIndex = data; }

function $(id) { return document.getElementById(id); }

function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs || {})) node.setAttribute(name, value);
  for (const child of children) node.append(child);
  return node;
}

function load(file, ready) {
  const tag = el("script", {src: file});
  tag.onload = ready;
  tag.onerror = () => { $("details").textContent = "Cannot load " + file + "."; };
  document.head.append(tag);
}

function withLayout(layout, ready) {
  if (loaded[layout]) return ready();
  load(ATLAS.layouts.find(entry => entry[0] === layout)[2], ready);
}

// The choice as #LAYOUT/COLUMN/KEYCODE/q=QUERY (the key and the query where
// there are), and back.
function fragment() {
  const parts = [state.layout, state.desktop];
  if (state.code !== null) parts.push(String(state.code));
  const query = state.query ? ["q=" + encodeURIComponent(state.query)] : [];
  return "#" + parts.map(encodeURIComponent).concat(query).join("/");
}

function fromFragment() {
  const parts = location.hash.slice(1).split("/").map(part => {
    try { return decodeURIComponent(part); } catch (e) { return ""; }
  });
  const choice = {};
  if (ATLAS.layouts.some(entry => entry[0] === parts[0])) choice.layout = parts[0];
  if (ATLAS.desktops.includes(parts[1])) choice.desktop = parts[1];
  choice.code = /^\d+$/.test(parts[2] || "") ? Number(parts[2]) : null;
  const query = parts.find(part => part.startsWith("q="));
  choice.query = query ? query.slice(2) : "";
  return choice;
}

function choose(change) {
  Object.assign(state, {missing: null}, change);
  history.replaceState(null, "", fragment());
  $("layout").value = state.layout;
  $("release").value = release(state.desktop);
  offerDesktops();
  $("desktop").value = state.desktop;
  $("colour").value = state.colour;
  const searched = $("search").value.trim() !== state.query;
  if (searched) $("search").value = state.query;
  const layout = state.layout;
  withLayout(layout, () => {
    if (layout !== state.layout) return;  // another was picked meanwhile
    const board = $("keyboard").dataset;
    if (board.layout !== state.layout || board.desktop !== state.desktop ||
        board.colour !== state.colour) {
      drawKeyboard();
      drawRows();
      lightUp();
    }
    // Only the mark moves, so that a key keeps the focus it has.
    for (const button of document.querySelectorAll("#keyboard .key"))
      button.classList.toggle("chosen", Number(button.dataset.code) === state.code);
    drawDetails();
    if (searched) search();
  });
}

function release(column) { return ATLAS.gluts[column].release; }

function named(column) { return ATLAS.gluts[column].name; }

// The columns of a release, in the atlas's order.
function columnsOf(chosen) {
  return ATLAS.desktops.filter(column => release(column) === chosen);
}

// The desktop picker offers the columns of the chosen release.
function offerDesktops() {
  const picker = $("desktop");
  if (picker.dataset.release === release(state.desktop)) return;
  picker.textContent = "";
  for (const column of columnsOf(release(state.desktop)))
    picker.append(el("option", {value: column, title: named(column) + " (" +
                                ATLAS.gluts[column].source + ")"}, ATLAS.titles[column]));
  picker.dataset.release = release(state.desktop);
}

// A release picked: the same desktop with it, or where the desktop has none,
// the first that has it.
function pickRelease(chosen) {
  const desktop = ATLAS.gluts[state.desktop].desktop;
  const columns = columnsOf(chosen);
  const same = columns.find(column => ATLAS.gluts[column].desktop === desktop);
  choose({desktop: same || columns[0], missing: same ? null : desktop});
}

// Which desktops ran the chosen release, where not all did.
function releaseNote() {
  const columns = columnsOf(release(state.desktop));
  const desktops = [...new Set(columns.map(column => ATLAS.gluts[column].desktop))];
  const all = new Set(ATLAS.desktops.map(column => ATLAS.gluts[column].desktop));
  if (desktops.length === all.size) return "";
  const list = desktops.length > 1 ?
      desktops.slice(0, -1).join(", ") + " and " + desktops[desktops.length - 1] : desktops[0];
  const glut = ATLAS.gluts[state.desktop].glut;
  const said = glut[0].toUpperCase() + glut.slice(1) + " ran on " + list +
      " only, and the desktop list holds those.";
  return state.missing ? state.missing + " has no column with " + glut + ": " + said : said;
}

// A column's cells are marked where they differ from those of the column it
// is compared with: 1 vostrel's, 2 GLUT's calls.
function against(column) { return ATLAS.gluts[column].against; }

function value(data, cells, desktop) {
  return data.values[cells.v[ATLAS.desktops.indexOf(desktop)]];
}

// GLUT's calls for the same keys: [kind, label, calls said] or null's.
function calls(data, cells, desktop) {
  return data.values[cells.g[ATLAS.desktops.indexOf(desktop)]];
}

// What the keyboard is coloured and labelled by: vostrel's lines or GLUT's calls.
function coloured(data, cells, desktop) {
  return (state.colour === "glut" ? calls : value)(data, cells, desktop);
}

function differs(cells, desktop) {
  return cells.d ? cells.d[ATLAS.desktops.indexOf(desktop)] : 0;
}

function drawKeyboard() {
  const data = loaded[state.layout];
  const board = $("keyboard");
  board.textContent = "";
  data.board.concat(data.extra).forEach((line, n) => {
    if (n === data.board.length) board.append(el("p", {class: "extra"}, "Other keycodes in the sweep:"));
    const row = el("div", {class: n === 0 ? "line first" : "line"});
    for (const key of line) {
      if (key === null) row.append(el("span", {class: "gap"}));
      else if (key[0] === null) row.append(el("span", {class: "blank", style: "--w:" + key[1]}));
      else row.append(keyButton(data, key[0], key[1]));
    }
    board.append(row);
  });
  $("note").textContent = [releaseNote(), localeNote(data, state.desktop), nullNote(data)]
      .filter(Boolean).join(" ");
  $("differs-from").textContent = ATLAS.gluts[state.desktop].desktop === state.desktop ?
      "differs from " + against(state.desktop) + " on this desktop" :
      "differs from " + named(against(state.desktop)) + " (vostrel's lines or GLUT's calls)";
  board.dataset.layout = state.layout;
  board.dataset.desktop = state.desktop;
  board.dataset.colour = state.colour;
  document.body.dataset.colour = state.colour;
  performance.mark("keyboard-shown");
}

// A key's label at a level: what it writes, or where it writes nothing, the
// character of its symbol (greyed), so that the key can be found.
function label(data, code, n, shown) {
  const chars = data.chars[code];
  return shown[0] === "nothing" && chars && chars[n] ? chars[n] : shown[1];
}

// The locale the desktop's programs ran in for this layout, if it sets one.
function localeNote(data, desktop) {
  const locale = data.locales[desktop];
  return locale ? "On " + named(desktop) + " the programs ran in the locale " + locale +
      ", and characters come in its code page." : "";
}

// Where every key swept is null on the chosen desktop, why, said once.
function nullNote(data) {
  const reasons = new Set();
  for (const levels of Object.values(data.keys)) {
    for (const level of LEVELS) {
      if (!levels[level]) continue;
      const shown = value(data, levels[level], state.desktop);
      if (shown[0] !== "null") return "";
      reasons.add(shown[2]);
    }
  }
  if (!reasons.size) return "";
  return "Every key of " + data.title + " is null on " + named(state.desktop) + ": " +
      [...reasons].join("; ") + ". The details below show the desktops that have cells.";
}

function keyButton(data, code, width) {
  const levels = data.keys[code];
  const button = el("button", {type: "button", class: "key", "data-code": code,
                               style: "--w:" + width});
  button.append(el("span", {class: "kc"}, String(code)));
  const syms = (data.syms[code] || []).filter(Boolean).join(" ");
  if (!levels) {
    button.classList.add("other");
    button.append(el("span", {class: "name"}, (data.names[code] || "").slice(0, 8 * width)));
    button.title = "keycode " + code + (syms ? ": " + syms : "") + " (not swept)";
  } else {
    const alone = coloured(data, levels.alone, state.desktop);
    const top = label(data, code, 0, alone);
    button.classList.add(alone[0]);
    button.append(el("span", {class: (top.length > 3 * width ? "top long" : "top") +
                              (alone[0] === "nothing" ? " ghost" : "")}, top));
    const low = el("span", {class: "low"});
    ["Shift", "AltGr"].forEach((level, n) => {
      const shown = levels[level] ? coloured(data, levels[level], state.desktop) : null;
      // A level that gives what the key gives alone is not said again.
      let text = shown ? label(data, code, n + 1, shown) : "";
      if (text === top && shown[0] === alone[0]) text = "";
      low.append(el("span", {class: shown && shown[0] === "nothing" ? "ghost" : ""},
                    width < 1.5 ? text.slice(0, 3) : text));
    });
    button.append(low);
    if (LEVELS.some(level => levels[level] && differs(levels[level], state.desktop)))
      button.classList.add("differs");
    button.title = "keycode " + code + (syms ? ": " + syms : "");
  }
  button.addEventListener("click", () => choose({code: code}));
  return button;
}

function lines(box, shown) {
  if (shown[0] === "null") box.append(el("span", {class: "why"}, "null: " + shown[2]));
  else if (shown[2].length === 0) box.append(el("em", {}, "nothing"));
  else for (const line of shown[2]) box.append(el("code", {}, line));
}

function mark(column) {
  return el("span", {class: "mark", title: "differs from " + named(against(column))}, "≠");
}

// vostrel's lines, then GLUT's calls (unless null for the same reason), each
// marked where it differs from the cell of the column compared with (marks:
// the bits of differs() on the column).
function shownCell(shown, marks, glut, column) {
  const td = el("td");
  const mine = el("div", {class: "vostrel"});
  if (marks & 1) mine.append(mark(column));
  lines(mine, shown);
  td.append(mine);
  if (glut && !(glut[0] === "null" && shown[0] === "null" && glut[2] === shown[2])) {
    const box = el("div", {class: "glut", title: "GLUT's calls: the callback, the key, the mask"},
                   el("span", {class: "tag"}, "GLUT calls", ...(marks & 2 ? [" ", mark(column)] : [])));
    lines(box, glut);
    td.append(box);
  }
  return td;
}

// The columns the details list: those of the chosen release, each followed by
// the column it is compared with where that is of another release.
function listed() {
  const out = [];
  for (const column of columnsOf(release(state.desktop))) {
    const other = ATLAS.gluts[column].desktop === column ? [] : [against(column)];
    for (const shown of [column].concat(other)) if (!out.includes(shown)) out.push(shown);
  }
  return out;
}

function drawDetails() {
  const box = $("details");
  box.textContent = "";
  const data = loaded[state.layout];
  if (state.code === null) {
    box.append(el("p", {class: "hint"}, "Press a key, click one, or search, to see what " +
                  "every desktop delivers for it."));
    return;
  }
  const syms = (data.syms[state.code] || []).filter(Boolean).join(" ");
  box.append(el("h2", {}, "Keycode " + state.code + (syms ? " (" + syms + ")" : "") +
                " on " + data.title));
  const levels = data.keys[state.code];
  if (!levels) {
    box.append(el("p", {class: "hint"}, "Not swept: a modifier, a lock or a key this layout " +
                  "leaves unmapped. The rows below hold such keys with others."));
    return;
  }
  const shown = LEVELS.filter(level => levels[level]);
  const head = el("tr", {}, el("th", {}, "Desktop"));
  shown.forEach(level => {
    const sym = (data.syms[state.code] || [])[LEVEL_SYMS[level]];
    head.append(el("th", {}, level + (sym ? " (" + sym + ")" : "")));
  });
  const table = el("table", {id: "detail-table"}, el("thead", {}, head));
  const body = el("tbody");
  for (const desktop of listed()) {
    const th = el("th", {}, named(desktop),
                  el("span", {class: "source"}, "(" + ATLAS.gluts[desktop].source + ")"));
    if (data.locales[desktop]) th.append(el("span", {class: "locale"}, data.locales[desktop]));
    const tr = el("tr", {"data-desktop": desktop}, th);
    if (desktop === state.desktop) tr.classList.add("chosen");
    const values = shown.map(level => value(data, levels[level], desktop));
    const made = shown.map(level => calls(data, levels[level], desktop));
    if (values.concat(made).every(v => v[0] === "null" && v[2] === values[0][2])) {
      // One reason for every level: said once.
      const td = shownCell(values[0], 0, made[0], desktop);
      td.setAttribute("data-level", shown.join(" "));
      td.colSpan = shown.length;
      tr.append(td);
    } else {
      shown.forEach((level, n) => {
        const td = shownCell(values[n], differs(levels[level], desktop), made[n], desktop);
        td.setAttribute("data-level", level);
        tr.append(td);
      });
    }
    body.append(tr);
  }
  table.append(body);
  box.append(table, el("p", {class: "hint masks"}, ATLAS.masks));
}

function drawRows() {
  const box = $("rows");
  box.textContent = "";
  const data = loaded[state.layout];
  if (!data.rows.length) return;
  const locale = data.locales[state.desktop];
  box.append(el("h2", {}, "Named rows of " + data.title + " on " + named(state.desktop) +
                (locale ? ", in " + locale : "")),
             el("p", {class: "hint"}, "Keys typed together (Ctrl, locks, dead keys, ...); " +
                "every desktop's cells are in ", el("a", {href: data.tables}, data.tables), "."));
  const other = state.desktop === ATLAS.reference ? null : against(state.desktop);
  const head = el("tr", {}, el("th", {}, "Row"), el("th", {}, "Keys"), el("th", {}, "Locks"),
                  el("th", {}, named(state.desktop)));
  if (other) head.append(el("th", {}, named(other)));
  const table = el("table", {id: "rows-table"}, el("thead", {}, head));
  const body = el("tbody");
  for (const [group, name, keys, locks, cells] of data.rows) {
    const tr = el("tr", {}, el("td", {}, group + ": " + name), el("td", {}, el("code", {}, keys)),
                  el("td", {}, locks),
                  shownCell(value(data, cells, state.desktop), differs(cells, state.desktop),
                            calls(data, cells, state.desktop), state.desktop));
    if (other) tr.append(shownCell(value(data, cells, other), 0, calls(data, cells, other), other));
    body.append(tr);
  }
  table.append(body);
  box.append(table);
}

// The search: what a programmer types, read against the index (atlas/search.js)
// with the page's tables of names: a character, a key's names, a chord, a
// number, GLUT's names, vostrel's lines, and words of named rows, findings and
// questions. Its answer shows the chosen layout's keys and rows on the chosen
// column; the other layouts' keys are links.
const synonymOf = new Map();
for (const group of ATLAS.search.synonyms) for (const name of group) synonymOf.set(name, group);
const SHOWN_ANSWERS = 12;

function normal(name) { return name.toLowerCase().replace(/[\s_-]+/g, ""); }

function namesOf(name) { return synonymOf.get(normal(name)) || [normal(name)]; }

// "ctrl-S", "Shift+Tab": the modifiers in the index's order and the key, or null.
function chordOf(query) {
  const found = /^((?:[\p{L}\d]+\s*[+-]\s*)+)(\S.*)$/u.exec(query);
  if (!found) return null;
  const mods = found[1].split(/[+-]/).map(m => m.trim().toLowerCase()).filter(Boolean)
      .map(m => ATLAS.search.modifiers[m]);
  if (mods.includes(undefined)) return null;
  return {mods: ATLAS.search.order.filter(m => mods.includes(m)).join("+"), key: found[2]};
}

// Words in a text, at a word's start: "repeat" finds "repeats"; a short
// word (F1, Tab) or one with other signs (Ctrl+S) only as a whole word.
function wordPattern(word) {
  const escapedWord = word.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  const whole = [...word].length < 4 || /[^\p{L}\s]/u.test(word);
  return new RegExp("(?:^|[^\\p{L}\\p{N}_])" + escapedWord +
                    (whole ? "(?![\\p{L}\\p{N}])" : ""), "iu");
}

// A query read: the index's terms that find it, the patterns that find named
// rows, findings and questions by their words, and what it is by itself (a
// number, GLUT's name).
function reading(query) {
  const read = {terms: new Set(), words: [], number: null, glut: null};
  // A digit is a character and a number.
  if ([...query].length === 1) read.terms.add("=" + query);
  if (/^(?:0x[0-9a-f]+|\d+)$/i.test(query)) {
    read.number = Number(query);
    read.terms.add("#k" + read.number);
    read.terms.add("#s" + read.number);
  }
  if ([...query].length === 1 || read.number !== null) return read;
  const chord = chordOf(query);
  if (chord) for (const name of namesOf(chord.key)) read.terms.add(chord.mods + "+" + name);
  const line = query.replace(/\s*at position\s*:.*$/i, "");
  for (const name of namesOf(line)) read.terms.add(name);
  read.glut = ATLAS.search.glut[normal(query)] || null;
  const words = [query];
  if (read.glut) {
    for (const term of read.glut[2]) read.terms.add(term);
    words.push(...read.glut[3]);
  }
  read.words = words.map(wordPattern);
  return read;
}

function findsTerms(entry, from, read) {
  for (let n = from; n < entry.length; n++) {
    if (read.terms.has(entry[n])) return true;
    if (read.prefix && entry[n].startsWith(read.prefix) && !/^[=#]/.test(entry[n])) return true;
  }
  return false;
}

// Whether two names are one letter apart: one changed, added or left out, or
// two side by side swapped.
function oneOff(a, b) {
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  const rest = (x, y) => a.slice(x) === b.slice(y);
  return a !== b && (rest(i + 1, i + 1) || rest(i + 1, i) || rest(i, i + 1) ||
                     (a[i] === b[i + 1] && a[i + 1] === b[i] && rest(i + 2, i + 2)));
}

let indexNames = null;

// The index's names one letter off the query's, for a name typed wrong.
function nearNames(name) {
  if (!indexNames) {
    const all = new Set();
    for (const index of Object.values(searchIndex))
      for (const entry of index.keys.concat(index.rows))
        for (let n = 2; n < entry.length; n++) if (!/^[=#]/.test(entry[n])) all.add(entry[n]);
    indexNames = [...all];
  }
  return indexNames.filter(other => Math.abs(other.length - name.length) <= 1 &&
                           oneOff(other, name));
}

// {layout: {keys: [[code, level]], rows: [row]}} of every layout with some.
function found(read) {
  const hits = {};
  for (const [layout, index] of Object.entries(searchIndex)) {
    const keys = index.keys.filter(entry => entry[0] === read.number ||
                                   findsTerms(entry, 2, read)).map(entry => entry.slice(0, 2));
    const rows = index.rows.filter(entry => findsTerms(entry, 2, read) ||
                                   read.words.some(word => word.test(entry[1])))
        .map(entry => entry[0]);
    if (keys.length || rows.length) hits[layout] = {keys: keys, rows: rows};
  }
  return hits;
}

function plain(html) {
  const box = el("div");
  box.innerHTML = html;
  return box.textContent;
}

// What a number is to GLUT: the byte of a keyboard callback, a special key.
function numberSaid(n) {
  const said = [];
  if (n < 256) said.push("in keyboard and keyboardUp the byte " +
                         saidCall("keyboard " + n + " 0 0 0\n").replace("keyboard ", ""));
  if (ATLAS.special[n]) said.push("in special and specialUp " + ATLAS.special[n]);
  const data = loaded[state.layout];
  if (data.keys[n] || data.syms[n])
    said.push("keycode " + n + " on " + data.title +
              ((data.syms[n] || []).some(Boolean) ? " (" + data.syms[n].filter(Boolean).join(" ") + ")" : ""));
  return n + " (0x" + n.toString(16) + "): " + said.join("; ") + ".";
}

// A question found: its first answer, and those on the chosen desktop, at
// once; the others' a click away.
function question(item) {
  const box = el("div", {class: "question"}, el("h3", {}, item.question));
  const said = answer => {
    const p = el("p", {}, answer.text);
    if (answer.rows && answer.rows.length)
      p.append(el("span", {class: "hint"}, " Rows: " + answer.rows.join("; ") +
                  (answer.columns && answer.columns.length ? "; on " + answer.columns.join(", ") : "") + "."));
    return p;
  };
  const [first, ...rest] = item.answer;
  if (first) box.append(said(first));
  const here = rest.filter(answer => (answer.columns || []).includes(state.desktop));
  const others = rest.filter(answer => !here.includes(answer));
  box.append(...here.map(said));
  if (others.length) {
    const more = el("details", {class: "every"}, el("summary", {}, "on the other desktops"));
    more.append(...others.map(said));
    box.append(more);
  }
  if (item.sources && item.sources.length) {
    const p = el("p", {class: "hint"}, "Sources: ");
    item.sources.forEach((source, n) => p.append(n ? ", " : "", el("a", {href: source.url}, source.title)));
    box.append(p);
  }
  return box;
}

function questionFound(item, read) {
  const words = (item.words || []).map(normal);
  return [...read.terms].some(term => words.includes(term)) ||
      read.words.some(word => word.test(item.question) ||
                      item.answer.some(answer => word.test(answer.text)));
}

// Every desktop's cells of a named row, in a row of their own under it, drawn
// when asked for.
function everyDesktop(data, cells) {
  const box = el("details", {class: "every"}, el("summary", {}, "every desktop"));
  box.addEventListener("toggle", () => {
    const tr = box.closest("tr");
    const next = tr.nextElementSibling;
    if (next && next.classList.contains("every-row")) next.remove();
    if (!box.open) return;
    const body = el("tbody");
    for (const column of listed())
      body.append(el("tr", {"data-desktop": column}, el("th", {}, named(column)),
                     shownCell(value(data, cells, column), differs(cells, column),
                               calls(data, cells, column), column)));
    const td = el("td", {}, el("table", {class: "every-table"}, body));
    td.colSpan = 3;
    tr.after(el("tr", {class: "every-row"}, td));
  });
  return box;
}

// The chosen layout's keys and rows found, on the chosen column.
function answerTable(data, hits) {
  const table = el("table", {id: "answer-table"}, el("thead", {}, el("tr", {},
      el("th", {}, "Found on " + data.title), el("th", {}, named(state.desktop)),
      el("th", {}, "Elsewhere"))));
  const body = el("tbody");
  const items = hits.keys.map(key => ["key", key]).concat(hits.rows.map(n => ["row", n]));
  for (const [kind, item] of items.slice(0, SHOWN_ANSWERS)) {
    let tr;
    if (kind === "key") {
      const [code, level] = item;
      const cells = data.keys[code][level];
      const sym = (data.syms[code] || [])[LEVEL_SYMS[level]];
      const button = el("button", {type: "button"}, "every desktop");
      button.addEventListener("click", () => choose({code: code}));
      tr = el("tr", {"data-code": code, "data-level": level},
              el("th", {}, "Keycode " + code + " " + level + (sym && level !== "Ctrl" ? " (" + sym + ")" : "")),
              shownCell(value(data, cells, state.desktop), differs(cells, state.desktop),
                        calls(data, cells, state.desktop), state.desktop),
              el("td", {}, button));
    } else {
      const [group, name, keys, , cells] = data.rows[item];
      tr = el("tr", {"data-row": item},
              el("th", {}, group + ": " + name, el("code", {}, keys)),
              shownCell(value(data, cells, state.desktop), differs(cells, state.desktop),
                        calls(data, cells, state.desktop), state.desktop),
              el("td", {}, everyDesktop(data, cells)));
    }
    body.append(tr);
  }
  table.append(body);
  const rest = items.length - SHOWN_ANSWERS;
  return rest > 0 ? [table, el("p", {class: "hint"}, "And " + rest + " more: the keys lit " +
                                  "above and the links below, the rows in the table of named rows.")] : [table];
}

function lightUp() {
  const query = $("search").value.trim();
  const read = query && searchIndex ? reading(query) : null;
  let hits = read ? found(read) : null;
  // No key of that name: the names and lines it begins, as typed in part.
  if (read && read.words.length && [...query].length > 2 &&
      !Object.values(hits).some(hit => hit.keys.length)) {
    read.prefix = normal(query);
    hits = found(read);
  }
  // Still nothing: the names one letter off.
  if (read && read.words.length && [...query].length > 3 && !Object.keys(hits).length) {
    read.prefix = null;
    read.near = nearNames(normal(query));
    for (const name of read.near) read.terms.add(name);
    hits = found(read);
  }
  const here = (hits || {})[state.layout] || {keys: [], rows: []};
  const lit = new Set(here.keys.map(entry => entry[0]));
  for (const button of document.querySelectorAll("#keyboard .key"))
    button.classList.toggle("found", lit.has(Number(button.dataset.code)));
  const answers = $("answers"), box = $("results");
  answers.textContent = "";
  box.textContent = "";
  if (hits === null) return answered();
  const data = loaded[state.layout];
  if (read.glut) answers.append(el("p", {class: "said"}, el("code", {}, read.glut[0]), ": " + read.glut[1]));
  if (read.number !== null) answers.append(el("p", {class: "said"}, numberSaid(read.number)));
  if (read.near && read.near.length)
    answers.append(el("p", {class: "said"}, "Nothing has the name " + JSON.stringify(query) +
                      "; found by the names one letter off it: " + read.near.join(", ") + "."));
  if (here.keys.length || here.rows.length) answers.append(...answerTable(data, here));
  for (const item of ATLAS.questions || []) if (questionFound(item, read)) answers.append(question(item));
  ATLAS.findings.forEach(([headline, rest], n) => {
    if (!read.words.some(word => word.test(findingsText[n]))) return;
    const item = el("details", {class: "finding"}, el("summary"), el("p"));
    // Built from the atlas's own findings, escaped there.
    item.firstChild.innerHTML = "A finding: " + headline;
    item.lastChild.innerHTML = rest;
    answers.append(item);
  });
  const layouts = ATLAS.layouts.filter(entry => hits[entry[0]] && hits[entry[0]].keys.length);
  if (!layouts.length) {
    if (!answers.childNodes.length)
      box.append(el("p", {class: "hint"}, "Nothing found for " + JSON.stringify(query) + "."));
    answered();
    return;
  }
  const list = el("ul");
  for (const [layout, title] of layouts) {
    const item = el("li", {}, title + ": ");
    for (const [code, level] of hits[layout].keys) {
      const link = el("a", {href: "#" + [layout, state.desktop, code].map(encodeURIComponent)
                                .concat(["q=" + encodeURIComponent(query)]).join("/")},
                      code + " " + level);
      link.addEventListener("click", event => {
        event.preventDefault();
        choose({layout: layout, code: code});
      });
      item.append(link);
    }
    list.append(item);
  }
  box.append(list);
  answered();
}

// How long the answer took after the keystroke that asked it, once the
// index is in.
function answered() {
  $("answers").dataset.query = state.query;
  if (state.typed === null) return;
  performance.measure("search-answer", {start: state.typed, end: performance.now()});
  state.typed = null;
}

let findingsText = [];

// The query is kept in the address, so that an answer can be linked.
let indexAsked = false;

function search() {
  state.query = $("search").value.trim();
  history.replaceState(null, "", fragment());
  if (!searchIndex && state.query) {
    state.typed = null;
    if (!indexAsked) load("atlas/search.js", search);
    indexAsked = true;
    return;
  }
  withLayout(state.layout, lightUp);
}

// A key pressed on the page selects that key. Ctrl, Alt and Meta shortcuts stay
// the browser's; Tab moves the focus, and Enter or Space on a focused key is
// that key's own click.
function pressed(event) {
  const target = event.target;
  if (target.closest && target.closest("input, select, textarea, a, summary")) return;
  const code = ATLAS.codes[event.code];
  if (code === undefined || event.code === "Tab") return;
  const modifier = ["Control", "Alt", "Meta", "Shift", "AltGraph"].includes(event.key);
  if (!modifier && (event.ctrlKey || event.metaKey ||
                    (event.altKey && !event.getModifierState("AltGraph")))) return;
  if (target.classList && target.classList.contains("key") &&
      ["Enter", "Space", "NumpadEnter"].includes(event.code)) return;
  if (!modifier) event.preventDefault();
  choose({code: code});
}

function start() {
  for (const [layout, title] of ATLAS.layouts) $("layout").append(el("option", {value: layout}, title));
  for (const [chosen, title] of ATLAS.releases) $("release").append(el("option", {value: chosen}, title));
  const list = document.querySelector("#findings ul");
  for (const [headline, rest] of ATLAS.findings) {
    // Built from the atlas's own findings, escaped there.
    const item = el("details", {}, el("summary"));
    item.firstChild.innerHTML = headline;
    item.append(el("p"));
    item.lastChild.innerHTML = rest;
    list.append(el("li", {}, item));
    findingsText.push(plain(headline + " " + rest));
  }
  $("layout").addEventListener("change", () => choose({layout: $("layout").value, code: null}));
  $("release").addEventListener("change", () => pickRelease($("release").value));
  $("desktop").addEventListener("change", () => choose({desktop: $("desktop").value}));
  $("colour").addEventListener("change", () => choose({colour: $("colour").value}));
  $("search").addEventListener("input", event => {
    state.typed = event.timeStamp;
    search();
  });
  document.addEventListener("keydown", pressed);
  window.addEventListener("hashchange", () => {
    if (location.hash !== fragment()) choose(fromFragment());
  });
  $("live-start").addEventListener("click", liveStart);
  $("live-clear").addEventListener("click", liveClear);
  window.addEventListener("message", liveMessage);
  liveAbout();
  choose(fromFragment());
}
