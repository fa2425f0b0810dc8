/*
 * Builds the JavaScript that gives the page its side of the bridge. The C++ part copies a fixed
 * script and fills in three markers; the rest happens in the page. There, `invoke` posts a command
 * by name and returns or throws what the host answered, moving large raw bodies and answers in
 * pieces. Channel messages enter through `__quillChannel`, which holds early ones until their
 * index is due, and `__quillCloseSettled` waits for the work given to `holdClose`. A mousedown
 * listener turns presses in drag regions into window commands.
 */
#include "init_script.h"

#include <nlohmann/json.hpp>

namespace quill {

namespace {

// __QUILL_KEY__, __QUILL_IPC__ and __QUILL_UNWRITABLE__ are replaced before injection.
constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  if (window.desktopBridge) return;
  const KEY = '__QUILL_KEY__';
  const IPC = '__QUILL_IPC__/';

  // Progress channels: the page passes "__CHANNEL__:<id>" inside its
  // arguments; the host sends {index, message} ... {index, end: true}.
  const channels = new Map();
  let nextChannel = 1;
  function channel(onMessage) {
    const id = nextChannel++;
    channels.set(id, { onMessage, next: 0, held: new Map() });
    return '__CHANNEL__:' + id;
  }
  function deliver(ref, payload) {
    const id = Number(String(ref).slice('__CHANNEL__:'.length));
    const ch = channels.get(id);
    if (!ch || !payload || typeof payload.index !== 'number') return;
    ch.held.set(payload.index, payload);
    while (ch.held.has(ch.next)) {
      const p = ch.held.get(ch.next);
      ch.held.delete(ch.next);
      ch.next += 1;
      if (p.end) { channels.delete(id); return; }
      try { ch.onMessage(p.message); } catch (e) { console.error(e); }
    }
  }

  function jsonBody(args) {
    return JSON.stringify(args === undefined ? {} : args, (_k, v) =>
      ArrayBuffer.isView(v) ? Array.from(new Uint8Array(v.buffer, v.byteOffset, v.byteLength))
        : v instanceof ArrayBuffer ? Array.from(new Uint8Array(v)) : v);
  }

  async function post(cmd, body, headers) {
    try {
      return await fetch(IPC + encodeURIComponent(cmd), { method: 'POST', body, headers });
    } catch (e) {
      throw 'bridge call ' + cmd + ' failed: ' + (e && e.message ? e.message : String(e));
    }
  }

  // A larger raw body goes ahead of its call in pieces: the host then holds
  // it once, where one whole body would be copied whole on its way in.
  const PIECE = 8 << 20;
  let nextBody = 1;
  async function sendInPieces(cmd, bytes) {
    const id = nextBody++ + '-' + Math.random().toString(36).slice(2);
    for (let at = 0; at < bytes.byteLength; at += PIECE) {
      const res = await post('__body_piece', bytes.subarray(at, at + PIECE),
        { 'Content-Type': 'application/octet-stream', 'x-bridge-key': KEY, 'x-bridge-body': id });
      if (res.headers.get('x-bridge-response') !== 'ok') throw await res.text();
    }
    return id;
  }

  // Raw bytes of an answer. A large one comes in pieces: the first with the
  // answer's size and an id, the next ones asked for with the id, each once
  // the one before has been taken. They go straight into one buffer of the
  // answer's size, so the page never holds the bytes twice.
  async function readBytes(cmd, res) {
    let more = res.headers.get('x-bridge-more');
    if (!more) return await res.arrayBuffer();
    const size = Number(res.headers.get('x-bridge-size') ?? NaN);
    let buf = new Uint8Array(Number.isSafeInteger(size) && size > 0 ? size : 8 << 20);
    let at = 0;
    const put = (value) => {
      if (at + value.byteLength > buf.byteLength) {
        // The file grew while it was read (the host bounds how far).
        const bigger = new Uint8Array(Math.max(buf.byteLength * 2, at + value.byteLength));
        bigger.set(buf.subarray(0, at));
        buf = bigger;
      }
      buf.set(value, at);
      at += value.byteLength;
    };
    // Each piece's bytes are copied in as they arrive, and their own memory
    // let go at once: left to the page's garbage collection, the bytes read
    // would stay as much again as the answer before they were collected.
    const take = async (answer) => {
      const reader = answer.body.getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) return;
        put(value);
        // Only a chunk that is its whole buffer: nothing else can see it.
        const own = value.byteOffset === 0 && value.byteLength === value.buffer.byteLength;
        if (own && typeof value.buffer.transfer === 'function') value.buffer.transfer(0);
      }
    };
    await take(res);
    while (more) {
      const next = await post('__read_piece', '{}', { 'Content-Type': 'application/json', 'x-bridge-key': KEY, 'x-bridge-more': more });
      if (next.headers.get('x-bridge-response') !== 'ok') throw await next.text();
      await take(next);
      more = next.headers.get('x-bridge-more');
    }
    return at === buf.byteLength ? buf.buffer : buf.buffer.slice(0, at);
  }

  async function invoke(cmd, args, options) {
    const headers = {};
    const extra = (options && options.headers) || {};
    for (const name of Object.keys(extra)) headers[name] = String(extra[name]);
    let body;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const bytes = args instanceof ArrayBuffer ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      if (bytes.byteLength > PIECE) {
        headers['x-bridge-body'] = await sendInPieces(cmd, bytes);
        body = new Uint8Array(0);
      } else {
        body = args;
      }
      headers['Content-Type'] = 'application/octet-stream';
    } else {
      body = jsonBody(args);
      headers['Content-Type'] = 'application/json';
    }
    headers['x-bridge-key'] = KEY;
    const res = await post(cmd, body, headers);
    const type = (res.headers.get('Content-Type') || '').split(';')[0].trim().toLowerCase();
    let value;
    try {
      if (type === 'application/json') {
        const text = await res.text();
        value = text === '' ? null : JSON.parse(text);
      } else if (type === 'text/plain') {
        value = await res.text();
      } else {
        value = await readBytes(cmd, res);
      }
    } catch (e) {
      // A piece the host refused (a file that failed while it was read) says why.
      if (typeof e === 'string') throw e;
      throw 'bridge call ' + cmd + ' failed: ' + (e && e.message ? e.message : String(e));
    }
    if (res.headers.get('x-bridge-response') === 'ok') return value;
    throw value;
  }

  // Writes the page starts as it is about to close (in its before-unload
  // handlers); the host keeps the window until they have settled.
  const held = new Set();
  function holdClose(work) {
    const settled = Promise.resolve(work).then(() => {}, () => {});
    held.add(settled);
    settled.then(() => held.delete(settled));
  }
  async function closeSettled() {
    while (held.size > 0) await Promise.all([...held]);
  }

  const bridge = Object.freeze({
    invoke,
    channel,
    holdClose,
    unwritableProfile: __QUILL_UNWRITABLE__,
    metadata: Object.freeze({ currentWindow: { label: 'main' }, currentWebview: { label: 'main' } }),
  });
  Object.defineProperty(window, 'desktopBridge', { value: bridge, enumerable: false, configurable: false, writable: false });
  Object.defineProperty(window, '__quillChannel', { value: deliver, enumerable: false, configurable: false, writable: false });
  Object.defineProperty(window, '__quillCloseSettled', { value: closeSettled, enumerable: false, configurable: false, writable: false });

  // Elements marked data-drag-region move the window.
  const CLICKABLE_TAGS = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
  const CLICKABLE_ROLES = new Set(['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option']);
  function isClickable(el) {
    if (CLICKABLE_TAGS.has(el.tagName)) return true;
    if (el.isContentEditable) return true;
    const tab = el.getAttribute('tabindex');
    if (tab !== null && tab !== '-1') return true;
    const role = el.getAttribute('role');
    return role !== null && CLICKABLE_ROLES.has(role);
  }
  function inDragRegion(event) {
    const path = event.composedPath();
    for (let i = 0; i < path.length; i++) {
      const el = path[i];
      if (!(el instanceof Element)) continue;
      const mark = el.getAttribute('data-drag-region');
      if (mark === null) {
        if (isClickable(el)) return false;
        continue;
      }
      if (mark === 'false') return false;
      if (mark === 'deep') return true;
      if (mark === '' || mark === 'true') return i === 0;
      return false;
    }
    return false;
  }
  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !inDragRegion(event)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    const cmd = event.detail === 2 ? 'window.internal_toggle_maximize' : 'window.start_dragging';
    if (event.detail === 1 || event.detail === 2) invoke(cmd, {}).catch(() => {});
  }, true);
})();
)JS";

// Edits `text` in place, from left to right. `from` must not be empty: an empty text is found at
// every position, so the loop would not end. Neither view may point into `text`, whose storage can
// move when it grows.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a value that contains its own marker is not
  // expanded again. With `from` as `ab` and `to` as `xab`, the text `ab-ab` matches at 0, resumes
  // at 3, matches at 4 and ends as `xab-xab`.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// `invoke_key` and `ipc_origin` land between single quotes without escaping, so neither may
// contain a quote, a backslash or a line break. `ipc_origin` comes without a trailing slash,
// because the script adds one before the percent-encoded command name. An absent
// `unwritable_profile` reaches the page as null. If the script runs again in a page that already
// has `window.desktopBridge`, it returns at once, so the values of the first run stay.
std::string bridge_init_script(std::string_view invoke_key, std::string_view ipc_origin,
                               const std::optional<std::string>& unwritable_profile) {
  // The constant keeps its markers, so each call starts from a fresh copy and can carry another
  // key.
  std::string script(kScript);
  // The page sends this value as `x-bridge-key` with each request, pieces included. A raw body of
  // 20 MiB makes four requests: 8, 8 and 4 MiB under `__body_piece`, then the command itself with
  // an empty body and the pieces' id in `x-bridge-body`.
  replace_all(script, "__QUILL_KEY__", invoke_key);
  // `__body_piece` and `__read_piece` are posted under this origin just like command names, so the
  // host's side has to answer them as well.
  replace_all(script, "__QUILL_IPC__", ipc_origin);
  // A JSON text is a JavaScript literal; a path's bytes that are not UTF-8 are shown replaced.
  const nlohmann::json unwritable = unwritable_profile ? nlohmann::json(*unwritable_profile) : nlohmann::json(nullptr);
  // Comes last so that the path is not searched for the other markers: a folder named
  // `__QUILL_KEY__` would otherwise have the key written into it. The marker stands outside quotes
  // in the script because dump writes the quotes and escapes itself, so `C:\data` becomes
  // `"C:\\data"`. With the default error handler, dump would throw on bytes that are not UTF-8 and
  // no script would be returned.
  replace_all(script, "__QUILL_UNWRITABLE__", unwritable.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  // The finished script calls two commands on its own: a first press in a drag region sends
  // `window.start_dragging`, the second press of a double click `window.internal_toggle_maximize`.
  // Their errors are dropped in the page, so a missing registration or permission shows only as a
  // window that does not react. For a span inside a marked bar, `deep` drags, while an empty mark
  // or `true` works only when the bar itself is pressed.
  return script;
}

}  // namespace quill
