// Page load to the first interactive frame, and frames per second in a race, of the web build
// in headless chromium on the software renderer (SwiftShader). Figures only: no pass or fail.
//
// usage: node bench/web_page_load.mjs [SITE_DIR] [LOADS]
//   SITE_DIR defaults to build-web/site; LOADS (default 3) cold loads, each in a new profile.
//   Needs tests/web/node_modules (tests/web/run installs it).
import path from 'node:path';
import { PHONE_PORTRAIT, SMALL_PHONE, countAnimationFrames, fps, game, launch, loadGame, openPage, serve, touch, until, waitForFirstFrame } from '../tests/web/lib.mjs';

const site = path.resolve(process.argv[2] || 'build-web/site');
const loads = Number(process.argv[3] || 3);
const FPS_MS = 10000;

const SHAPES = [
  ['1280x720@1 (desktop)', { width: 1280, height: 720, deviceScaleFactor: 1, isMobile: false, hasTouch: true }],
  ['390x844@1 (phone, 1x)', SMALL_PHONE],
  ['390x844@3 (phone, 3x)', PHONE_PORTRAIT],
];

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const s = (ms) => (ms / 1000).toFixed(2);

const { browser, close } = await launch();
const server = await serve(site);
try {
  const cold = [];
  for (let i = 0; i < loads; i++) {
    const g = await openPage(browser, PHONE_PORTRAIT);
    cold.push(await loadGame(g, server.url));
    if (i === loads - 1) {
      // The same profile again: files from the service worker's cache once it holds them.
      await until(() => g.page.evaluate(() => !!navigator.serviceWorker.controller), 120000, 'the service worker');
      await g.page.reload({ waitUntil: 'domcontentloaded' });
      console.log(`page load to first frame, 390x844@3, warm (service worker cache): ${s(await waitForFirstFrame(g, 180000))} s`);
    }
    await g.close();
  }
  console.log(`page load to first frame, 390x844@3, cold: median ${s(median(cold))} s of ${loads} (${cold.map(s).join(', ')} s)`);

  for (const [name, viewport] of SHAPES) {
    const g = await openPage(browser, viewport);
    await g.page.evaluateOnNewDocument(countAnimationFrames);
    await loadGame(g, server.url);
    const idle = await fps(g, FPS_MS / 2);
    const centre = { x: viewport.width / 2, y: viewport.height / 2 };
    // The level reports itself once entered; then a touch starts the race.
    await g.waitForLine(/analytics: game_started/, 60000);
    await touch.tap(g, centre.x, centre.y);
    await touch.down(g, centre.x, centre.y);
    const racing = await fps(g, FPS_MS);
    await touch.up(g);
    const [w, h] = await game.canvasSize(g);
    const counted = await g.page.evaluate(() => (typeof Module.gbFrames === 'function' ? 'game frames' : 'animation frames'));
    console.log(`fps ${name}, canvas ${w}x${h}: start screen ${idle.toFixed(1)}, racing ${racing.toFixed(1)} (${counted})`);
    await g.close();
  }
} finally {
  await server.close();
  await close();
}
setTimeout(() => process.exit(0), 100).unref();
