// A FAKE of the cloud's realtime channel service, for the crew client's
// tests only: a Phoenix-protocol (vsn 1.0.0) websocket server on npm `ws`
// over TLS, on 127.0.0.1. It is not the real service. It answers joins and
// heartbeats with "phx_reply" (joins can be held back), and otherwise does
// what the test program tells it on stdin, one JSON object a line:
//   {"cmd":"send","id":N,"text":"..."}   a text frame on socket N
//   {"cmd":"binary","id":N}              a data frame on socket N
//   {"cmd":"close","id":N,"code":C}      a close frame with code C
//   {"cmd":"drop","id":N}                the TCP connection cut without a close
//   {"cmd":"hold","on":true|false}       joins get no reply while on
// and reports on stdout, one JSON object a line: "listening" with the port,
// "open" with the socket's id and request path, "message" with the text a
// socket sent, "close" with the code a socket closed with.
// usage: node realtime-phoenix-fake.mjs <certificate.pem> <key.pem>
import fs from 'node:fs';
import https from 'node:https';
import readline from 'node:readline';
import { WebSocketServer } from 'ws';

const [certPath, keyPath] = process.argv.slice(2);
const out = (object) => process.stdout.write(JSON.stringify(object) + '\n');
const server = https.createServer({ cert: fs.readFileSync(certPath), key: fs.readFileSync(keyPath) });
const wss = new WebSocketServer({ server });
const sockets = new Map();
let nextId = 0;
let hold = false;

wss.on('connection', (ws, request) => {
  const id = nextId++;
  sockets.set(id, ws);
  out({ ev: 'open', id, url: request.url });
  ws.on('message', (data, isBinary) => {
    const text = data.toString();
    out({ ev: 'message', id, text, binary: isBinary });
    let message;
    try { message = JSON.parse(text); } catch { return; }
    if (message.event === 'phx_join' && !hold)
      ws.send(JSON.stringify({ topic: message.topic, event: 'phx_reply', payload: { status: 'ok', response: {} }, ref: message.ref }));
    if (message.event === 'heartbeat')
      ws.send(JSON.stringify({ topic: 'phoenix', event: 'phx_reply', payload: { status: 'ok', response: {} }, ref: message.ref }));
  });
  ws.on('close', (code) => { out({ ev: 'close', id, code }); sockets.delete(id); });
  ws.on('error', () => {});
});

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const command = JSON.parse(line);
  const ws = sockets.get(command.id);
  if (command.cmd === 'hold') hold = command.on;
  else if (!ws) out({ ev: 'missing', id: command.id });
  else if (command.cmd === 'send') ws.send(command.text);
  else if (command.cmd === 'binary') ws.send(Buffer.from([1, 2, 3]));
  else if (command.cmd === 'close') ws.close(command.code);
  else if (command.cmd === 'drop') ws._socket.destroy();
}).on('close', () => process.exit(0));

server.listen(0, '127.0.0.1', () => out({ ev: 'listening', port: server.address().port }));
