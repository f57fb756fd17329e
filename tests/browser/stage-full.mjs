// The stage display page in headless Chromium on a server with no stream
// left for it: the page says the display is full (the server's own words),
// rather than waiting in silence.
// Prints "full: <title> / <status>" and ends with "step: done", or throws.
// usage: node stage-full.mjs <base url>
import { chromium } from 'playwright-core';

const [base] = process.argv.slice(2);
const executablePath = process.env.CORVALLET_CHROMIUM || '/usr/bin/chromium';
const step = (text) => console.log('step: ' + text);
// Generous: a loaded machine only makes the run slower, never wrong.
const patience = 60000;

const browser = await chromium.launch({ executablePath, args: ['--no-sandbox', '--disable-gpu'] });
try {
  const context = await browser.newContext();
  context.setDefaultTimeout(patience);
  const page = await context.newPage();
  page.on('console', (m) => { if (m.type() === 'error') console.log('page console: ' + m.text()); });
  await page.goto(base + '/');
  await page.waitForFunction(() => document.getElementById('ov-title').textContent === 'THIS DISPLAY IS FULL');
  const shown = await page.evaluate(() => document.getElementById('ov-title').textContent + ' / '
                                          + document.getElementById('ov-status').textContent);
  console.log('full: ' + shown);
  step('done');
} finally {
  await browser.close();
}
