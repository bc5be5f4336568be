// The page's service worker: keeps the page's files in a cache named after
// their contents (written by the build), answers from it first, and drops
// the caches of earlier builds once a new one is in place. The page then
// opens again without a network.
'use strict';
const CACHE = '@WALK13_CACHE@';
const FILES = ['./', @WALK13_FILES@];

self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(CACHE).then((c) => c.addAll(FILES)).then(() => self.skipWaiting()));
});
self.addEventListener('activate', (e) => {
  e.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k.startsWith('walk13-') && k !== CACHE).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});
self.addEventListener('fetch', (e) => {
  const url = new URL(e.request.url);
  if (e.request.method !== 'GET' || url.origin !== self.location.origin) return;
  // the page's own parameters (keys=, speed=, ...) do not make another page
  e.respondWith(caches.open(CACHE)
    .then((c) => c.match(e.request, { ignoreSearch: url.pathname.endsWith('/') || url.pathname.endsWith('/index.html') }))
    .then((hit) => hit || fetch(e.request)));
});
