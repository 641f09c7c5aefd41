// Builds the Debian package with CPack from the already-built tree (build/,
// or TALLYFERN_BUILD_DIR) and checks it the way a distribution would: the
// control fields and file list, then the extracted desktop entry, AppStream
// metainfo and man pages with their own validators, the backend's systemd
// units with systemd-analyze, that the packaged backend runs from its
// installed place, and that `cmake --install` lays out the same files.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { gunzipSync } from "node:zlib";

import { ROOT } from "../lib/backend_server.js";

const BUILD_DIR = resolve(ROOT, process.env.TALLYFERN_BUILD_DIR ?? "build");
const ID = "com.tallyfern.app";
const DEB_NAME = "tallyfern_0.1.0_amd64.deb";

// The backend's deployment files: where each lies in the tree and where it
// is installed, under the prefix.
const DEPLOY_FILES = [
  ["backend/deploy/tallyfern-backend.service", "lib/systemd/system/tallyfern-backend.service"],
  ["backend/deploy/tallyfern-backend@.service", "lib/systemd/system/tallyfern-backend@.service"],
  ["backend/deploy/tallyfern-backend.nginx.conf", "share/doc/tallyfern/examples/tallyfern-backend.nginx.conf"],
];
// What a distribution's hardened service sets; checked on both units.
const HARDENING = [
  "DynamicUser=yes", "ProtectSystem=strict", "ProtectHome=yes", "PrivateTmp=yes", "PrivateDevices=yes",
  "NoNewPrivileges=yes", "ProtectKernelTunables=yes", "ProtectKernelModules=yes", "ProtectKernelLogs=yes",
  "ProtectControlGroups=yes", "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX", "RestrictNamespaces=yes",
  "LockPersonality=yes", "MemoryDenyWriteExecute=yes", "SystemCallFilter=@system-service", "CapabilityBoundingSet=",
  "UMask=0077", "Restart=on-failure",
];

const EXPECTED_FILES = [
  "usr/bin/tallyfern",
  "usr/bin/tallyfern-backend",
  `usr/share/applications/${ID}.desktop`,
  `usr/share/metainfo/${ID}.metainfo.xml`,
  `usr/share/icons/hicolor/scalable/apps/${ID}.svg`,
  `usr/share/icons/hicolor/32x32/apps/${ID}.png`,
  `usr/share/icons/hicolor/48x48/apps/${ID}.png`,
  `usr/share/icons/hicolor/128x128/apps/${ID}.png`,
  `usr/share/icons/hicolor/256x256/apps/${ID}.png`,
  "usr/share/man/man1/tallyfern.1.gz",
  "usr/share/man/man1/tallyfern-backend.1.gz",
  "usr/share/doc/tallyfern/copyright",
  ...DEPLOY_FILES.map(([, installed]) => `usr/${installed}`),
];

let work;
let deb;
let root;

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: "utf8", maxBuffer: 64 << 20, timeout: 300_000, ...options });
  if (result.error) throw result.error;
  return result;
}

function runOk(command, args, options) {
  const result = run(command, args, options);
  assert.equal(result.status, 0, `${command} ${args.join(" ")} failed:\n${result.stdout}\n${result.stderr}`);
  return result;
}

function manPage(name) {
  return gunzipSync(readFileSync(join(root, "usr/share/man/man1", `${name}.1.gz`))).toString("utf8");
}

// The long options a --help text lists, e.g. "--port" from "  --port N  ...".
function helpOptions(text) {
  return new Set([...text.matchAll(/^\s+(?:-\w, )?(--[\w-]+)/gm)].map((match) => match[1]));
}

before(() => {
  assert.ok(existsSync(join(BUILD_DIR, "CPackConfig.cmake")), `no configured build in ${BUILD_DIR}: run scripts/build`);
  work = mkdtempSync(join(tmpdir(), "tallyfern-package-"));
  // Gzip instead of xz keeps this to seconds; the files and fields are the same.
  runOk("cpack", ["-G", "DEB", "--config", join(BUILD_DIR, "CPackConfig.cmake"), "-B", work,
    "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=gzip"], { cwd: BUILD_DIR });
  deb = join(work, DEB_NAME);
  assert.ok(existsSync(deb), `cpack made ${readdirSync(work).join(", ")}, not ${DEB_NAME}`);
  root = join(work, "root");
  runOk("dpkg", ["-x", deb, root]);
});
after(() => work && rmSync(work, { recursive: true, force: true }));

test("the control fields name the package, its maintainer and the libraries it needs", () => {
  const field = (name) => runOk("dpkg-deb", ["--field", deb, name]).stdout.trim();
  assert.equal(field("Package"), "tallyfern");
  assert.equal(field("Version"), "0.1.0");
  assert.equal(field("Architecture"), "amd64");
  assert.match(field("Maintainer"), /^.+ <[^@\s]+@[^@\s]+>$/);
  assert.match(field("Homepage"), /^https:\/\//);
  assert.ok(field("Section"));
  const [synopsis, ...extended] = field("Description").split("\n");
  assert.ok(synopsis.length > 0 && synopsis.length <= 80, synopsis);
  assert.ok(extended.length > 0, "the description has no extended text");
  for (const line of extended) assert.ok(line.length <= 80, `description line over 80 columns: ${line}`);
  const depends = field("Depends");
  for (const library of ["libwebkit2gtk-4.1-0", "libgtk-3-0", "libsqlite3-0", "libsecret-1-0", "libzstd1", "libsodium23"])
    assert.match(depends, new RegExp(`\\b${library}\\b`), `Depends lacks ${library}: ${depends}`);
  assert.match(field("Recommends"), /\bgnome-keyring\b/);
  const info = runOk("dpkg-deb", ["--info", deb]).stdout;
  assert.match(info, /Installed-Size: \d+/);
});

test("the package installs the executables, desktop entry, icons, metainfo and man pages under /usr", () => {
  const listed = runOk("dpkg-deb", ["--contents", deb]).stdout;
  const paths = new Set([...listed.matchAll(/ \.\/(\S+)$/gm)].map((match) => match[1]));
  for (const path of EXPECTED_FILES) assert.ok(paths.has(path), `${path} is not in the package`);
  for (const path of paths) assert.match(path, /^usr\//, `${path} lies outside /usr`);
  for (const path of ["usr/bin/tallyfern", "usr/bin/tallyfern-backend"])
    assert.match(listed, new RegExp(`^-rwxr-xr-x root/root .* \\./${path}$`, "m"), `${path} is not an executable owned by root`);
});

test("the desktop entry is valid and opens the app's links with the installed icon", () => {
  const entry = join(root, `usr/share/applications/${ID}.desktop`);
  runOk("desktop-file-validate", [entry]);
  const text = readFileSync(entry, "utf8");
  assert.match(text, /^Exec=tallyfern %u$/m);
  assert.match(text, new RegExp(`^Icon=${ID}$`, "m"));
  assert.match(text, /^MimeType=x-scheme-handler\/tallyfern;$/m);
});

test("the icons are the sizes their directories promise", () => {
  for (const size of [32, 48, 128, 256]) {
    const png = readFileSync(join(root, `usr/share/icons/hicolor/${size}x${size}/apps/${ID}.png`));
    assert.equal(png.subarray(1, 4).toString("latin1"), "PNG");
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [size, size], `${size}x${size} icon`);
  }
  const svg = readFileSync(join(root, `usr/share/icons/hicolor/scalable/apps/${ID}.svg`), "utf8");
  assert.match(svg, /^<svg [^>]*viewBox="0 0 256 256"/);
});

test("the AppStream metainfo validates and declares the launcher, the link handler and the release", () => {
  const metainfo = join(root, `usr/share/metainfo/${ID}.metainfo.xml`);
  runOk("appstreamcli", ["validate", "--no-net", "--strict", metainfo]);
  const text = readFileSync(metainfo, "utf8");
  assert.match(text, new RegExp(`<launchable type="desktop-id">${ID}\\.desktop</launchable>`));
  assert.match(text, /<mediatype>x-scheme-handler\/tallyfern<\/mediatype>/);
  assert.match(text, /<release version="0\.1\.0" date="\d{4}-\d{2}-\d{2}">/);
  assert.match(text, /<content_rating type="oars-1\.1">/);
  assert.ok((text.match(/<caption>[^<]+<\/caption>/g) ?? []).length >= 1, "no screenshot caption");
});

test("the man pages render without warnings and document the links and data files", () => {
  for (const name of ["tallyfern", "tallyfern-backend"]) {
    const page = join(root, "usr/share/man/man1", `${name}.1.gz`);
    const rendered = runOk("man", ["--warnings=w", "-l", page], { env: { ...process.env, MANWIDTH: "80" } });
    assert.equal(rendered.stderr, "", `${name}.1 warns:\n${rendered.stderr}`);
    assert.match(rendered.stdout, /SYNOPSIS/);
    const source = manPage(name);
    const groff = runOk("groff", ["-man", "-ww", "-z"], { input: source });
    assert.equal(groff.stderr, "", `${name}.1 warns under groff:\n${groff.stderr}`);
    assert.match(source, /tallyfern:/, `${name}.1 does not describe the URL scheme`);
    assert.match(source, /\$XDG_DATA_HOME\/com\.tallyfern\.app\//, `${name}.1 does not name its data directory`);
  }
});

test("each man page lists every option its executable's --help prints", () => {
  // No display: the help is read on a console too.
  const noDisplay = { env: { ...process.env, DISPLAY: "", WAYLAND_DISPLAY: "" } };
  const cases = [
    ["tallyfern", [join(root, "usr/bin/tallyfern"), ["--help"]]],
    ["tallyfern-backend", [join(root, "usr/bin/tallyfern-backend"), ["--help"]]],
  ];
  for (const [name, [command, args]] of cases) {
    const help = runOk(command, args, noDisplay).stdout;
    const options = helpOptions(help);
    assert.ok(options.size >= 3, `${name} --help printed:\n${help}`);
    const page = manPage(name).replaceAll("\\-", "-");
    for (const option of options) assert.ok(page.includes(option), `${name}.1 lacks ${option}`);
  }
});

test("the packaged backend serves its embedded scripts from the installed place", async () => {
  const data = join(work, "backend-data");
  const backend = spawn(join(root, "usr/bin/tallyfern-backend"), ["--port", "0", "--data-dir", data], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  try {
    const baseUrl = await new Promise((resolveUrl, reject) => {
      let stdout = "";
      backend.stdout.setEncoding("utf8");
      backend.stdout.on("data", (chunk) => {
        stdout += chunk;
        const match = stdout.match(/listening on (http:\/\/\S+)/);
        if (match) resolveUrl(match[1]);
      });
      backend.on("exit", (code) => reject(new Error(`the packaged backend exited with ${code}: ${stdout}`)));
      setTimeout(() => reject(new Error(`the packaged backend did not start: ${stdout}`)), 15_000).unref();
    });
    const script = await fetch(`${baseUrl}/link/v2/stable/link-initialize.js`);
    assert.equal(script.status, 200);
    assert.match(script.headers.get("content-type"), /javascript/);
    assert.ok((await script.text()).length > 100);
  } finally {
    backend.kill();
  }
});

test("the systemd units keep the backend in a sandbox and verify with systemd-analyze", (t) => {
  const units = join(root, "usr/lib/systemd/system");
  for (const name of ["tallyfern-backend.service", "tallyfern-backend@.service"]) {
    const lines = new Set(readFileSync(join(units, name), "utf8").split("\n"));
    for (const setting of HARDENING) assert.ok(lines.has(setting), `${name} lacks ${setting}`);
    // The data directory is the state directory systemd makes for the unit.
    const text = readFileSync(join(units, name), "utf8");
    const state = text.match(/^StateDirectory=(\S+)$/m)?.[1];
    assert.ok(state, `${name} has no StateDirectory=`);
    assert.match(text, new RegExp(`^ExecStart=/usr/bin/tallyfern-backend .*--data-dir=%S/${state}( |$)`, "m"));
  }
  assert.match(readFileSync(join(units, "tallyfern-backend@.service"), "utf8"), /^ExecStart=.* --port=%i /m);

  if (spawnSync("systemd-analyze", ["--version"]).error)
    return t.skip("systemd-analyze is not installed (it comes with systemd): units not verified");
  // Verified as the system would load them, the executable and man page
  // taken from the package; the template as one of its instances.
  const dir = join(work, "units");
  mkdirSync(dir);
  const copies = [
    ["tallyfern-backend.service", "tallyfern-backend.service"],
    ["tallyfern-backend@.service", "tallyfern-backend@47631.service"],
  ].map(([name, copy]) => {
    const text = readFileSync(join(units, name), "utf8");
    writeFileSync(join(dir, copy), text.replaceAll("/usr/bin/tallyfern-backend", join(root, "usr/bin/tallyfern-backend")));
    return join(dir, copy);
  });
  const env = { ...process.env, MANPATH: join(root, "usr/share/man"), SYSTEMD_PAGER: "" };
  const verified = runOk("systemd-analyze", ["verify", ...copies], { env });
  assert.equal(verified.stderr, "", `systemd-analyze verify warns:\n${verified.stderr}`);
  // An overall exposure of at most 2.0 on systemd's scale of 10.
  for (const unit of copies) {
    const security = run("systemd-analyze", ["security", "--offline=yes", "--threshold=20", "--no-pager", unit], { env });
    assert.equal(security.status, 0, `${unit} is exposed more than 2.0:\n${security.stdout}`);
  }
});

test("cmake --install puts the units and the sample nginx site where the package has them", () => {
  const prefix = join(work, "prefix");
  runOk("cmake", ["--install", BUILD_DIR, "--prefix", prefix]);
  for (const [source, installed] of DEPLOY_FILES) {
    const expected = readFileSync(join(ROOT, source));
    assert.ok(existsSync(join(prefix, installed)), `cmake --install did not put ${installed} in place`);
    assert.deepEqual(readFileSync(join(prefix, installed)), expected, `${installed} differs from ${source}`);
    assert.deepEqual(readFileSync(join(root, "usr", installed)), expected, `the package's ${installed} differs from ${source}`);
  }
});
