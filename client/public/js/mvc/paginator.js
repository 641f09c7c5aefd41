// Page-wise loading of long transaction lists: thirty rows at a time, newest
// first, a count taken once, and the scroll watch that asks for the next page.

import { dbExec } from "../db.js";
import { ListWindow } from "./list_window.js";

export const PER_PAGE = 30;

// How far outside the viewport the sentinel starts the next load, so
// scrolling does not stall at the end of the list.
const LOOK_AHEAD = "300px";

// Rows read ahead of the reader come in a few a frame, so no single frame lays
// out a whole page while the user scrolls; a reader already at the end of the
// list gets the whole page at once.
const ROWS_PER_FRAME = 5;
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
const inView = (element) => element.getBoundingClientRect().top < window.innerHeight;

// Every list pages in the list ordering of transactions. A later page starts
// after the last row shown (keyset paging), so it costs the same at any depth
// and rows stored or removed meanwhile never shift it. `date <= ?` lets the
// date index seek straight to that place.
const ORDER = "ORDER BY transactions.date DESC, transactions.id DESC";
const AFTER_LAST = "transactions.date <= ? AND (transactions.date < ? OR transactions.id < ?)";

const grouping = new Intl.NumberFormat();

export class Paginator {
  /**
   * Pages through `SELECT ${select} FROM ${from} WHERE ${where}`, where `from`
   * names the `transactions` table and the rows carry its `date` and `id`.
   * `bind` holds the values of the placeholders of `from`, then of `where`;
   * `selectBind` those of `select`, which only the page's rows read.
   * `countFrom` (default `from`) is what the count reads: joins that add no
   * rows and no condition only slow it down. `count` (optional) answers the
   * count in a faster way of its own.
   */
  constructor({ select, selectBind = [], from, countFrom = from, count = null, where, bind = [], perPage = PER_PAGE }) {
    this.select = select;
    this.selectBind = selectBind;
    this.from = from;
    this.countFrom = countFrom;
    this.countRows = count ?? (() => this.#countWhere());
    this.where = where;
    this.bind = bind;
    this.perPage = perPage;
    this.page = 0;
    this.total = 0;
    this.loaded = 0;
    this.hasMore = true;
    this.last = null;
    // Set by a list that adds figures of its own to each later page's rows.
    this.decorate = null;
  }

  /** The next page's rows; an empty array once everything is loaded. */
  async next() {
    if (!this.hasMore) return [];
    this.page += 1;
    const first = this.page === 1;
    const after = this.last ? ` AND ${AFTER_LAST}` : "";
    const afterBind = this.last ? [this.last.date, this.last.date, this.last.id] : [];
    const [total, rows] = await Promise.all([
      first ? this.countRows() : null,
      dbExec(`SELECT ${this.select} FROM ${this.from} WHERE (${this.where})${after} ${ORDER} LIMIT ?`, [
        ...this.selectBind,
        ...this.bind,
        ...afterBind,
        this.perPage,
      ]),
    ]);
    if (first) this.total = total;
    this.loaded += rows.length;
    if (rows.length > 0) this.last = { date: rows.at(-1).date, id: rows.at(-1).id };
    // A short page is the end, whatever the count said when the list opened.
    this.hasMore = rows.length === this.perPage && this.loaded < this.total;
    return this.decorate ? this.decorate(rows) : rows;
  }

  async #countWhere() {
    const [row] = await dbExec(`SELECT COUNT(*) AS n FROM ${this.countFrom} WHERE (${this.where})`, this.bind);
    return Number(row?.n ?? 0);
  }

  /** "No results", or "1–30 of 1,234" for the rows read so far. */
  get countLabel() {
    return this.countLabelFor(this.loaded);
  }

  /** The count line once `shown` rows are in the page. */
  countLabelFor(shown) {
    if (this.total === 0) return "No results";
    return `1–${grouping.format(shown)} of ${grouping.format(this.total)}`;
  }
}

/**
 * Calls `onLoadMore` once when the element `sentinelId` comes within 300 px of
 * the viewport. Returns the observer, or null when there is no such element.
 * The observer stops before loading, so one watch never loads twice; the
 * caller starts a new watch after appending the page.
 */
export function watchScrollSentinel(sentinelId, onLoadMore) {
  const sentinel = document.getElementById(sentinelId);
  if (!sentinel) return null;
  const observer = new IntersectionObserver(
    async (entries) => {
      if (!entries[0]?.isIntersecting) return;
      observer.disconnect();
      await onLoadMore();
    },
    { rootMargin: LOOK_AHEAD },
  );
  observer.observe(sentinel);
  return observer;
}

/**
 * Infinite scroll of a list drawn with its first page (`rows`, their
 * records): each time the sentinel nears the view, appends the next page's
 * rows (drawn by `rowHtml`) to `listId`, refreshes the count line as they
 * come in, and moves the sentinel after the list or removes it once every row
 * is in. `prepare` (optional, may answer a promise) gets what drawing a page
 * needs. Stops when the list has left the page. A long list keeps only the
 * pages near the view in the page (see ListWindow).
 *
 * The two pages after the last one shown are read, prepared and drawn ahead,
 * so reaching the end of the list only costs inserting rows. A read's answer
 * waits behind whatever the page is busy with (laying out and painting the
 * scrolled view), so a page read only one scroll ahead is often not there yet
 * when a quick scroll asks for it. Pages are read one after the other, as a
 * page starts after the last row of the one before; preparing one page does
 * not hold up reading the next.
 */
export function appendPagesOnScroll(paginator, { listId = "transactions-list", countId = "tx-count", rows, prepare, rowHtml }) {
  const list = document.getElementById(listId);
  if (!list || !paginator.hasMore || !document.getElementById("scroll-sentinel")) return null;
  let listWindow = null;
  let shown = rows.length;
  // Pages read ahead, in order, each ready to insert once prepared and drawn.
  const ahead = [];
  let lastRead = Promise.resolve();
  // A page read ahead may arrive after another page replaced this list; what
  // it prepares would then go into the new page.
  const readAhead = () => {
    const read = lastRead.then(async () => {
      const page = await paginator.next();
      return { page, more: paginator.hasMore };
    });
    // The rows are drawn into a fragment while the page waits for the
    // scroll, so taking them in costs only their insertion.
    const ready = read.then(async (next) => {
      if (next.page.length === 0 || !list.isConnected) return next;
      await prepare?.(next.page);
      return { ...next, drawn: document.createRange().createContextualFragment(next.page.map(rowHtml).join("")) };
    });
    // A failed read or preparation shows when its page is asked for, not before.
    ready.catch(() => {});
    ahead.push(ready);
    lastRead = read;
  };
  const loadMore = async () => {
    const { page, more, drawn } = await ahead.shift();
    if (page.length === 0 || !list.isConnected) return;
    listWindow ??= new ListWindow(list, rows, rowHtml);
    const elements = [...drawn.children];
    const sentinel = document.getElementById("scroll-sentinel");
    const perFrame = sentinel && inView(sentinel) ? page.length : ROWS_PER_FRAME;
    for (let start = 0; start < page.length; start += perFrame) {
      if (start > 0) await nextFrame();
      if (!list.isConnected) return;
      const slice = page.slice(start, start + perFrame);
      listWindow.append(slice, elements.slice(start, start + perFrame));
      shown += slice.length;
      const count = document.getElementById(countId);
      if (count) count.textContent = paginator.countLabelFor(shown);
    }

    if (!sentinel) return;
    if (more) {
      listWindow.end.after(sentinel);
      // A frame later, so the read's answer lands beside no rows going in.
      requestAnimationFrame(readAhead);
      watchScrollSentinel("scroll-sentinel", loadMore);
    } else {
      sentinel.remove();
    }
  };
  readAhead();
  readAhead();
  return watchScrollSentinel("scroll-sentinel", loadMore);
}
