// Keeps Gravity Board's files for offline play. build-site writes BUILD (a hash of every file it
// lists) and FILES into the site's copy, so each new build is a new worker with a new cache, and
// the old caches go once it takes over.
const BUILD = 'unbuilt';
const FILES = ['./', 'index.html', 'page.js', 'page.css'];

const PREFIX = 'gravityboard-';
const CACHE = PREFIX + BUILD;

self.addEventListener('install', (event) => {
  event.waitUntil(
    (async () => {
      const cache = await caches.open(CACHE);
      // Revalidate rather than trust the HTTP cache: a stale file of the last build beside new
      // ones would not run.
      await cache.addAll(FILES.map((f) => new Request(f, { cache: 'no-cache' })));
      await self.skipWaiting();
    })()
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    (async () => {
      for (const name of await caches.keys())
        if (name.startsWith(PREFIX) && name !== CACHE) await caches.delete(name);
      await self.clients.claim();
    })()
  );
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(
    (async () => {
      const cache = await caches.open(CACHE);
      // The page's query (?level=3) does not change which file it is.
      const kept = await cache.match(request, { ignoreSearch: request.mode === 'navigate' });
      if (kept) return kept;
      return fetch(request);
    })()
  );
});
