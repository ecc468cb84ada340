// What the browser test and the page-load bench share: a static server on 127.0.0.1, headless
// chromium on the software renderer with a phone's touch screen, the game's log, and reads of
// the store the game keeps in IndexedDB.
//
// Sections: [server] [browser] [game page] [touch] [store]
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

// [server] -----------------------------------------------------------------------------------
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.data': 'application/octet-stream',
};

// Serves `root` on a free port of 127.0.0.1. `hide` names files answered with 404 (a broken
// deployment); `replace` maps a file to other text (a new build of the worker). Paths never
// leave root.
export async function serve(root, { hide = [], replace = {} } = {}) {
  const base = fs.realpathSync(root);
  const requests = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    let rel = decodeURIComponent(url.pathname).replace(/^\/+/, '');
    if (rel === '' || rel.endsWith('/')) rel += 'index.html';
    requests.push(rel);
    const file = path.resolve(base, rel);
    const inside = file.startsWith(base + path.sep);
    if (!inside || hide.includes(rel) || (!(rel in replace) && !fs.existsSync(file))) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found');
      return;
    }
    const body = rel in replace ? Buffer.from(replace[rel]) : fs.readFileSync(file);
    res.writeHead(200, {
      'Content-Type': TYPES[path.extname(rel)] || 'application/octet-stream',
      'Content-Length': body.length,
      'Cache-Control': 'no-cache',
    });
    res.end(body);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    requests,
    replace,
    close: () => new Promise((ok) => server.close(ok)),
  };
}

// [browser] ----------------------------------------------------------------------------------
// The analytics test collector (tests/analytics/collector.py) on a free port of 127.0.0.1:
// `ask` sends one of its commands and resolves to its one-line answer (JSON where it gives one).
export async function startCollector() {
  const script = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../analytics/collector.py');
  const proc = spawn('python3', [script], { stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = [];
  let buffered = '';
  proc.stdout.on('data', (d) => {
    buffered += d;
    let i;
    while ((i = buffered.indexOf('\n')) >= 0) {
      const line = buffered.slice(0, i);
      buffered = buffered.slice(i + 1);
      const w = waiting.shift();
      if (w) w(line);
    }
  });
  const next = () => new Promise((ok) => waiting.push(ok));
  const first = await Promise.race([next(), new Promise((_, bad) => proc.once('exit', () => bad(new Error('the collector did not start'))))]);
  const port = Number(/^port (\d+)$/.exec(first)?.[1]);
  if (!port) throw new Error(`the collector said "${first}"`);
  return {
    url: `http://127.0.0.1:${port}/collect`,
    ask: async (command) => {
      const answer = next();
      proc.stdin.write(command + '\n');
      const line = await answer;
      return line.startsWith('{') ? JSON.parse(line) : line;
    },
    close: () => new Promise((ok) => {
      proc.once('exit', ok);
      proc.stdin.end('quit\n');
    }),
  };
}

export function findChromium() {
  const named = process.env.GB_CHROMIUM || process.env.CHROMIUM;
  if (named) return named;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error('no chromium on PATH (install Debian\'s chromium, or set GB_CHROMIUM)');
}

export async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'gb-chromium-'));
  const args = [
    // WebGL 2 on the CPU: there is no GPU on a test machine.
    '--use-angle=swiftshader',
    '--enable-unsafe-swiftshader',
    '--ignore-gpu-blocklist',
    // The machine has no network beyond the registries: nothing may call home.
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--autoplay-policy=user-gesture-required',
  ];
  // Chromium refuses to start as root with its sandbox on; users are not root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: findChromium(),
    headless: true,
    userDataDir: profile,
    args,
    protocolTimeout: 120000,
  });
  const close = async () => {
    await browser.close().catch(() => {});
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}

export const PHONE_PORTRAIT = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
export const PHONE_LANDSCAPE = { width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true, isLandscape: true };
// For checks that need no pixels: SwiftShader draws a small screen many times faster.
export const SMALL_PHONE = { width: 390, height: 844, deviceScaleFactor: 1, isMobile: true, hasTouch: true };

// [game page] --------------------------------------------------------------------------------
// One page in its own browser context (own storage, own service worker), with its console kept.
export async function openPage(browser, viewport, { init } = {}) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport(viewport);
  if (init) await page.evaluateOnNewDocument(init);
  const log = [];
  const waiters = [];
  const note = (type, text) => {
    log.push({ type, text, at: Date.now() });
    for (const w of [...waiters]) if (w.re.test(text)) w.done(text);
  };
  page.on('console', (m) => note(m.type(), m.text()));
  page.on('pageerror', (e) => note('pageerror', String(e && e.message)));
  const cdp = await page.createCDPSession();
  return {
    context,
    page,
    cdp,
    log,
    // The console lines since `from` (an index into log) that match.
    lines: (re, from = 0) => log.slice(from).filter((l) => re.test(l.text)),
    errors: (from = 0) => log.slice(from).filter((l) => l.type === 'error' || l.type === 'pageerror'),
    waitForLine(re, timeoutMs, from = 0) {
      const seen = log.slice(from).find((l) => re.test(l.text));
      if (seen) return Promise.resolve(seen.text);
      return new Promise((ok, bad) => {
        const w = { re, done: (t) => { clearTimeout(timer); waiters.splice(waiters.indexOf(w), 1); ok(t); } };
        const timer = setTimeout(() => {
          waiters.splice(waiters.indexOf(w), 1);
          bad(new Error(`no console line like ${re} in ${timeoutMs / 1000} s`));
        }, timeoutMs);
        waiters.push(w);
      });
    },
    close: () => context.close().catch(() => {}),
  };
}

// Resolves once the game drew its first frame, or rejects with the page's own message.
export async function waitForFirstFrame(g, timeoutMs) {
  await g.page.waitForFunction(
    () => (window.Module && window.Module.gbFirstFrame) || (window.gbPage && window.gbPage.failed),
    { timeout: timeoutMs, polling: 100 }
  );
  const state = await g.page.evaluate(() => ({ failed: gbPage.failed, message: gbPage.message, ms: gbPage.firstFrameMs }));
  if (state.failed) throw new Error('the page says: ' + state.message);
  return state.ms;
}

export async function loadGame(g, url, timeoutMs = 180000) {
  await g.page.goto(url, { waitUntil: 'domcontentloaded', timeout: timeoutMs });
  return waitForFirstFrame(g, timeoutMs);
}

// The page's message once it failed (or null if it started the game instead).
export async function waitForMessage(g, timeoutMs) {
  await g.page.waitForFunction(() => (window.gbPage && window.gbPage.failed) || (window.Module && window.Module.gbFirstFrame),
    { timeout: timeoutMs, polling: 100 });
  return g.page.evaluate(() => {
    const m = document.getElementById('message');
    const overlay = document.getElementById('overlay');
    const shown = !m.hidden && getComputedStyle(overlay).display !== 'none';
    return gbPage.failed && shown ? m.textContent : null;
  });
}

export const game = {
  prefInt: (g, key, fallback = 0) => g.page.evaluate((k, d) => Module.gbPrefInt(k, d), key, fallback),
  paused: (g) => g.page.evaluate(() => !!Module.gbPaused()),
  // Frames drawn so far, from the game if it counts them, else from the page's animation frames.
  frames: (g) => g.page.evaluate(() => (typeof Module.gbFrames === 'function' ? Module.gbFrames() : window.gbRafCount || 0)),
  raceSeconds: (g) => g.page.evaluate(() => (typeof Module.gbRaceSeconds === 'function' ? Module.gbRaceSeconds() : null)),
  canvasSize: (g) => g.page.evaluate(() => [document.getElementById('canvas').width, document.getElementById('canvas').height]),
};

// Counts animation frames for fps where the game does not count its own.
export function countAnimationFrames() {
  window.gbRafCount = 0;
  const tick = () => {
    window.gbRafCount++;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

export async function fps(g, wallMs) {
  const f0 = await game.frames(g);
  const t0 = Date.now();
  await new Promise((ok) => setTimeout(ok, wallMs));
  const f1 = await game.frames(g);
  return ((f1 - f0) * 1000) / (Date.now() - t0);
}

// [touch] ------------------------------------------------------------------------------------
// Real touch events through the DevTools protocol, as a phone's screen sends them.
export const touch = {
  down: (g, x, y, id = 0) => g.cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y, id }] }),
  move: (g, x, y, id = 0) => g.cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x, y, id }] }),
  up: (g) => g.cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] }),
  async tap(g, x, y) {
    await touch.down(g, x, y);
    await touch.up(g);
  },
};

// [store] ------------------------------------------------------------------------------------
// The store's files as the game last wrote them to IndexedDB (not as the game holds them in
// memory): { name: base64 }.
export function storedFiles(g) {
  return g.page.evaluate(
    () =>
      new Promise((ok, bad) => {
        const open = indexedDB.open('/gravityboard');
        open.onerror = () => bad(new Error('IndexedDB: ' + open.error));
        open.onsuccess = () => {
          const db = open.result;
          if (!db.objectStoreNames.contains('FILE_DATA')) return ok({});
          const out = {};
          const cursor = db.transaction(['FILE_DATA'], 'readonly').objectStore('FILE_DATA').openCursor();
          cursor.onerror = () => bad(new Error('IndexedDB: ' + cursor.error));
          cursor.onsuccess = () => {
            const c = cursor.result;
            if (!c) return ok(out);
            const v = c.value;
            if (v && v.contents) {
              let bin = '';
              const bytes = new Uint8Array(v.contents);
              for (let i = 0; i < bytes.length; i += 32768) bin += String.fromCharCode(...bytes.subarray(i, i + 32768));
              out[c.key] = btoa(bin);
            } else {
              out[c.key] = null; // a folder
            }
            c.continue();
          };
        };
      })
  );
}

// Integer preferences of the stored prefs.db, read with the sqlite3 program: the test's own
// reading of the bytes, independent of the game.
// `raw`: the values as stored text (an install id's 64 bits do not fit a Number).
export async function storedPrefs(g, { raw = false } = {}) {
  const files = await storedFiles(g);
  if (!files['/gravityboard/prefs.db']) return null;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'gb-store-'));
  try {
    for (const suffix of ['', '-wal']) {
      const data = files['/gravityboard/prefs.db' + suffix];
      if (data) fs.writeFileSync(path.join(dir, 'prefs.db' + suffix), Buffer.from(data, 'base64'));
    }
    const out = execFileSync('sqlite3', ['-separator', '=', path.join(dir, 'prefs.db'), 'SELECT key, value FROM prefs'],
      { encoding: 'utf8', timeout: 10000 });
    const prefs = {};
    for (const line of out.split('\n').filter(Boolean)) {
      const i = line.indexOf('=');
      prefs[line.slice(0, i)] = raw ? line.slice(i + 1) : Number(line.slice(i + 1));
    }
    return prefs;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

export const wait = (ms) => new Promise((ok) => setTimeout(ok, ms));

// Polls `probe` until it returns a truthy value, at most timeoutMs.
export async function until(probe, timeoutMs, what, everyMs = 250) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await probe();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out after ${timeoutMs / 1000} s waiting for ${what}`);
    await wait(everyMs);
  }
}
