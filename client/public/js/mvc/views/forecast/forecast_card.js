// The balance forecast card of the accounts page and the dashboard: each
// account with schedules, its line over the coming days (drawn into the
// canvas afterwards, see chart.js), its lowest point and a warning when it
// would go below zero.

import { cardWithHeader, escape, formatCurrency, inlineEmptyState } from "../../../../slabkit/slabkit.js";
import { FORECAST_DAYS, shortDay } from "../../../forecast/projection.js";

/**
 * `forecasts` as accountForecasts answers them. With none, the card says
 * how to get one when `emptyText` is given, and is left out otherwise.
 */
export function forecastCard(forecasts, { emptyText = null } = {}) {
  if (forecasts.length === 0 && !emptyText) return "";
  const body = forecasts.length
    ? `<div class="space-y-5">${forecasts.map(accountForecast).join("")}</div>`
    : inlineEmptyState(escape(emptyText));
  return `<div id="balance-forecast">${cardWithHeader(`Balance forecast · next ${FORECAST_DAYS} days`, body)}</div>`;
}

/**
 * "Lowest: $212 on 3 Feb" (cents shown only when there are any), or for a
 * card or loan "Most owed: $1,200 on 3 Feb".
 */
export function lowestText({ lowest, owed }) {
  const amount = formatCurrency(lowest.balance).replace(/\.00$/, "");
  return `${owed ? "Most owed" : "Lowest"}: ${amount} on ${shortDay(lowest.date)}`;
}

/** "Checking would go below zero on 12 Feb" (today: "Checking is below zero today"), or null. */
export function belowZeroText(name, { belowZero, points }) {
  if (!belowZero) return null;
  return belowZero === points[0].date ? `${name} is below zero today` : `${name} would go below zero on ${shortDay(belowZero)}`;
}

// Internal

function accountForecast({ account, forecast }) {
  const name = account.name ?? "";
  const warning = belowZeroText(name, forecast);
  const label = `${name}: balance over the next ${FORECAST_DAYS} days. ${lowestText(forecast)}.${warning ? ` ${warning}.` : ""}`;
  return (
    `<div data-forecast-account="${escape(account.id)}">` +
    `<div class="mb-1 flex items-baseline justify-between gap-3 text-sm">` +
    `<span class="min-w-0 truncate font-semibold">${escape(name)}</span>` +
    `<span class="shrink-0 tabular-nums text-gray-600">now ${formatCurrency(forecast.points[0].balance)}${forecast.owed ? " owed" : ""}</span></div>` +
    `<div class="relative h-36"><canvas data-forecast-chart="${escape(account.id)}" role="img" aria-label="${escape(label)}"></canvas></div>` +
    `<p class="mt-1 text-sm tabular-nums text-gray-800" data-forecast-lowest>${escape(lowestText(forecast))}</p>` +
    (warning ? `<p class="mt-1 text-sm font-semibold text-red-700" data-forecast-warning>⚠ ${escape(warning)}</p>` : "") +
    `</div>`
  );
}
