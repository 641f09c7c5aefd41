import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { App } from "./lib/app.js";

describe("the credential store", () => {
  let app;
  before(async () => {
    // Signed out: nothing moves a session into the store before the test reads it.
    app = await App.start({ session: null });
  });
  after(() => app?.quit());

  test("reads nothing at first, then keeps exactly one item that replace updates", async () => {
    const result = await app.asyncScript(`const shell = await import('/js/vendor/shell-bindings.js');
      const before = await shell.readCredential();
      await shell.replaceCredential('{"zelk_token":"a"}');
      const first = await shell.readCredential();
      await shell.replaceCredential('{"zelk_token":"b"}');
      return { before, first, second: await shell.readCredential() };`);
    assert.deepEqual(result, { before: null, first: '{"zelk_token":"a"}', second: '{"zelk_token":"b"}' });

    const items = await app.run("secret-tool", ["search", "--all", "application", "com.tallyfern.app"]);
    assert.equal(items.stdout.match(/^\[/gm)?.length, 1, items.stdout + items.stderr);
  });
});
