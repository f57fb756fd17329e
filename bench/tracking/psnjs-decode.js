// The reference for the PosiStageNet decode benchmark: psn-js (npm
// "@jwetzell/posistagenet", installed in tests/peers/psn) encodes a rig of
// <trackers> trackers with position, speed, orientation, status and timestamp,
// writes the data packet's bytes as hex to <out>, then decodes that packet
// <rounds> times and prints the nanoseconds per decode.
//   node psnjs-decode.js <peer folder> <trackers> <rounds> <out>
const fs = require('fs');
const path = require('path');
const [peer, trackerText, roundText, out] = process.argv.slice(2);
const { Encoder, Decoder, Tracker } = require(path.resolve(peer, 'node_modules/@jwetzell/posistagenet'));

const trackers = [];
for (let k = 1; k <= Number(trackerText); k++) {
  const tracker = new Tracker(k, `T${k}`);
  tracker.setPos(k, 1.5, 0.25);
  tracker.setSpeed(0.1, 0, 0);
  tracker.setOri(0, 0, 0.3);
  tracker.setStatus(1);
  tracker.setTimestamp(257);
  trackers.push(tracker);
}
const packets = new Encoder('bench', 2, 3).getDataPackets(1, trackers);
if (packets.length !== 1) {
  process.stderr.write(`the rig needs ${packets.length} packets\n`);
  process.exit(1);
}
fs.writeFileSync(out, Buffer.from(packets[0]).toString('hex'));
const decoder = new Decoder();
const rounds = Number(roundText);
for (let i = 0; i < 1000; i++) decoder.decode(packets[0]);
const start = process.hrtime.bigint();
for (let i = 0; i < rounds; i++) decoder.decode(packets[0]);
const elapsed = Number(process.hrtime.bigint() - start);
process.stdout.write(`${elapsed / rounds}\n`);
