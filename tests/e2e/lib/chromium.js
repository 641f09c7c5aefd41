// Headless Chromium, the system browser of the tests: pages the app hands to
// the desktop's browser run here.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import webdriver from "selenium-webdriver";
import chrome from "selenium-webdriver/chrome.js";

const { logging } = webdriver;

/**
 * Starts Chromium with a fresh profile and nothing that reaches outside this
 * machine. With `logNavigations`, the performance log records the navigations
 * a page asks for, deep links among them, which Chromium itself cannot open.
 */
export function startChromium({ logNavigations = false } = {}) {
  const options = new chrome.Options();
  options.setChromeBinaryPath("/usr/bin/chromium");
  options.addArguments("--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--no-first-run",
    `--user-data-dir=${mkdtempSync(join(tmpdir(), "tallyfern-chromium-"))}`);
  if (logNavigations) {
    const preferences = new logging.Preferences();
    preferences.setLevel(logging.Type.PERFORMANCE, logging.Level.ALL);
    options.setLoggingPrefs(preferences);
  }
  return new webdriver.Builder()
    .forBrowser("chrome")
    .setChromeOptions(options)
    .setChromeService(new chrome.ServiceBuilder("/usr/bin/chromedriver"))
    .build();
}
