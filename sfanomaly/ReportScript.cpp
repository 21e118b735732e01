// The report page's chart script. Each chart description in the page's chart data gives the
// group's history as a line, the usual range as a band or the threshold as a dashed line,
// peers as points, and the anomalous job as a marked point with a label beside it.
#include "sfanomaly/ReportAssets.h"

namespace sfad::op {

// Returns the same constant text on each call. The script reads the element with id chart-data as
// a JSON array of chart plans, and it needs a global Chart constructor, which the inlined chart
// library provides. For each plan it fills the canvas whose id the plan names.
const char* reportScript() {
  // The x range spans the history times and the job's time. When they are all equal, the start
  // moves back 7 days (604800 s). The right edge gains 4%: x0=0, x1=1000000 gives 1040000. A band
  // is drawn as two lines, the upper one first, and the lower one fills to it ('-1'); its empty
  // label is hidden by the legend filter. The job's dataset is pushed last so that
  // getDatasetMeta(datasets.length - 1) finds its point. The marker is placed in pixels, with its
  // top held between area.top+10 and area.bottom-10.
  return R"js(
(function () {
  'use strict';
  var charts = JSON.parse(document.getElementById('chart-data').textContent);
  var day = function (seconds) { return new Date(seconds * 1000).toISOString().slice(0, 10); };
  var points = function (pairs) { return pairs.map(function (p) { return { x: p[0], y: p[1] }; }); };
  var across = function (x0, x1, y) { return [{ x: x0, y: y }, { x: x1, y: y }]; };
  charts.forEach(function (plan) {
    var canvas = document.getElementById(plan.canvas);
    var times = plan.history.map(function (p) { return p[0]; }).concat([plan.job[0]]);
    var x0 = Math.min.apply(null, times), x1 = Math.max.apply(null, times);
    if (x0 === x1) { x0 -= 7 * 86400; }
    // Room right of the job, which is the newest point, so that its mark is not cut off.
    var right = x1 + (x1 - x0) * 0.04;
    var datasets = [];
    if (plan.history.length) {
      datasets.push({ label: plan.historyLabel, data: points(plan.history), showLine: plan.line,
        borderColor: '#2f6db5', backgroundColor: '#2f6db5', borderWidth: 2, pointRadius: plan.line ? 2 : 3 });
    }
    if (plan.band) {
      datasets.push({ label: 'usual range', data: across(x0, x1, plan.band[1]), showLine: true,
        borderColor: '#3f9b5a', backgroundColor: 'rgba(63, 155, 90, 0.22)', borderWidth: 1, pointRadius: 0 });
      datasets.push({ label: '', data: across(x0, x1, plan.band[0]), showLine: true, fill: '-1',
        borderColor: '#3f9b5a', backgroundColor: 'rgba(63, 155, 90, 0.22)', borderWidth: 1, pointRadius: 0 });
    }
    if (plan.threshold !== null) {
      datasets.push({ label: plan.thresholdLabel, data: across(x0, x1, plan.threshold), showLine: true,
        borderColor: '#c77800', borderDash: [6, 4], borderWidth: 2, pointRadius: 0 });
    }
    datasets.push({ label: 'this job', data: points([plan.job]), pointStyle: 'rectRot', pointRadius: 8,
      backgroundColor: '#d0312d', borderColor: '#7a0f0c', borderWidth: 1 });
    var chart = new Chart(canvas, {
      type: 'scatter',
      data: { datasets: datasets },
      options: {
        animation: false, responsive: true, maintainAspectRatio: false,
        scales: {
          x: { type: 'linear', min: x0, max: right, ticks: { callback: day, maxTicksLimit: 6 } },
          y: { beginAtZero: true, grace: '15%', title: { display: plan.unit !== '', text: plan.unit } }
        },
        plugins: { legend: { labels: { filter: function (item) { return item.text !== ''; } } } }
      }
    });
    var point = chart.getDatasetMeta(datasets.length - 1).data[0];
    var marker = document.createElement('div');
    marker.className = 'job-marker';
    marker.setAttribute('data-anomaly', plan.anomaly);
    marker.setAttribute('data-x', point.x);
    marker.setAttribute('data-y', point.y);
    marker.textContent = plan.marker;
    marker.style.left = point.x + 'px';
    // Beside the point, but kept inside the plot area, clear of the axes and the legend.
    var area = chart.chartArea;
    marker.style.top = Math.min(Math.max(point.y, area.top + 10), area.bottom - 10) + 'px';
    canvas.parentNode.appendChild(marker);
  });
})();
)js";
}

}  // namespace sfad::op
