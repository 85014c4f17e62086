// The page's service worker: keeps the page's own files, so that it opens
// and plays with no network once visited. Each answer comes from the copy
// kept, which is then refreshed from the server in the background, so a new
// version shows on the visit after it was served.
const kCache = 'trevo-page';
const kFiles = [
  './', 'index.html', 'style.css', 'manifest.webmanifest', 'icon-192.png', 'icon-512.png', 'trevo.js', 'main.js',
  'engine.js', 'audio.js', 'pacing.js', 'view.js', 'controls.js', 'tap.js', 'export.js', 'export-panel.js',
  'export-picture.js', 'export-worker.js', 'album.js', 'chapters.js', 'trevo-export.js', 'mediabunny.js',
  'mediabunny-aac-encoder.js',
];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kFiles)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(caches.open(kCache).then(async (cache) => {
    // The address's settings (?gain=...) do not make another page.
    const kept = await cache.match(request, {ignoreSearch: true});
    const fresh = fetch(request).then((response) => {
      if (response.ok) cache.put(request.url.split('?')[0], response.clone());
      return response;
    });
    if (kept) {
      event.waitUntil(fresh.catch(() => null));
      return kept;
    }
    return fresh;
  }));
});
