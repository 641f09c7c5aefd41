import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import webdriver from "selenium-webdriver";
import { App } from "./lib/app.js";

const { By, Origin } = webdriver;

const NAV = [
  ["Dashboard", "/"],
  ["Budget", "/budgets"],
  ["Transactions", "/transactions"],
  ["Accounts", "/accounts"],
  ["Import", "/imports/new"],
  ["Sinking Funds", "/sinking_funds"],
  ["Reports", "/reports"],
  ["Billing", "/billing"],
  ["Data", "/data"],
];
const MENU = '[data-nav-target="menu"]';
// A link of the row: any navigation link outside the stacked menu.
const rowLink = (path) => `#app-nav a[data-navigate="${path}"]:not(${MENU} a)`;
const BUTTON = '#app-nav button[aria-label="Menu"]';

// The navigation links marked yellow, in document order; a link carrying both
// colours or neither is listed as such.
const ACTIVE_LINKS = `[...document.querySelectorAll("#app-nav [data-navigate]")].flatMap((a) => {
  const yellow = a.classList.contains("text-yellow-400");
  if (yellow === a.classList.contains("text-white")) return [a.textContent.trim() + " (mixed)"];
  return yellow ? [a.textContent.trim()] : [];
})`;

describe("the application shell", () => {
  let app;

  const shown = async (css) => (await app.find(css)).isDisplayed();
  const atPath = (path) => app.waitFor(async () => (await app.path()) === path, { message: path });
  // Footer paths have no route, so they always show the router's own text.
  const showsNotFound = (path) =>
    app.waitFor(async () => (await app.path()) === path && (await app.text("#main-content")) === `Page not found: ${path}`,
      { message: path });
  const activeLinks = () => app.script(`return ${ACTIVE_LINKS};`);

  before(async () => {
    app = await App.start();
    await app.waitFor(() => app.find("#main-content"));
  });
  after(() => app?.quit());

  test("draws the elements, ids and data attributes that code looks up", async () => {
    const shell = await app.script(`
      const nav = document.getElementById("app-nav");
      const links = (root, keep = () => true) => [...root.querySelectorAll("a")].filter(keep).map((a) =>
        [a.textContent.trim(), a.getAttribute("href"), a.getAttribute("data-navigate")]);
      const button = nav.querySelector("button");
      const menu = nav.querySelector('[data-nav-target="menu"]');
      return {
        nav: [nav.tagName, nav.dataset.controller],
        brand: links(nav)[0],
        row: links(nav, (a) => !menu.contains(a)).slice(1),
        button: [button.textContent, button.getAttribute("data-action")],
        menu: [menu.classList.contains("hidden"), links(menu)],
        flash: document.getElementById("flash-container")?.innerHTML,
        main: document.getElementById("main-content").tagName,
        footer: links(document.querySelector("footer")),
        modal: document.getElementById("modal")?.innerHTML,
      };`);
    const navLinks = NAV.map(([label, path]) => [label, path, path]);
    assert.deepEqual(shell, {
      nav: ["NAV", "nav"],
      brand: ["TALLYFERN", "/", "/"],
      row: navLinks,
      button: ["☰", "click->nav#toggle"],
      menu: [true, navLinks],
      flash: "",
      main: "MAIN",
      footer: [
        ["Terms of Service", "/terms", "/terms"],
        ["Privacy Policy", "/privacy-policy", "/privacy-policy"],
      ],
      modal: "",
    });
  });

  test("marks the links of the current path active, the brand only on the dashboard", async () => {
    const table = [
      ["/budgets/2026-03", ["Budget", "Budget"]],
      ["/transactions/12/splits/new?from=budget", ["Transactions", "Transactions"]],
      ["/", ["TALLYFERN", "Dashboard", "Dashboard"]],
    ];
    for (const [path, active] of table) {
      // Read in the same turn as navigate: a page that redirects cannot interfere.
      const marked = await app.asyncScript(`const { navigate } = await import("/js/router.js");
        navigate(arguments[0]);
        return ${ACTIVE_LINKS};`, path);
      assert.deepEqual(marked, active, path);
    }
  });

  test("below 48rem the menu button toggles the stacked menu, and choosing a section closes it", async () => {
    await app.resize(700, 500);
    await app.waitFor(async () => (await app.innerSize()).width <= 700, { message: "narrow window" });
    assert.deepEqual([await shown(rowLink("/budgets")), await shown(BUTTON), await shown(MENU)], [false, true, false]);
    await app.windowShot("shell-700-menu-closed");
    const menuState = async () => [await shown(MENU), await app.script(`return document.querySelector('${BUTTON}').getAttribute('aria-expanded')`)];

    await app.click(BUTTON);
    assert.deepEqual(await menuState(), [true, "true"]);
    await app.windowShot("shell-700-menu-open");
    await app.click(BUTTON);
    assert.deepEqual(await menuState(), [false, "false"], "the button closes it");

    // [what is clicked in the open menu's bar, the path it opens, the links then active]
    const choices = [
      [`${MENU} a[data-navigate="/transactions"]`, "/transactions", ["Transactions", "Transactions"]],
      [`${MENU} a[data-navigate="/sinking_funds"]`, "/sinking_funds", ["Sinking Funds", "Sinking Funds"]],
      ['#app-nav a[data-navigate="/"]', "/", ["TALLYFERN", "Dashboard", "Dashboard"]],
    ];
    for (const [link, path, active] of choices) {
      await app.click(BUTTON);
      assert.deepEqual(await menuState(), [true, "true"], `${path}: open`);
      await app.click(link);
      await atPath(path);
      assert.deepEqual(await menuState(), [false, "false"], `${path}: closed once chosen`);
      assert.deepEqual(await activeLinks(), active, path);
    }
    await app.windowShot("shell-700-after-choice");

    await app.click(BUTTON);

    // A menu left open never shows in a wide window.
    await app.resize(1200, 800);
    await app.waitFor(async () => (await app.innerSize()).width >= 1200, { message: "wide window" });
    assert.deepEqual([await shown(rowLink("/budgets")), await shown(BUTTON), await shown(MENU)], [true, false, false]);
    await app.click(rowLink("/")); // the brand
    await atPath("/");
    await app.windowShot("shell-1200");
  });

  test("footer links show the not-found text, and back renders the previous path afresh", async () => {
    await app.click('footer a[data-navigate="/terms"]');
    await showsNotFound("/terms");
    await app.click('footer a[data-navigate="/privacy-policy"]');
    await showsNotFound("/privacy-policy");

    // Cleared first, so the text can only come back from a new dispatch.
    await app.script('document.getElementById("main-content").textContent = ""');
    await app.driver.navigate().back();
    await showsNotFound("/terms");
    assert.deepEqual(await activeLinks(), []);
  });

  test("a new page starts at the top, drawing the same address again keeps the place", async () => {
    const scrolled = await app.asyncScript(`const { navigate } = await import('/js/router.js');
      document.body.style.minHeight = "6000px";
      const settle = () => new Promise((done) => setTimeout(done, 100));
      navigate("/terms"); await settle();
      window.scrollTo(0, 1500);
      navigate("/terms"); await settle();
      const same = window.scrollY;
      navigate("/privacy-policy"); await settle();
      const other = window.scrollY;
      document.body.style.minHeight = "";
      return { same, other };`);
    assert.deepEqual(scrolled, { same: 1500, other: 0 });
  });

  test("a modal closes on its backdrop and its close control, not on a click that starts inside the panel", async () => {
    const openModal = () =>
      app.asyncScript(`
        const { ApplicationController } = await import("/js/mvc/controllers/application_controller.js");
        const { modal, formInput } = await import("/slabkit/slabkit.js");
        window.__closed = 0;
        new ApplicationController().renderModal(
          modal("Move date", formInput('name="date" type="date"'), { subtitle: "Coffee &amp; cake" }),
          { onClose: () => { window.__closed += 1; } });`);
    const state = () =>
      app.script('return { open: document.getElementById("modal").children.length > 0, closed: window.__closed }');
    const clickAtTopLeft = () =>
      app.driver.actions().move({ origin: Origin.VIEWPORT, x: 8, y: 8 }).click().perform();
    const dragFromFieldOut = async () =>
      app.driver.actions().move({ origin: await app.find("#modal .sk-modal-body input") }).press()
        .move({ origin: Origin.VIEWPORT, x: 8, y: 8 }).release().perform();

    const table = [
      ["inside the panel", () => app.click("#modal .sk-modal-body input"), { open: true, closed: 0 }],
      ["on the panel header", () => app.click("#modal .sk-modal-title"), { open: true, closed: 0 }],
      ["pressed in a field, released over the backdrop", dragFromFieldOut, { open: true, closed: 0 }],
      ["on the backdrop", clickAtTopLeft, { open: false, closed: 1 }],
      ["on the close control", () => app.click("#modal [data-close-modal]"), { open: false, closed: 1 }],
    ];
    const path = await app.path();
    for (const [where, click, expected] of table) {
      await openModal();
      await click();
      assert.deepEqual(await state(), expected, where);
    }
    // The backdrop click lands on the brand link's spot; it must not get through.
    assert.notEqual(path, "/");
    assert.equal(await app.path(), path);
  });

  test("confirmDialog asks through the native warning dialog and is true only for Ok", async () => {
    for (const [answer, expected] of [["ok", true], ["cancel", false]]) {
      await app.script(`window.__answer = undefined;
        import("/js/confirm_dialog.js").then(({ confirmDialog }) =>
          confirmDialog("Delete <b>Groceries</b>?").then((value) => { window.__answer = value; }));`);
      const dialog = await app.dialog();
      assert.deepEqual(dialog, {
        title: "Tallyfern",
        message: "Delete <b>Groceries</b>?",
        kind: "warning",
        buttons: ["Cancel", "Ok"],
      });
      await app.answerDialog(answer);
      await app.waitFor(async () => (await app.script("return window.__answer")) !== undefined, { message: answer });
      assert.equal(await app.script("return window.__answer"), expected, answer);
    }
  });
});
