// Drives the live notes pages in headless Chromium against a running server:
// the PIN page, a note through a draft, a note begun online and saved while
// offline, a note written offline and sent on reconnection, Add Note with
// its draft never answered and while the page has not heard that a take
// records, the show chat, the rolling cue digits, and a
// drawing over a note's still.
// usage: node notes-page.mjs <base url> <pin>
import { chromium } from 'playwright-core';

const [base, pin] = process.argv.slice(2);
const executablePath = process.env.CORVALLET_CHROMIUM || '/usr/bin/chromium';
const step = (text) => console.log('step: ' + text);

const browser = await chromium.launch({ executablePath, args: ['--no-sandbox', '--disable-gpu'] });
try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
  context.setDefaultTimeout(15000);
  const page = await context.newPage();
  page.on('console', (m) => { if (m.type() === 'error') console.log('page console: ' + m.text()); });

  step('PIN page');
  await page.goto(base + '/');
  await page.getByText('Enter PIN').waitFor();
  await page.locator('#pin').pressSequentially(pin);
  await page.locator('#addNote', { hasText: 'Add Note' }).waitFor();
  // The PIN went once in a POST; a session cookie carries the page, and no
  // address holds the PIN.
  if (page.url().includes('pin=')) throw new Error('the PIN is in the address: ' + page.url());
  const cookies = await context.cookies();
  const session = cookies.find((c) => c.name === 'corvallet_notes_session');
  if (!session || !session.httpOnly || session.sameSite !== 'Strict' || session.value.includes(pin))
    throw new Error('no HttpOnly, SameSite=Strict session cookie: ' + JSON.stringify(cookies));

  step('rolling cue digits');
  // The test program changes the lighting cue when asked for one.
  const cueShown = async (n) => {
    console.log('want-cue: ' + n);
    await page.locator('#cueNumber[data-value="LX ' + n + '"]').waitFor({ state: 'attached' });
  };
  await cueShown(12);
  if (await page.locator('#cueNumber .odo').count() !== 2) throw new Error('LX 12 is not two digit wheels');
  await page.evaluate(() => { document.querySelector('#cueNumber .odo').dataset.kept = 'yes'; });
  await cueShown(13);
  const rolled = await page.evaluate(() => {
    const wheels = document.querySelectorAll('#cueNumber .odo');
    return { kept: wheels[0].dataset.kept, last: wheels[1].dataset.digit, move: wheels[1].firstChild.style.transform };
  });
  // Same shape: the wheels stay and the last one slides to 3.
  if (rolled.kept !== 'yes' || rolled.last !== '3' || rolled.move !== 'translateY(-3.45em)')
    throw new Error('LX 12 to LX 13 did not roll: ' + JSON.stringify(rolled));
  await cueShown(9);
  const redrawn = await page.evaluate(() => {
    const wheels = document.querySelectorAll('#cueNumber .odo');
    return { count: wheels.length, kept: wheels[0].dataset.kept || '' };
  });
  if (redrawn.count !== 1 || redrawn.kept !== '')
    throw new Error('LX 9 was not redrawn: ' + JSON.stringify(redrawn));

  step('note through a draft');
  await page.locator('#addNote').click();
  await page.locator('#lockLine', { hasText: 'LOCKED' }).waitFor();
  await page.locator('#category').selectOption('lighting');
  await page.locator('#text').fill('Spot <b>late</b> in 3');
  await page.locator('#save').click();
  await page.locator('#toast', { hasText: 'Note saved' }).waitFor();
  // The feed follows the event stream; the text is shown as text.
  await page.locator('.card .text', { hasText: 'Spot <b>late</b> in 3' }).waitFor();

  step('a note begun online and saved offline keeps its moment');
  // The test program sets the take's time when asked, before the cue asked next.
  console.log('want-take-time: 111.95');
  await cueShown(41);
  await page.locator('#addNote').click();
  await page.locator('#lockLine', { hasText: 'LOCKED 1:51.95' }).waitFor();
  console.log('want-take-time: 206.12');
  await cueShown(42);
  await context.setOffline(true);
  await page.locator('#text').fill('Begun online');
  await page.locator('#save').click();
  await page.locator('#pending', { hasText: '1 note waiting to sync' }).waitFor();
  await context.setOffline(false);
  await page.locator('.card .text', { hasText: 'Begun online' }).waitFor({ timeout: 30000 });
  await page.locator('#pending').waitFor({ state: 'hidden' });

  step('offline note kept and sent again');
  await context.setOffline(true);
  await page.locator('#addNote').click();
  await page.locator('#lockLine', { hasText: 'OFFLINE' }).waitFor();
  await page.locator('#text').fill('Written offline');
  await page.locator('#save').click();
  await page.locator('#pending', { hasText: '1 note waiting to sync' }).waitFor();
  await context.setOffline(false);
  await page.locator('.card .text', { hasText: 'Written offline' }).waitFor({ timeout: 30000 });
  await page.locator('#pending').waitFor({ state: 'hidden' });

  step('Add Note while the draft request is dropped');
  // Packets dropped: the computer never answers the draft. The editor opens
  // without its answer, with the moment the page knows, and says offline.
  await page.route('**/api/note/draft', () => {});
  await page.locator('#addNote').click();
  await page.locator('#lockLine', { hasText: 'NOW \u00b7 ' }).waitFor();
  await page.locator('#lockLine', { hasText: 'OFFLINE \u00b7 ' }).waitFor();
  const dropped = await page.locator('#lockLine').textContent();
  if (dropped.includes('--:--:--:--') || dropped.trim() === 'OFFLINE \u00b7')
    throw new Error('the editor shows no moment: ' + dropped);
  await page.locator('#cancel').click();
  await page.unroute('**/api/note/draft');

  step('Add Note while the page has not heard that a take records');
  // The page opened again while the computer's stream does not get
  // through (packets dropped): it has not heard of the take recording, so
  // it cannot know that nothing records. Add Note opens the editor at once
  // with the moment the page knows, the draft's request dropped too, and
  // the note written then is kept and sent once the computer is heard.
  console.log('want-take-time: 300');
  await page.route('**/events', (route) => route.abort());
  await page.route('**/api/note/draft', () => {});
  await page.reload();
  await page.locator('#hostDown').waitFor({ state: 'visible' });
  await page.locator('#addNote').click();
  await page.locator('#lockLine', { hasText: 'NOW \u00b7 ' }).waitFor();
  await page.locator('#lockLine', { hasText: 'OFFLINE \u00b7 ' }).waitFor();
  const unheard = await page.locator('#lockLine').textContent();
  if (!/OFFLINE \u00b7 \d\d:\d\d:\d\d/.test(unheard)) throw new Error('the editor shows no moment: ' + unheard);
  await page.locator('#text').fill('Begun unheard');
  await page.locator('#save').click();
  await page.locator('#pending', { hasText: '1 note waiting to sync' }).waitFor();
  // As if begun a minute before the computer is heard again, its take then
  // at 300 s: it keeps the time it was begun at in the take (240 s back
  // from 300 by the page's own clock, less the wait to be heard), never
  // the moment it arrives.
  await page.evaluate(() => {
    const key = 'lumbonotes.lan.queue';
    const queue = JSON.parse(localStorage.getItem(key) || '[]');
    for (const note of queue) if (note.text === 'Begun unheard') note.clientEpoch -= 60;
    localStorage.setItem(key, JSON.stringify(queue));
  });
  await page.unroute('**/api/note/draft');
  await page.unroute('**/events');
  await page.locator('#hostDown').waitFor({ state: 'hidden', timeout: 30000 });
  await page.locator('.card .text', { hasText: 'Begun unheard' }).waitFor({ timeout: 30000 });
  await page.locator('#pending').waitFor({ state: 'hidden' });

  step('chat');
  await page.locator('#chatPanel').waitFor({ state: 'visible' });
  await page.locator('#chatInput').fill('Standby **LX 12**');
  await page.locator('#chatSend').click();
  await page.locator('#chatFeed b', { hasText: 'LX 12' }).waitFor();

  step('drawing over a still');
  // A still uploaded from a page for the other note is kept beside the take's.
  const otherId = await page.locator('.card', { hasText: 'Written offline' }).getAttribute('data-note-id');
  const uploaded = await page.evaluate(async ({ id }) => {
    const c = document.createElement('canvas');
    c.width = 320; c.height = 180;
    const g = c.getContext('2d'); g.fillStyle = '#345'; g.fillRect(0, 0, 320, 180);
    const r = await fetch('/api/note-snapshot/note_' + id + '.jpg', {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ imageBase64: c.toDataURL('image/jpeg', 0.8) }),
    });
    return r.status;
  }, { id: otherId });
  if (uploaded !== 200) throw new Error('still upload answered ' + uploaded);
  const thumb = page.locator('.card', { hasText: 'Spot <b>late</b>' }).locator('.thumb');
  await thumb.waitFor({ timeout: 30000 });
  await thumb.click();
  const canvas = page.locator('#canvas');
  await canvas.waitFor({ state: 'visible' });
  const box = await canvas.boundingBox();
  await page.mouse.move(box.x + box.width * 0.2, box.y + box.height * 0.3);
  await page.mouse.down();
  for (let i = 1; i <= 10; i++)
    await page.mouse.move(box.x + box.width * (0.2 + i * 0.05), box.y + box.height * 0.3 + i * 3);
  await page.mouse.up();
  await page.locator('#dSave').click();
  await page.locator('#toast', { hasText: 'Annotation saved' }).waitFor();
  await page.locator('.card', { hasText: 'Spot <b>late</b>' }).locator('.thumb polyline').waitFor();
  step('a note held on the computer, not yet saved');
  // The test program gives the take a journal that takes no write.
  console.log('want-held-journal');
  await cueShown(77);
  await page.locator('#addNote').click();
  await page.locator('#lockLine', { hasText: 'LOCKED' }).waitFor();
  await page.locator('#text').fill('Held <i>here</i>');
  await page.locator('#save').click();
  // The server's words, as text; the note waits on this page.
  await page.locator('#toast', { hasText: 'Note held on the recording computer, not yet saved' }).waitFor();
  if (await page.locator('#toast *').count() !== 0) throw new Error('the held answer was shown as markup');
  await page.locator('#pending', { hasText: '1 note waiting to sync' }).waitFor();
  // Once the journal takes its writes, the note sent again is saved and leaves the queue.
  console.log('release-journal');
  for (let i = 0; i < 60 && await page.locator('#pending').isVisible(); i++) {
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await page.waitForTimeout(500);
  }
  await page.locator('#pending').waitFor({ state: 'hidden' });
  step('done');
} finally {
  await browser.close();
}
