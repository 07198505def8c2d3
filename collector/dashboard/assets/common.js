// Shared by the dashboard's pages. Texts from units are only ever set as text, never as HTML.
"use strict";

const kx70 = {
  element(tag, className, text) {
    const made = document.createElement(tag);
    if (className) made.className = className;
    if (text !== undefined) made.textContent = text;
    return made;
  },

  // A reading with its unit, as the unit's scale gives it.
  valueText(value, suffix, scale) {
    const unit = suffix === "deg" ? (scale === "F" ? " °F" : " °C") : suffix === "%" ? " %" : (suffix ? " " + suffix : "");
    return String(value) + unit;
  },

  timeText(unixSeconds) {
    return unixSeconds === null ? "never" : new Date(unixSeconds * 1000).toLocaleString();
  },

  darkMode() {
    return window.matchMedia && window.matchMedia("(prefers-color-scheme: dark)").matches;
  },

  // GETs JSON; with a tag seen before, an unchanged answer (304) gives no body. nextIn: when
  // kx70d can make a newer answer (ms, as text), where it says.
  async json(url, tag) {
    const headers = tag ? { "If-None-Match": tag } : {};
    const answer = await fetch(url, { headers, cache: "no-store" });
    const nextIn = answer.headers.get("KX70-Next-Answer-In");
    if (answer.status === 304) return { unchanged: true, tag, nextIn };
    if (!answer.ok) throw new Error((await answer.text()).trim() || "HTTP " + answer.status);
    return { body: await answer.json(), tag: answer.headers.get("ETag"), nextIn };
  },

  // Chart rows from history buckets: [time, [min, mean, max] or null per series], with an
  // empty row where a bucket is missing, so no line is drawn across a gap.
  chartRows(sensors, step) {
    const starts = new Set();
    for (const sensor of sensors) for (const bucket of sensor.buckets) starts.add(bucket[0]);
    const times = [...starts].sort((a, b) => a - b);
    const index = sensors.map((sensor) => new Map(sensor.buckets.map((b) => [b[0], [b[1], b[3], b[2]]])));
    const rows = [];
    let before = null;
    for (const time of times) {
      if (before !== null && time - before > step) rows.push([new Date((before + step) * 1000), ...sensors.map(() => null)]);
      rows.push([new Date(time * 1000), ...index.map((m) => m.get(time) || null)]);
      before = time;
    }
    return rows;
  },

  // dygraphs' own series colours are dark enough to vanish on a dark page: a set for each.
  chartColours() {
    return kx70.darkMode()
      ? { grid: "#3a3a3a", axis: "#a8a8a8", series: ["#8ab4f8", "#ff8a80", "#81c995", "#fdd663", "#c58af9", "#78d9ec", "#f6aea9"] }
      : { grid: "#dddddd", axis: "#5c5c5c", series: ["#0b57d0", "#b3261e", "#17803a", "#9a6700", "#7b3fc4", "#00737a", "#a0406b"] };
  },
};
