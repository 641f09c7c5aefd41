// A long list kept light. Every row drawn into a web page costs memory for as
// long as it stays, so a list scrolled for thousands of rows holds only the
// pages near the view: past a limit, the page of rows farthest from the view
// is taken out and an empty spacer of its height stands in its place; when
// the user scrolls back to the spacer, the rows are drawn again from their
// records. Rows must therefore draw the same from their record every time.
//
// The spacer above stands inside the list, as its first child, while rows are
// taken out above: there, rows going out and the spacer growing by their
// height leave the list and every row in view where they were, so the web view
// repaints only what changed. A spacer before the list would move the list,
// and the whole view would be painted again each time rows go out.

const LOOK_AHEAD = "300px";

// Rows kept in the page at most, in whole chunks (the runs of rows appended
// together): many screens' worth, yet few enough that laying out the list
// again after a page comes in stays cheap.
export const MAX_ROWS = 150;

export class ListWindow {
  /**
   * `list` shows `rows` (their records, in order) as its children, one
   * element per record; `rowHtml` draws one record. The spacer below goes
   * right after the list.
   */
  constructor(list, rows, rowHtml, { maxRows = MAX_ROWS } = {}) {
    this.list = list;
    this.rowHtml = rowHtml;
    this.maxRows = maxRows;
    // Chunks of records: those in the page, and those taken out above and
    // below it (each side a stack, the chunk nearest the view last).
    this.shown = rows.length ? [rows] : [];
    this.above = [];
    this.below = [];
    this.spacers = { above: spacer("above"), below: spacer("below") };
    list.after(this.spacers.below);
    this.observer = new IntersectionObserver((entries) => this.#onNearView(entries), { rootMargin: LOOK_AHEAD });
  }

  /** Where whatever follows the list (its loader) belongs: after this element. */
  get end() {
    return this.spacers.below;
  }

  /**
   * Draws the records after the last row of the list; `drawn` (optional)
   * holds their row elements drawn beforehand, in order.
   */
  append(rows, drawn = null) {
    if (rows.length === 0) return;
    if (this.below.length > 0) {
      // Rows taken out below come first; these wait behind them.
      this.below.unshift({ rows, height: rows.length * this.#rowHeight() });
      this.#grow("below", this.below[0].height);
      return;
    }
    // The chunks that make way for these rows are measured before the rows go
    // in, while the layout is still the one on screen: measuring after would
    // make the web view lay out the list again at once, on every page.
    const leaving = [];
    let count = this.#shownCount() + rows.length;
    while (count > this.maxRows && leaving.length < this.shown.length) {
      count -= this.shown[leaving.length].length;
      leaving.push(spanHeight(this.#chunkElements("above", leaving.length)));
    }
    if (drawn) this.list.append(...drawn);
    else this.list.insertAdjacentHTML("beforeend", rows.map(this.rowHtml).join(""));
    this.shown.push(rows);
    for (const height of leaving) this.#takeOut("above", height);
  }

  stop() {
    this.observer.disconnect();
  }

  // Internal

  #shownCount() {
    return this.shown.reduce((sum, rows) => sum + rows.length, 0);
  }

  #rowHeight() {
    const [first] = this.shown.length ? this.#chunkElements("above") : [];
    return first ? first.getBoundingClientRect().height : 0;
  }

  // The elements of the chunk shown `index` chunks in from one end of the list.
  #chunkElements(side, index = 0) {
    const fromEnd = side === "above" ? this.shown : [...this.shown].reverse();
    const before = fromEnd.slice(0, index).reduce((sum, rows) => sum + rows.length, 0);
    const count = fromEnd[index].length;
    const children = this.list.children;
    const start = before + (this.spacers.above.parentNode === this.list ? 1 : 0);
    return side === "above"
      ? Array.prototype.slice.call(children, start, start + count)
      : Array.prototype.slice.call(children, children.length - before - count, children.length - before);
  }

  // Takes the chunk at one end out of the page; its spacer grows by its
  // height, measured now unless given.
  #takeOut(side, measured) {
    const elements = this.#chunkElements(side);
    const rows = side === "above" ? this.shown.shift() : this.shown.pop();
    const height = measured ?? spanHeight(elements);
    for (const element of elements) {
      // The blank text drawn between rows goes with them.
      if (element.previousSibling?.nodeType === Node.TEXT_NODE) element.previousSibling.remove();
      element.remove();
    }
    this[side].push({ rows, height });
    this.#grow(side, height);
  }

  // Draws the chunk nearest to one spacer back in; the spacer shrinks by the
  // height the rows take now, so nothing else on the page moves.
  #bringBack(side) {
    const { rows } = this[side].pop();
    const html = rows.map(this.rowHtml).join("");
    if (side === "above") {
      this.spacers.above.insertAdjacentHTML("afterend", html);
      this.shown.unshift(rows);
    } else {
      this.list.insertAdjacentHTML("beforeend", html);
      this.shown.push(rows);
    }
    const elements = this.#chunkElements(side);
    this.#grow(side, this[side].length ? -spanHeight(elements) : -Infinity);
    const opposite = side === "above" ? "below" : "above";
    while (this.#shownCount() > this.maxRows && this.shown.length > 1) this.#takeOut(opposite);
  }

  #grow(side, by) {
    const element = this.spacers[side];
    const height = Math.max(0, (parseFloat(element.style.height) || 0) + by);
    element.style.height = `${height}px`;
    if (side === "above") {
      if (!this.above.length) element.remove();
      else if (element.parentNode !== this.list) this.list.prepend(element);
      const hidden = this.above.reduce((sum, chunk) => sum + chunk.rows.length, 0);
      // Row positions count the rows taken out above (see the row controls).
      if (hidden) this.list.dataset.rowsAbove = String(hidden);
      else delete this.list.dataset.rowsAbove;
    }
    if (this[side].length) this.#watch(element);
    else this.observer.unobserve(element);
  }

  // Observing anew makes the observer report the spacer's state at once, so
  // chunks keep coming back while the spacer stays near the view.
  #watch(element) {
    this.observer.unobserve(element);
    this.observer.observe(element);
  }

  #onNearView(entries) {
    if (!this.list.isConnected) {
      this.stop();
      return;
    }
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      const side = entry.target === this.spacers.above ? "above" : "below";
      if (this[side].length) this.#bringBack(side);
    }
  }
}

function spacer(side) {
  const element = document.createElement("div");
  element.setAttribute("aria-hidden", "true");
  element.dataset.listSpacer = side;
  element.style.height = "0px";
  return element;
}

// The height from the top of the first element to the bottom of the last.
function spanHeight(elements) {
  if (elements.length === 0) return 0;
  return elements.at(-1).getBoundingClientRect().bottom - elements[0].getBoundingClientRect().top;
}
