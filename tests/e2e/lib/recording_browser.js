import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

/**
 * A stand-in for the system browser of a test home: the desktop's default
 * handler for the given schemes writes each address it is given to a file.
 * Returns a function that reads the addresses opened so far.
 */
export function installRecordingBrowser(home, schemes = ["http", "https"]) {
  const opened = join(home.home, "opened.txt");
  const applications = join(home.data, "applications");
  mkdirSync(applications, { recursive: true });
  const mimeTypes = schemes.map((scheme) => `x-scheme-handler/${scheme}`);
  writeFileSync(
    join(applications, "recording-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recording Browser\nExec=sh -c 'echo "$1" >> ${opened}' sh %u\n` +
      `MimeType=${mimeTypes.join(";")};\n`,
  );
  writeFileSync(
    join(home.config, "mimeapps.list"),
    `[Default Applications]\n${mimeTypes.map((type) => `${type}=recording-browser.desktop\n`).join("")}`,
  );
  return () => (existsSync(opened) ? readFileSync(opened, "utf8").trim().split("\n").filter(Boolean) : []);
}
