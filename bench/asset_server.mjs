// Loopback asset server benchmark: how long the bank page takes to arrive
// from the running app's server at 127.0.0.1:47629 with no other client, and
// with 1 and 4 silent connections opened just before it (as a stalled browser
// tab or a port scanner would leave them). Prints each time and its ratio to
// the unloaded one.
//
//   xvfb-run -a node bench/asset_server.mjs      (TALLYFERN_BINARY picks the app)
import { connect } from "node:net";
import { once } from "node:events";
import { App } from "../tests/e2e/lib/app.js";

const PAGE = "http://127.0.0.1:47629/plaid_link_window.html";
const ROUNDS = 3;

async function silentConnections(count) {
  const sockets = [];
  for (let i = 0; i < count; i++) {
    const socket = connect(47629, "127.0.0.1");
    await once(socket, "connect");
    sockets.push(socket);
  }
  return sockets;
}

async function pageMs(silent) {
  let total = 0;
  for (let round = 0; round < ROUNDS; round++) {
    const sockets = await silentConnections(silent);
    const started = performance.now();
    const response = await fetch(PAGE);
    await response.text();
    total += performance.now() - started;
    for (const socket of sockets) socket.destroy();
    // Let the server see them go before the next round.
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return total / ROUNDS;
}

const app = await App.start({ session: null });
try {
  await app.waitFor(async () => (await fetch(PAGE).catch(() => null))?.ok, { message: "the asset server" });
  const unloaded = await pageMs(0);
  console.log(`page alone: ${unloaded.toFixed(1)} ms`);
  for (const silent of [1, 4]) {
    const loaded = await pageMs(silent);
    console.log(`page with ${silent} silent: ${loaded.toFixed(1)} ms (${(loaded / unloaded).toFixed(1)}x)`);
  }
} finally {
  await app.quit();
}
