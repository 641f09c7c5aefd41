// A PNG of the app's window as the X server shows it. WebDriver screenshots
// can show an old frame once the window has been resized, so this goes around
// them.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { ARTIFACTS } from "./app.js";

export async function windowShot(app, name) {
  // Two frames, so what the page just drew has reached the window.
  await app.asyncScript("await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))");
  const { stdout } = await app.run("xdotool", ["search", "--onlyvisible", "--name", "^Tallyfern$"]);
  mkdirSync(ARTIFACTS, { recursive: true });
  const file = join(ARTIFACTS, `${name}.png`);
  const { code, stderr } = await app.run("import", ["-window", stdout.trim().split("\n").at(-1), file]);
  assert.equal(code, 0, stderr);
  return file;
}
