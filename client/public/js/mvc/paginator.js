// Page-wise loading of long lists: a row query read thirty rows at a time, a
// count taken once, and the scroll watch that asks for the next page.

import { dbExec } from "../db.js";

export const PER_PAGE = 30;

// How far outside the viewport the sentinel starts the next load, so
// scrolling does not stall at the end of the list.
const LOOK_AHEAD = "300px";

const grouping = new Intl.NumberFormat();

export class Paginator {
  /**
   * `sql` is the row query without LIMIT, `countSql` answers the number of
   * matching rows as `n`; both take the same `bind` values.
   */
  constructor({ sql, countSql, bind = [], perPage = PER_PAGE }) {
    this.sql = sql;
    this.countSql = countSql;
    this.bind = bind;
    this.perPage = perPage;
    this.page = 0;
    this.total = 0;
    this.loaded = 0;
    this.hasMore = true;
  }

  /** The next page's rows; an empty array once everything is loaded. */
  async next() {
    if (!this.hasMore) return [];
    this.page += 1;
    const first = this.page === 1;
    const [countRows, rows] = await Promise.all([
      first ? dbExec(this.countSql, this.bind) : null,
      dbExec(`${this.sql} LIMIT ? OFFSET ?`, [...this.bind, this.perPage, (this.page - 1) * this.perPage]),
    ]);
    if (first) this.total = Number(countRows[0]?.n ?? 0);
    this.loaded += rows.length;
    this.hasMore = this.loaded < this.total;
    return rows;
  }

  /** "No results", or "1–30 of 1,234". */
  get countLabel() {
    if (this.total === 0) return "No results";
    return `1–${grouping.format(this.loaded)} of ${grouping.format(this.total)}`;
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
 * Infinite scroll of a list drawn with its first page: each time the sentinel
 * nears the view, appends the next page's rows (drawn by `rowHtml`) to
 * `listId`, refreshes the count line, and moves the sentinel after the list
 * or removes it once every row is in. Stops when the list has left the page.
 */
export function appendPagesOnScroll(paginator, { listId = "transactions-list", countId = "tx-count", rowHtml }) {
  const loadMore = async () => {
    const rows = await paginator.next();
    if (rows.length === 0) return;
    const list = document.getElementById(listId);
    if (!list) return;
    list.insertAdjacentHTML("beforeend", rows.map(rowHtml).join(""));
    const count = document.getElementById(countId);
    if (count) count.textContent = paginator.countLabel;

    const sentinel = document.getElementById("scroll-sentinel");
    if (!sentinel) return;
    if (paginator.hasMore) {
      list.after(sentinel);
      watchScrollSentinel("scroll-sentinel", loadMore);
    } else {
      sentinel.remove();
    }
  };
  return watchScrollSentinel("scroll-sentinel", loadMore);
}
