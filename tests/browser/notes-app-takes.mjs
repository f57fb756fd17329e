// Drives the notes page in headless Chromium against the running
// application. "takes": while its takes are recorded, stopped and started
// again, a note begun online in take 1 whose save cannot get through until
// take 2 records, and one begun in take 2, which is deleted before the note
// gets through. "kill": a note begun online in take A whose save cannot get
// through until the application, killed and launched again on the same
// address, records take B. The test program does what each "want:" line
// asks and answers "done" on this script's input.
// usage: node notes-app-takes.mjs <base url> <pin> takes|kill
import { chromium } from 'playwright-core';
import { createInterface } from 'node:readline';

const [base, pin, mode] = process.argv.slice(2);
const executablePath = process.env.CORVALLET_CHROMIUM || '/usr/bin/chromium';
const step = (text) => console.log('step: ' + text);
const lines = createInterface({ input: process.stdin });
const answers = lines[Symbol.asyncIterator]();
const want = async (what) => {
  console.log('want: ' + what);
  const { value, done } = await answers.next();
  if (done || value.trim() !== 'done') throw new Error('the test program did not do ' + what + ': ' + value);
};

const browser = await chromium.launch({ executablePath, args: ['--no-sandbox', '--disable-gpu'] });
try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
  context.setDefaultTimeout(60000);
  const page = await context.newPage();
  page.on('console', (m) => { if (m.type() === 'error') console.log('page console: ' + m.text()); });
  const queue = () => page.evaluate(() => JSON.parse(localStorage.getItem('lumbonotes.lan.queue') || '[]'));
  const cutNotes = () => page.route('**/api/note', (route) => route.abort('internetdisconnected'));
  const sendNotes = async () => {
    await page.unroute('**/api/note');
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
  };
  // A note begun online now whose save cannot get through; its take and
  // moment printed as the page queued them.
  const holdNote = async (text) => {
    await page.locator('#addNote').click();
    await page.locator('#lockLine', { hasText: 'LOCKED' }).waitFor();
    await cutNotes();
    await page.locator('#text').fill(text);
    await page.locator('#save').click();
    await page.locator('#pending', { hasText: '1 note waiting to sync' }).waitFor();
    for (const n of await queue())
      console.log('queued: ' + JSON.stringify({ text: n.text, takeId: n.takeId, takeTime: n.takeTime, clientEpoch: n.clientEpoch }));
  };

  step('PIN page');
  await page.goto(base + '/');
  await page.getByText('Enter PIN').waitFor();
  await page.locator('#pin').pressSequentially(pin);
  await page.locator('#addNote', { hasText: 'Add Note' }).waitFor();

  if (mode === 'takes') {
    step('a note begun online in take 1, its save held');
    await holdNote('Held over the Stop');

    step('take 2 records: the note gets through');
    await want('stop and record');
    await sendNotes();
    await page.locator('#pending').waitFor({ state: 'hidden', timeout: 120000 });

    step('a note begun in take 2, its take deleted before it gets through');
    await holdNote('Of the deleted take');
    await want('stop, delete take 2 and record');
    await sendNotes();
    await page.locator('#toast', { hasText: 'no longer on this computer' }).waitFor({ timeout: 120000 });
    await page.locator('#pending').waitFor({ state: 'hidden' });
  } else {
    step('a note begun online in take A, its save held');
    await holdNote('Held over the kill');

    step('the host is killed and launched again, recording take B');
    await want('kill and relaunch');
    // The relaunched computer knows no session of this page: the page says
    // it asks for the PIN, the person enters it, and the note goes.
    await sendNotes();
    await page.locator('#hostDown', { hasText: 'asks for the PIN again' }).waitFor({ timeout: 120000 });
    if ((await queue()).length !== 1) throw new Error('the note left the page before the PIN was entered');
    step('PIN asked again');
    await page.locator('#enterPin').click();
    await page.getByText('Enter PIN').waitFor();
    // A wrong PIN first: the page says so, and the held note stays.
    const wrong = pin.split('').map((d) => String((Number(d) + 1) % 10)).join('');
    await page.locator('#pin').pressSequentially(wrong);
    await page.locator('#hint', { hasText: 'Incorrect PIN' }).waitFor();
    if ((await queue()).length !== 1) throw new Error('the note left the page at a wrong PIN');
    step('wrong PIN refused');
    await page.locator('#hint', { hasText: 'Tap to enter' }).waitFor();
    await page.locator('#pin').pressSequentially(pin);
    await page.locator('#addNote', { hasText: 'Add Note' }).waitFor();
    await page.locator('#pending').waitFor({ state: 'hidden' });
    if ((await queue()).length !== 0) throw new Error('the note is still queued');
  }
  step('done');
} finally {
  lines.close();
  process.stdin.destroy();
  await browser.close();
}
