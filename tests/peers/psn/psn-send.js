// Sends a PosiStageNet rig through the psn-js encoder to a UDP destination:
//   node psn-send.js <address> <port> <trackers> <frames>
// Tracker k (1-based) in frame f: position (k, f / 2, 1.25), speed (0.5, 0, 0),
// orientation (k / 10, 0, -1), status 0.75, acceleration (0, 0, 9.5), target
// (k, k, 0), timestamp 1000 + f; named "Tracker k". System name "psn-js peer".
// Each frame is preceded by its info packets; the encoder splits a frame into
// several packets when the rig does not fit one datagram.
const dgram = require('dgram');
const { Encoder, Tracker } = require('@jwetzell/posistagenet');

const [address, portText, trackerText, frameText] = process.argv.slice(2);
const port = Number(portText);
const trackerCount = Number(trackerText);
const frames = Number(frameText);
const encoder = new Encoder('psn-js peer', 2, 3);
const socket = dgram.createSocket('udp4');

function rigAt(frame) {
  const trackers = [];
  for (let k = 1; k <= trackerCount; k++) {
    const tracker = new Tracker(k, `Tracker ${k}`);
    tracker.setPos(k, frame / 2, 1.25);
    tracker.setSpeed(0.5, 0, 0);
    tracker.setOri(k / 10, 0, -1);
    tracker.setStatus(0.75);
    tracker.setAccel(0, 0, 9.5);
    tracker.setTrgtPos(k, k, 0);
    tracker.setTimestamp(1000 + frame);
    trackers.push(tracker);
  }
  return trackers;
}

async function send(buffer) {
  await new Promise((resolve, reject) =>
    socket.send(buffer, port, address, (error) => (error ? reject(error) : resolve())));
}

(async () => {
  let packets = 0;
  for (let frame = 0; frame < frames; frame++) {
    const trackers = rigAt(frame);
    for (const packet of encoder.getInfoPackets(frame, trackers)) {
      await send(packet);
      packets++;
    }
    for (const packet of encoder.getDataPackets(1000 + frame, trackers)) {
      await send(packet);
      packets++;
    }
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  socket.close();
  process.stdout.write(`sent ${packets} packets\n`);
})().catch((error) => {
  process.stderr.write(`${error}\n`);
  process.exit(1);
});
