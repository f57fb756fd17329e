// The stage display's show-audio relay through the npm WebSocket client:
// the handshake, frames that decode to the tone the test program feeds,
// ping answered with pong, close answered with close, and a blocked screen
// refused before any upgrade. The test program feeds a 1 kHz tone at 48 kHz
// while this runs ("want-tone").
// usage: node stage-audio-ws.mjs <ws base url> <blocked screen id>
import WebSocket from 'ws';

const [base, blockedId] = process.argv.slice(2);
const step = (text) => console.log('step: ' + text);
const fail = (text) => { console.log('FAILED: ' + text); process.exit(1); };
setTimeout(() => fail('timed out'), 30000).unref();

step('blocked screen refused');
await new Promise((resolve) => {
  const ws = new WebSocket(base + '/audio.ws?cid=' + blockedId);
  ws.on('unexpected-response', (req, res) => {
    if (res.statusCode !== 403) fail('a blocked screen got ' + res.statusCode);
    req.destroy();
    resolve();
  });
  ws.on('open', () => fail('a blocked screen opened the relay'));
  ws.on('error', () => {});
});

step('handshake');
const ws = new WebSocket(base + '/audio.ws');
const frames = [];
await new Promise((resolve, reject) => { ws.on('open', resolve); ws.on('error', reject); });
ws.on('message', (data, isBinary) => { if (!isBinary) fail('a text frame arrived'); frames.push(Buffer.from(data)); });
console.log('want-tone');

step('tone');
while (frames.length < 10) await new Promise((r) => setTimeout(r, 20));
const rate = frames[0].readUInt32LE(0);
const samples = [];
for (const f of frames.slice(0, 10)) {
  if (f.readUInt32LE(0) !== rate) fail('the rate changed between frames');
  for (let i = 4; i + 1 < f.length; i += 2) samples.push(f.readInt16LE(i) / 32767);
}
let crossings = 0;
for (let i = 1; i < samples.length; i++) if (samples[i - 1] < 0 && samples[i] >= 0) crossings++;
const hz = crossings * rate / samples.length;
const peak = Math.max(...samples.map(Math.abs));
console.log('tone: ' + hz.toFixed(1) + ' Hz, peak ' + peak.toFixed(3) + ', rate ' + rate);
if (rate !== 48000 || Math.abs(hz - 1000) > 25 || Math.abs(peak - 0.5) > 0.01) fail('not the tone fed');

step('ping');
await new Promise((resolve) => { ws.once('pong', (payload) => { if (payload.toString() !== 'cue') fail('pong payload'); resolve(); }); ws.ping('cue'); });

step('close');
const code = await new Promise((resolve) => { ws.once('close', (c) => resolve(c)); ws.close(1000, 'bye'); });
if (code !== 1000) fail('closed with ' + code);
step('done');
process.exit(0);
