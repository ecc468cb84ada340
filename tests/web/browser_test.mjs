// The web build in a real browser: headless chromium with a phone's touch screen plays a race by
// touches, keeps its progress across a reload, pauses when hidden, works offline, and says
// plainly what is wrong where it cannot run; its race reports reach a collector on 127.0.0.1. One line per check; exit 1 on any failure.
//
// usage: node tests/web/browser_test.mjs SITE_DIR   (tests/web/run calls this)
//
// Sections: [checks] [the phone race] [offline] [bad cases] [main]
import fs from 'node:fs';
import path from 'node:path';
import {
  PHONE_LANDSCAPE, PHONE_PORTRAIT, SMALL_PHONE, countAnimationFrames, game, launch, loadGame,
  openPage, serve, startCollector, storedFiles, storedPrefs, touch, until, wait, waitForFirstFrame, waitForMessage,
} from './lib.mjs';

const site = path.resolve(process.argv[2] || 'build-web/site');
const shots = path.resolve(process.env.GB_SHOTS || path.join(path.dirname(site), 'shots'));
const LOAD_MS = 180000; // SwiftShader on two busy cores compiles and starts the game slowly
const RACE_MS = 360000; // a whole level-1 race at a few frames a second

// [checks] -----------------------------------------------------------------------------------
let passed = 0;
let failed = 0;

class Skip extends Error {}

// The page whose console a failed check prints.
let watched = null;

// Runs one check and prints its line. A check that needs an earlier one's result is skipped
// (and counted failed) when that one failed.
async function check(name, body, needs = true) {
  const t0 = Date.now();
  try {
    if (!needs) throw new Skip('an earlier check failed');
    const note = await body();
    passed++;
    console.log(`ok   ${name}${note ? ' — ' + note : ''} (${((Date.now() - t0) / 1000).toFixed(1)} s)`);
    return true;
  } catch (e) {
    failed++;
    const why = e instanceof Skip ? 'skipped: ' + e.message : e && e.message ? e.message : String(e);
    console.log(`FAIL ${name}: ${why} (${((Date.now() - t0) / 1000).toFixed(1)} s)`);
    // The game's last words, for whoever reads a red CI log.
    if (!(e instanceof Skip) && watched)
      for (const l of watched.log.slice(-12)) console.log(`       ${((l.at - t0) / 1000).toFixed(1)} s console.${l.type}: ${l.text.slice(0, 300)}`);
    return false;
  }
}

function expect(cond, what) {
  if (!cond) throw new Error(what);
}

// Records every context menu the page let through, after all of the page's own handlers ran.
function watchMenus() {
  window.gbMenusShown = 0;
  window.addEventListener('contextmenu', (e) => {
    if (!e.defaultPrevented) window.gbMenusShown++;
  });
}

// Where the result panel's button sits, as fractions of the screen, from the game's layout at
// these shapes (a tap there is a player's tap on it).
function resultButton(viewport) {
  const portrait = viewport.height >= viewport.width;
  return { x: viewport.width * 0.5, y: viewport.height * (portrait ? 0.552 : 0.7) };
}

// Holds one finger for `seconds` of the race's own time where the game tells it, else of the
// page's time; a race that ends (or stands still) meanwhile ends the hold too.
async function hold(g, seconds, at) {
  const from = g.log.length;
  await touch.down(g, at.x, at.y);
  const r0 = await game.raceSeconds(g);
  const t0 = Date.now();
  const over = () => g.lines(/analytics: game_finished/, from).length > 0 || Date.now() - t0 > seconds * 20000;
  if (r0 === null) await until(() => over() || Date.now() - t0 >= seconds * 1000, seconds * 1000 + 5000, 'the hold', 50);
  else await until(async () => over() || (await game.raceSeconds(g)) - r0 >= seconds, seconds * 20000 + 5000, 'race time');
  await touch.up(g);
}

async function screenshot(g, name) {
  fs.mkdirSync(shots, { recursive: true });
  const file = path.join(shots, name);
  await g.page.screenshot({ path: file });
  return file;
}

async function hidePage(g) {
  // A real hide: another tab in front. Headless chromium may keep every tab visible, then the
  // page is told it is hidden the way a phone's browser tells it.
  const other = await g.context.newPage();
  await other.bringToFront();
  const state = await g.page.evaluate(() => document.visibilityState);
  if (state === 'hidden') return { other, real: true };
  await g.page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  return { other, real: false };
}

async function showPage(g, hidden) {
  await g.page.bringToFront();
  await hidden.other.close();
  if (!hidden.real)
    await g.page.evaluate(() => {
      delete document.visibilityState;
      delete document.hidden;
      document.dispatchEvent(new Event('visibilitychange'));
    });
}

// [the phone race] ---------------------------------------------------------------------------
async function phoneRace(browser, server) {
  const collector = await startCollector();
  try {
    await phoneRaceWith(browser, server, collector);
  } finally {
    await collector.close();
  }
}

// The reports the collector holds, as "event#id" in arrival order.
const held = (got) => got.reports.map((r) => `${r.event}#${r.id}`).join(', ') || 'nothing';

async function phoneRaceWith(browser, server, collector) {
  const g = (watched = await openPage(browser, PHONE_PORTRAIT, { init: watchMenus }));
  const page = server.url + '?analytics=' + encodeURIComponent(collector.url);
  await g.page.evaluateOnNewDocument(countAnimationFrames);
  const centre = { x: 195, y: 422 };
  let ok = await check('portrait phone 390x844@3: the first frame appears, drawn at device pixels', async () => {
    const ms = await loadGame(g, page, LOAD_MS);
    const [w, h] = await game.canvasSize(g);
    expect(w === 1170 && h === 2532, `canvas is ${w}x${h}, expected 1170x2532`);
    const overlay = await g.page.$eval('#overlay', (o) => getComputedStyle(o).display);
    expect(overlay === 'none', 'the loading screen is still shown');
    await screenshot(g, 'portrait-start.png');
    return `page load to first frame ${(ms / 1000).toFixed(2)} s (cold, first visit)`;
  });

  // The level is entered (and reported) by itself; the race then waits for a touch.
  ok = await check('a touch starts the race and unlocks the sound', async () => {
    await g.waitForLine(/analytics: game_started level=/, 30000);
    const r0 = await game.raceSeconds(g);
    if (r0 !== null) {
      const f = await game.frames(g);
      await until(async () => (await game.frames(g)) >= f + 5, 20000, 'frames before the touch');
      const waiting = await game.raceSeconds(g);
      expect(waiting === r0, `the race ran before any touch: ${r0} -> ${waiting} s`);
    }
    const audio = () => g.page.evaluate(() => (Module.SDL2 && Module.SDL2.audioContext ? Module.SDL2.audioContext.state : 'none'));
    let before = await audio();
    await touch.tap(g, centre.x, centre.y);
    // Browsers hold sound until a gesture: this touch is the one that unlocks it (headless
    // chromium may not hold it at all; then there is nothing to see).
    const after = await until(async () => ((await audio()) === 'running' ? 'running' : null), 10000, 'the sound to be unlocked by the touch');
    if (before === 'running') before = 'running (not held by this browser)';
    if (r0 === null) return `sound ${before} -> ${after}; the game tells no race time: the whole race below shows the start`;
    await until(async () => (await game.raceSeconds(g)) > r0, 20000, 'the race time to run after the touch');
    return `sound ${before} -> ${after}`;
  }, ok);

  ok = await check('portrait and landscape shots of the race at 390x844@3', async () => {
    await touch.down(g, centre.x, centre.y);
    const f0 = await game.frames(g);
    await until(async () => (await game.frames(g)) >= f0 + 4, 30000, 'frames of the held race');
    await screenshot(g, 'portrait-race.png');
    await touch.up(g);
    // The phone turns: the finger comes off and goes down again in the new shape.
    await g.page.setViewport(PHONE_LANDSCAPE);
    await until(async () => (await game.canvasSize(g)).join('x') === '2532x1170', 20000, 'the canvas to turn to 2532x1170');
    await touch.down(g, PHONE_LANDSCAPE.width / 2, PHONE_LANDSCAPE.height / 2);
    const f = await game.frames(g);
    await until(async () => (await game.frames(g)) >= f + 8, 30000, 'frames at the new size');
    await screenshot(g, 'landscape-race.png');
    await touch.up(g);
    return `${shots}/portrait-race.png, landscape-race.png`;
  }, ok);

  // The rest needs no pixels: a small screen races many times faster on the software renderer.
  ok = await check('a long hold selects nothing and opens no menu', async () => {
    await g.page.setViewport(SMALL_PHONE);
    await until(async () => (await game.canvasSize(g)).join('x') === '390x844', 20000, 'the canvas to turn to 390x844');
    await hold(g, 3, centre);
    const sel = await g.page.evaluate(() => ({ type: getSelection().type, text: getSelection().toString() }));
    expect(sel.type !== 'Range' && sel.text === '', `the hold selected ${JSON.stringify(sel)}`);
    // Headless chromium raises no long-press menu from protocol touches: raise the events a
    // phone's browser raises for a long press and a double tap, and see that the page takes them.
    const taken = await g.page.evaluate(() =>
      ['contextmenu', 'dblclick', 'selectstart'].filter((type) =>
        document.getElementById('canvas').dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true })))
    );
    expect(taken.length === 0, `the browser's default was left to ${taken.join(', ')}`);
    const menus = await g.page.evaluate(() => window.gbMenusShown);
    expect(menus === 0, `${menus} context menu(s) were let through`);
  }, ok);

  let finished = false;
  ok = await check('held and lifted touches race it to its end', async () => {
    await g.page.setViewport(SMALL_PHONE);
    await until(async () => (await game.canvasSize(g)).join('x') === '390x844', 20000, 'the canvas to turn to 390x844');
    const from = 0;
    const end = Date.now() + RACE_MS;
    let holds = 0;
    while (!g.lines(/analytics: game_finished/, from).length) {
      expect(Date.now() < end, `no game_finished line in ${RACE_MS / 1000} s`);
      await hold(g, 1.6, centre);
      holds++;
      await wait(500);
    }
    finished = true;
    return g.lines(/analytics: game_finished/, from)[0].text.replace(/^\[info\] analytics: /, '') + `, after ${holds} holds`;
  }, ok);

  const sent = await check("the race's two reports reach the collector on 127.0.0.1, in order, with the install id", async () => {
    const got = await collector.ask('wait 2 60');
    const [a, b] = got.reports;
    expect(got.reports.length === 2 && a.event === 'game_started' && b.event === 'game_finished' && a.id < b.id,
      `the collector holds ${held(got)}`);
    expect(got.duplicates === 0, `${got.duplicates} repeated report(s) in ${got.attempts.length} posts`);
    const id = await until(async () => (await storedPrefs(g, { raw: true }))?.INSTALL_ID, 15000, 'the stored install id');
    const hex = BigInt(id).toString(16).padStart(16, '0');
    const installs = [...new Set(got.attempts.map((t) => t.install))];
    expect(installs.length === 1 && installs[0] === hex, `posts name install ${installs.join(', ')}, the store ${hex}`);
    return `${held(got)} in ${got.attempts.length} post(s), install ${hex}`;
  }, ok && finished);

  let stored = null;
  let reloadedAt = 0;
  ok = await check('the result panel is tapped: its reward is paid and stored in IndexedDB', async () => {
    const before = await game.prefInt(g, 'GOLD', 0);
    const pending = await game.prefInt(g, 'PENDING_GOLD', 0);
    const at = resultButton(SMALL_PHONE);
    await until(async () => {
      await touch.tap(g, at.x, at.y);
      await wait(700);
      return (await game.prefInt(g, 'GOLD', 0)) !== before;
    }, 60000, 'the tap on the result button to pay the reward', 0);
    const gold = await game.prefInt(g, 'GOLD', 0);
    expect(gold === before + pending, `GOLD went ${before} -> ${gold} with ${pending} pending`);
    stored = await until(async () => {
      const p = await storedPrefs(g);
      return p && p.GOLD === gold && !p.PENDING_GOLD ? p : null;
    }, 15000, 'IndexedDB to hold the paid gold');
    return `GOLD ${before} -> ${gold}, stored LEVELID ${stored.LEVELID}`;
  }, ok && finished);

  ok = await check('after a reload the gold and level are the stored ones', async () => {
    const t0 = Date.now();
    reloadedAt = g.log.length;
    await g.page.reload({ waitUntil: 'domcontentloaded' });
    const ms = await waitForFirstFrame(g, LOAD_MS);
    const gold = await game.prefInt(g, 'GOLD', -1);
    const level = await game.prefInt(g, 'LEVELID', -1);
    expect(gold === stored.GOLD && level === (stored.LEVELID ?? 1), `the game has GOLD ${gold} LEVELID ${level}, the store ${JSON.stringify(stored)}`);
    return `GOLD ${gold}, LEVELID ${level}; reload to first frame ${(ms / 1000).toFixed(2)} s (${((Date.now() - t0) / 1000).toFixed(2)} s wall)`;
  }, ok);

  ok = await check('hiding the page pauses the race; back, it waits for a tap', async () => {
    await g.waitForLine(/analytics: game_started level=/, 30000, reloadedAt);
    const from = g.log.length;
    await touch.tap(g, centre.x, centre.y);
    await hold(g, 1.5, centre);
    const r0 = await game.raceSeconds(g);
    const hidden = await hidePage(g);
    // A hidden tab may draw no frames at all; then the game pauses on its first frame back.
    const pausedLine = /game paused: the app went to the background/;
    const whileHidden = await until(async () => g.lines(pausedLine, from).length > 0 || (await game.paused(g)), 10000, 'the pause')
      .then(() => true, () => false);
    await showPage(g, hidden);
    await g.waitForLine(pausedLine, 20000, from);
    let f = await game.frames(g);
    await until(async () => (await game.frames(g)) >= f + 3, 20000, 'frames once visible');
    // Back, the race stands still until a tap (gbPaused() is the page's hidden state only).
    const r1 = await game.raceSeconds(g);
    f = await game.frames(g);
    await until(async () => (await game.frames(g)) >= f + 5, 20000, 'frames while waiting for the tap');
    const r2 = await game.raceSeconds(g);
    // At most the one frame (10 fixed steps) that sees the hide may pass.
    expect(r0 === null || (r1 - r0 <= 0.21 && r2 === r1), `the race time went on while paused: ${r0} -> ${r1} -> ${r2}`);
    await touch.tap(g, centre.x, centre.y);
    if (r2 !== null) await until(async () => (await game.raceSeconds(g)) > r2, 20000, 'the race to go on after the tap');
    return (hidden.real ? 'a real hide (another tab in front)' : 'hidden through visibilitychange') +
      (whileHidden ? ', paused while hidden' : ', paused on the first frame back') +
      (r0 === null ? '' : `, race time ${r0.toFixed(2)} -> ${r2.toFixed(2)} s across the hide`);
  }, ok);

  await check('across the reload and the hide no report is lost or held twice', async () => {
    const made = g.lines(/analytics: game_(started|finished) /, 0).map((l) => /game_\w+/.exec(l.text)[0]);
    const got = await collector.ask(`wait ${made.length} 60`);
    const events = got.reports.map((r) => r.event);
    const ids = got.reports.map((r) => r.id);
    expect(events.join() === made.join(), `the game made ${made.join(', ')}; the collector holds ${held(got)}`);
    expect(ids.every((id, i) => i === 0 || id > ids[i - 1]), `out of order: ${held(got)}`);
    // A hidden page's beacon may repeat a batch in flight: the repeat is dropped by its id.
    return `${held(got)} in ${got.attempts.length} post(s), ${got.duplicates} repeat(s) dropped by id`;
  }, sent);

  await check('the console shows no error', async () => {
    const errors = g.errors();
    expect(errors.length === 0, errors.map((e) => e.text).join(' | '));
  });
  await g.close();
}

// [offline] ----------------------------------------------------------------------------------
async function offline(browser, server) {
  const g = (watched = await openPage(browser, SMALL_PHONE));
  const build = () => g.page.evaluate(async () => (await caches.keys()).filter((k) => k.startsWith('gravityboard-')));
  let ok = await check('after the first visit the game plays offline', async () => {
    await loadGame(g, server.url, LOAD_MS);
    await until(() => g.page.evaluate(() => !!navigator.serviceWorker.controller), 120000, 'the service worker to take the page');
    const keys = await build();
    expect(keys.length === 1, `caches ${JSON.stringify(keys)}`);
    await g.page.setOfflineMode(true);
    const asked = server.requests.length;
    const t0 = Date.now();
    await g.page.reload({ waitUntil: 'domcontentloaded' });
    const ms = await waitForFirstFrame(g, LOAD_MS);
    await g.page.setOfflineMode(false);
    const reached = server.requests.slice(asked);
    expect(reached.length === 0, `offline, the server was still asked for ${reached.join(', ')}`);
    return `offline reload to first frame ${(ms / 1000).toFixed(2)} s (${((Date.now() - t0) / 1000).toFixed(2)} s wall), cache ${keys[0]}`;
  });
  await check('a new build replaces the cached files', async () => {
    const [old] = await build();
    const text = fs.readFileSync(path.join(site, 'sw.js'), 'utf8');
    const next = text.replace(/^const BUILD = '([^']*)';$/m, "const BUILD = '$1-next';");
    expect(next !== text, 'sw.js has no BUILD line');
    server.replace['sw.js'] = next;
    await g.page.evaluate(async () => (await navigator.serviceWorker.getRegistration()).update());
    const keys = await until(async () => {
      const k = await build();
      return k.length === 1 && k[0] === old + '-next' ? k : null;
    }, 120000, `the cache ${old} to give way to ${old}-next`);
    delete server.replace['sw.js'];
    return `${old} -> ${keys[0]}`;
  }, ok);
  await g.close();
}

// [bad cases] --------------------------------------------------------------------------------
// Each is one browser context on its own server; each must end in one plain message.
const BAD = [
  {
    name: 'a browser without WebGL 2 gets the message and loads nothing',
    init: () => {
      const real = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        return kind === 'webgl2' ? null : real.call(this, kind, ...rest);
      };
    },
    message: /WebGL 2/,
    nothingLoaded: true,
  },
  {
    name: 'a browser without wasm exceptions gets the message and loads nothing',
    init: () => {
      WebAssembly.validate = () => false;
    },
    message: /exception/,
    nothingLoaded: true,
  },
  { name: 'a missing gravityboard.data gets one clear message', hide: ['gravityboard.data'], message: /gravityboard\.data/ },
  { name: 'a missing gravityboard.wasm gets one clear message', hide: ['gravityboard.wasm'], message: /gravityboard\.wasm/ },
  { name: 'a missing gravityboard.js gets one clear message', hide: ['gravityboard.js'], message: /gravityboard\.js/ },
  { name: 'a missing content file in the package gets one clear message', query: '?scene=Scenes/missing', message: /Scenes\/missing/ },
];

async function badCase(browser, c) {
  const server = await serve(site, { hide: c.hide || [] });
  const g = (watched = await openPage(browser, SMALL_PHONE, { init: c.init }));
  try {
    await check(c.name, async () => {
      await g.page.goto(server.url + (c.query || ''), { waitUntil: 'domcontentloaded' });
      const text = await waitForMessage(g, LOAD_MS);
      expect(text !== null, 'the game started instead of a message');
      expect(c.message.test(text), `the message does not say ${c.message}: "${text}"`);
      if (c.nothingLoaded) {
        const game = server.requests.filter((r) => /^gravityboard\./.test(r));
        expect(game.length === 0, `it still loaded ${game.join(', ')}`);
      }
      const shown = await g.page.$$eval('#message:not([hidden])', (m) => m.length);
      expect(shown === 1, `${shown} messages shown`);
      return `"${text}"`;
    });
  } finally {
    await g.close();
    await server.close();
  }
}

async function damagedStore(browser, server) {
  const g = (watched = await openPage(browser, SMALL_PHONE));
  await check('a damaged stored database is moved aside and the game starts from defaults', async () => {
    await loadGame(g, server.url, LOAD_MS);
    await g.page.evaluate(
      () =>
        new Promise((ok, bad) => {
          // The write-ahead log still holds every page the game wrote: it goes too, or the
          // store would read whole from it.
          FS.writeFile('/gravityboard/prefs.db', 'this is not a database, it was damaged on purpose');
          for (const f of ['prefs.db-wal', 'prefs.db-shm'])
            if (FS.readdir('/gravityboard').includes(f)) FS.unlink('/gravityboard/' + f);
          FS.syncfs(false, (e) => (e ? bad(new Error(String(e))) : ok()));
        })
    );
    const from = g.log.length;
    await g.page.reload({ waitUntil: 'domcontentloaded' });
    await waitForFirstFrame(g, LOAD_MS);
    const line = await g.waitForLine(/prefs\.db.*damaged.*moved aside/, 30000, from);
    const files = await g.page.evaluate(() => FS.readdir('/gravityboard'));
    const aside = files.filter((f) => f.startsWith('prefs.db') && f !== 'prefs.db' && !/-(wal|shm|journal)$/.test(f));
    expect(aside.length >= 1, `no moved-aside file in ${files.join(', ')}`);
    expect((await game.prefInt(g, 'LEVELID', 1)) === 1 && (await game.prefInt(g, 'GOLD', 0)) === 0, 'the game did not start from defaults');
    // Kept, not lost: the damaged file reaches IndexedDB under its new name.
    await until(async () => Object.keys(await storedFiles(g)).some((k) => k.endsWith('/' + aside[0])), 15000, `${aside[0]} in IndexedDB`);
    return `${aside.join(', ')}; "${line}"`;
  });
  await g.close();
}

// A link may point reports at a collector on the player's own machine or the page's origin,
// never elsewhere.
const ENDPOINTS = [
  ['http://127.0.0.1:9/collect', true],
  ['http://localhost:9/collect', true],
  ['same-origin', true],
  ['https://collector.example/collect', false],
  ['http://127.0.0.1.collector.example/collect', false],
  ['http://me@127.0.0.1:9/collect', false],
  ['file:///etc/passwd', false],
];

async function endpointFromAddress(browser, server) {
  const g = (watched = await openPage(browser, SMALL_PHONE));
  try {
    await check('?analytics= takes only a collector on this machine or the page\'s origin', async () => {
      const wrong = [];
      for (const [given, taken] of ENDPOINTS) {
        const url = given === 'same-origin' ? server.url + 'collect' : given;
        await g.page.goto(server.url + '?analytics=' + encodeURIComponent(url), { waitUntil: 'domcontentloaded' });
        const args = await until(() => g.page.evaluate(() => window.Module && Module.arguments), LOAD_MS, 'the command line from the address');
        const i = args.indexOf('--analytics-endpoint');
        if ((i >= 0) !== taken || (taken && args[i + 1] !== url)) wrong.push(`${url} -> ${JSON.stringify(args)}`);
      }
      expect(wrong.length === 0, wrong.join('; '));
      return `${ENDPOINTS.filter((e) => e[1]).length} taken, ${ENDPOINTS.filter((e) => !e[1]).length} ignored`;
    });
  } finally {
    await g.close();
  }
}

// [main] -------------------------------------------------------------------------------------
async function main() {
  for (const f of ['index.html', 'page.js', 'sw.js', 'manifest.webmanifest', 'gravityboard.js', 'gravityboard.wasm', 'gravityboard.data'])
    if (!fs.existsSync(path.join(site, f))) {
      console.log(`FAIL the site ${site} has no ${f} (build it with scripts/web)`);
      console.log('0 passed, 1 failed');
      return 1;
    }
  const { browser, close } = await launch();
  const server = await serve(site);
  try {
    // GB_WEB_ONLY=race,offline,store,bad runs some groups (for work on one of them).
    const only = (process.env.GB_WEB_ONLY || 'race,offline,store,bad').split(',');
    if (only.includes('race')) await phoneRace(browser, server);
    if (only.includes('offline')) await offline(browser, server);
    if (only.includes('store')) await damagedStore(browser, server);
    if (only.includes('bad')) {
      for (const c of BAD) await badCase(browser, c);
      await endpointFromAddress(browser, server);
    }
  } finally {
    await server.close();
    await close();
  }
  console.log(`${passed} passed, ${failed} failed`);
  return failed ? 1 : 0;
}

process.exitCode = await main().catch((e) => {
  console.log(`FAIL the browser test stopped: ${e && e.stack ? e.stack : e}`);
  console.log(`${passed} passed, ${failed + 1} failed`);
  return 1;
});
// puppeteer can leave handles open after a failure.
setTimeout(() => process.exit(process.exitCode), 100).unref();
