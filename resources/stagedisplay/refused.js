// A stream the server has no room for is refused with a reply that says so
// (an EventSource cannot read it): asked once more, the reply is shown.
function whyRefused(url, show) {
  const stop = new AbortController();
  fetch(url, { cache: 'no-store', signal: stop.signal }).then((r) => {
    if (r.status === 503) return r.text().then(show);
    stop.abort();
  }).catch(() => {});
}
