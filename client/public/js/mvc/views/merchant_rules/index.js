// The rules page: every merchant rule with its category and how many
// transactions it matches, and the button that applies them to the queue.

import { card, emptyState, escape, pageHeader } from "../../../../slabkit/slabkit.js";

export { ruleForm, ruleMissingPage } from "./form.js";
export { ruleOffer, ruleSaved } from "./offer.js";

/** `rules` as MerchantRule.all gives them; `counts` a Map from rule id to matched transactions. */
export function index({ rules, counts }) {
  const actions =
    `<a href="/transactions" data-navigate="/transactions" class="btn-secondary">← Transactions</a>` +
    `<button type="button" id="rules-apply" class="btn-secondary" data-action="click->merchant-rules#apply"${rules.length ? "" : " disabled"}>Apply to unassigned</button>` +
    `<a href="/rules/new" data-navigate="/rules/new" class="btn-primary">+ Add Rule</a>`;
  const intro =
    `<p class="mb-3 text-sm text-gray-600">A rule gives its category to every transaction whose merchant (or, without one, ` +
    `its name) contains the rule's text, ignoring letter case. It works in every month that has a category of the same name ` +
    `in the same group. New transactions from a bank sync or a statement import get it as they arrive; the longest ` +
    `matching text wins.</p>`;
  const status = `<p id="rules-status" role="status" class="mb-3 text-sm font-semibold" data-merchant-rules-target="status"></p>`;
  const body = rules.length
    ? card(rulesTable(rules, counts))
    : emptyState("No rules yet. Assign a category to a transaction and choose “Always use …”, or add a rule here.");
  return `<div id="rules-page" data-controller="merchant-rules">${pageHeader("Merchant Rules", actions)}${intro}${status}${body}</div>`;
}

/** "Groceries · Everyday", or a note when the rule's category is gone. */
export function categoryLabel(rule) {
  if (rule.category_name === null || rule.category_name === undefined) {
    return `<span class="text-red-700">Category deleted</span>`;
  }
  const emoji = rule.category_emoji ? `${escape(rule.category_emoji)} ` : "";
  const group = rule.group_name ? ` <span class="text-gray-500">· ${escape(rule.group_name)}</span>` : "";
  return `${emoji}${escape(rule.category_name)}${group}`;
}

// Internal

function rulesTable(rules, counts) {
  const rows = rules.map((rule) => ruleRow(rule, counts.get(rule.id) ?? 0)).join("");
  return `<table id="rules-list" class="w-full text-left text-sm">
<thead><tr class="border-b border-gray-200 text-xs uppercase text-gray-500">
  <th class="py-2 pr-3">Merchant or name contains</th><th class="py-2 pr-3">Category</th>
  <th class="py-2 pr-3 text-right">Matches</th><th class="py-2"><span class="sr-only">Actions</span></th>
</tr></thead>
<tbody class="divide-y divide-gray-200">${rows}</tbody></table>`;
}

function ruleRow(rule, count) {
  const edit = `/rules/${escape(rule.id)}/edit`;
  return `<tr data-rule-id="${escape(rule.id)}">
  <td class="rule-pattern py-2 pr-3 font-semibold">${escape(rule.pattern)}</td>
  <td class="rule-category py-2 pr-3">${categoryLabel(rule)}</td>
  <td class="rule-count py-2 pr-3 text-right tabular-nums">${escape(count)} ${count === 1 ? "transaction" : "transactions"}</td>
  <td class="py-2 text-right whitespace-nowrap">
    <a href="${edit}" data-navigate="${edit}" class="btn-secondary">Edit</a>
    <button type="button" class="btn-danger" data-action="click->merchant-rules#destroy"
      data-rule-id="${escape(rule.id)}" data-rule-pattern="${escape(rule.pattern)}">Delete</button>
  </td>
</tr>`;
}
