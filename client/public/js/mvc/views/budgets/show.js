// The monthly budget page.

import { escape, inlineEmptyState, monthLabel, monthNav, pageHeader } from "../../../../slabkit/slabkit.js";
import { COLUMNS, categoryRow, categoryRowsScope, groupTotalsRow } from "./_category_row.js";
import { figureTotals } from "../../../envelopes/envelope_figures.js";
import { dragHandle, moveButtons } from "./_order_controls.js";
import { summaryTiles } from "./_summary_tiles.js";

// A month may hold hundreds of categories, more than a few screens' worth.
// The page is drawn with the cards that fill its first screens; the others
// follow in later turns of the event loop (see drawLater), so the top of the
// page shows without waiting for rows far below it.
const ROWS_DRAWN_FIRST = 24;

/**
 * The page for one month. `categories` are the month's records of forBudget,
 * each with its `figures`; `monthOptions` are [month key, selected] pairs;
 * `summary` is the month's budgetSummary; `carryToAssign` is the budget's
 * setting of the To Assign carry. Answers the page's markup (`html`)
 * and the markup of the group cards that go after it into the element with
 * id `budget-groups`, a few at a time (`laterCards`).
 */
export function budgetPage({ month, previous, next, monthOptions, budget, groups, categories, summary, carryToAssign = false }) {
  const options = monthOptions.map(([key, selected]) => [monthLabel(key), escape(key), selected]);
  const copyPath = `/budget_categories/copy_from?month=${encodeURIComponent(month)}&from_month=${encodeURIComponent(previous)}`;
  const copyLink = categories.length ? "" : linkButton(copyPath, `Copy from ${monthLabel(previous)}`, "btn-secondary");
  const actions =
    monthNav(escape(`/budgets/${previous}`), options, escape(`/budgets/${next}`)) +
    copyLink +
    linkButton("/category_groups/new", "+ New Group", "btn-primary");

  const tiles = summaryTiles(summary, figureTotals(categories.map((category) => category.figures))) + monthTools(categories, carryToAssign);
  if (!groups.length) {
    const empty = `<div class="sk-card sk-card--padded">${inlineEmptyState("No groups yet. Start with “+ New Group”.")}</div>`;
    return { html: pageHeader("Budget", actions) + tiles + empty, laterCards: [] };
  }
  const cards = groupCards(groups, budget, categories, previous);
  let rowsDrawn = 0;
  let first = 0;
  while (first < cards.length && rowsDrawn < ROWS_DRAWN_FIRST) rowsDrawn += cards[first++].rows;
  const firstCards = cards.slice(0, first).map((card) => card.html).join("");
  const html =
    pageHeader("Budget", actions) +
    categoryRowsScope(tiles + `<div id="budget-groups" ${ORDER_CONTROLLER}>${firstCards}</div>`, { budgetId: budget.id, month });
  return { html, laterCards: cards.slice(first).map((card) => card.html) };
}

// Each group's card and how many category rows it holds.
function groupCards(groups, budget, categories, previous) {
  const byGroup = new Map(groups.map((group) => [Number(group.id), []]));
  for (const category of categories) byGroup.get(Number(category.category_group_id))?.push(category);
  return groups.map((group, index) => {
    const rows = byGroup.get(Number(group.id));
    const place = { first: index === 0, last: index === groups.length - 1 };
    return { html: groupCard(group, budget, rows, previous, place), rows: rows.length };
  });
}

function groupCard(group, budget, categories, previous, place) {
  const id = escape(group.id);
  const rows = categories
    .map((category, index) =>
      categoryRow(category, category.figures, {
        target: category.target,
        previous,
        place: { first: index === 0, last: index === categories.length - 1 },
      }),
    )
    .join("");
  // A rolled category's amount is what it has available; the others' left amount is that too.
  const amountHead = categories.some((category) => category.figures.rollsOver) ? "Available" : "Left";
  const totals = categories.length ? groupTotalsRow(figureTotals(categories.map((category) => category.figures))) : "";
  const newCategory = `/budget_categories/new?budget_id=${encodeURIComponent(budget.id)}&category_group_id=${encodeURIComponent(group.id)}`;
  return `
<section id="group_${id}" class="sk-card overflow-hidden" data-group-id="${id}">
  <header class="border-b-2 border-black bg-stone-50">
    <div class="flex items-center justify-between gap-3 px-4 pt-3 md:px-5">
      <div class="flex min-w-0 items-center gap-2">
        ${dragHandle("shrink-0")}
        <h2 class="sk-card-title min-w-0 truncate">${escape(group.name)}</h2>
      </div>
      <div class="flex shrink-0 items-center gap-4 text-sm font-semibold">
        <span class="flex items-center">${moveButtons(`group ${group.name}`, place)}</span>
        <a href="/category_groups/${id}/edit" data-navigate="/category_groups/${id}/edit" class="text-gray-600 hover:text-black hover:underline">edit</a>
        <a href="${escape(newCategory)}" data-navigate="${escape(newCategory)}" class="hover:underline">+ Category</a>
      </div>
    </div>
    <div class="${COLUMNS} px-4 pb-2 pt-1 text-[0.6875rem] font-bold uppercase tracking-widest text-gray-500 md:px-5">
      <span></span><span class="hidden px-1.5 text-right md:block">Planned</span><span class="hidden px-1.5 text-right md:block">Spent</span><span class="px-1.5 text-right">${amountHead}</span><span class="hidden whitespace-nowrap text-center md:block">Roll over</span><span></span>
    </div>
  </header>
  <div>${rows || `<div class="px-4 md:px-5">${inlineEmptyState("No categories yet.")}</div>`}</div>
  ${totals}
</section>`;
}

// The budget's To Assign carry switch, and "Plan targets" when a category has a target.
function monthTools(categories, carryToAssign) {
  const targets = categories.filter((category) => category.target).length;
  const plan = targets
    ? `<button type="button" id="plan-targets-btn" class="btn-secondary" title="Plan every target's need this month">Plan targets</button>`
    : "";
  return `
<div class="mb-4 flex flex-wrap items-center justify-between gap-3">
  <label class="flex cursor-pointer items-center gap-2 text-sm font-semibold">
    <input type="checkbox" role="switch" id="carry-to-assign-switch" class="h-4 w-4 cursor-pointer accent-black"${carryToAssign ? " checked" : ""}>
    Carry unassigned money to next month
  </label>
  ${plan}
</div>`;
}

// Moving groups and categories: buttons, Alt+Arrow keys and drag and drop.
const ORDER_CONTROLLER =
  'data-controller="budget-order" data-action="click->budget-order#click keydown->budget-order#keydown ' +
  "dragstart->budget-order#dragStart dragover->budget-order#dragOver dragleave->budget-order#dragLeave " +
  'drop->budget-order#drop dragend->budget-order#dragEnd"';

function linkButton(path, label, classes) {
  return `<a href="${escape(path)}" data-navigate="${escape(path)}" class="${classes}">${label}</a>`;
}
