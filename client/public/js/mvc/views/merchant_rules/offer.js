// The offer a list row shows after the user gave it a category: one click
// makes a rule of that choice.

import { escape } from "../../../../slabkit/slabkit.js";

/** "Always use <category> for <merchant>", carrying what the rule will store. */
export function ruleOffer({ pattern, budgetCategoryId, categoryName }) {
  return (
    `<div class="rule-offer col-span-full flex flex-wrap items-center gap-2 text-sm" data-controller="rule-offer" ` +
    `data-rule-offer-pattern-value="${escape(pattern)}" data-rule-offer-category-id-value="${escape(budgetCategoryId)}" ` +
    `data-rule-offer-category-name-value="${escape(categoryName)}">` +
    `<button type="button" class="rule-offer-accept rounded border border-yellow-400 bg-yellow-50 px-2 py-1 font-semibold hover:bg-yellow-100" ` +
    `data-action="click->rule-offer#accept">Always use ${escape(categoryName)} for ${escape(pattern)}</button>` +
    `<button type="button" class="rounded px-2 py-1 text-gray-500 hover:text-black" aria-label="No rule" ` +
    `data-action="click->rule-offer#dismiss">✕</button></div>`
  );
}

/** What the offer turns into once the rule is stored. */
export function ruleSaved({ pattern, categoryName }) {
  return (
    `<span class="rule-offer-saved text-green-700">Rule saved: ${escape(pattern)} → ${escape(categoryName)}.</span> ` +
    `<a href="/rules" data-navigate="/rules" class="underline">Rules</a>`
  );
}
