// Drives the notes page in headless Chromium across takes, while the page's
// notes cannot reach the computer (its event stream still can): a note
// written offline in take 1 and one begun online there, both sent once take
// 2 records, and one written in take 2, sent once take 3 records and take 2
// is gone. Then two queued notes the computer refuses, and one sent at once
// it refuses: they stay on the page in the computer's words until the person
// discards them. Then a note whose save is never answered: kept on the page
// through a reload and sent once; one the computer's operator deleted before
// the page heard it kept: it leaves, said deleted. Last, a note whose draft the computer lost
// before it was saved, in a take stopped meanwhile: kept at its moment.
// usage: node notes-takes.mjs <base url> <pin>
import { chromium } from 'playwright-core';

const [base, pin] = process.argv.slice(2);
const executablePath = process.env.CORVALLET_CHROMIUM || '/usr/bin/chromium';
const step = (text) => console.log('step: ' + text);

const browser = await chromium.launch({ executablePath, args: ['--no-sandbox', '--disable-gpu'] });
try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
  context.setDefaultTimeout(30000);
  const page = await context.newPage();
  page.on('console', (m) => { if (m.type() === 'error') console.log('page console: ' + m.text()); });
  const queue = () => page.evaluate(() => JSON.parse(localStorage.getItem('lumbonotes.lan.queue') || '[]'));
  // The test program starts the take asked for and shows LX <take> with it.
  const take = async (n) => {
    console.log('want-take: ' + n);
    await page.locator('#cueNumber[data-value="LX ' + n + '"]').waitFor({ state: 'attached' });
  };
  // The notes (drafts included) cannot get through; the event stream can.
  const cutNotes = () => page.route('**/api/note**', (route) => route.abort('internetdisconnected'));
  const sendNotes = async () => {
    await page.unroute('**/api/note**');
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
  };

  step('PIN page');
  await page.goto(base + '/');
  await page.getByText('Enter PIN').waitFor();
  await page.locator('#pin').pressSequentially(pin);
  await take(1);
  await page.locator('#addNote', { hasText: 'Add Note' }).waitFor();

  step('a note begun online in take 1');
  await page.locator('#addNote').click();
  await page.locator('#lockLine', { hasText: 'LOCKED 0:12.50' }).waitFor();
  await cutNotes();
  await page.locator('#text').fill('Begun online in take 1');
  await page.locator('#save').click();
  await page.locator('#pending', { hasText: '1 note waiting to sync' }).waitFor();

  step('a note written offline in take 1');
  await page.locator('#addNote').click();
  await page.locator('#lockLine', { hasText: 'OFFLINE' }).waitFor();
  await page.locator('#text').fill('Held over the Stop');
  await page.locator('#save').click();
  await page.locator('#pending', { hasText: '2 notes waiting to sync' }).waitFor();

  step('take 2, a note written offline there');
  await take(2);
  await page.locator('#addNote').click();
  await page.locator('#lockLine', { hasText: 'OFFLINE' }).waitFor();
  await page.locator('#text').fill('Written in take 2');
  await page.locator('#save').click();
  await page.locator('#pending', { hasText: '3 notes waiting to sync' }).waitFor();
  // Each carries its take and moment as it was begun.
  for (const n of await queue()) {
    if (typeof n.takeId !== 'string' || typeof n.takeTime !== 'number' || typeof n.clientEpoch !== 'number')
      throw new Error('a queued note without its take and moment: ' + JSON.stringify(n));
    if ('videoTimestamp' in n) throw new Error('a queued note sends a videoTimestamp it was not given: ' + JSON.stringify(n));
    console.log('queued: ' + JSON.stringify({ text: n.text, takeId: n.takeId, takeTime: n.takeTime, clientEpoch: n.clientEpoch }));
  }

  step('take 3, take 2 gone: the notes are sent');
  await take(3);
  await sendNotes();
  await page.locator('#toast', { hasText: 'no longer on this computer' }).waitFor();
  await page.locator('#pending').waitFor({ state: 'hidden' });

  step('notes the computer refuses stay until discarded');
  await page.evaluate(() => {
    const now = Date.now() / 1000;
    localStorage.setItem('lumbonotes.lan.queue', JSON.stringify([
      { clientId: 'refused-take', text: 'Names no take', category: 'general', clientEpoch: now, takeTime: 1, takeId: 'not a take' },
      { clientId: 'refused-time', text: 'An old page note', category: 'general', clientEpoch: now, videoTimestamp: 99999 },
    ]));
    window.dispatchEvent(new Event('online'));
  });
  const said = page.locator('#queueList .queued .said');
  await page.locator('#queueList .queued[data-client-id="refused-take"] .said', { hasText: 'not a take this computer can know' }).waitFor();
  await page.locator('#queueList .queued[data-client-id="refused-time"] .said', { hasText: 'videoTimestamp out of range' }).waitFor();
  if (await said.count() !== 2) throw new Error('not two refused notes shown');
  // Flushed again, they are neither sent nor dropped.
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await page.locator('#pending', { hasText: '2 notes waiting to sync' }).waitFor();
  if ((await queue()).length !== 2) throw new Error('a refused note left the queue');
  // Sent again at the person's word, refused again, kept.
  await page.locator('#queueList .queued[data-client-id="refused-time"] button', { hasText: 'Send again' }).click();
  await page.locator('#queueList .queued[data-client-id="refused-time"] .said', { hasText: 'videoTimestamp out of range' }).waitFor();
  await page.locator('#queueList .queued[data-client-id="refused-take"] button', { hasText: 'Discard' }).click();
  await page.locator('#pending', { hasText: '1 note waiting to sync' }).waitFor();
  await page.locator('#queueList .queued[data-client-id="refused-time"] button', { hasText: 'Discard' }).click();
  await page.locator('#pending').waitFor({ state: 'hidden' });
  if ((await queue()).length !== 0) throw new Error('a discarded note stayed');

  step('a note sent at once that the computer refuses stays until discarded');
  // The note leaves naming a take this computer cannot know: the computer's
  // own refusal comes back.
  await page.route('**/api/note', (route) => {
    const body = JSON.parse(route.request().postData() || '{}');
    route.continue({ postData: JSON.stringify(Object.assign(body, { takeId: 'not a take' })) });
  });
  await page.locator('#addNote').click();
  await page.locator('#lockLine', { hasText: 'LOCKED' }).waitFor();
  await page.locator('#text').fill('Refused at once');
  await page.locator('#save').click();
  const refusedRow = page.locator('#queueList .queued', { hasText: 'Refused at once' });
  await refusedRow.locator('.said', { hasText: 'not a take this computer can know' }).waitFor();
  await page.unroute('**/api/note');
  // Through a reload and a flush it stays, in the computer's words.
  await page.reload();
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await refusedRow.locator('.said', { hasText: 'not a take this computer can know' }).waitFor();
  if ((await queue()).map((n) => n.text).join() !== 'Refused at once') throw new Error('the refused note left the queue');
  await refusedRow.locator('button', { hasText: 'Discard' }).click();
  await page.locator('#pending').waitFor({ state: 'hidden' });

  step('a draft the computer does not answer');
  // Its packets are dropped: the draft's request gets no answer. The editor
  // opens at once, with the moment the page knows.
  await page.route('**/api/note/draft', () => {});
  await page.locator('#addNote').click();
  await page.locator('#editor').waitFor({ state: 'visible' });
  const line = await page.locator('#lockLine').textContent();
  if (!/\d+:\d\d/.test(line) || line.includes('--:--:--:--')) throw new Error('the editor opened without its moment: ' + line);
  console.log('unanswered draft: ' + line);
  await page.locator('#cancel').click();
  await page.unroute('**/api/note/draft');

  step('a note whose save gets no answer is kept on the page, and sent once');
  // The Wi-Fi swallows the note's post: it is neither answered nor failed.
  await page.route('**/api/note', () => {});
  await page.locator('#addNote').click();
  await page.locator('#lockLine', { hasText: 'LOCKED' }).waitFor();
  await page.locator('#text').fill('Saved into silence');
  await page.locator('#save').click();
  await page.locator('#pending', { hasText: '1 note waiting to sync' }).waitFor();
  // The page closed and opened again meanwhile: the note is still there.
  await page.reload();
  await page.locator('#pending', { hasText: '1 note waiting to sync' }).waitFor();
  if ((await queue()).map((n) => n.text).join() !== 'Saved into silence') throw new Error('the unanswered note is not queued');
  await page.unroute('**/api/note');
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  // The page's own tries go on (a post unanswered is given up in time).
  await page.locator('#pending').waitFor({ state: 'hidden', timeout: 120000 });

  step('a note answered by a Wi-Fi sign-in page, not the computer, is kept and sent again');
  // Something between the phone and the computer answers every note's post
  // 200 with its own page: sent at once and at the page's flush, the note
  // stays; once the computer answers, it is kept there.
  await page.route('**/api/note', (route) =>
    route.fulfill({ status: 200, contentType: 'text/html', body: '<html><body>Sign in to Venue Guest</body></html>' }));
  await page.locator('#addNote').click();
  await page.locator('#lockLine', { hasText: 'LOCKED' }).waitFor();
  await page.locator('#text').fill('Answered by the sign-in page');
  await page.locator('#save').click();
  await page.locator('#toast', { hasText: 'will sync' }).waitFor();
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await page.reload();
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await page.locator('#pending', { hasText: '1 note waiting to sync' }).waitFor();
  if ((await queue()).map((n) => n.text).join() !== 'Answered by the sign-in page')
    throw new Error('a note left the page on an answer that was not the computer\'s "kept"');
  await page.unroute('**/api/note');
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await page.locator('#pending').waitFor({ state: 'hidden' });

  step('a note deleted on the computer before the page heard it kept leaves the page, said deleted');
  // The note reaches the computer; its answer does not reach the page.
  await page.route('**/api/note', async (route) => {
    await route.fetch().catch(() => {});
    await route.abort('internetdisconnected');
  });
  await page.locator('#addNote').click();
  await page.locator('#lockLine', { hasText: 'LOCKED' }).waitFor();
  await page.locator('#text').fill('Deleted by the operator');
  await page.locator('#save').click();
  await page.locator('#toast', { hasText: 'Saved offline' }).waitFor();
  await page.locator('#pending', { hasText: '1 note waiting to sync' }).waitFor();
  // The operator deletes it; the test program shows LX 31 once it has.
  console.log('want-delete: Deleted by the operator');
  await page.locator('#cueNumber[data-value="LX 31"]').waitFor({ state: 'attached' });
  await page.unroute('**/api/note');
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await page.locator('#toast', { hasText: 'deleted on the recording computer' }).waitFor();
  await page.locator('#pending').waitFor({ state: 'hidden' });

  step('a note whose draft the computer lost keeps the moment it was begun');
  await page.locator('#addNote').click();
  await page.locator('#lockLine', { hasText: 'LOCKED' }).waitFor();
  // Drafts opened since push this one out of the computer's memory, as a
  // relaunch would lose it; the take it was begun in is stopped, and gone.
  await page.evaluate(async () => {
    for (let i = 0; i < 300; ++i)
      await fetch('/api/note/draft', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
  });
  await take(4);
  await page.locator('#text').fill('Begun before its draft was lost');
  await page.locator('#save').click();
  await page.locator('#toast', { hasText: 'no longer on this computer' }).waitFor();
  await page.locator('#pending').waitFor({ state: 'hidden' });
  step('done');
} finally {
  await browser.close();
}
