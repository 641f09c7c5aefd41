import { Controller } from "@hotwired/stimulus";
// The router before the models, as in the budget-category controller: the
// page controllers it loads must not be halfway through loading then.
import { redraw } from "../router.js";
import { BudgetCategory, CategoryGroup } from "../mvc/models/index.js";
import { newStep } from "../history/step.js";

// Moving the budget page's groups and categories: the ▲ ▼ buttons, Alt+Arrow
// keys on a row or a group header, and dragging by the ⠿ handle onto another
// row of the same group or another group header. Each move is one undo step;
// the page is drawn again and the focus goes back to the moved item, to the
// control that had it when that is still there and usable.
export default class extends Controller {
  // Lifecycle

  connect() {
    this.dragged = null;
    this.dropTarget = null;
  }

  disconnect() {
    this.dragged = null;
    this.#markDropTarget(null);
  }

  // Actions

  click(event) {
    // The handle sits in the row's toggle area; a click on it opens no drawer.
    if (event.target.closest(target("handle"))) return event.stopPropagation();
    const button = event.target.closest(`${target("up")}, ${target("down")}`);
    const item = button && itemOf(button);
    if (!item || button.disabled) return;
    const direction = button.dataset.budgetOrderTarget;
    this.#enqueue(item, { by: direction === "up" ? -1 : 1 }, direction, controlOf(button));
  }

  /** Alt+ArrowUp and Alt+ArrowDown on a row or a group header move it. */
  keydown(event) {
    if (!event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
    // A field keeps its own keys.
    if (event.target.matches("input, select, textarea")) return;
    const item = itemOf(event.target);
    if (!item) return;
    event.preventDefault();
    const direction = event.key === "ArrowUp" ? "up" : "down";
    this.#enqueue(item, { by: direction === "up" ? -1 : 1 }, direction, controlOf(event.target));
  }

  dragStart(event) {
    const handle = event.target.closest?.(target("handle"));
    const item = handle && itemOf(handle);
    if (!item) return;
    this.dragged = item;
    if (event.dataTransfer) {
      event.dataTransfer.effectAllowed = "move";
      event.dataTransfer.setData("text/plain", item.name);
      event.dataTransfer.setDragImage(item.element, 16, 16);
    }
  }

  /** Lets a drop happen on the items the dragged one may take the place of. */
  dragOver(event) {
    const item = this.#dropItem(event.target);
    this.#markDropTarget(item?.element ?? null);
    if (!item) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = "move";
  }

  dragLeave(event) {
    const marked = this.dropTarget;
    if (marked && event.target === marked && !marked.contains(event.relatedTarget)) this.#markDropTarget(null);
  }

  drop(event) {
    const item = this.#dropItem(event.target);
    const dragged = this.dragged;
    this.#markDropTarget(null);
    this.dragged = null;
    if (!item || !dragged) return;
    event.preventDefault();
    // The page shows the store's order, so the drawn places tell the way it went.
    const follows = dragged.element.compareDocumentPosition(item.element) & Node.DOCUMENT_POSITION_FOLLOWING;
    this.#enqueue(dragged, { onto: item.id }, follows ? "down" : "up", null);
  }

  dragEnd() {
    this.dragged = null;
    this.#markDropTarget(null);
  }

  // Internal

  #enqueue(item, place, direction, control) {
    const run = () => move(item, place, direction, control);
    queue = queue.then(run, run);
    return queue;
  }

  // The item under a dragged one that it may go onto: a row of the same group, or another group's header.
  #dropItem(element) {
    const dragged = this.dragged;
    const item = dragged && element instanceof Element ? itemOf(element) : null;
    if (!item || item.kind !== dragged.kind || item.id === dragged.id) return null;
    if (item.kind === "category" && item.groupId !== dragged.groupId) return null;
    return item;
  }

  #markDropTarget(element) {
    if (this.dropTarget === element) return;
    this.dropTarget?.classList.remove(...DROP_MARK);
    this.dropTarget = element;
    element?.classList.add(...DROP_MARK);
  }
}

// Moves run one after another, each from the store's order at its turn, so
// quick presses move an item as many places as they were pressed. The queue
// outlives the controller: each move draws the page, and with it a new one.
let queue = Promise.resolve();

async function move(item, place, direction, control) {
  const step = newStep(`move ${item.label} ${direction}`);
  const model = item.kind === "group" ? CategoryGroup : BudgetCategory;
  if (!(await model.move(item.id, place, { step }))) return;
  await redraw();
  const drawn = await whenDrawn(item.selector);
  if (drawn) focusWithin(drawn, control);
}

// Where a drop would go is outlined.
const DROP_MARK = ["ring-2", "ring-inset", "ring-black"];

const target = (name) => `[data-budget-order-target="${name}"]`;

/**
 * The movable item an element belongs to: a category row, or the header of a
 * group card (the rows below it are items of their own). Null elsewhere.
 */
function itemOf(element) {
  const row = element.closest("[data-category-id]");
  if (row) {
    const name = row.querySelector("[data-category-name]")?.textContent.trim() || "category";
    return {
      kind: "category",
      id: Number(row.dataset.categoryId),
      groupId: Number(row.closest("[data-group-id]")?.dataset.groupId),
      name,
      label: name,
      element: row,
      selector: `#budget_category_${Number(row.dataset.categoryId)}`,
    };
  }
  const header = element.closest("[data-group-id] > header");
  if (!header) return null;
  const id = Number(header.parentElement.dataset.groupId);
  const name = header.querySelector("h2")?.textContent.trim() || "group";
  return { kind: "group", id, name, label: `group ${name}`, element: header, selector: `#group_${id} > header` };
}

/** A selector that finds the same control in the item drawn again; null for none. */
function controlOf(element) {
  for (const name of ["data-budget-order-target", "data-budget-category-target"]) {
    const value = element.getAttribute(name);
    if (value) return `[${name}="${CSS.escape(value)}"]`;
  }
  const link = element.getAttribute("data-navigate");
  return link ? `[data-navigate="${CSS.escape(link)}"]` : null;
}

/**
 * Focuses the control that had the focus before the move, or, when it is
 * gone, hidden or disabled (▲ of an item that is first now), the next usable
 * of: the other move button, the row's ⋯ (narrow windows), its name. Without
 * a control (a drop) the focus stays where it is.
 */
function focusWithin(item, control) {
  if (!control) return;
  const usable = (element) => element && !element.disabled && element.getClientRects().length > 0;
  const choices = [control, target("up"), target("down"), '[data-budget-category-target="actions"]', '[data-budget-category-target="toggle"]'];
  for (const selector of choices) {
    const found = item.querySelector(selector);
    if (usable(found)) return found.focus();
  }
}

/**
 * Answers the element `selector` finds in the main area once it is drawn: a
 * card far down a long month follows the page's first drawing a little later.
 * Null when it has not come after a few seconds.
 */
function whenDrawn(selector, timeout = 5000) {
  const main = document.getElementById("main-content");
  const find = () => main?.querySelector(selector) ?? null;
  if (!main || find()) return Promise.resolve(find());
  return new Promise((resolve) => {
    const finish = (element) => {
      observer.disconnect();
      clearTimeout(timer);
      resolve(element);
    };
    const observer = new MutationObserver(() => find() && finish(find()));
    observer.observe(main, { childList: true, subtree: true });
    const timer = setTimeout(() => finish(null), timeout);
  });
}
