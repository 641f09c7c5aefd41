// slabkit: synchronous view helpers that return HTML text for views to concatenate.
//
// Every argument that ends up in markup is taken as HTML the caller has already
// escaped; only `escape` and the formatters turn raw values into safe text.
// Colour and size options are names from the small sets below, so a caller can
// never smuggle arbitrary text into a class or style attribute through them.
// Class arguments (bar class, cell background, label classes, extra classes) are
// class lists, typically utility classes such as "bg-red-600 text-white".

const ENTITIES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

const MONTH_NAMES = [
  "January", "February", "March", "April", "May", "June",
  "July", "August", "September", "October", "November", "December",
];

const COLORS = new Set(["gray", "black", "yellow", "red", "green", "blue"]);
const SPACINGS = new Set(["none", "sm", "md", "lg"]);
const WIDTHS = new Set(["sm", "md", "lg", "xl", "2xl", "3xl", "4xl", "full"]);

let modalCount = 0;

const usd = new Intl.NumberFormat("en-US", { style: "currency", currency: "USD" });
const ZERO_DOLLARS = usd.format(0);

// ---------------------------------------------------------------- text and formats

/** Makes any value safe in element text and in double- or single-quoted attributes. */
export function escape(value) {
  if (value === null || value === undefined) return "";
  return String(value).replace(/[&<>"']/g, (ch) => ENTITIES[ch]);
}

/** "$1,234.50", "-$12.00"; amounts that round to zero never show a minus sign. */
export function formatCurrency(amount) {
  const n = Number(amount);
  if (!Number.isFinite(n)) return ZERO_DOLLARS;
  const text = usd.format(Math.abs(n));
  return n < 0 && text !== ZERO_DOLLARS ? `-${text}` : text;
}

/**
 * "2025-04-09" (or a timestamp starting with that date) → "Apr 9, 2025".
 * The date part is read as written, so no time zone can move it to another day.
 * Anything else comes back escaped as it was given.
 */
export function formatDate(text) {
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(text ?? "");
  const month = match ? Number(match[2]) : 0;
  if (!match || month < 1 || month > 12) return escape(text);
  return `${MONTH_NAMES[month - 1].slice(0, 3)} ${Number(match[3])}, ${match[1]}`;
}

/** Today's month key in local time, e.g. "2025-04". */
export function currentMonth() {
  const now = new Date();
  return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}`;
}

/** "2025-04" → "April 2025"; any other text comes back escaped as it was given. */
export function monthLabel(monthKey) {
  const match = /^(\d{4})-(\d{2})$/.exec(monthKey ?? "");
  const month = match ? Number(match[2]) : 0;
  if (!match || month < 1 || month > 12) return escape(monthKey);
  return `${MONTH_NAMES[month - 1]} ${match[1]}`;
}

// ---------------------------------------------------------------- small pieces

export function badge(text, color = "gray") {
  return `<span class="sk-badge sk-badge--${pick(color, COLORS, "gray")}">${text}</span>`;
}

export function badgeLink(text, href) {
  return `<a href="${href}" data-navigate="${href}" class="sk-badge sk-badge--yellow sk-badge-link">${text}</a>`;
}

/**
 * A bar filled to `percent` (clamped to 0–100); `height` is a CSS length or
 * pixels; `label` (escaped HTML) names the bar for screen readers.
 */
export function progressBar(percent, barClass = "", { height, label = "Progress" } = {}) {
  const pct = Math.min(100, Math.max(0, Number(percent) || 0));
  return (
    `<div class="sk-progress" style="height:${cssLength(height, "0.5rem")}" role="progressbar" aria-label="${label}" ` +
    `aria-valuemin="0" aria-valuemax="100" aria-valuenow="${pct}">` +
    `<div class="sk-progress-fill ${barClass ? escape(barClass) : "sk-fill-black"}" style="width:${pct}%"></div></div>`
  );
}

export function iconBtn(label, attrs = "", { hoverColor = "black" } = {}) {
  const hover = pick(hoverColor, COLORS, "black");
  return `<button type="button" class="sk-icon-btn sk-hover-${hover}" ${attrs}>${label}</button>`;
}

export function flash(message, kind = "notice") {
  const tone = { notice: "blue", success: "green", alert: "red", error: "red" }[kind] ?? "blue";
  return `<div class="sk-alert sk-alert--${tone} sk-pad-md" role="status">${message}</div>`;
}

// ---------------------------------------------------------------- forms

export function formField(label, controlHtml) {
  return `<label class="sk-field"><span class="label">${label}</span>${controlHtml}</label>`;
}

// Callers add classes through the extra-classes argument. Fixed defaults come
// after the caller's attributes: HTML keeps the first of two duplicates.
export function formInput(attrs = "", extraClasses = "") {
  return `<input class="input ${escape(extraClasses)}" ${attrs}>`;
}

export function formTextarea(attrs = "", extraClasses = "") {
  return `<textarea class="input ${escape(extraClasses)}" ${attrs}></textarea>`;
}

export function currencyInput(attrs = "", extraClasses = "") {
  return (
    `<span class="sk-currency"><span class="sk-currency-sign" aria-hidden="true">$</span>` +
    `<input class="input sk-currency-input ${escape(extraClasses)}" ${attrs} type="number" step="0.01" inputmode="decimal"></span>`
  );
}

export function formSelect(optionsHtml, attrs = "", extraClasses = "") {
  return `<select class="input sk-select ${escape(extraClasses)}" ${attrs}>${optionsHtml}</select>`;
}

export function formCard(html, { maxWidth = "xl" } = {}) {
  return `<div class="sk-card sk-form-card sk-width-${pick(stripMaxW(maxWidth), WIDTHS, "xl")}">${html}</div>`;
}

/** Submit button, optional cancel link, optional delete button that never submits. */
export function formActions(submitLabel, { cancelHref, deleteLabel, deleteAttrs = "" } = {}) {
  const cancel = cancelHref
    ? `<a href="${cancelHref}" data-navigate="${cancelHref}" class="btn-secondary">Cancel</a>`
    : "";
  const del = deleteLabel ? `<button type="button" class="btn-danger" ${deleteAttrs}>${deleteLabel}</button>` : "";
  return (
    `<div class="sk-form-actions"><div class="sk-form-actions-main">` +
    `<button type="submit" class="btn-primary">${submitLabel}</button>${cancel}</div>${del}</div>`
  );
}

// ---------------------------------------------------------------- layout

export function pageHeader(titleHtml, actionsHtml = "") {
  const actions = actionsHtml ? `<div class="sk-page-actions">${actionsHtml}</div>` : "";
  return `<div class="sk-page-header"><h1 class="sk-page-title">${titleHtml}</h1>${actions}</div>`;
}

export function card(html) {
  return `<div class="sk-card sk-card--padded">${html}</div>`;
}

export function cardHeader(title, actionHtml = "") {
  return `<div class="sk-card-header"><h2 class="sk-card-title">${title}</h2>${actionHtml}</div>`;
}

export function cardWithHeader(title, bodyHtml, actionHtml = "") {
  return `<div class="sk-card">${cardHeader(title, actionHtml)}<div class="sk-card-body">${bodyHtml}</div></div>`;
}

export function dividedList(html) {
  return `<div class="sk-divided">${html}</div>`;
}

export function dataRow(leftHtml, rightHtml) {
  return `<div class="sk-row"><div class="sk-row-left">${leftHtml}</div><div class="sk-row-right">${rightHtml}</div></div>`;
}

export function emptyState(text, icon = "") {
  const mark = icon ? `<div class="sk-empty-icon" aria-hidden="true">${icon}</div>` : "";
  return `<div class="sk-empty">${mark}<p>${text}</p></div>`;
}

export function inlineEmptyState(text, icon = "") {
  const mark = icon ? `<span aria-hidden="true">${icon}</span> ` : "";
  return `<p class="sk-empty-inline">${mark}${text}</p>`;
}

export function alertBanner(title, text, actionHtml = "") {
  return (
    `<div class="sk-banner"><div><div class="sk-banner-title">${title}</div>` +
    `<div class="sk-banner-text">${text}</div></div>${actionHtml}</div>`
  );
}

export function alertBox(html, { color = "yellow", padding = "md" } = {}) {
  const tone = pick(color, COLORS, "yellow");
  return `<div class="sk-alert sk-alert--${tone} sk-pad-${pick(padding, SPACINGS, "md")}">${html}</div>`;
}

/**
 * A grid of tiles. `cols` is the column count on wide screens (default: one per
 * cell); `responsive` lets narrow screens fold the row, then stack the tiles.
 * `mb`, `gap` and `padding` are spacing names: "none", "sm", "md", "lg".
 */
export function statGrid(cells, { responsive = true, cols, mb = "md", gap = "md", padding = "md" } = {}) {
  const wide = Math.max(1, Number(cols) || cells.length || 1);
  const classes = [
    "sk-stat-grid",
    responsive ? "sk-stat-grid--responsive" : "",
    `sk-gap-${pick(gap, SPACINGS, "md")}`,
    `sk-mb-${pick(mb === true ? "md" : mb === false ? "none" : mb, SPACINGS, "md")}`,
  ].join(" ");
  const tiles = cells
    .map(({ html, bg }) => `<div class="sk-stat sk-pad-${pick(padding, SPACINGS, "md")} ${bg ? escape(bg) : "sk-stat--plain"}">${html}</div>`)
    .join("");
  // Narrow screens keep up to three tiles in a row and fold longer rows in two.
  const narrow = wide <= 3 ? wide : Math.ceil(wide / 2);
  return `<div class="${classes}" style="--sk-cols:${wide};--sk-cols-narrow:${narrow}">${tiles}</div>`;
}

export function statLabel(text, classes = "") {
  return `<div class="sk-stat-label ${escape(classes)}">${text}</div>`;
}

export function statValue(text, classes = "") {
  return `<div class="sk-stat-value ${escape(classes)}">${text}</div>`;
}

/** Previous and next links around the month select "budget-month-select"; options are [label, value, selected]. */
export function monthNav(prevHref, options, nextHref) {
  const items = options
    .map(([label, value, selected]) => `<option value="${value}"${selected ? " selected" : ""}>${label}</option>`)
    .join("");
  return (
    `<div class="sk-month-nav">` +
    `<a href="${prevHref}" data-navigate="${prevHref}" class="sk-month-step" aria-label="Previous month">‹</a>` +
    `<select id="budget-month-select" class="input sk-select sk-month-select" aria-label="Month">${items}</select>` +
    `<a href="${nextHref}" data-navigate="${nextHref}" class="sk-month-step" aria-label="Next month">›</a></div>`
  );
}

/**
 * The style attribute of a block that the web view may skip drawing while it
 * is far from the view (content-visibility), holding `estimatedHeight`
 * pixels meanwhile. For long pages of many like blocks; a good estimate keeps
 * the scroll bar and a kept scroll place steady.
 */
export function offscreenLazy(estimatedHeight) {
  const height = Math.max(0, Math.round(Number(estimatedHeight) || 0));
  return `style="content-visibility:auto;contain-intrinsic-size:auto ${height}px"`;
}

export function scrollSentinel() {
  return `<div id="scroll-sentinel" class="sk-scroll-sentinel" aria-hidden="true"></div>`;
}

/**
 * Dialog markup whose first element is the backdrop, as the modal host expects.
 * `attrs` go on the element that encloses the body (e.g. a Stimulus controller).
 */
export function modal(title, bodyHtml, { size = "lg", subtitle = "", scrollable = false, error = "", attrs = "" } = {}) {
  // A confirmation can open above a dialog of the modal host, so each title gets an id of its own.
  const titleId = `sk-modal-title-${++modalCount}`;
  const sub = subtitle ? `<div class="sk-modal-subtitle">${subtitle}</div>` : "";
  const err = error ? `<div class="sk-modal-error" role="alert">${error}</div>` : "";
  return (
    `<div class="sk-modal-backdrop">` +
    `<div class="sk-modal sk-width-${pick(stripMaxW(size), WIDTHS, "lg")}" role="dialog" aria-modal="true" aria-labelledby="${titleId}">` +
    `<div class="sk-modal-header"><div><h2 class="sk-modal-title" id="${titleId}">${title}</h2>${sub}</div>` +
    `<button type="button" class="sk-modal-close" data-close-modal aria-label="Close">✕</button></div>` +
    err +
    `<div class="sk-modal-body${scrollable ? " sk-modal-body--scroll" : ""}" ${attrs}>${bodyHtml}</div>` +
    `</div></div>`
  );
}

/** A table for wide screens and a stacked list for narrow ones; both are drawn, CSS shows one. */
export function dataTable(headerHtml, rowHtml, mobileHtml, { bodyAttrs = "", mobileAttrs = "" } = {}) {
  return (
    `<div class="sk-table-wrap"><table class="sk-table"><thead><tr>${headerHtml}</tr></thead>` +
    `<tbody ${bodyAttrs}>${rowHtml}</tbody></table></div>` +
    `<div class="sk-table-mobile sk-divided" ${mobileAttrs}>${mobileHtml}</div>`
  );
}

export function tableHeader(text) {
  return `<th scope="col" class="sk-th">${text}</th>`;
}

// ---------------------------------------------------------------- internal

function pick(value, allowed, fallback) {
  return allowed.has(String(value)) ? String(value) : fallback;
}

// Accepts "max-w-md" as well as "md".
function stripMaxW(value) {
  return String(value ?? "").replace(/^max-w-/, "");
}

function cssLength(value, fallback) {
  if (typeof value === "number" && Number.isFinite(value) && value >= 0) return `${value}px`;
  if (typeof value === "string" && /^\d+(\.\d+)?(px|rem|em)$/.test(value)) return value;
  return fallback;
}
