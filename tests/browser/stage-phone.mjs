// The stage display page at phone sizes in headless Chromium: with a cue
// running (its number, elapsed time and name, or no name), the media cue
// and REC shown or not, the cue's elapsed time, the wall clock and the
// timecode each keep a box of their own, inside the window.
// Prints "boxes: <case> ..." for each case and ends with "step: done", or
// throws naming the case and the boxes that meet.
// usage: node stage-phone.mjs <base url>
import { chromium } from 'playwright-core';

const [base] = process.argv.slice(2);
const executablePath = process.env.CORVALLET_CHROMIUM || '/usr/bin/chromium';
const step = (text) => console.log('step: ' + text);
// Generous: a loaded machine only makes the run slower, never wrong.
const patience = 60000;

const sizes = [{ width: 390, height: 844 }, { width: 360, height: 740 }, { width: 844, height: 390 }];
const now = Math.floor(Date.now() / 1000);
const states = {
  'named cue': { lightingCue: '12.5', lightingCueNumber: '12.5', lightingCueName: 'Storm builds over the heath',
                 lightingCueChangedAt: now - 3725, ltc: '01:02:03:04', ltcStatus: 'LOCKED' },
  'cue without a name': { lightingCue: '12.5', lightingCueNumber: '12.5', lightingCueChangedAt: now - 3725,
                          ltc: '01:02:03:04', ltcStatus: 'LOCKED' },
  'media cue and recording': { lightingCue: '105', lightingCueNumber: '105', lightingCueName: 'Blackout',
                               lightingCueChangedAt: now - 42, mediaCueNumber: '7', mediaCueLabel: 'Thunder roll',
                               isRecording: true, ltc: '10:59:59:24', ltcStatus: 'LOCKED' },
};
const parts = ['v-el', 'v-clock', 'v-ltc'];

const browser = await chromium.launch({ executablePath, args: ['--no-sandbox', '--disable-gpu'] });
try {
  for (const size of sizes) {
    const context = await browser.newContext({ viewport: size, isMobile: size.width < size.height, hasTouch: true });
    context.setDefaultTimeout(patience);
    const page = await context.newPage();
    page.on('console', (m) => { if (m.type() === 'error') console.log('page console: ' + m.text()); });
    await page.goto(base + '/');
    await page.locator('#v-cue-number').waitFor();
    for (const [name, state] of Object.entries(states)) {
      const label = size.width + 'x' + size.height + ' ' + name;
      // The state as the server's event stream hands it over, and the boxes
      // measured in the same turn, before another event can replace it.
      const boxes = await page.evaluate(([s, ids]) => {
        apply(s);
        const out = {};
        for (const id of ids) {
          const r = document.getElementById(id).getBoundingClientRect();
          out[id] = { left: r.left, top: r.top, right: r.right, bottom: r.bottom, text: document.getElementById(id).textContent };
        }
        out.window = { width: innerWidth, height: innerHeight };
        return out;
      }, [state, parts]);
      console.log('boxes: ' + label + ' ' + JSON.stringify(boxes));
      for (const id of parts) {
        const b = boxes[id];
        if (!b.text || b.right <= b.left || b.bottom <= b.top) throw new Error(label + ': ' + id + ' is not shown: ' + JSON.stringify(b));
        if (b.left < 0 || b.top < 0 || b.right > boxes.window.width + 0.5 || b.bottom > boxes.window.height + 0.5)
          throw new Error(label + ': ' + id + ' runs out of the window: ' + JSON.stringify(b));
      }
      for (let i = 0; i < parts.length; ++i) {
        for (let j = i + 1; j < parts.length; ++j) {
          const a = boxes[parts[i]], b = boxes[parts[j]];
          const meet = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
          if (meet) throw new Error(label + ': ' + parts[i] + ' ' + JSON.stringify(a) + ' meets ' + parts[j] + ' ' + JSON.stringify(b));
        }
      }
    }
    await context.close();
  }
  step('done');
} finally {
  await browser.close();
}
