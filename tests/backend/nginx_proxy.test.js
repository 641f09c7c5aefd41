// The sample nginx site in front of two real backends: the site is rendered
// into a private nginx prefix (free loopback ports in place of 80 and 443,
// plain HTTP instead of TLS) and checked for what it promises: requests reach
// every instance, the backend accepts the Host the proxy passes and refuses
// others, bodies over the backend's cap stop at nginx, and plain HTTP
// redirects. The sample as shipped, TLS included, must pass `nginx -t`.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { startBackend } from "../lib/backend_server.js";
import { NGINX, SITE, SITE_NAME, mainConfig, nginxArgs, nginxSkip as skip, replaceAll, startSampleSite } from "../lib/nginx_site.js";

const MiB = 1024 * 1024;

let backends = [];
let site;
let sitePort;
let redirectPort;

/** One HTTP/1.1 request on its own connection; the status, headers and body text. */
function send(port, { method = "GET", path = "/api/health", host = SITE_NAME, body, chunked = false } = {}) {
  return new Promise((resolveAnswer, reject) => {
    const headers = { Host: host };
    if (body !== undefined) {
      headers["Content-Type"] = "application/json";
      if (!chunked) headers["Content-Length"] = String(body.length);
    }
    const request = http.request({ host: "127.0.0.1", port, method, path, headers, agent: false }, (response) => {
      let text = "";
      response.setEncoding("utf8");
      response.on("data", (chunk) => (text += chunk));
      response.on("end", () => resolveAnswer({ status: response.statusCode, headers: response.headers, body: text }));
      response.on("error", reject);
    });
    // nginx may answer a refused body before the client has sent it all.
    request.on("error", (error) => (request.res ? undefined : reject(error)));
    request.setTimeout(20_000, () => request.destroy(new Error(`no answer from port ${port}`)));
    request.end(body);
  });
}

const accessLog = () => site.accessLog();
const newLogLines = (from, count) => site.newLogLines(from, count);

before(async () => {
  if (skip) return;
  backends = await Promise.all(
    [0, 1].map(() =>
      startBackend({ args: [`--public-origin=https://${SITE_NAME}`, "--trusted-proxy=127.0.0.1"], sandboxControl: false }),
    ),
  );
  site = await startSampleSite(backends.map((backend) => backend.port));
  ({ sitePort, redirectPort } = site);
});

after(async () => {
  await site?.stop();
  await Promise.all(backends.map((backend) => backend.stop()));
});

test("health checks through the proxy reach every backend instance", { skip }, async () => {
  const before = accessLog().length;
  for (let i = 0; i < 8; i += 1) {
    const answer = await send(sitePort);
    assert.equal(answer.status, 200, answer.body);
  }
  const served = new Set((await newLogLines(before, 8)).map((line) => line.split(" ")[1]));
  assert.deepEqual(served, new Set(backends.map((backend) => `127.0.0.1:${backend.port}`)));
});

test("the backend accepts the site's name as the proxy passes it and refuses other names", { skip }, async () => {
  const cases = [
    [SITE_NAME, 200],
    [`${SITE_NAME.toUpperCase()}:443`, 200],
    ["rebound.example.net", 421],
    [`127.0.0.1:${sitePort}`, 421],
  ];
  for (const [host, status] of cases) {
    const answer = await send(sitePort, { host });
    assert.equal(answer.status, status, `Host ${host}: ${answer.body}`);
    if (status === 421) assert.equal(JSON.parse(answer.body).code, "unknown_host", answer.body);
  }
});

test("a body over the backend's 1 MiB cap is refused by nginx before any backend sees it", { skip }, async () => {
  const big = Buffer.alloc(2 * MiB, "a");
  for (const chunked of [false, true]) {
    const before = accessLog().length;
    const answer = await send(sitePort, { method: "POST", path: "/api/capability", body: big, chunked });
    assert.equal(answer.status, 413, `chunked ${chunked}: ${answer.body}`);
    assert.match(answer.body, /nginx|Request Entity Too Large/i, "the 413 did not come from nginx");
    assert.deepEqual(await newLogLines(before, 1), ["413 -"], "the refused body reached a backend");
  }
  // A body within the cap is buffered and passed on: the backend answers it.
  const small = Buffer.from(JSON.stringify({ capability: "get_balance", payload: { pad: "x".repeat(256 * 1024) } }));
  const answer = await send(sitePort, { method: "POST", path: "/api/capability", body: small });
  assert.equal(answer.status, 401, answer.body);
  assert.ok(JSON.parse(answer.body).error, answer.body);
});

test("plain HTTP sends clients to HTTPS on the site's name", { skip }, async () => {
  const answer = await send(redirectPort, { path: "/api/health?x=1", host: "elsewhere.example.net" });
  assert.equal(answer.status, 301);
  assert.equal(answer.headers.location, `https://${SITE_NAME}/api/health?x=1`);
});

test("the sample site as shipped, TLS included, passes nginx -t", { skip }, (t) => {
  const openssl = spawnSync("openssl", ["version"]);
  if (openssl.error || openssl.status !== 0) return t.skip("openssl is not installed: no certificate to test with");
  const dir = mkdtempSync(join(tmpdir(), "tallyfern-nginx-t-"));
  try {
    const [cert, key] = [join(dir, "site.pem"), join(dir, "site.key")];
    const made = spawnSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
      "-subj", `/CN=${SITE_NAME}`, "-keyout", key, "-out", cert], { encoding: "utf8" });
    assert.equal(made.status, 0, made.stderr);
    let site = readFileSync(SITE, "utf8");
    site = replaceAll(site, /ssl_certificate +\S+;/g, `ssl_certificate ${cert};`, 1);
    site = replaceAll(site, /ssl_certificate_key +\S+;/g, `ssl_certificate_key ${key};`, 1);
    writeFileSync(join(dir, "site.conf"), site);
    writeFileSync(join(dir, "nginx.conf"), mainConfig(dir, join(dir, "site.conf")));
    const checked = spawnSync(NGINX, [...nginxArgs(dir), "-t", "-q"], { encoding: "utf8" });
    assert.equal(checked.status, 0, `nginx -t failed:\n${checked.stderr}`);
    assert.equal(checked.stderr, "", `nginx -t warns:\n${checked.stderr}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
