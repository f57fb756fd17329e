// Drives the stage display pages in headless Chromium against a running
// server whose auto-accept is off: the waiting page until the operator
// approves the screen, sound unlocked on the display page, a message with
// its chime, show stop and mask from the messaging page, the programme
// picture changing, and the show audio reaching the page as the tone sent.
// The test program acts when asked: "want-approve", "want-message",
// "want-frame: red|blue", "want-tone".
// The server has a PIN: no page served without it carries it, and the
// messaging page asks for it first.
// usage: node stage-display.mjs <base url> <pin>
import { chromium } from 'playwright-core';

const [base, pin] = process.argv.slice(2);
const executablePath = process.env.CORVALLET_CHROMIUM || '/usr/bin/chromium';
const step = (text) => console.log('step: ' + text);
// How long any wait for the pages may take: generous, so a loaded machine
// only makes the run slower, never wrong.
const patience = 60000;
const ask = (what) => console.log('want-' + what);

const browser = await chromium.launch({
  executablePath,
  // A stage display is a page in front: its timers are not slowed as a
  // background tab's would be while the messaging page is open beside it.
  args: ['--no-sandbox', '--disable-gpu', '--autoplay-policy=no-user-gesture-required', '--disable-background-timer-throttling',
         '--disable-renderer-backgrounding', '--disable-backgrounding-occluded-windows'],
});
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  context.setDefaultTimeout(patience);
  const page = await context.newPage();
  page.on('console', (m) => { if (m.type() === 'error') console.log('page console: ' + m.text()); });
  // The show-audio frames the page receives, as the relay sends them.
  const audioFrames = [];
  page.on('websocket', (ws) => {
    if (!ws.url().includes('/audio.ws')) return;
    ws.on('framereceived', (f) => { if (typeof f.payload !== 'string') audioFrames.push(Buffer.from(f.payload)); });
  });

  step('waiting for approval');
  await page.goto(base + '/');
  await page.getByText('WAITING FOR APPROVAL').waitFor();
  if ((await page.content()).includes(pin)) throw new Error('the waiting page carries the PIN');
  ask('approve');
  await page.locator('#v-cue-number').waitFor();
  {
    // The display page carries its screen's token, never the PIN.
    const source = await (await context.request.get(base + '/')).text();
    if (source.includes(pin)) throw new Error('the display page carries the PIN');
    const token = await page.evaluate(() => TOKEN);
    if (!token) throw new Error('the display page has no token of its own');
    const stop = await context.request.post(base + '/api/message?action=showstop&pin=' + encodeURIComponent(token));
    if (stop.status() !== 401) throw new Error('the screen token stopped the show: ' + stop.status());
  }

  step('picture overlay while no video comes');
  {
    // A second page of the same screen on an installed clock, whose picture
    // does not come: the first 9 s only "connecting" with a ring, then the
    // noise and the retry countdown, and after half a minute without any
    // picture, no signal.
    const held = await context.newPage();
    // The picture is down: its stream refused, and no frame time moves.
    await held.route('**/stream.mjpeg*', (route) => route.abort());
    await held.route('**/api/state*', async (route) => {
      const response = await route.fetch();
      const json = await response.json();
      json.lastVideoFrameAt = 0;
      await route.fulfill({ response, json });
    });
    await held.clock.install();
    // An installed clock also runs on with real time; held still (a little
    // ahead, as it may only move forward), it moves only as runFor moves it,
    // so a slow machine adds no redraws to a count.
    await held.clock.pauseAt((await held.evaluate(() => Date.now())) + 5000);
    await held.goto(base + '/');
    await held.clock.runFor(1000);
    await held.locator('#overlay.up.grace #ov-ring').waitFor();
    await held.locator('#ov-title', { hasText: 'CONNECTING VIDEO…' }).waitFor();
    if (!(await held.locator('#program.dim').count())) throw new Error('the picture is not dimmed under the overlay');
    await held.clock.runFor(12000);
    await held.locator('#overlay.up:not(.grace) #static').waitFor();
    await held.locator('#ov-retry', { hasText: /^Retrying in \d+s…$/ }).waitFor();
    const noise = () => held.evaluate(() => Number(document.getElementById('overlay').dataset.staticFrames || 0));
    const before = await noise();
    await held.clock.runFor(550);
    const drawn = (await noise()) - before;
    if (drawn < 9 || drawn > 11) throw new Error('the noise redrew ' + drawn + ' times in 550 ms, not every 55 ms');
    if (await held.locator('#ov-title', { hasText: 'NO VIDEO SIGNAL' }).count()) throw new Error('no signal before half a minute');
    await held.clock.runFor(20000);
    await held.locator('#ov-title', { hasText: 'NO VIDEO SIGNAL' }).waitFor();
    await held.locator('#ov-status', { hasText: 'Check the source is connected and sending.' }).waitFor();
    // The clock is the whole context's: the other pages' timers run on.
    await held.clock.resume();
    await held.close();
  }

  step('cue name fitted to its space');
  {
    const fit = (name) => page.evaluate((n) => {
      apply({ ...st, hideCueName: false, lightingCue: '12', lightingCueNumber: '12', lightingCueName: n, lightingCueChangedAt: 0 });
      const box = document.getElementById('v-cue-name'), text = document.getElementById('v-cue-name-text');
      return { size: parseFloat(text.style.fontSize), pans: text.classList.contains('pan'), panTime: text.style.getPropertyValue('--pan-time'),
               used: text.getBoundingClientRect().width / box.clientWidth, space: box.clientWidth };
    }, name);
    // 1280 px wide: starts at 24 px, at least 16 px, at most 36 px.
    const short = await fit('Q');
    if (short.size !== 36 || short.pans) throw new Error('a short name is not grown to 36 px: ' + JSON.stringify(short));
    const long = await fit('Scene seven, the long slow fade of the storm into the dawn over the battlements, '.repeat(3));
    if (long.size !== 16 || !long.pans || !/^(7\.5|1[0-8]|[89])(\.\d+)?s$/.test(long.panTime)) throw new Error('a long name does not pan at 16 px: ' + JSON.stringify(long));
    const middle = await fit('Scene seven: the storm fades into the dawn');
    if (middle.pans || middle.size < 16 || middle.size > 36 || middle.used > 0.985) throw new Error('a middle name does not fit: ' + JSON.stringify(middle));

    step('narrow window');
    const wrap = () => page.evaluate(() => getComputedStyle(document.querySelector('footer')).flexWrap);
    if ((await wrap()) !== 'nowrap') throw new Error('the wide window wraps its cue bar');
    await page.setViewportSize({ width: 800, height: 600 });
    await page.waitForFunction(() => getComputedStyle(document.querySelector('footer')).flexWrap === 'wrap');
    // The resize fits the name again: 16 px is both start and minimum at 800 px.
    // The page hears of the resize at its next rendering step, which can come
    // after the wrap is already computed: wait for the refit itself.
    await page.waitForFunction(() => {
      const px = parseFloat(document.getElementById('v-cue-name-text').style.fontSize);
      return px >= 16 && px <= 28;
    }).catch(() => {});  // the check below says what it found
    const narrow = await page.evaluate(() => parseFloat(document.getElementById('v-cue-name-text').style.fontSize));
    if (narrow < 16 || narrow > 28) throw new Error('the name is not refitted on resize: ' + narrow);
    await page.setViewportSize({ width: 1280, height: 720 });
  }

  step('show-audio resync plan');
  {
    const plans = await page.evaluate(() => [
      relayPlan(10, 10.5, false, 0.01),   // half a second queued: on it goes
      relayPlan(10, 10.02, false, 0.01),  // underrun: 0.15 s ahead
      relayPlan(10, 10.5, true, 0.01),    // a pending resync
      relayPlan(10, 13.2, false, 0.01),   // more than 3 s queued
      relayPlan(10, 11.395, false, 0.01), // passes 1.4 s: resync wanted
    ]);
    const want = [[10.5, false, false], [10.15, true, false], [10.15, true, false], [10.15, true, false], [11.395, false, true]];
    want.forEach(([at, resynced, tooMuch], i) => {
      const p = plans[i];
      if (Math.abs(p.at - at) > 1e-9 || p.resynced !== resynced || p.tooMuch !== tooMuch)
        throw new Error('resync plan ' + i + ': ' + JSON.stringify(p));
    });
    const quiet = await page.evaluate(() => {
      const hour = 3600 * 1000, now = 10 * hour;
      return [
        quietMoment({ showStatePhase: 'interval' }, now - 1000, now),
        quietMoment({ showStatePhase: 'act' }, now - 2 * hour, now),
        quietMoment({ showStatePhase: 'finished' }, now, now),
        quietMoment({ showShowState: false, showStatePhase: 'act' }, now - 2 * hour, now),
        quietMoment({ showShowState: false, showStatePhase: 'interval' }, now - 1000, now),
        quietMoment({ showShowState: false }, 0, now),
      ];
    });
    if (JSON.stringify(quiet) !== JSON.stringify([true, false, true, true, false, true])) throw new Error('quiet moments: ' + JSON.stringify(quiet));
  }

  step('sound unlocked');
  // The operator gave the screen a chime and show audio: the gate asks for a tap.
  await page.locator('#soundgate.on').waitFor();
  await page.locator('#soundgate').click();
  await page.locator('#soundgate.on').waitFor({ state: 'detached' });

  step('message with its chime');
  ask('message');
  await page.locator('#operator-message.on', { hasText: 'Beginners to the stage' }).waitFor();
  await page.waitForFunction(() => Number(document.body.dataset.chimes || 0) >= 1);

  step('show stop and mask from the messaging page');
  const messaging = await context.newPage();
  await messaging.goto(base + '/messaging');
  // The operator's page asks for the PIN before it is served.
  await messaging.locator('#pin').fill('0000');
  await messaging.locator('#enter').click();
  await messaging.locator('#note', { hasText: 'That PIN is not right.' }).waitFor();
  await messaging.locator('#pin').fill(pin);
  await messaging.locator('#enter').click();
  await messaging.locator('[data-action="showstop"]').waitFor();
  // The form posts the PIN: it stays out of the address and the history.
  if (messaging.url().includes('pin=')) throw new Error('the PIN is in the address: ' + messaging.url());
  await messaging.locator('[data-action="showstop"]').click();
  await messaging.locator('#status', { hasText: 'Updated Stage Display display.' }).waitFor();
  await page.locator('#operator-message.on.flash', { hasText: 'STAGE HELD. STAND BY' }).waitFor();
  // A show stop is an emergency: the red hold display over everything, chiming.
  await page.locator('#emergency.on', { hasText: 'STAGE HELD' }).waitFor();
  const chimesAtStop = await page.evaluate(() => Number(document.body.dataset.chimes || 0));
  await page.waitForFunction((n) => Number(document.body.dataset.chimes || 0) >= n + 2, chimesAtStop);
  await messaging.locator('#mask').click();
  await page.locator('#output-mask.on').waitFor();
  await messaging.locator('#mask', { hasText: 'Masked Output Active' }).waitFor();
  await messaging.locator('[data-action="mask-off"]').click();
  await page.locator('#output-mask.on').waitFor({ state: 'detached' });
  // A preset from its group reaches the screens and is marked on the page.
  await messaging.locator('[data-preset="beginners"]').click();
  await page.locator('#operator-message.on', { hasText: 'BEGINNERS / PLACES' }).waitFor();
  await messaging.locator('[data-preset="beginners"].active').waitFor();

  step('programme picture updating');
  const colourAt = () => page.evaluate(() => {
    const img = document.getElementById('program');
    if (!img.naturalWidth) return null;
    const c = document.createElement('canvas');
    c.width = 8; c.height = 8;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0, 8, 8);
    const d = g.getImageData(4, 4, 1, 1).data;
    return [d[0], d[1], d[2]];
  });
  const waitColour = async (name, test) => {
    ask('frame: ' + name);
    const until = Date.now() + patience;
    for (;;) {
      const rgb = await colourAt();
      if (rgb && test(rgb)) return;
      if (Date.now() > until) throw new Error('the picture never turned ' + name + ': ' + JSON.stringify(rgb));
      await page.waitForTimeout(100);
    }
  };
  await waitColour('red', ([r, g, b]) => r > 180 && g < 80 && b < 80);
  await waitColour('blue', ([r, g, b]) => b > 180 && r < 80 && g < 80);
  // With the picture back the overlay and its dimming are gone, and the
  // noise runs only while the overlay is up.
  await page.locator('#overlay.up').waitFor({ state: 'detached' });
  for (let i = 0; i < 5; i++) {
    const wrong = await page.evaluate(() => overlayUp !== (staticTimer !== null) || overlayUp !== document.getElementById('program').classList.contains('dim'));
    if (wrong) throw new Error('the noise or the dimming outlive the overlay');
    await page.waitForTimeout(60);
  }

  step('show audio');
  ask('tone');
  const until = Date.now() + patience;
  while (audioFrames.length < 20 && Date.now() < until) await page.waitForTimeout(100);
  if (audioFrames.length < 20) throw new Error('only ' + audioFrames.length + ' audio frames arrived');
  // Rate, then mono 16-bit samples: count rising zero crossings.
  const frames = audioFrames.slice(-10);
  const rate = frames[0].readUInt32LE(0);
  let samples = [];
  for (const f of frames) for (let i = 4; i + 1 < f.length; i += 2) samples.push(f.readInt16LE(i));
  let crossings = 0;
  for (let i = 1; i < samples.length; i++) if (samples[i - 1] < 0 && samples[i] >= 0) crossings++;
  const hz = crossings * rate / samples.length;
  console.log('tone: ' + hz.toFixed(1) + ' Hz at ' + rate);
  if (rate !== 48000 || Math.abs(hz - 440) > 10) throw new Error('the relayed audio is not the 440 Hz tone: ' + hz);
  step('done');
} finally {
  await browser.close();
}
