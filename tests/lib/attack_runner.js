// Runs one attack of hostile_clients.js in a process of its own:
//   node attack_runner.js <attack key> <port>
// Prints "ready" once the attack is under way, stops when a line comes on
// stdin (or stdin ends), then prints the attack's summary as one JSON line.
import { createInterface } from "node:readline";

import { ATTACKS } from "./hostile_clients.js";

const [key, port] = process.argv.slice(2);
const attack = ATTACKS.find((candidate) => candidate.key === key);
if (!attack) {
  console.error(`unknown attack: ${key}`);
  process.exit(2);
}
const server = { port: Number(port), baseUrl: `http://127.0.0.1:${port}` };
const stop = new Promise((resolve) => {
  const input = createInterface({ input: process.stdin });
  input.once("line", resolve);
  input.once("close", resolve);
});
const handle = attack.start(server);
await Promise.race([handle.ready, stop]);
console.log("ready");
await stop;
console.log(JSON.stringify(await handle.stop()));
process.exit(0);
