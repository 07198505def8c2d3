#!/usr/bin/python3
"""The figures of scripts/kx70d-bench.sh, from the raw samples it keeps.

    bench/kx70d_bench_figures.py SAMPLES

Prints the table of figures per program and unit count, then the table of goals. The bench
only starts programs and copies what they and /proc show; every figure, quantile and goal is
worked out here. SAMPLES holds:

  settings                      "key value..." lines: seconds, interval, probe_interval,
                                scrapes, counts, scale, probes, parts
  NAME/COUNT/ROUND/             one program's run (NAME: kx70d, bare, python, kx70d-spread,
                                kx70d-shard0, kx70d-probe, ...), with what it measured:
    cpu.before, cpu.after       /proc/PID/task/*/schedstat at the window's ends
    status, fds                 /proc/PID/status and the list of /proc/PID/fd at its end
    before.prom, after.prom     kx70d's metrics page at the window's ends
    logs/                       kx70d's log folder (the whole run)
    output                      the bare program's or the Python exporter's standard output
    broker.cpu.before/.after    the MQTT broker's schedstat at the window's ends
    broker.received.before/...  the broker's $SYS/broker/messages/received at those ends
    probe_success.json, probe_up.json, probe_duration.json
                                Prometheus' answers to a range query over the window for
                                kx70_probe_success, up and kx70_probe_duration_seconds
    SCRAPE.times                curl's "time_total size_download" of each scrape (SCRAPE:
                                scrape, scrape_gzip)
    scraped.prom                one page, whose sensor series are counted
"""
import json
import math
import re
import sys
from pathlib import Path

# Two shards are one way of reading: their sums are a program of their own.
SHARDS = "kx70d-shards"
SHARD_PARTS = ("kx70d-shard0", "kx70d-shard1")
SUMMED = ("reads", "missed", "cpu", "rss", "hwm", "fds")
TABLE_ORDER = ("kx70d", "bare", "python", "kx70d-spread", "bare-spread", "kx70d-mqtt",
               "kx70d-shard0", "kx70d-shard1", SHARDS, "kx70d-probe")
SAMPLE_LINE = re.compile(r"^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{.*\})?\s+(\S+)(?:\s+\S+)?$")
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"')
SENSOR_SERIES = re.compile(r"^kx70_(temperature_celsius|relative_humidity_ratio)\{")


# --- reading the raw samples -------------------------------------------------------------

def exposition_samples(text):
    """(name, labels, value) of each sample line of a Prometheus text page."""
    for line in text.splitlines():
        match = SAMPLE_LINE.match(line)
        if match:
            labels = dict(LABEL.findall(match.group(2) or ""))
            yield match.group(1), labels, float(match.group(3))


def read_counts(page):
    """kx70d's own counts on a page: reads (every outcome but skipped_*), missed ticks
    (skipped_*) and the read-duration buckets summed over the units, by bound."""
    reads = missed = 0
    buckets = {}
    for name, labels, value in exposition_samples(page):
        if name == "kx70_reads_total":
            if labels.get("outcome", "").startswith("skipped_"):
                missed += value
            else:
                reads += value
        elif name == "kx70_read_duration_seconds_bucket":
            bound = float(labels["le"])
            buckets[bound] = buckets.get(bound, 0) + value
    return int(reads), int(missed), buckets


def histogram_quantile(q, before, after):
    """Quantile q of the reads between two pages' buckets, interpolated within a bucket as
    Prometheus' histogram_quantile does; None without a read."""
    bounds = sorted(after)
    cumulative = [after[b] - before.get(b, 0) for b in bounds]
    if not cumulative or cumulative[-1] <= 0:
        return None
    rank = q * cumulative[-1]
    below = lower = 0.0
    for bound, count in zip(bounds[:-1], cumulative[:-1]):
        if count >= rank:
            return lower + (bound - lower) * (rank - below) / (count - below)
        below, lower = count, bound
    # In the +Inf bucket: the largest finite bound, as Prometheus gives.
    return bounds[-2] if len(bounds) > 1 else None


def nearest_rank(q, values):
    """Quantile q of the values by nearest rank; None without values."""
    if not values:
        return None
    ordered = sorted(values)
    return ordered[max(1, math.ceil(q * len(ordered))) - 1]


def cpu_seconds(schedstat):
    """CPU time of a process from its threads' schedstat lines (first field: nanoseconds)."""
    return sum(int(line.split()[0]) for line in schedstat.splitlines() if line.strip()) / 1e9


def status_kib(status, key):
    """A "Key: N kB" figure of /proc/PID/status."""
    for line in status.splitlines():
        fields = line.split()
        if fields and fields[0] == key + ":":
            return int(fields[1])
    return None


def program_counts(output):
    """reads, missed, median and p99 of the bare program or the Python exporter, from its
    "mark reads R failed F missed M", "end ..." and "latency median S p99 S samples N" lines:
    the reads between mark and end, the latencies of that window."""
    marks = {}
    latency = {}
    for line in output.splitlines():
        fields = line.split()
        if fields and fields[0] in ("mark", "end"):
            marks[fields[0]] = dict(zip(fields[1::2], map(int, fields[2::2])))
        elif fields and fields[0] == "latency":
            latency = dict(zip(fields[1::2], map(float, fields[2::2])))
    if "mark" not in marks or "end" not in marks:
        raise ValueError("no \"mark\" and \"end\" lines in the program's output")
    return {"reads": marks["end"]["reads"] - marks["mark"]["reads"],
            "missed": marks["end"]["missed"] - marks["mark"]["missed"],
            "median": latency.get("median"), "p99": latency.get("p99")}


def scrape_figures(times):
    """Best and median time of the scrapes in ms (two decimals, as shown) and the bytes of
    a page, from curl's "time_total size_download" lines."""
    scrapes = sorted((float(t), int(b)) for t, b in (line.split() for line in times.splitlines() if line.strip()))
    if not scrapes:
        return {}
    return {"best": round(scrapes[0][0] * 1000, 2),
            "median": round(scrapes[(len(scrapes) + 1) // 2 - 1][0] * 1000, 2),
            "bytes": scrapes[-1][1]}


def query_values(answer):
    """The sample values of a Prometheus range query's answer, over every series."""
    return [float(value) for series in json.loads(answer)["data"]["result"] for _, value in series["values"]]


def log_lines(folder):
    """Lines of every log file under a folder."""
    return sum(path.read_bytes().count(b"\n") for path in sorted(folder.rglob("*.txt")))


def run_figures(run):
    """The figures of one run's folder, by key; a figure whose samples are absent is left out."""
    def text(name):
        return (run / name).read_text()

    def present(name):
        return (run / name).exists()

    figures = {}
    if present("cpu.before"):
        figures["cpu"] = cpu_seconds(text("cpu.after")) - cpu_seconds(text("cpu.before"))
    if present("status"):
        figures["rss"] = status_kib(text("status"), "VmRSS")
        figures["hwm"] = status_kib(text("status"), "VmHWM")
    if present("fds"):
        figures["fds"] = len(text("fds").split())
    if present("before.prom"):
        reads_before, missed_before, buckets_before = read_counts(text("before.prom"))
        reads_after, missed_after, buckets_after = read_counts(text("after.prom"))
        figures["reads"] = reads_after - reads_before
        figures["missed"] = missed_after - missed_before
        figures["median"] = histogram_quantile(0.5, buckets_before, buckets_after)
        figures["p99"] = histogram_quantile(0.99, buckets_before, buckets_after)
    if present("logs"):
        figures["loglines"] = log_lines(run / "logs")
    if present("output"):
        figures.update(program_counts(text("output")))
    if present("broker.cpu.before"):
        figures["broker_cpu"] = cpu_seconds(text("broker.cpu.after")) - cpu_seconds(text("broker.cpu.before"))
        figures["messages"] = int(text("broker.received.after")) - int(text("broker.received.before"))
    if present("probe_success.json"):
        # Each probe is a read; a failed one (up 0, or kx70d_probe_success 0) a missed one.
        success = query_values(text("probe_success.json"))
        up = query_values(text("probe_up.json"))
        durations = query_values(text("probe_duration.json"))
        figures["reads"] = len(success)
        figures["missed"] = sum(1 for value in up + success if value == 0)
        figures["median"] = nearest_rank(0.5, durations)
        figures["p99"] = nearest_rank(0.99, durations)
    for times in sorted(run.glob("*.times")):
        for key, value in scrape_figures(times.read_text()).items():
            figures[f"{times.stem}_{key}"] = value
    if present("scraped.prom"):
        figures["series"] = sum(1 for line in text("scraped.prom").splitlines() if SENSOR_SERIES.match(line))
    return figures


def read_settings(text):
    """The bench's settings: numbers as ints, "counts" and "parts" as lists."""
    settings = {}
    for line in text.splitlines():
        key, *values = line.split()
        settings[key] = values
    lists = {"counts": [int(v) for v in settings["counts"]], "parts": settings["parts"]}
    numbers = {key: int(values[0]) for key, values in settings.items() if key not in lists}
    return {**numbers, **lists}


# --- the figures of every run ------------------------------------------------------------

class Runs:
    """Every run's figures by (program, units, round), and the choice of a program's round."""

    def __init__(self, figures):
        self.figures = dict(figures)
        self._sum_shards()

    @classmethod
    def read(cls, samples):
        figures = {}
        for run in sorted(samples.glob("*/*/*")):
            if run.is_dir():
                name, count, round_ = run.relative_to(samples).parts
                figures[(name, int(count), int(round_))] = run_figures(run)
        return cls(figures)

    def _sum_shards(self):
        rounds = {(count, round_) for name, count, round_ in self.figures if name == SHARD_PARTS[0]}
        for count, round_ in rounds:
            parts = [self.figures.get((name, count, round_)) for name in SHARD_PARTS]
            if all(parts):
                self.figures[(SHARDS, count, round_)] = {
                    key: sum(part.get(key) or 0 for part in parts) for key in SUMMED}

    def present(self, name, count):
        return bool(self.rounds(name, count))

    def rounds(self, name, count):
        return sorted(r for n, c, r in self.figures if n == name and c == count)

    def per_1000(self, name, count, round_):
        """CPU s per 1,000 reads, to four decimals as shown; nan without a read."""
        figures = self.figures.get((name, count, round_), {})
        reads, cpu = figures.get("reads") or 0, figures.get("cpu")
        return round(1000 * cpu / reads, 4) if reads > 0 and cpu is not None else math.nan

    def best_round(self, name, count):
        """The round with the least CPU per read (two shards: least for both together)."""
        if name in SHARD_PARTS:
            name = SHARDS
        rounds = self.rounds(name, count)
        if not rounds:
            return 1
        return min(rounds, key=lambda r: (math.isnan(self.per_1000(name, count, r)), self.per_1000(name, count, r)))

    def get(self, name, count, key, round_=None):
        """A figure of one run; without a round, of the best round; None if not measured."""
        if round_ is None:
            round_ = self.best_round(name, count)
        return self.figures.get((name, count, round_), {}).get(key)

    def cpu(self, name, count):
        return self.per_1000(name, count, self.best_round(name, count))

    def every_round(self, name, count):
        return ", ".join(number(self.per_1000(name, count, r)) for r in self.rounds(name, count))


# --- how figures are shown ---------------------------------------------------------------

def known(*values):
    return all(v is not None and not (isinstance(v, float) and math.isnan(v)) for v in values)


def number(value):
    """A CPU figure: four decimals, nan when it could not be worked out."""
    if value is None or math.isnan(value):
        return "nan"
    return f"{value:.4f}"


def ms(seconds):
    return f"{seconds * 1000:.2f} ms" if known(seconds) else "—"


def mib(kib):
    return f"{kib / 1024:.1f} MiB" if known(kib) else "—"


def plain(value):
    return str(value) if known(value) else "—"


def ratio(a, b):
    return f"{a / b:.2f}×" if known(a, b) and b > 0 else "—"


def holds(condition, *values):
    """yes or no for a goal; no when a figure it needs is missing."""
    return "yes" if known(*values) and condition() else "no"


def row(*cells):
    return "| " + " | ".join(str(cell) for cell in cells) + " |"


def rule(columns):
    """The line under a table's head."""
    return "|" + "---|" * columns


def both_ms(best, median):
    return f"{best:.2f} / {median:.2f} ms" if known(best, median) else "—"


# --- the tables --------------------------------------------------------------------------

def figures_table(runs, settings):
    lines = [
        f"Figures per program and unit count (CPU over the {settings['seconds']} s window from /proc/PID/task/*/schedstat,",
        "the round with the least CPU per read; kx70d's latencies interpolated from its histogram as",
        "Prometheus' histogram_quantile does, the others' exact from every read; kx70d-shards is both",
        "shards together, summed; kx70d-probe's reads are the probes Prometheus made in the window,",
        "its missed ones the failed probes, its latencies the probes' kx70_probe_duration_seconds):",
        "",
        row("program", "units", "reads", "CPU s / 1,000 reads", "every round", "missed ticks", "latency median",
            "latency p99", "VmRSS", "VmHWM", "descriptors"),
        rule(11),
    ]
    for count in sorted(set(settings["counts"]) | {settings["scale"], settings["probes"]}):
        for name in TABLE_ORDER:
            if not runs.present(name, count):
                continue
            best = runs.figures.get((name, count, runs.best_round(name, count)), {})
            lines.append(row(name, count, best.get("reads") or 0, number(runs.cpu(name, count)),
                             runs.every_round(name, count), best.get("missed") or 0, ms(best.get("median")),
                             ms(best.get("p99")), mib(best.get("rss")), mib(best.get("hwm")), plain(best.get("fds"))))
    lines.append("")
    largest = max(settings["counts"])
    loglines = runs.get("kx70d", largest, "loglines")
    if known(loglines):
        lines += [f"kx70d log lines at {largest} units (whole run of its best round, warm-up included): {loglines}", ""]
    return lines


def floor_goals(runs, s, big):
    get, cpu = runs.get, runs.cpu
    small = min(s["counts"])
    k_big = cpu("kx70d", big)
    missed = get("kx70d", big, "missed")
    lines = [row(f"missed ticks, {big} units every {s['interval']} s", plain(missed), "bare multi / Python",
                 f"{plain(get('bare', big, 'missed'))} / {plain(get('python', big, 'missed'))}", "—", "0",
                 holds(lambda: missed == 0, missed))]
    for count in s["counts"]:
        k, b = cpu("kx70d", count), cpu("bare", count)
        lines.append(row(f"CPU s per 1,000 reads, {count} units", number(k), "bare libcurl multi", number(b),
                         ratio(k, b), "≤ 1.25×", holds(lambda: k <= 1.25 * b, k, b)))
    k_small = cpu("kx70d", small)
    lines.append(row(f"CPU per read, {big} units against {small}", number(k_big), f"{small} units", number(k_small),
                     ratio(k_big, k_small), "≤ 1.25×", holds(lambda: k_big <= 1.25 * k_small, k_big, k_small)))
    rss = get("kx70d", big, "rss")
    lines.append(row(f"resident memory (VmRSS), {big} units", mib(rss), "bare multi / Python",
                     f"{mib(get('bare', big, 'rss'))} / {mib(get('python', big, 'rss'))}", "—", "≤ 64 MiB",
                     holds(lambda: rss <= 65536, rss)))
    p_big = cpu("python", big)
    lines.append(row(f"CPU s per 1,000 reads, {big} units", number(k_big), "Python exporter", number(p_big),
                     f"{ratio(p_big, k_big)} less", "≥ 10× less", holds(lambda: p_big >= 10 * k_big, p_big, k_big)))
    lines.append(row(f"open descriptors, {big} units", plain(get("kx70d", big, "fds")), "bare multi / Python",
                     f"{plain(get('bare', big, 'fds'))} / {plain(get('python', big, 'fds'))}", "—", "—", "—"))
    return lines


def spread_goals(runs, s, big):
    get, cpu = runs.get, runs.cpu
    k_big = cpu("kx70d", big)
    ks, kb = cpu("kx70d-spread", big), cpu("bare-spread", big)
    lines = [row(f"spread: CPU s per 1,000 reads, {big} units", number(ks), "all at once", number(k_big),
                 ratio(ks, k_big), "—", "—"),
             row(f"spread: CPU s per 1,000 reads, {big} units", number(ks), "bare multi, spread", number(kb),
                 ratio(ks, kb), "≤ 1.25×", holds(lambda: ks <= 1.25 * kb, ks, kb))]
    for q in ("median", "p99"):
        vs, vb = get("kx70d-spread", big, q), get("kx70d", big, q)
        lines.append(row(f"spread: read latency {q}, {big} units", ms(vs), "all at once", ms(vb), ratio(vs, vb),
                         "—", "—"))
    lines.append(row(f"spread: resident memory (VmHWM), {big} units", mib(get("kx70d-spread", big, "hwm")),
                     "all at once", mib(get("kx70d", big, "hwm")), "—", "—", "—"))
    missed = get("kx70d-spread", big, "missed")
    lines.append(row(f"spread: missed ticks, {big} units", plain(missed), "all at once",
                     plain(get("kx70d", big, "missed")), "—", "0", holds(lambda: missed == 0, missed)))
    return lines


def mqtt_goals(runs, s, big):
    get, cpu = runs.get, runs.cpu
    k_big, m_big = cpu("kx70d", big), cpu("kx70d-mqtt", big)
    mqtt_cost = round(m_big - k_big, 4)
    broker_cpu, reads = get("kx70d-mqtt", big, "broker_cpu"), get("kx70d-mqtt", big, "reads")
    broker_1000 = round(1000 * broker_cpu / reads, 4) if known(broker_cpu, reads) and reads > 0 else math.nan
    missed = get("kx70d-mqtt", big, "missed")
    return [
        row(f"MQTT output's CPU s per 1,000 reads, {big} units (with MQTT {number(m_big)} less without)",
            number(mqtt_cost), "a read without MQTT", number(k_big), ratio(mqtt_cost, k_big), "≤ 0.33×",
            holds(lambda: mqtt_cost <= k_big / 3, mqtt_cost, k_big)),
        row(f"the broker's CPU s per 1,000 reads, {big} units ({plain(get('kx70d-mqtt', big, 'messages'))} messages taken)",
            number(broker_1000), "a read without MQTT", number(k_big), ratio(broker_1000, k_big), "—", "—"),
        row(f"missed ticks with MQTT, {big} units", plain(missed), "without", plain(get("kx70d", big, "missed")),
            "—", "0", holds(lambda: missed == 0, missed)),
    ]


def scrape_goals(runs, s, big):
    def scrape(name, key):
        return runs.get(name, big, f"{key}_best", 1), runs.get(name, big, f"{key}_median", 1)

    sbest, smedian = scrape("kx70d-scrape", "scrape")
    pbest, pmedian = scrape("python", "scrape")
    gbest, gmedian = scrape("kx70d-scrape", "scrape_gzip")
    tbest, tmedian = scrape("kx70d-tls", "scrape_gzip")
    series = plain(runs.get("kx70d-scrape", big, "series", 1))
    plain_bytes = plain(runs.get("kx70d-scrape", big, "scrape_bytes", 1))
    gzip_bytes = plain(runs.get("kx70d-scrape", big, "scrape_gzip_bytes", 1))
    return [
        row(f"one /metrics scrape, {big} units, {series} sensor series (best / median of {s['scrapes']}, end to end)",
            both_ms(sbest, smedian), "Python exporter's scrape", both_ms(pbest, pmedian), ratio(sbest, pbest),
            "≤ 20 ms", holds(lambda: smedian <= 20, smedian)),
        row(f"the same scrape gzipped ({gzip_bytes} bytes against {plain_bytes})", both_ms(gbest, gmedian), "plain",
            both_ms(sbest, smedian), ratio(gmedian, smedian), "≤ 20 ms", holds(lambda: gmedian <= 20, gmedian)),
        row("the same scrape over TLS, gzipped (a new connection and handshake each)", both_ms(tbest, tmedian),
            "gzipped, plain HTTP", both_ms(gbest, gmedian), ratio(tmedian, gmedian), "≤ 20 ms",
            holds(lambda: tmedian <= 20, tmedian)),
    ]


def scale_goals(runs, s, big):
    get, cpu, scale = runs.get, runs.cpu, s["scale"]
    missed = get("kx70d", scale, "missed")
    k, b = cpu("kx70d", scale), cpu("bare", scale)
    r = runs.best_round(SHARDS, scale)
    s0, s1 = runs.per_1000(SHARD_PARTS[0], scale, r), runs.per_1000(SHARD_PARTS[1], scale, r)
    both = cpu(SHARDS, scale)
    m0, m1 = get(SHARD_PARTS[0], scale, "missed", r), get(SHARD_PARTS[1], scale, "missed", r)
    return [
        row(f"missed ticks, {scale} units every {s['interval']} s, one kx70d", plain(missed), "bare multi",
            plain(get("bare", scale, "missed")), "—", "0", holds(lambda: missed == 0, missed)),
        row(f"CPU s per 1,000 reads, {scale} units", number(k), "bare libcurl multi", number(b), ratio(k, b), "—", "—"),
        row(f"resident memory, {scale} units (VmRSS / VmHWM)",
            f"{mib(get('kx70d', scale, 'rss'))} / {mib(get('kx70d', scale, 'hwm'))}", "bare multi",
            f"{mib(get('bare', scale, 'rss'))} / {mib(get('bare', scale, 'hwm'))}", "—", "—", "—"),
        row(f"one /metrics scrape, {plain(get('kx70d', scale, 'series', 1))} sensor series "
            f"(best / median of {s['scrapes']}, end to end)",
            both_ms(get("kx70d", scale, "scrape_best", 1), get("kx70d", scale, "scrape_median", 1)),
            "—", "—", "—", "—", "—"),
        row(f"open descriptors, {scale} units", plain(get("kx70d", scale, "fds")), "bare multi",
            plain(get("bare", scale, "fds")), "—", "—", "—"),
        row(f"two shards side by side, {scale} units: CPU s per 1,000 reads (shard 0 / shard 1 / both)",
            f"{number(s0)} / {number(s1)} / {number(both)}", "one kx70d", number(k), ratio(both, k), "—", "—"),
        row("two shards: missed ticks (shard 0 / shard 1)", f"{plain(m0)} / {plain(m1)}", "one kx70d", plain(missed),
            "—", "0", holds(lambda: m0 + m1 == 0, m0, m1)),
        row("two shards: resident memory VmRSS (shard 0 / shard 1 / both)",
            f"{mib(get(SHARD_PARTS[0], scale, 'rss', r))} / {mib(get(SHARD_PARTS[1], scale, 'rss', r))} / "
            f"{mib(get(SHARDS, scale, 'rss'))}", "one kx70d", mib(get("kx70d", scale, "rss")), "—", "—", "—"),
    ]


def probe_goals(runs, s, big):
    probes = s["probes"]
    # Against a read for /metrics at the same count, else at the largest.
    base = probes if runs.present("kx70d", probes) else big
    kp, kr = runs.cpu("kx70d-probe", probes), runs.cpu("kx70d", base)
    failed = runs.get("kx70d-probe", probes, "missed")
    return [
        row(f"CPU s per 1,000 probes, {probes} units probed every {s['probe_interval']} s by Prometheus (scrape and read)",
            number(kp), f"a read for /metrics, {base} units", number(kr) if known(kr) else "—", ratio(kp, kr), "—", "—"),
        row(f"failed probes, {probes} units", plain(failed), "probes answered",
            plain(runs.get("kx70d-probe", probes, "reads")), "—", "0", holds(lambda: failed == 0, failed)),
    ]


GOALS_BY_PART = {"floor": floor_goals, "spread": spread_goals, "mqtt": mqtt_goals, "scrape": scrape_goals,
                 "scale": scale_goals, "probe": probe_goals}


def goals_table(runs, settings):
    big = max(settings["counts"])
    lines = ["Goals:", "", row("figure", "kx70d", "comparison", "its figure", "ratio", "goal", "met?"),
             rule(7)]
    for part in GOALS_BY_PART:
        if part not in settings["parts"]:
            continue
        # Spreading is told against the burst of the floor's kx70d.
        if part == "spread" and not runs.present("kx70d", big):
            continue
        lines += GOALS_BY_PART[part](runs, settings, big)
    return lines


def report(samples):
    settings = read_settings((samples / "settings").read_text())
    runs = Runs.read(samples)
    return "\n".join(figures_table(runs, settings) + goals_table(runs, settings)) + "\n"


def main(argv):
    if len(argv) != 2:
        print("usage: kx70d_bench_figures.py SAMPLES", file=sys.stderr)
        return 2
    sys.stdout.write(report(Path(argv[1])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
