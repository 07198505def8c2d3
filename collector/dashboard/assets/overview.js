// The overview: every unit with its state and readings, kept up to date by polling the units
// API. kx70d makes the fleet's answer at most every 0.75 s and says in each answer when the
// next can be made: the page asks again just then, so a read shows within 0.1 s (its snapshot)
// + 0.75 s and the way there, and an answer seen before costs a 304. Sparklines are drawn for the rows in
// view only, so a fleet of thousands costs what a screenful does.
"use strict";

const rows = new Map();  // unit name -> { row, cells, unit, spark }
const sparkHours = 6;
let tag = null;

function sensorsText(cell, unit) {
  cell.replaceChildren();
  if (!unit.up) {
    if (unit.lastError !== null) cell.append(kx70.element("span", "error", unit.lastError));
    return;
  }
  for (const sensor of unit.sensors)
    cell.append(kx70.element("span", "sensor", sensor.name + ": " + kx70.valueText(sensor.value, sensor.suffix, unit.scale)));
}

function stateText(cell, unit) {
  cell.replaceChildren(kx70.element("span", unit.up ? "up" : "down", unit.up ? "up" : "down"));
  const since = unit.up ? "read " + kx70.timeText(unit.lastGoodRead) : "last good read " + kx70.timeText(unit.lastGoodRead);
  cell.append(kx70.element("div", "muted", since));
}

function makeRow(unit) {
  const row = document.createElement("tr");
  row.dataset.unit = unit.name;
  const name = document.createElement("td");
  const link = kx70.element("a", "", unit.name);
  link.href = "/unit?name=" + encodeURIComponent(unit.name);
  name.append(link, kx70.element("div", "muted", unit.address));
  const state = document.createElement("td");
  const sensors = document.createElement("td");
  const spark = document.createElement("td");
  const sparkBox = kx70.element("div", "spark");
  spark.append(sparkBox);
  row.append(name, state, sensors, spark);
  return { row, state, sensors, sparkBox, unit: null, chart: null, visible: false, sparkAt: 0 };
}

const sparkWatch = new IntersectionObserver((entries) => {
  for (const entry of entries) {
    const entryRow = rows.get(entry.target.dataset.unit);
    if (!entryRow) continue;
    entryRow.visible = entry.isIntersecting;
    if (entryRow.visible) drawSpark(entryRow);
  }
});

async function drawSpark(entryRow) {
  const now = Date.now() / 1000;
  if (now - entryRow.sparkAt < 60 || typeof Dygraph === "undefined") return;
  entryRow.sparkAt = now;
  const to = Math.ceil(now);
  try {
    const { body } = await kx70.json("/api/v1/history?unit=" + encodeURIComponent(entryRow.unit.name) +
                                     "&from=" + (to - sparkHours * 3600) + "&to=" + to + "&points=72");
    const sensors = body.sensors.filter((s) => s.slot === 1);
    if (sensors.length === 0) return;
    const data = kx70.chartRows(sensors, body.step).map((r) => [r[0], ...r.slice(1).map((v) => (v ? v[1] : null))]);
    const options = { axes: { x: { drawAxis: false, drawGrid: false }, y: { drawAxis: false, drawGrid: false } },
                      legend: "never", labels: ["time", ...sensors.map((s, i) => "s" + i)], strokeWidth: 1.2,
                      colors: sensors.map(() => kx70.chartColours().series[0]),
                      interactionModel: {}, showLabelsOnHighlight: false, highlightCircleSize: 0 };
    if (entryRow.chart) entryRow.chart.updateOptions({ file: data, labels: options.labels, colors: options.colors });
    else entryRow.chart = new Dygraph(entryRow.sparkBox, data, options);
  } catch (problem) {
    entryRow.sparkAt = 0;
  }
}

// MQTT's state, as the status page gives it; nothing without an [MQTT] section.
function mqttText(mqtt) {
  const line = document.getElementById("mqtt");
  line.hidden = mqtt === null;
  if (mqtt === null) return;
  line.replaceChildren(document.createTextNode("MQTT: "));
  if (mqtt.connected) {
    line.append(kx70.element("span", "up", "connected"), document.createTextNode(" to " + mqtt.broker + " as " + mqtt.clientId));
    return;
  }
  line.append(kx70.element("span", "down", "not connected"), document.createTextNode(" to " + mqtt.broker));
  if (mqtt.problem !== null)
    line.append(kx70.element("div", "error", mqtt.problem + ", " + kx70.timeText(mqtt.problemTime)));
}

function applyFilter() {
  const text = document.getElementById("filter").value.trim().toLowerCase();
  const downOnly = document.getElementById("down-only").checked;
  let shown = 0, down = 0;
  for (const entryRow of rows.values()) {
    const show = (!text || entryRow.unit.name.toLowerCase().includes(text)) && (!downOnly || !entryRow.unit.up);
    entryRow.row.hidden = !show;
    if (show) ++shown;
    if (!entryRow.unit.up) ++down;
  }
  document.getElementById("summary").textContent = shown + " of " + rows.size + " units shown, " + down + " down";
}

function show(units) {
  const body = document.querySelector("#units tbody");
  const seen = new Set();
  units.forEach((unit) => {
    seen.add(unit.name);
    let entryRow = rows.get(unit.name);
    if (!entryRow) {
      entryRow = makeRow(unit);
      rows.set(unit.name, entryRow);
      body.append(entryRow.row);
      sparkWatch.observe(entryRow.row);
    }
    const before = entryRow.unit;
    entryRow.unit = unit;
    if (!before || before.up !== unit.up || before.lastGoodRead !== unit.lastGoodRead || before.lastErrorTime !== unit.lastErrorTime) {
      stateText(entryRow.state, unit);
      sensorsText(entryRow.sensors, unit);
      entryRow.row.classList.toggle("is-down", !unit.up);
    }
    if (entryRow.visible) drawSpark(entryRow);
  });
  for (const [name, entryRow] of rows)
    if (!seen.has(name)) {
      sparkWatch.unobserve(entryRow.row);
      entryRow.row.remove();
      rows.delete(name);
    }
  applyFilter();
}

let pollTimer = null;
let next = 1000;  // ms until the next poll: a second while kx70d does not answer

// Just after the next answer can be made (a little later, for the way there), never sooner
// than 20 ms nor later than a second.
function nextPoll(nextIn) {
  const said = Number(nextIn);
  return Number.isFinite(said) && nextIn !== null ? Math.min(1000, Math.max(20, said + 20)) : 1000;
}
let asking = false;  // a poll is on its way: one at a time

async function poll() {
  // A page nobody sees asks for nothing; it asks again the moment it shows.
  if (document.hidden || asking) return;
  asking = true;
  clearTimeout(pollTimer);
  const problem = document.getElementById("problem");
  try {
    const answer = await kx70.json("/api/v1/units", tag);
    tag = answer.tag;
    next = nextPoll(answer.nextIn);
    if (!answer.unchanged) {
      show(answer.body.units);
      mqttText(answer.body.mqtt);
    }
    // The moment the first full table reaches the screen, for the bench.
    if (window.kx70FirstRender === undefined) requestAnimationFrame(() => { window.kx70FirstRender ??= performance.now(); });
    problem.hidden = true;
    document.body.dataset.loaded = "true";
  } catch (error) {
    next = 1000;
    problem.textContent = "kx70d does not answer: " + error.message;
    problem.hidden = false;
  } finally {
    asking = false;
  }
  pollTimer = setTimeout(poll, next);
}

document.getElementById("filter").addEventListener("input", applyFilter);
document.getElementById("down-only").addEventListener("change", applyFilter);
document.addEventListener("visibilitychange", poll);
poll();
