// The forecast lines, drawn with the Chart.js global into the canvases of
// forecastCard.

import { formatCurrency } from "../../../../slabkit/slabkit.js";
import { shortDay } from "../../../forecast/projection.js";

const TICK_FONT = { family: "monospace", size: 11 };

/**
 * Draws one stepped line per forecast whose canvas is in the page; the lowest
 * point is marked. Without Chart.js the canvases stay empty (their labels
 * carry the figures). Answers the charts drawn, for their owner to destroy.
 */
export function drawForecastCharts(forecasts) {
  const Chart = globalThis.Chart;
  if (typeof Chart !== "function") return [];
  const charts = [];
  for (const { account, forecast } of forecasts) {
    const canvas = document.querySelector(`canvas[data-forecast-chart="${CSS.escape(String(account.id))}"]`);
    if (!canvas) continue;
    const lowestAt = forecast.points.findIndex((point) => point.date === forecast.lowest.date);
    const below = (point) => !forecast.owed && point.balance < 0;
    charts.push(
      new Chart(canvas, {
        type: "line",
        data: {
          labels: forecast.points.map((point) => shortDay(point.date)),
          datasets: [
            {
              data: forecast.points.map((point) => point.balance),
              stepped: true,
              borderColor: "#000000",
              borderWidth: 2,
              fill: false,
              // A step holds its start's balance until the next day: red while that is below zero.
              segment: { borderColor: (context) => (below(forecast.points[context.p0DataIndex]) ? "#b91c1c" : "#000000") },
              pointRadius: forecast.points.map((_, i) => (i === lowestAt ? 4 : 0)),
              pointBackgroundColor: "#b91c1c",
              pointBorderColor: "#b91c1c",
            },
          ],
        },
        options: {
          responsive: true,
          maintainAspectRatio: false,
          animation: false,
          plugins: {
            legend: { display: false },
            tooltip: {
              callbacks: { label: (item) => formatCurrency(item.parsed.y) + (forecast.owed ? " owed" : "") },
            },
          },
          scales: {
            x: { grid: { display: false }, ticks: { font: TICK_FONT, maxTicksLimit: 6, maxRotation: 0, autoSkipPadding: 16 } },
            y: {
              grace: "10%",
              grid: { color: (context) => (context.tick.value === 0 ? "#6b7280" : "#e5e7eb") },
              ticks: { font: TICK_FONT, maxTicksLimit: 5, callback: (value) => formatCurrency(value).replace(/\.00$/, "") },
            },
          },
        },
      }),
    );
  }
  return charts;
}
