// Two stage display screens joining from headless Chromium (two browser
// contexts: two cookies, so two screens) while the operator works the
// stage displays page: both wait for approval; the first is approved and
// shows the display page, the second is blocked and shows so; the name the
// operator gives the first appears on it, and Identify flashes on it.
// The test program acts when asked: "want-first" (the first screen is
// waiting), "want-approve" (both are waiting), "want-name", "want-identify".
// usage: node stage-screens.mjs <base url>
import { chromium } from 'playwright-core';

const [base] = process.argv.slice(2);
const executablePath = process.env.CORVALLET_CHROMIUM || '/usr/bin/chromium';
const step = (text) => console.log('step: ' + text);
const ask = (what) => console.log('want-' + what);
// Generous: a loaded machine only makes the run slower, never wrong.
const patience = 60000;

const browser = await chromium.launch({
  executablePath,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
         '--disable-backgrounding-occluded-windows'],
});
try {
  const open = async () => {
    const context = await browser.newContext({ viewport: { width: 960, height: 540 } });
    context.setDefaultTimeout(patience);
    const page = await context.newPage();
    page.on('console', (m) => { if (m.type() === 'error') console.log('page console: ' + m.text()); });
    await page.goto(base + '/');
    await page.getByText('WAITING FOR APPROVAL').waitFor();
    return page;
  };
  step('the first screen joins');
  const first = await open();
  ask('first');
  step('the second screen joins');
  const second = await open();
  ask('approve');
  await first.locator('#v-cue-number').waitFor();
  // The waiting page says so at once; the blocked page comes with its next reload.
  await second.getByText('ACCESS DECLINED').waitFor();
  step('named');
  ask('name');
  await first.waitForFunction(() => document.getElementById('devlabel').textContent === 'Prompt corner', null,
                              { timeout: patience });
  step('identified');
  ask('identify');
  await first.waitForFunction(() => document.getElementById('idflash').classList.contains('on'), null,
                              { timeout: patience });
  step('done');
} finally {
  await browser.close();
}
