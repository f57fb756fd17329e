// Drives the stage display pages in headless Chromium against a running
// server whose auto-accept is off: the waiting page until the operator
// approves the screen, sound unlocked on the display page, a message with
// its chime, show stop and mask from the messaging page, the programme
// picture changing, and the show audio reaching the page as the tone sent.
// The test program acts when asked: "want-approve", "want-message",
// "want-frame: red|blue", "want-tone".
// usage: node stage-display.mjs <base url>
import { chromium } from 'playwright-core';

const [base] = process.argv.slice(2);
const executablePath = process.env.CORVALLET_CHROMIUM || '/usr/bin/chromium';
const step = (text) => console.log('step: ' + text);
const ask = (what) => console.log('want-' + what);

const browser = await chromium.launch({
  executablePath,
  args: ['--no-sandbox', '--disable-gpu', '--autoplay-policy=no-user-gesture-required'],
});
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  context.setDefaultTimeout(15000);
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
  ask('approve');
  await page.locator('#v-cue-number').waitFor({ timeout: 20000 });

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
  await messaging.locator('[data-action="showstop"]').click();
  await messaging.locator('#status', { hasText: 'Updated Stage Display display.' }).waitFor();
  await page.locator('#operator-message.on.flash', { hasText: 'STAGE HELD. STAND BY' }).waitFor();
  // A show stop is an emergency: the red hold display over everything, chiming.
  await page.locator('#emergency.on', { hasText: 'STAGE HELD' }).waitFor();
  const chimesAtStop = await page.evaluate(() => Number(document.body.dataset.chimes || 0));
  await page.waitForFunction((n) => Number(document.body.dataset.chimes || 0) >= n + 2, chimesAtStop, { timeout: 5000 });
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
    const until = Date.now() + 20000;
    for (;;) {
      const rgb = await colourAt();
      if (rgb && test(rgb)) return;
      if (Date.now() > until) throw new Error('the picture never turned ' + name + ': ' + JSON.stringify(rgb));
      await page.waitForTimeout(100);
    }
  };
  await waitColour('red', ([r, g, b]) => r > 180 && g < 80 && b < 80);
  await waitColour('blue', ([r, g, b]) => b > 180 && r < 80 && g < 80);

  step('show audio');
  ask('tone');
  const until = Date.now() + 20000;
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
