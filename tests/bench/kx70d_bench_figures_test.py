#!/usr/bin/python3
"""kx70d-bench's figures from a small fleet of raw samples, against figures worked out by hand.

Each run below is written in the form the bench keeps (schedstat lines, /proc status, metrics
pages, the programs' own lines, Prometheus' JSON, curl's timings); the comments give the
sums the expected rows come from.
"""
import json
import math
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "bench"))
import kx70d_bench_figures as figures  # noqa: E402

SETTINGS = """seconds 10
interval 2
probe_interval 15
scrapes 4
counts 10 20
scale 40
probes 30
parts {parts}
"""


def schedstat(seconds):
    """Two threads' schedstat lines that add up to the given CPU seconds."""
    ns = round(seconds * 1e9)
    return f"{ns - ns // 3} 12345 67\n{ns // 3} 890 12\n"


def status(rss_kib, hwm_kib):
    return f"Name:\tkx70d\nVmPeak:\t  999999 kB\nVmHWM:\t{hwm_kib:8d} kB\nVmRSS:\t{rss_kib:8d} kB\nThreads:\t5\n"


def metrics_page(reads, skipped, buckets):
    """kx70d's page for two units, each holding half of the reads and buckets given."""
    lines = ["# HELP kx70_reads_total Reads by outcome.", "# TYPE kx70_reads_total counter"]
    for unit in ("hall", 'cel"lar'):
        escaped = unit.replace('"', '\\"')
        lines.append(f'kx70_reads_total{{unit="{escaped}",outcome="ok"}} {reads / 2:g}')
        lines.append(f'kx70_reads_total{{unit="{escaped}",outcome="skipped_busy"}} {skipped / 2:g}')
        for bound, count in buckets.items():
            lines.append(f'kx70_read_duration_seconds_bucket{{unit="{escaped}",le="{bound}"}} {count / 2:g}')
        lines.append(f'kx70_temperature_celsius{{unit="{escaped}",slot="1",sensor="Room"}} 21.5')
    return "\n".join(lines) + "\n"


def program_output(reads_before, reads_after, missed_before, missed_after, median, p99):
    return (f"mark reads {reads_before} failed 0 missed {missed_before}\n"
            f"end reads {reads_after} failed 1 missed {missed_after}\n"
            f"latency median {median:.6f} p99 {p99:.6f} samples {reads_after - reads_before}\n")


def range_answer(*series_values):
    result = [{"metric": {"instance": f"u{i}"}, "values": [[1700000000 + k, str(v)] for k, v in enumerate(values)]}
              for i, values in enumerate(series_values)]
    return json.dumps({"status": "success", "data": {"resultType": "matrix", "result": result}})


class Fleet:
    """A samples folder being written."""

    def __init__(self, root, parts):
        self.root = Path(root)
        (self.root / "settings").write_text(SETTINGS.format(parts=parts))

    def run(self, name, count, round_, cpu, rss=20480, hwm=21504, fds=12, files=None):
        run = self.root / name / str(count) / str(round_)
        run.mkdir(parents=True)
        (run / "cpu.before").write_text(schedstat(7.5))
        (run / "cpu.after").write_text(schedstat(7.5 + cpu))
        (run / "status").write_text(status(rss, hwm))
        (run / "fds").write_text("".join(f"{i}\n" for i in range(fds)))
        for file, text in (files or {}).items():
            path = run / file
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return run

    def kx70d(self, name, count, round_, cpu, reads, skipped=(0, 0), files=None, **kwargs):
        # Buckets before: 0.001: 10, 0.01: 20, 0.1: 30, +Inf: 40 (over both units).
        before = {"0.001": 10, "0.01": 20, "0.1": 30, "+Inf": 40}
        # Between the pages, by bucket: 0.001: 10, 0.01: 30, 0.1: 48, +Inf: 50 cumulative of
        # 50 reads at count 10; scaled with the reads elsewhere.
        scale = reads / 50
        after = {"0.001": 10 + 10 * scale, "0.01": 20 + 30 * scale, "0.1": 30 + 48 * scale, "+Inf": 40 + 50 * scale}
        pages = {"before.prom": metrics_page(100, skipped[0], before),
                 "after.prom": metrics_page(100 + reads, skipped[1], after)}
        return self.run(name, count, round_, cpu, files={**pages, **(files or {})}, **kwargs)

    def program(self, name, count, round_, cpu, reads, missed=0, median=0.0015, p99=0.003, files=None, **kwargs):
        output = {"output": program_output(10, 10 + reads, 5, 5 + missed, median, p99)}
        return self.run(name, count, round_, cpu, files={**output, **(files or {})}, **kwargs)


def floor_fleet(fleet):
    # 10 units. kx70d: 0.005 s / 50 reads = 0.1000, then 0.006 / 50 = 0.1200; best round 1.
    # Its latencies: median rank 25 lies in (0.001, 0.01] with 10 below and 30 in it:
    # 0.001 + 0.009 * 15 / 20 = 0.00775; p99 rank 49.5 passes 48, so the +Inf bucket: 0.1.
    fleet.kx70d("kx70d", 10, 1, cpu=0.005, reads=50, skipped=(2, 6))  # missed: (6 - 2) = 4
    fleet.kx70d("kx70d", 10, 2, cpu=0.006, reads=50)
    # bare: 0.00425 / 50 = 0.0850, 0.0045 / 50 = 0.0900.
    fleet.program("bare", 10, 1, cpu=0.00425, reads=50, fds=8)
    fleet.program("bare", 10, 2, cpu=0.0045, reads=50, fds=8)
    fleet.program("python", 10, 1, cpu=0.1, reads=50)  # 2.0000
    # 20 units. kx70d: 0.009 / 100 = 0.0900, 0.008 / 100 = 0.0800; best round 2, whose logs
    # hold 3 + 4 lines.
    fleet.kx70d("kx70d", 20, 1, cpu=0.009, reads=100, rss=30720)
    fleet.kx70d("kx70d", 20, 2, cpu=0.008, reads=100, rss=40960, fds=30,
                files={"logs/u0/KX70d202701021400.txt": "a\r\nb\r\nc\r\n", "logs/u1/KX70d202701021400.txt": "1\n2\n3\n4\n"})
    # bare: 0.007 / 100 = 0.0700 (best), 0.0075 / 100 = 0.0750.
    fleet.program("bare", 20, 1, cpu=0.007, reads=100, rss=10240, fds=8)
    fleet.program("bare", 20, 2, cpu=0.0075, reads=100, rss=10240, fds=8)
    # python: 1 s / 90 reads = 11.1111, 10 missed; its scrapes best 30.00, median 40.00 ms.
    fleet.program("python", 20, 1, cpu=1.0, reads=90, missed=10, rss=102400, fds=6,
                  files={"scrape.times": "0.050 1000\n0.030 1000\n0.040 1000\n0.045 1000\n"})


class FiguresFromSamples(unittest.TestCase):
    def report(self, parts, *writers):
        with tempfile.TemporaryDirectory() as root:
            fleet = Fleet(root, parts)
            for write in writers:
                write(fleet)
            return figures.report(Path(root)).splitlines()

    def assertRow(self, lines, row):
        self.assertIn(row, lines, "\n".join(lines))

    def test_floor_figures_and_goals(self):
        lines = self.report("floor", floor_fleet)
        for row in [
            "| kx70d | 10 | 50 | 0.1000 | 0.1000, 0.1200 | 4 | 7.75 ms | 100.00 ms | 20.0 MiB | 21.0 MiB | 12 |",
            "| bare | 10 | 50 | 0.0850 | 0.0850, 0.0900 | 0 | 1.50 ms | 3.00 ms | 20.0 MiB | 21.0 MiB | 8 |",
            "| python | 10 | 50 | 2.0000 | 2.0000 | 0 | 1.50 ms | 3.00 ms | 20.0 MiB | 21.0 MiB | 12 |",
            "| kx70d | 20 | 100 | 0.0800 | 0.0900, 0.0800 | 0 | 7.75 ms | 100.00 ms | 40.0 MiB | 21.0 MiB | 30 |",
            "| python | 20 | 90 | 11.1111 | 11.1111 | 10 | 1.50 ms | 3.00 ms | 100.0 MiB | 21.0 MiB | 6 |",
            "kx70d log lines at 20 units (whole run of its best round, warm-up included): 7",
            "| missed ticks, 20 units every 2 s | 0 | bare multi / Python | 0 / 10 | — | 0 | yes |",
            "| CPU s per 1,000 reads, 10 units | 0.1000 | bare libcurl multi | 0.0850 | 1.18× | ≤ 1.25× | yes |",
            "| CPU s per 1,000 reads, 20 units | 0.0800 | bare libcurl multi | 0.0700 | 1.14× | ≤ 1.25× | yes |",
            "| CPU per read, 20 units against 10 | 0.0800 | 10 units | 0.1000 | 0.80× | ≤ 1.25× | yes |",
            "| resident memory (VmRSS), 20 units | 40.0 MiB | bare multi / Python | 10.0 MiB / 100.0 MiB | — | ≤ 64 MiB | yes |",
            "| CPU s per 1,000 reads, 20 units | 0.0800 | Python exporter | 11.1111 | 138.89× less | ≥ 10× less | yes |",
            "| open descriptors, 20 units | 30 | bare multi / Python | 8 / 6 | — | — | — |",
        ]:
            self.assertRow(lines, row)
        # Ten units first, each count's programs in one order.
        programs = lines[:lines.index("Goals:")]
        names = [line.split(" | ")[0:2] for line in programs if line.startswith("| ") and line.split(" | ")[1].isdigit()]
        self.assertEqual(names, [["| kx70d", "10"], ["| bare", "10"], ["| python", "10"],
                                 ["| kx70d", "20"], ["| bare", "20"], ["| python", "20"]])

    def test_goal_not_met_or_not_measured(self):
        def slow_fleet(fleet):
            floor_fleet(fleet)
            # kx70d at 1,000 units of RSS 65 MiB: over the 64 MiB goal.
            (fleet.root / "kx70d" / "20" / "2" / "status").write_text(status(66560, 66560))
            # No Python exporter at 20 units.
            for path in sorted((fleet.root / "python" / "20").rglob("*"), reverse=True):
                path.rmdir() if path.is_dir() else path.unlink()
            (fleet.root / "python" / "20").rmdir()

        lines = self.report("floor", slow_fleet)
        self.assertRow(lines, "| resident memory (VmRSS), 20 units | 65.0 MiB | bare multi / Python | 10.0 MiB / — | — | ≤ 64 MiB | no |")
        self.assertRow(lines, "| CPU s per 1,000 reads, 20 units | 0.0800 | Python exporter | nan | — less | ≥ 10× less | no |")
        self.assertRow(lines, "| missed ticks, 20 units every 2 s | 0 | bare multi / Python | 0 / — | — | 0 | yes |")

    def test_shards_take_the_round_least_for_both(self):
        def shard_fleet(fleet):
            # shard 0: 60 reads, 0.0066 (0.1100) then 0.0054 (0.0900); shard 1: 40 reads,
            # 0.0040 (0.1000) then 0.0046 (0.1150). Together: 0.0106 / 100 = 0.1060, then
            # 0.0100 / 100 = 0.1000: round 2 for both, though shard 1 alone was least in 1.
            fleet.kx70d("kx70d-shard0", 40, 1, cpu=0.0066, reads=60, rss=10240, fds=20)
            fleet.kx70d("kx70d-shard0", 40, 2, cpu=0.0054, reads=60, rss=11264, fds=21)
            fleet.kx70d("kx70d-shard1", 40, 1, cpu=0.0040, reads=40, rss=10240, fds=20)
            fleet.kx70d("kx70d-shard1", 40, 2, cpu=0.0046, reads=40, rss=12288, fds=22)
            fleet.kx70d("kx70d", 40, 1, cpu=0.02, reads=100, rss=20480,
                        files={"scrape.times": "0.004 5000\n0.002 5000\n0.003 5000\n0.006 5000\n",
                               "scraped.prom": metrics_page(10, 0, {})})
            fleet.program("bare", 40, 1, cpu=0.015, reads=100, missed=3)

        lines = self.report("scale", shard_fleet)
        for row in [
            "| kx70d-shard0 | 40 | 60 | 0.0900 | 0.1100, 0.0900 | 0 | 7.75 ms | 100.00 ms | 11.0 MiB | 21.0 MiB | 21 |",
            "| kx70d-shard1 | 40 | 40 | 0.1150 | 0.1000, 0.1150 | 0 | 7.75 ms | 100.00 ms | 12.0 MiB | 21.0 MiB | 22 |",
            "| kx70d-shards | 40 | 100 | 0.1000 | 0.1060, 0.1000 | 0 | — | — | 23.0 MiB | 42.0 MiB | 43 |",
            "| missed ticks, 40 units every 2 s, one kx70d | 0 | bare multi | 3 | — | 0 | yes |",
            "| CPU s per 1,000 reads, 40 units | 0.2000 | bare libcurl multi | 0.1500 | 1.33× | — | — |",
            # Two units' temperature series on the page; scrapes sorted 2, 3, 4, 6 ms.
            "| one /metrics scrape, 2 sensor series (best / median of 4, end to end) | 2.00 / 3.00 ms | — | — | — | — | — |",
            "| two shards side by side, 40 units: CPU s per 1,000 reads (shard 0 / shard 1 / both) | 0.0900 / 0.1150 / 0.1000 | one kx70d | 0.2000 | 0.50× | — | — |",
            "| two shards: missed ticks (shard 0 / shard 1) | 0 / 0 | one kx70d | 0 | — | 0 | yes |",
            "| two shards: resident memory VmRSS (shard 0 / shard 1 / both) | 11.0 MiB / 12.0 MiB / 23.0 MiB | one kx70d | 20.0 MiB | — | — | — |",
        ]:
            self.assertRow(lines, row)

    def test_mqtt_scrape_and_probe_goals(self):
        def outputs_fleet(fleet):
            floor_fleet(fleet)
            # With MQTT: 0.010 / 100 = 0.1000 against 0.0800 without: 0.0200, 0.25× a read.
            # The broker: 0.002 s / 100 reads = 0.0200; 150 - 30 = 120 messages.
            fleet.kx70d("kx70d-mqtt", 20, 1, cpu=0.010, reads=100,
                        files={"broker.cpu.before": schedstat(1.0), "broker.cpu.after": schedstat(1.002),
                               "broker.received.before": "30\n", "broker.received.after": "150\n"})
            # Plain: 8, 9, 10, 12 ms; gzipped 15, 18, 21, 25 ms; over TLS 30, 35, 40, 45 ms.
            fleet.run("kx70d-scrape", 20, 1, cpu=0.0, files={
                "scraped.prom": metrics_page(10, 0, {}),
                "scrape.times": "0.010 9000\n0.008 9000\n0.012 9000\n0.009 9000\n",
                "scrape_gzip.times": "0.025 900\n0.015 900\n0.021 900\n0.018 900\n"})
            fleet.run("kx70d-tls", 20, 1, cpu=0.0,
                      files={"scrape_gzip.times": "0.045 900\n0.030 900\n0.040 900\n0.035 900\n"})
            # Probes: four answered over two series, one failed (success 0); durations by
            # nearest rank: median the 2nd of 1, 2, 3, 4 ms, p99 the 4th. 0.06 s / 4 probes.
            fleet.run("kx70d-probe", 30, 1, cpu=0.06, files={
                "probe_success.json": range_answer([1, 1], [0, 1]), "probe_up.json": range_answer([1, 1], [1, 1]),
                "probe_duration.json": range_answer([0.004, 0.001], [0.003, 0.002])})

        lines = self.report("floor mqtt scrape probe", outputs_fleet)
        for row in [
            "| kx70d-mqtt | 20 | 100 | 0.1000 | 0.1000 | 0 | 7.75 ms | 100.00 ms | 20.0 MiB | 21.0 MiB | 12 |",
            "| kx70d-probe | 30 | 4 | 15.0000 | 15.0000 | 1 | 2.00 ms | 4.00 ms | 20.0 MiB | 21.0 MiB | 12 |",
            "| MQTT output's CPU s per 1,000 reads, 20 units (with MQTT 0.1000 less without) | 0.0200 | a read without MQTT | 0.0800 | 0.25× | ≤ 0.33× | yes |",
            "| the broker's CPU s per 1,000 reads, 20 units (120 messages taken) | 0.0200 | a read without MQTT | 0.0800 | 0.25× | — | — |",
            "| one /metrics scrape, 20 units, 2 sensor series (best / median of 4, end to end) | 8.00 / 9.00 ms | Python exporter's scrape | 30.00 / 40.00 ms | 0.27× | ≤ 20 ms | yes |",
            "| the same scrape gzipped (900 bytes against 9000) | 15.00 / 18.00 ms | plain | 8.00 / 9.00 ms | 2.00× | ≤ 20 ms | yes |",
            "| the same scrape over TLS, gzipped (a new connection and handshake each) | 30.00 / 35.00 ms | gzipped, plain HTTP | 15.00 / 18.00 ms | 1.94× | ≤ 20 ms | no |",
            "| CPU s per 1,000 probes, 30 units probed every 15 s by Prometheus (scrape and read) | 15.0000 | a read for /metrics, 20 units | 0.0800 | 187.50× | — | — |",
            "| failed probes, 30 units | 1 | probes answered | 4 | — | 0 | no |",
        ]:
            self.assertRow(lines, row)
        # The scrape runs and the broker are no programs of the figures' table.
        self.assertFalse([line for line in lines if line.startswith(("| kx70d-scrape ", "| kx70d-tls "))])


class Quantiles(unittest.TestCase):
    def test_histogram_quantile(self):
        inf = math.inf
        for q, before, after, expected in [
            (0.5, {}, {0.1: 4, 1.0: 8, inf: 8}, 0.1),             # rank 4: the first bucket's top
            (0.25, {}, {0.1: 4, 1.0: 8, inf: 8}, 0.05),           # rank 2: half-way into [0, 0.1]
            (0.75, {}, {0.1: 4, 1.0: 8, inf: 8}, 0.55),           # rank 6: half-way into (0.1, 1]
            (0.5, {0.1: 4, 1.0: 4, inf: 4}, {0.1: 4, 1.0: 8, inf: 8}, 0.55),  # only the reads between
            (0.99, {}, {0.1: 4, 1.0: 8, inf: 10}, 1.0),           # in +Inf: the largest finite bound
            (0.5, {0.1: 4, inf: 4}, {0.1: 4, inf: 4}, None),      # no read between the pages
        ]:
            with self.subTest(q=q, before=before, after=after):
                result = figures.histogram_quantile(q, before, after)
                if expected is None:
                    self.assertIsNone(result)
                else:
                    self.assertAlmostEqual(result, expected)

    def test_nearest_rank(self):
        hundred = [i / 100 for i in range(100, 0, -1)]
        for q, values, expected in [(0.5, [3, 1, 2], 2), (0.5, [4, 1, 3, 2], 2), (0.99, hundred, 0.99),
                                    (0.99, [5], 5), (0.01, [2, 1], 1), (0.5, [], None)]:
            with self.subTest(q=q, values=values):
                self.assertEqual(figures.nearest_rank(q, values), expected)

    def test_program_output_without_its_mark_is_an_error(self):
        with self.assertRaisesRegex(ValueError, "mark"):
            figures.program_counts("end reads 5 failed 0 missed 0\n")


if __name__ == "__main__":
    unittest.main()
