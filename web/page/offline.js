// The service worker that keeps the page working offline, registered once the page has
// loaded so that filling its cache never competes with the page's own first fetches. Each
// visit asks for the worker's script afresh, past the HTTP cache, so that a new build is
// seen on the visit after it is deployed, and runs from the next.
function register() {
  navigator.serviceWorker.register('sw.js', { updateViaCache: 'none' })
    .then((registration) => registration.update())
    .catch(() => {});
}
if ('serviceWorker' in navigator) {
  if (document.readyState === 'complete') register();
  else window.addEventListener('load', register, { once: true });
}
