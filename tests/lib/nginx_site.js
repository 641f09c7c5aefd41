// The sample nginx site of backend/deploy rendered into a private nginx
// prefix (free loopback ports in place of 80 and 443, plain HTTP instead of
// TLS) in front of the given backends, with an access log of which backend
// served each request. Tests start it, use it and stop it.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { ROOT } from "./backend_server.js";

export const SITE = join(ROOT, "backend/deploy/tallyfern-backend.nginx.conf");
export const SITE_NAME = "budget.example.org";

export function findNginx() {
  if (process.env.NGINX) return process.env.NGINX;
  for (const candidate of ["/usr/sbin/nginx", "/usr/bin/nginx"]) if (existsSync(candidate)) return candidate;
  const found = spawnSync("sh", ["-c", "command -v nginx"], { encoding: "utf8" });
  return found.status === 0 ? found.stdout.trim() : null;
}

export const NGINX = findNginx();
/** A reason to skip for node:test, or false when nginx is there. */
export const nginxSkip = NGINX ? false : "nginx is not installed (scripts/setup installs nginx-light)";

export function freePort() {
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
export function replaceAll(text, pattern, replacement, expectedCount) {
  const count = [...text.matchAll(pattern)].length;
  assert.equal(count, expectedCount, `the sample site has ${count} matches of ${pattern}, not ${expectedCount}`);
  return text.replace(pattern, replacement);
}

// An nginx.conf of the test's own that keeps everything nginx writes under
// the prefix and includes the site, logging which backend served each request.
export function mainConfig(dir, site) {
  const temp = ["client_body", "proxy", "fastcgi", "uwsgi", "scgi"]
    .map((name) => `    ${name}_temp_path ${join(dir, `${name}_temp`)};`)
    .join("\n");
  return `pid ${join(dir, "nginx.pid")};
error_log ${join(dir, "error.log")} warn;
worker_processes 1;
events { worker_connections 256; }
http {
    log_format upstream '$status $upstream_addr';
    access_log ${join(dir, "access.log")} upstream;
${temp}
    include ${site};
}
`;
}

/** The flags that run nginx on the prefix `dir` (its config, its error log). */
export function nginxArgs(dir) {
  return ["-p", dir, "-c", join(dir, "nginx.conf"), "-e", join(dir, "error.log")];
}

async function waitForPort(port, child, log) {
  const deadline = Date.now() + 10_000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`nginx exited (${child.exitCode}):\n${log()}`);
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
  throw new Error(`nginx did not listen on ${port}:\n${log()}`);
}

/**
 * Starts the sample site in front of the backends on `ports` (two, as the
 * sample lists). Answers { sitePort, redirectPort, prefix, accessLog(),
 * newLogLines(from, count), stop() }.
 */
export async function startSampleSite(ports) {
  const prefix = mkdtempSync(join(tmpdir(), "tallyfern-nginx-"));
  // Workers run as an unprivileged user when the test runs as root; they
  // write request bodies under the prefix.
  chmodSync(prefix, 0o755);
  const [sitePort, redirectPort] = [await freePort(), await freePort()];
  let site = readFileSync(SITE, "utf8");
  site = replaceAll(site, /^\s*listen \[::\]:\d+[^;]*;\n/gm, "", 2);
  site = replaceAll(site, /listen 443 ssl http2;/g, `listen 127.0.0.1:${sitePort};`, 1);
  site = replaceAll(site, /listen 80;/g, `listen 127.0.0.1:${redirectPort};`, 1);
  site = replaceAll(site, /^\s*ssl_\w+ [^;]*;\n/gm, "", 6);
  let next = 0;
  site = replaceAll(site, /server 127\.0\.0\.1:\d+;/g, () => `server 127.0.0.1:${ports[next++]};`, 2);
  writeFileSync(join(prefix, "site.conf"), site);
  writeFileSync(join(prefix, "nginx.conf"), mainConfig(prefix, join(prefix, "site.conf")));

  let output = "";
  const nginx = spawn(NGINX, [...nginxArgs(prefix), "-g", "daemon off;"], { stdio: ["ignore", "pipe", "pipe"] });
  for (const stream of [nginx.stdout, nginx.stderr]) stream.on("data", (chunk) => (output += chunk));
  const accessLog = () => readFileSync(join(prefix, "access.log"), "utf8").trim().split("\n").filter(Boolean);
  const stop = async () => {
    if (nginx.exitCode === null) {
      const exited = once(nginx, "exit");
      nginx.kill("SIGQUIT");
      const timer = setTimeout(() => nginx.kill("SIGKILL"), 5_000);
      await exited;
      clearTimeout(timer);
    }
    rmSync(prefix, { recursive: true, force: true });
  };
  try {
    await waitForPort(sitePort, nginx, () => output);
    await waitForPort(redirectPort, nginx, () => output);
  } catch (error) {
    await stop();
    throw error;
  }
  return {
    sitePort,
    redirectPort,
    prefix,
    accessLog,
    // The access log's lines after the first `from`, once there are `count` of
    // them: nginx writes a refused request's line only after its lingering close.
    async newLogLines(from, count) {
      const deadline = Date.now() + 5_000;
      while (accessLog().length < from + count && Date.now() < deadline)
        await new Promise((resolveWait) => setTimeout(resolveWait, 20));
      return accessLog().slice(from);
    },
    stop,
  };
}
