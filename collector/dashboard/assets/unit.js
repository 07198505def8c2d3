// A unit's page: its history from the logs in charts (temperatures and percentages on their
// own axes, each bucket's min and max as a band around its mean), ranges, zoom by dragging,
// sensors toggled in the legend, min / mean / max over the range and its CSV. A range that
// ends now follows the reads: every two seconds while the page shows, its newest buckets are
// asked for again, from the last one on, and put in place of the old ones.
"use strict";

const unitName = new URLSearchParams(location.search).get("name") || "";
const quantities = ["temperature", "humidity", "unknown"];
const charts = {};      // quantity -> Dygraph
const zoomedByHand = new Set();  // quantities whose chart was zoomed by dragging: polls keep its window
const hidden = new Set();  // "slot/name" of sensors switched off
let range = { span: 86400, from: null, to: null };  // span: ends now; else from-to fixed
let history = null;
let unitScale = "C";

window.kx70Charts = charts;  // the browser tests read the chart data back from here

function sensorKey(sensor) { return sensor.slot + "/" + sensor.name; }
function sensorLabel(sensor) { return sensor.name || "sensor " + sensor.slot; }

function currentRange() {
  if (range.span === null) return { from: range.from, to: range.to };
  const to = Math.ceil(Date.now() / 1000);
  return { from: to - range.span, to };
}

function localInput(unixSeconds) {
  const date = new Date(unixSeconds * 1000);
  const pad = (n) => String(n).padStart(2, "0");
  return date.getFullYear() + "-" + pad(date.getMonth() + 1) + "-" + pad(date.getDate()) + "T" + pad(date.getHours()) + ":" + pad(date.getMinutes());
}

let legendOf = null;  // the sensors the legend shows, as their keys

// Made again only when the sensors change: a rebuild every poll would take the keyboard's
// focus off a box.
function showLegend(sensors) {
  const keys = sensors.map(sensorKey).join("\n");
  if (keys === legendOf) return;
  legendOf = keys;
  const legend = document.getElementById("legend");
  legend.replaceChildren(kx70.element("legend", "", "Sensors"));
  for (const sensor of sensors) {
    const label = document.createElement("label");
    const box = document.createElement("input");
    box.type = "checkbox";
    box.checked = !hidden.has(sensorKey(sensor));
    box.addEventListener("change", () => {
      if (box.checked) hidden.delete(sensorKey(sensor)); else hidden.add(sensorKey(sensor));
      draw();
    });
    label.append(box, document.createTextNode(" " + sensorLabel(sensor) + " (slot " + sensor.slot + ")"));
    legend.append(label);
  }
}

function showStats(sensors) {
  const body = document.querySelector("#stats tbody");
  body.replaceChildren();
  for (const sensor of sensors) {
    let min = Infinity, max = -Infinity, sum = 0, count = 0;
    for (const [, low, high, mean, n] of sensor.buckets) {
      min = Math.min(min, low); max = Math.max(max, high); sum += mean * n; count += n;
    }
    const row = document.createElement("tr");
    const text = (v) => kx70.valueText(v, sensor.suffix, unitScale);
    row.append(kx70.element("td", "", sensorLabel(sensor)), kx70.element("td", "", text(min)),
               kx70.element("td", "", text(Math.round((sum / count) * 100) / 100)), kx70.element("td", "", text(max)),
               kx70.element("td", "", String(count)));
    body.append(row);
  }
}

function draw() {
  const colours = kx70.chartColours();
  for (const quantity of quantities) {
    const sensors = history.sensors.filter((s) => s.quantity === quantity);
    const box = document.getElementById("chart-" + quantity);
    if (quantity === "unknown") document.getElementById("other-section").hidden = sensors.length === 0;
    if (sensors.length === 0) {
      if (charts[quantity]) { charts[quantity].destroy(); delete charts[quantity]; }
      box.textContent = "No readings in this range.";
      continue;
    }
    const rows = kx70.chartRows(sensors, history.step);
    const options = {
      labels: ["Time", ...sensors.map(sensorLabel)],
      customBars: true,
      visibility: sensors.map((s) => !hidden.has(sensorKey(s))),
      connectSeparatedPoints: false,
      legend: "follow",
      labelsSeparateLines: true,
      gridLineColor: colours.grid,
      axisLineColor: colours.axis,
      colors: sensors.map((_, i) => colours.series[i % colours.series.length]),
      axisLabelWidth: 60,
      dateWindow: [history.from * 1000, history.to * 1000],
      valueFormatter: (value, opts, seriesName) => (typeof value === "number" && seriesName ? String(value) : new Date(value).toLocaleString()),
      // Called for a drag and a double-click only, never for the window set here.
      zoomCallback() {
        if (this.isZoomed("x")) zoomedByHand.add(quantity); else zoomedByHand.delete(quantity);
      },
    };
    if (charts[quantity]) {
      // dygraphs counts any window set as a zoom: only a drag keeps the range from following the reads.
      if (zoomedByHand.has(quantity)) delete options.dateWindow;
      charts[quantity].updateOptions({ file: rows, ...options });
    } else {
      box.textContent = "";
      charts[quantity] = new Dygraph(box, rows, options);
    }
  }
}

function historyUrl(from, to, points) {
  return "/api/v1/history?unit=" + encodeURIComponent(unitName) + "&from=" + from + "&to=" + to + "&points=" + points;
}

// The newest buckets, from the last one shown on, in the same steps: a few buckets, where
// asking for the whole range again would cost up to 2,000 per sensor every two seconds.
// Null when they do not fit in (no bucket yet, or the sensors changed): the whole range then.
async function newestPart(shown, from, to) {
  const last = Math.max(...shown.sensors.flatMap((s) => s.buckets.map((b) => b[0])));
  const steps = Math.max(1, Math.ceil((to - last) / shown.step));
  // After a long while hidden the newest part may be most of the range, or more than one answer holds.
  if (!Number.isFinite(last) || last < from || steps > 100) return null;
  const { body } = await kx70.json(historyUrl(last, last + steps * shown.step, steps));
  const newest = new Map(body.sensors.map((s) => [sensorKey(s), s.buckets]));
  if (body.step !== shown.step || body.sensors.some((s) => !shown.sensors.some((h) => sensorKey(h) === sensorKey(s))))
    return null;
  const first = Math.floor(from / shown.step) * shown.step;
  const sensors = shown.sensors.map((sensor) => ({
    ...sensor,
    buckets: [...sensor.buckets.filter((b) => b[0] >= first && b[0] < last), ...(newest.get(sensorKey(sensor)) || [])],
  }));
  return { ...shown, from: first, to, sensors };
}

let loading = 0;  // the latest load: one overtaken by a newer (another range) is dropped
let wholeOnItsWay = false;  // the latest load asked for its whole range and waits for it
let historyRange = null;  // the range the history shown was asked for

// Loads the range's history, or with newestOnly (a poll) its newest buckets added to the
// history shown. A poll never builds on another range's buckets, nor overtakes the answer a
// range is waiting for. Each history shown is told by a "kx70-history" event on the document:
// { span: the range's span in seconds (null for from-to), whole: the whole range was asked for }.
async function load(newestOnly) {
  if (newestOnly && wholeOnItsWay) return;
  const asked = range;
  const { from, to } = currentRange();
  const problem = document.getElementById("problem");
  const ticket = ++loading;
  try {
    let next = newestOnly && history && historyRange === asked ? await newestPart(history, from, to) : null;
    const whole = next === null;
    if (whole && ticket === loading) {
      wholeOnItsWay = true;
      const points = Math.min(2000, Math.max(60, Math.round(document.getElementById("chart-temperature").clientWidth || 1000)));
      next = (await kx70.json(historyUrl(from, to, points))).body;
      if (ticket === loading) window.kx70Loads = (window.kx70Loads || 0) + 1;
    }
    if (ticket !== loading) return;
    history = next;
    historyRange = asked;
    document.getElementById("csv").href = "/api/v1/export?unit=" + encodeURIComponent(unitName) + "&from=" + from + "&to=" + to;
    showLegend(history.sensors);
    showStats(history.sensors);
    draw();
    problem.hidden = true;
    document.body.dataset.loaded = "true";
    window.kx70History = history;  // for the browser tests, beside the charts
    document.dispatchEvent(new CustomEvent("kx70-history", { detail: { span: asked.span, whole } }));
  } catch (error) {
    problem.textContent = error.message;
    problem.hidden = false;
  } finally {
    if (ticket === loading) wholeOnItsWay = false;
  }
}

// Each part of the state line is written only when it changes: its live parts are read out
// by screen readers at every write.
function setText(id, text) {
  const element = document.getElementById(id);
  if (element.textContent !== text) element.textContent = text;
}

// Shows the unit's state; its last good read's time, or undefined when kx70d did not say.
async function showState() {
  try {
    const answer = await fetch("/api/v1/units?unit=" + encodeURIComponent(unitName), { cache: "no-store" });
    if (answer.status === 404) {
      setText("state-now", "No unit named " + unitName + " is configured.");
      return undefined;
    }
    if (!answer.ok) return undefined;
    const unit = (await answer.json()).units[0];
    unitScale = unit.scale;
    const now = document.getElementById("state-now");
    const word = unit.up ? "up" : "down";
    if (now.textContent !== word) now.replaceChildren(kx70.element("span", word, word));
    setText("last-read", " " + unit.address + ", last good read " + kx70.timeText(unit.lastGoodRead));
    setText("state-error", !unit.up && unit.lastError !== null ? unit.lastError : "");
    return unit.lastGoodRead;
  } catch (error) {
    return undefined;  // the history's own problem line tells
  }
}

function pressed(button) {
  for (const other of document.querySelectorAll("[data-range]")) other.setAttribute("aria-pressed", String(other === button));
}

for (const button of document.querySelectorAll("[data-range]"))
  button.addEventListener("click", () => {
    range = { span: Number(button.dataset.range), from: null, to: null };
    pressed(button);
    for (const chart of Object.values(charts)) chart.resetZoom();
    load();
  });

document.getElementById("apply").addEventListener("click", () => {
  const from = Date.parse(document.getElementById("from").value) / 1000;
  const to = Date.parse(document.getElementById("to").value) / 1000;
  if (!(to > from)) {
    document.getElementById("problem").textContent = "Give a start before the end.";
    document.getElementById("problem").hidden = false;
    return;
  }
  range = { span: null, from: Math.floor(from), to: Math.ceil(to) };
  pressed(null);
  load();
});

document.getElementById("unit-name").textContent = unitName;
document.title = "kx70d: " + unitName;
const start = currentRange();
document.getElementById("from").value = localInput(start.from);
document.getElementById("to").value = localInput(start.to);
pressed(document.querySelector('[data-range="86400"]'));
// The state every second, so a stopped unit shows within a second of kx70d knowing; the
// chart's newest buckets only when a new read came, so a unit read seldom or down costs one
// small answer a second.
let readShown = null;
showState().then((read) => { readShown = read; });
load();
setInterval(async () => {
  if (document.hidden || range.span === null) return;
  const read = await showState();
  if (read === undefined || read === readShown) return;
  readShown = read;
  load(true);
}, 1000);
