#!/usr/bin/python3
"""What a user would write instead of kx70d: a small Prometheus exporter with threads.

    bench/python_exporter.py [--interval S] [--seconds S] [--listen PORT] [--spread] ADDRESS:PORT...

One thread per unit GETs /temper.xml every interval on a steady grid and sets a gauge per
sensor. kx70d's comparison in scripts/kx70d-bench.sh: SIGUSR1 prints the counts so far and
starts the latency window afresh; SIGTERM or the end of --seconds prints the counts and the
window's latencies and ends.
"""
import argparse
import signal
import sys
import threading
import time

import requests
from prometheus_client import Counter, Gauge, start_http_server

SENSOR = Gauge("temper_sensor_value", "Sensor reading.", ["unit", "sensor"])
UP = Gauge("temper_unit_up", "1 when the last read of the unit succeeded.", ["unit"])
READS = Counter("temper_reads_total", "Reads of the unit by result.", ["unit", "result"])

HEADERS = {"Accept": "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
           "User-Agent": "Mozilla/4.0 (compatible; ICS)"}


def scan(text):
    """Pairs of (name, value) from the <Name> and <Temper> lines that follow <Sensors>."""
    sensors = []
    name = None
    in_sensors = False
    for line in text.splitlines():
        if not in_sensors:
            in_sensors = "<Sensors>" in line
        elif "<Name>" in line:
            name = line.split("<Name>", 1)[1].split("<", 1)[0]
        elif line.startswith("<Temper>") and name is not None:
            value = line[8:].split("<", 1)[0].split(" ", 1)[0]
            sensors.append((name, float(value)))
            name = None
    return sensors


class Stats:
    def __init__(self):
        self.lock = threading.Lock()
        self.reads = 0
        self.failed = 0
        self.missed = 0
        self.latencies = []

    def line(self, what):
        with self.lock:
            return f"{what} reads {self.reads} failed {self.failed} missed {self.missed}"


def read_unit(address, first_due, interval, stats, stop):
    url = f"http://{address}/temper.xml"
    due = first_due
    while not stop.wait(max(0.0, due - time.monotonic())):
        started = time.monotonic()
        ok = False
        try:
            # A new connection per read, as kx70d makes.
            answer = requests.get(url, headers=HEADERS, timeout=(5, 10))
            if answer.status_code == 200:
                for name, value in scan(answer.text):
                    SENSOR.labels(address, name).set(value)
                ok = True
        except (requests.RequestException, ValueError):
            pass
        took = time.monotonic() - started
        UP.labels(address).set(1 if ok else 0)
        READS.labels(address, "ok" if ok else "failed").inc()
        # The next tick on the grid; ticks passed while reading are missed.
        now = time.monotonic()
        due += interval
        passed = 0
        while due <= now:
            due += interval
            passed += 1
        with stats.lock:
            stats.reads += 1
            stats.failed += 0 if ok else 1
            stats.missed += passed
            stats.latencies.append(took)


def quantile(values, q):
    if not values:
        return 0.0
    ordered = sorted(values)
    return ordered[int(q * (len(ordered) - 1) + 0.5)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--interval", type=float, default=2.0)
    parser.add_argument("--seconds", type=float, default=0.0)
    parser.add_argument("--listen", type=int, default=0, help="metrics port (0: none)")
    parser.add_argument("--spread", action="store_true", help="spread the units' first reads over the interval")
    parser.add_argument("units", nargs="+")
    args = parser.parse_args()

    stats = Stats()
    stop = threading.Event()

    def on_mark(*_):
        print(stats.line("mark"), flush=True)
        with stats.lock:
            stats.latencies = []

    signal.signal(signal.SIGUSR1, on_mark)
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    if args.listen:
        start_http_server(args.listen, addr="127.0.0.1")
    start = time.monotonic()
    threads = []
    for i, address in enumerate(args.units):
        offset = args.interval * i / len(args.units) if args.spread else 0.0
        thread = threading.Thread(target=read_unit, args=(address, start + offset, args.interval, stats, stop),
                                  daemon=True)
        thread.start()
        threads.append(thread)
    stop.wait(args.seconds if args.seconds > 0 else None)
    stop.set()
    for thread in threads:
        thread.join(timeout=11)
    print(stats.line("end"))
    with stats.lock:
        latencies = list(stats.latencies)
    print(f"latency median {quantile(latencies, 0.5):.6f} p99 {quantile(latencies, 0.99):.6f} samples {len(latencies)}")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
