// Moving planned money between the categories of a month, and covering a
// category's overspending. Pure rules over the month's categories as
// monthEnvelopes gives them (records with their `figures`); the dialogs and
// the writes use them, so what a dialog offers is what the write allows.
//
// Rules:
// - A move lowers the source's planned amount and raises the target's by the
//   same amount, so the month's assigned total and To Assign stay the same.
// - A move is taken at cents and must be above 0; it may not leave the
//   source's planned amount below 0.
// - A category is overspent when its available amount (its left amount when
//   it does not roll over) is below 0 at cents; its shortfall is that amount
//   turned positive, to the cent. Covering moves exactly the shortfall, so the
//   category's available amount becomes 0.00.
// - A source can cover when its available amount is at least the shortfall
//   and its planned amount can give it; To Assign can cover when it holds at
//   least the shortfall (then only the overspent category's plan rises).

import { formatCurrency } from "../../slabkit/slabkit.js";
import { cents } from "./envelope_figures.js";

/** The source name of a cover from the month's unassigned money. */
export const TO_ASSIGN = "To Assign";

/** An amount typed in a dialog: at cents, or null when it is no number. */
export function typedMoveAmount(text) {
  const trimmed = String(text ?? "").trim();
  if (!/^[+]?(\d+(\.\d*)?|\.\d+)$/.test(trimmed)) return null;
  return cents(Number(trimmed));
}

/**
 * Why moving `amount` from `from` to `to` (categories with figures; either
 * may be missing) is refused, as a sentence for the dialog; null when it may
 * go ahead.
 */
export function moveProblem(from, to, amount) {
  if (!from) return "Choose the category to move money from.";
  if (!to) return "Choose the category to move money to.";
  if (Number(from.id) === Number(to.id)) return "Choose two different categories.";
  if (amount === null || !Number.isFinite(amount) || amount <= 0) return "Enter an amount above $0.00.";
  const planned = from.figures.planned;
  if (cents(planned - amount) < 0) {
    return `${from.name} has ${formatCurrency(planned)} planned: moving ${formatCurrency(amount)} would make it negative.`;
  }
  return null;
}

/** The undo step's label of a move. */
export function moveLabel(from, to, amount) {
  return `move ${formatCurrency(amount)} from ${from.name} to ${to.name}`;
}

/** What an overspent category lacks, to the cent (0 when it is not overspent). */
export function shortfallOf(figures) {
  const available = cents(figures.available);
  return available < 0 ? -available : 0;
}

/** The amount a drag offers to move: the source's available amount when above 0, else nothing. */
export function draggedAmount(figures) {
  const available = cents(figures.available);
  return available > 0 ? available : null;
}

/**
 * The sources a cover of `overspent` may pick: every other category of the
 * month with an available amount above 0, in page order, and first To Assign
 * when it is above 0. Each is { id (null for To Assign), name, groupName,
 * available, enough, reason }: `enough` tells whether it can give the whole
 * shortfall, `reason` (when not) says why.
 */
export function coverSources(categories, overspent, toAssign) {
  const shortfall = shortfallOf(overspent.figures);
  const sources = [];
  const unassigned = cents(toAssign);
  if (unassigned > 0) {
    const enough = unassigned >= shortfall;
    sources.push({ id: null, name: TO_ASSIGN, groupName: null, available: unassigned, enough, reason: enough ? null : "not enough" });
  }
  for (const category of categories) {
    if (Number(category.id) === Number(overspent.id)) continue;
    const available = cents(category.figures.available);
    if (available <= 0) continue;
    let reason = null;
    if (available < shortfall) reason = "not enough";
    else if (cents(category.figures.planned - shortfall) < 0) reason = `only ${formatCurrency(category.figures.planned)} planned`;
    sources.push({ id: Number(category.id), name: category.name, groupName: category.group_name ?? null, available, enough: !reason, reason });
  }
  return sources;
}

/** The undo step's label of a cover. */
export function coverLabel(overspent, source, shortfall) {
  return `cover ${overspent.name}'s ${formatCurrency(shortfall)} from ${source ? source.name : TO_ASSIGN}`;
}
