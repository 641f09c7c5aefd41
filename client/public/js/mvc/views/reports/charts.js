// The two charts of the reports page, drawn with the Chart.js global.

import { formatCurrency, monthLabel } from "../../../../slabkit/slabkit.js";

const TICK_FONT = { family: "monospace", size: 11 };

function sharedOptions() {
  return {
    responsive: true,
    maintainAspectRatio: false,
    animation: false,
    plugins: {
      legend: { display: false },
      tooltip: { callbacks: { label: (item) => formatCurrency(item.parsed.y) } },
    },
    scales: {
      // Label fitting measures a sample of the labels, not every category's.
      x: { grid: { display: false }, ticks: { font: TICK_FONT, sampleSize: 12 } },
      // From zero, so a small change between months does not look like a big one.
      y: {
        beginAtZero: true,
        grid: { color: "#e5e7eb" },
        ticks: { font: TICK_FONT, callback: (value) => "$" + Number(value).toLocaleString() },
      },
    },
  };
}

/**
 * Draws the spending bars (when the page has their canvas) and the trend line.
 * `byCategory` is [{ label, value }] largest first; `trend` is [{ month, value }]
 * oldest first. Without Chart.js the canvases stay empty. Answers the charts
 * drawn, for their owner to destroy.
 */
export function drawReportCharts({ byCategory, trend }) {
  const Chart = globalThis.Chart;
  if (typeof Chart !== "function") return [];
  releaseDetachedCharts(Chart);
  const charts = [];

  const spendingCanvas = document.getElementById("spending-chart");
  if (spendingCanvas) {
    const chart = new Chart(spendingCanvas, {
      type: "bar",
      data: {
        labels: byCategory.map(({ label }) => label),
        datasets: [{ data: byCategory.map(({ value }) => value), backgroundColor: "#000000", borderWidth: 0 }],
      },
      options: sharedOptions(),
    });
    charts.push(chart);
  }

  const trendCanvas = document.getElementById("trend-chart");
  if (trendCanvas) {
    const chart = new Chart(trendCanvas, {
      type: "line",
      data: {
        labels: trend.map(({ month }) => monthLabel(month)),
        datasets: [
          {
            data: trend.map(({ value }) => value),
            borderColor: "#000000",
            borderWidth: 2,
            fill: true,
            backgroundColor: "rgba(0,0,0,0.08)",
            pointBackgroundColor: "#000",
            tension: 0,
          },
        ],
      },
      options: sharedOptions(),
    });
    charts.push(chart);
  }
  return charts;
}

// Charts of an earlier visit keep their resize observers after their canvas
// left the page; release them so repeated visits do not pile up.
function releaseDetachedCharts(Chart) {
  for (const chart of Object.values(Chart.instances ?? {})) {
    if (!chart.canvas?.isConnected) chart.destroy();
  }
}
