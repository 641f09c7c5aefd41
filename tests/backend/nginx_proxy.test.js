// The sample nginx site in front of two real backends: the site is rendered
// into a private nginx prefix (free loopback ports in place of 80 and 443,
// plain HTTP instead of TLS) and checked for what it promises: requests reach
// every instance, the backend accepts the Host the proxy passes and refuses
// others, bodies over the backend's cap stop at nginx, and plain HTTP
// redirects. The sample as shipped, TLS included, must pass `nginx -t`.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { ROOT, startBackend } from "../lib/backend_server.js";

const SITE = join(ROOT, "backend/deploy/tallyfern-backend.nginx.conf");
const SITE_NAME = "budget.example.org";
const MiB = 1024 * 1024;

function findNginx() {
  if (process.env.NGINX) return process.env.NGINX;
  for (const candidate of ["/usr/sbin/nginx", "/usr/bin/nginx"]) if (existsSync(candidate)) return candidate;
  const found = spawnSync("sh", ["-c", "command -v nginx"], { encoding: "utf8" });
  return found.status === 0 ? found.stdout.trim() : null;
}

const NGINX = findNginx();
const skip = NGINX ? false : "nginx is not installed (scripts/setup installs nginx-light)";

let prefix;
let nginx;
let nginxLog = "";
let backends = [];
let sitePort;
let redirectPort;

function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

// Replaces every match of `pattern`, failing when the sample no longer has
// the shape this rendering expects.
function replaceAll(text, pattern, replacement, expectedCount) {
  const count = [...text.matchAll(pattern)].length;
  assert.equal(count, expectedCount, `the sample site has ${count} matches of ${pattern}, not ${expectedCount}`);
  return text.replace(pattern, replacement);
}

// An nginx.conf of the test's own that keeps everything nginx writes under
// the prefix and includes the site, logging which backend served each request.
function mainConfig(dir, site) {
  const temp = ["client_body", "proxy", "fastcgi", "uwsgi", "scgi"]
    .map((name) => `    ${name}_temp_path ${join(dir, `${name}_temp`)};`)
    .join("\n");
  return `pid ${join(dir, "nginx.pid")};
error_log ${join(dir, "error.log")} warn;
worker_processes 1;
events { worker_connections 64; }
http {
    log_format upstream '$status $upstream_addr';
    access_log ${join(dir, "access.log")} upstream;
${temp}
    include ${site};
}
`;
}

function nginxArgs(dir) {
  return ["-p", dir, "-c", join(dir, "nginx.conf"), "-e", join(dir, "error.log")];
}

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

function accessLog() {
  return readFileSync(join(prefix, "access.log"), "utf8").trim().split("\n").filter(Boolean);
}

// The access log's lines after the first `from`, once there are `count` of
// them: nginx writes a refused request's line only after its lingering close.
async function newLogLines(from, count) {
  const deadline = Date.now() + 5_000;
  while (accessLog().length < from + count && Date.now() < deadline)
    await new Promise((resolveWait) => setTimeout(resolveWait, 20));
  return accessLog().slice(from);
}

async function waitForPort(port, child) {
  const deadline = Date.now() + 10_000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`nginx exited (${child.exitCode}):\n${nginxLog}`);
    const connected = await new Promise((resolveConnect) => {
      const socket = net.connect(port, "127.0.0.1", () => {
        socket.destroy();
        resolveConnect(true);
      });
      socket.on("error", () => resolveConnect(false));
    });
    if (connected) return;
    await new Promise((resolveWait) => setTimeout(resolveWait, 50));
  }
  throw new Error(`nginx did not listen on ${port}:\n${nginxLog}`);
}

before(async () => {
  if (skip) return;
  prefix = mkdtempSync(join(tmpdir(), "tallyfern-nginx-"));
  // Workers run as an unprivileged user when the test runs as root; they
  // write request bodies under the prefix.
  chmodSync(prefix, 0o755);
  backends = await Promise.all(
    [0, 1].map(() => startBackend({ args: [`--public-origin=https://${SITE_NAME}`, "--trusted-proxy=127.0.0.1"], sandboxControl: false })),
  );
  [sitePort, redirectPort] = [await freePort(), await freePort()];

  let site = readFileSync(SITE, "utf8");
  site = replaceAll(site, /^\s*listen \[::\]:\d+[^;]*;\n/gm, "", 2);
  site = replaceAll(site, /listen 443 ssl http2;/g, `listen 127.0.0.1:${sitePort};`, 1);
  site = replaceAll(site, /listen 80;/g, `listen 127.0.0.1:${redirectPort};`, 1);
  site = replaceAll(site, /^\s*ssl_\w+ [^;]*;\n/gm, "", 6);
  let next = 0;
  site = replaceAll(site, /server 127\.0\.0\.1:\d+;/g, () => `server 127.0.0.1:${backends[next++].port};`, 2);
  writeFileSync(join(prefix, "site.conf"), site);
  writeFileSync(join(prefix, "nginx.conf"), mainConfig(prefix, join(prefix, "site.conf")));

  nginx = spawn(NGINX, [...nginxArgs(prefix), "-g", "daemon off;"], { stdio: ["ignore", "pipe", "pipe"] });
  for (const stream of [nginx.stdout, nginx.stderr]) stream.on("data", (chunk) => (nginxLog += chunk));
  await waitForPort(sitePort, nginx);
  await waitForPort(redirectPort, nginx);
});

after(async () => {
  if (nginx && nginx.exitCode === null) {
    const exited = once(nginx, "exit");
    nginx.kill("SIGQUIT");
    const timer = setTimeout(() => nginx.kill("SIGKILL"), 5_000);
    await exited;
    clearTimeout(timer);
  }
  await Promise.all(backends.map((backend) => backend.stop()));
  if (prefix) rmSync(prefix, { recursive: true, force: true });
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
