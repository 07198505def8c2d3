#!/usr/bin/python3
"""The dashboard's bench, each figure against its goal, in one run:

  history   a 30-day chart of a 7-sensor unit read every 2 s (1.3 million lines), 1,000 points:
            kx70d's /api/v1/history cold (nothing cached, files in the page cache) and warm,
            against Prometheus' query_range (min_over_time, max_over_time, avg_over_time at
            the same step) on the same lines, loaded with promtool tsdb create-blocks-from
            openmetrics
  overview  the overview of 1,000 units in headless chromium: first complete render, bytes
            on the wire
  memory    kx70d's resident memory with 1,000 units x 30 days of logs and 10 dashboards open
            (five overviews, five unit pages showing 30 days) against none, and its CPU per
            read, in alternating rounds (none, 10, none, 10 ...) with medians and their spread

Usage: dashboard_bench.py KX70D KX70_UNIT KX70_LOGGEN [ROW ...]   (rows: history overview memory)
"""
import contextlib, json, os, re, statistics, subprocess, sys, tempfile, time, urllib.parse, urllib.request

from dashboard_harness import NET as net, Processes, chromium, clicked_range, free_port, wait_for

KX70D, KX70_UNIT, KX70_LOGGEN = sys.argv[1:4]
ROWS = sys.argv[4:] or ["history", "overview", "memory"]
work = tempfile.mkdtemp(prefix="kx70-dashboard-bench-")
processes = Processes()
start, stop = processes.start, processes.stop
BOUND = 120  # seconds a start or a first read of the fleet may take
results = []


def get(url):
    with urllib.request.urlopen(url, timeout=60) as answer:
        return answer.read()


def timed_get(url):
    begun = time.perf_counter()
    body = get(url)
    return (time.perf_counter() - begun) * 1000, body


def start_kx70d(config, name):
    open(f"{work}/{name}.conf", "w").write(config)
    log = f"{work}/{name}.log"
    process = start([KX70D, "--config", f"{work}/{name}.conf"], log)
    wait_for(name, lambda: "metrics on" in open(log).read() or process.poll() is not None, BOUND)
    if process.poll() is not None:
        sys.exit(open(log).read())
    return process


def figure(row, what, value, unit, goal, met, digits=1):
    text = f"{value:,.{digits}f} {unit}" if isinstance(value, float) else f"{value} {unit}"
    results.append((row, what, text, goal, "yes" if met else "NO"))
    print(f"  {what}: {text}" + (f" (goal {goal})" if goal else ""), flush=True)


def history_row():
    print("history: 30 days of a 7-sensor unit every 2 s", flush=True)
    logs = f"{work}/logs"
    end = int(time.time()) // 60 * 60 - 3600
    subprocess.run([KX70_LOGGEN, "--folder", f"{logs}/bench", "--days", "30", "--sensors", "7", "--interval", "2",
                    "--outage-every", "0", "--end", str(end)], check=True, stdout=subprocess.DEVNULL)
    files = sorted(f for f in os.listdir(f"{logs}/bench") if f.startswith("KX70d"))
    lines = 0
    for name in files:  # into the page cache, as a machine that has run a while holds them
        with open(f"{logs}/bench/{name}", "rb") as f:
            lines += f.read().count(b"\n")
    port = free_port()
    start_kx70d(f"[Collector]\nListen=127.0.0.1:{port}\nLogFolder={logs}\n[Unit bench]\nAddress={net}.9\n"
                f"Port={free_port()}\nInterval=3600\n", "kx70d-history")
    frm = end - 30 * 86400
    url = f"http://127.0.0.1:{port}/api/v1/history?unit=bench&from={frm}&to={end}&points=1000"
    cold, body = timed_get(url)
    step = json.loads(body)["step"]
    warm = statistics.median(timed_get(url)[0] for _ in range(20))
    figure("history", f"kx70d cold ({lines:,} lines)", cold, "ms", "≤ 500 ms", cold <= 500)
    figure("history", "kx70d warm (median of 20)", warm, "ms", "≤ 20 ms, no slower than Prometheus", warm <= 20)

    # The same lines for Prometheus: one series per sensor.
    names = ["Room", "Outside", "Sensor_3", "Sensor_4", "Sensor_5", "Sensor_6", "Humidity"]
    om = f"{work}/history.om"
    with open(om, "w") as out:
        for slot, name in enumerate(names):
            out.write("# TYPE kx70_value gauge\n" if slot == 0 else "")
        for name in files:
            for line in open(f"{logs}/bench/{name}", newline=""):
                stamp, *values = line.rstrip("\r\n").split(";")
                moment = int(time.mktime(time.strptime(stamp, "%Y%m%d%H%M%S")))
                for slot, value in enumerate(values):
                    out.write(f'kx70_value{{slot="{slot + 1}"}} {value} {moment}\n')
        out.write("# EOF\n")
    tsdb = f"{work}/tsdb"
    begun = time.monotonic()
    subprocess.run(["promtool", "tsdb", "create-blocks-from", "openmetrics", om, tsdb], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    print(f"  (promtool loaded the lines in {time.monotonic() - begun:.0f} s)", flush=True)
    os.remove(om)
    prom_port = free_port()
    open(f"{work}/prometheus.yml", "w").write("global:\n  scrape_interval: 1h\n")
    start(["prometheus", f"--config.file={work}/prometheus.yml", f"--storage.tsdb.path={tsdb}",
           f"--web.listen-address=127.0.0.1:{prom_port}", "--storage.tsdb.retention.time=100y"], f"{work}/prometheus.log")
    base = f"http://127.0.0.1:{prom_port}"
    wait_for("prometheus to be ready", lambda: _reachable(base + "/-/ready"), 600)

    def query_range():
        total = 0.0
        for function in ["min_over_time", "max_over_time", "avg_over_time"]:
            query = urllib.parse.urlencode({"query": f"{function}(kx70_value[{step}s])", "start": frm + step,
                                            "end": end, "step": step})
            took, body = timed_get(f"{base}/api/v1/query_range?{query}")
            if json.loads(body)["status"] != "success":
                sys.exit(body[:300])
            total += took
        return total
    prom_cold = query_range()
    prom_warm = statistics.median(query_range() for _ in range(10))
    figure("history", "Prometheus query_range, the three functions, first", prom_cold, "ms", "(for comparison)", True)
    figure("history", "Prometheus query_range, the three functions, median of 10", prom_warm, "ms", "(for comparison)", True)
    figure("history", "kx70d warm against Prometheus", warm / prom_warm, "×", "≤ 1", warm <= prom_warm, 3)


def _reachable(url):
    try:
        get(url)
        return True
    except Exception:
        return False


def browser():
    return chromium(work)


def fleet(units, logs=""):
    """kx70d reading `units` units, spread over ten kx70-unit processes."""
    ports = []
    for i in range(10):
        port = free_port()
        log = f"{work}/unit{i}.log"
        start([KX70_UNIT, "--address", f"{net}.{20 + i}", "--port", str(port), "--sensors", "4", "--percent"], log)
        wait_for("kx70-unit", lambda: "serving" in open(log).read(), BOUND)
        ports.append(port)
    port = free_port()
    config = f"[Collector]\nListen=127.0.0.1:{port}\nInterval=2\nSpread=yes\n" + (f"LogFolder={logs}\n" if logs else "")
    for u in range(units):
        config += f"[Unit u{u:04d}]\nAddress={net}.{20 + u % 10}\nPort={ports[u % 10]}\n"
    process = start_kx70d(config, f"kx70d-fleet-{units}")
    base = f"http://127.0.0.1:{port}"
    wait_for("every unit read", lambda: all(u["lastGoodRead"] for u in json.loads(get(base + "/api/v1/units"))["units"]),
             BOUND)
    return process, base


MEASURE_OVERVIEW = """
const nav = performance.getEntriesByType("navigation")[0];
const bytes = [nav, ...performance.getEntriesByType("resource")].reduce((sum, e) => sum + e.transferSize, 0);
return [window.kx70FirstRender - nav.startTime, bytes, document.querySelectorAll("#units tbody tr").length];
"""


def overview_row():
    print("overview: 1,000 units in headless chromium", flush=True)
    process, base = fleet(1000)
    driver = browser()
    try:
        driver.get(base + "/")  # a first visit fills nothing: every answer is no-store or revalidated
        renders, sizes = [], []
        for _ in range(5):
            driver.execute_cdp_cmd("Network.clearBrowserCache", {})
            driver.get(base + "/")
            wait_for("the overview", lambda: driver.execute_script("return window.kx70FirstRender !== undefined"), BOUND)
            took, size, rows = driver.execute_script(MEASURE_OVERVIEW)
            if rows != 1000:
                sys.exit(f"{rows} rows")
            renders.append(took)
            sizes.append(size)
    finally:
        driver.quit()
    render = statistics.median(renders)
    size = statistics.median(sizes) / 1024
    figure("overview", "first complete render (median of 5)", render, "ms", "≤ 1,000 ms", render <= 1000)
    figure("overview", "bytes on the wire", size, "KiB", "≤ 300 KB (293 KiB)", size * 1024 <= 300000)
    stop(process)


def resident_kib(pid):
    return int(re.search(r"VmRSS:\s+(\d+)", open(f"/proc/{pid}/status").read()).group(1))


def cpu_seconds(pid):
    """kx70d's CPU time so far: all its threads' (ended ones too), and its main thread's, which reads the units."""
    def ticks(stat):
        fields = open(stat).read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return ticks(f"/proc/{pid}/stat"), ticks(f"/proc/{pid}/task/{pid}/stat")


def reads(base):
    text = get(base + "/metrics").decode()
    return sum(float(v) for v in re.findall(r'kx70_reads_total\{unit="[^"]*",outcome="ok"\} (\S+)', text))


@contextlib.contextmanager
def on_cpus(cpus):
    """Processes started inside run on cpus: children inherit the affinity."""
    before = os.sched_getaffinity(0)
    os.sched_setaffinity(0, cpus)
    try:
        yield
    finally:
        os.sched_setaffinity(0, before)


ROUNDS = 4  # of each kind, in turn
WINDOW = 20  # seconds of load measured per round


KINDS = {"none": "no dashboard", "ten": "10 dashboards", "elsewhere": "10 on another kx70d"}


def memory_row():
    print("memory: 1,000 units with 30 days of logs each, 10 dashboards open against none, in alternating rounds",
          flush=True)
    logs = f"{work}/fleet-logs"
    end = int(time.time()) - 60
    # A line a minute: history keeps a summary per minute, so finer lines would cost the cache
    # no more, only disk.
    for u in range(1000):
        subprocess.run([KX70_LOGGEN, "--folder", f"{logs}/u{u:04d}", "--days", "30", "--sensors", "4", "--interval", "60",
                        "--outage-every", "0", "--end", str(end), "--seed", str(u + 1)], check=True, stdout=subprocess.DEVNULL)
    # Users watch from other computers; here the browsers run beside kx70d. They get CPUs of
    # their own and stay open in every round: on a blank page, on this kx70d's dashboards, or on
    # the same dashboards of another kx70d (the same fleet's names and logs, its units down),
    # which loads the machine as the dashboards do and leaves this kx70d alone.
    cpus = sorted(os.sched_getaffinity(0))
    fleet_cpus, browser_cpus = (cpus[:len(cpus) // 2], cpus[len(cpus) // 2:]) if len(cpus) >= 4 else (cpus, cpus)
    with on_cpus(fleet_cpus):
        process, base = fleet(1000, logs)
    decoy_port = free_port()
    decoy = f"[Collector]\nListen=127.0.0.1:{decoy_port}\nInterval=2\nSpread=yes\nLogFolder={logs}\n" + "".join(
        f"[Unit u{u:04d}]\nAddress={net}.250\nPort={decoy_port}\n" for u in range(1000))
    with on_cpus(browser_cpus):
        start_kx70d(decoy, "kx70d-elsewhere")
    served = {"ten": base, "elsewhere": f"http://127.0.0.1:{decoy_port}"}
    pages = ["/" if i % 2 == 0 else f"/unit?name=u{i * 97:04d}" for i in range(10)]

    def measure():
        (cpu, main), count = cpu_seconds(process.pid), reads(base)
        time.sleep(WINDOW)  # a fixed window of load to measure over, not a wait for an event
        (cpu_after, main_after), done = cpu_seconds(process.pid), max(1, reads(base) - count)
        # The main thread's share can come out a hair above the whole in floating point.
        main_share = min(main_after - main, cpu_after - cpu)
        return (cpu_after - cpu) / done * 1000, main_share / done * 1000, resident_kib(process.pid)

    rss_before = resident_kib(process.pid)
    rounds = {kind: [] for kind in KINDS}
    drivers = []
    try:
        with on_cpus(browser_cpus):
            drivers = [browser() for _ in pages]
        for number in range(len(KINDS) * ROUNDS):
            kind = list(KINDS)[number % len(KINDS)]
            for driver, page in zip(drivers, pages):
                driver.get(served[kind] + page if kind in served else "about:blank")
            if kind in served:
                for driver, page in zip(drivers, pages):
                    wait_for("a dashboard", lambda: driver.execute_script("return document.body.dataset.loaded === 'true'"),
                             BOUND)
                    if page != "/":
                        clicked_range(driver, 2592000, BOUND)
            per_read, main, rss = measure()
            rounds[kind].append((per_read, main, rss))
            print(f"  round {number + 1}, {KINDS[kind]:19}: {per_read:.3f} ms per read ({main:.3f} on the reading "
                  f"thread, {per_read - main:.3f} on the others), {rss / 1024:.1f} MiB", flush=True)
    finally:
        for driver in drivers:
            driver.quit()

    rss_ten = max(r[2] for r in rounds["ten"])
    figure("memory", "resident, no dashboard yet", rss_before / 1024, "MiB", "", True)
    figure("memory", "resident, 10 dashboards open (largest round)", rss_ten / 1024, "MiB", "", True)
    figure("memory", "growth with 10 dashboards", (rss_ten - rss_before) / 1024, "MiB", "≤ 64 MiB",
           rss_ten - rss_before <= 64 * 1024)
    medians = {}
    for kind, name in KINDS.items():
        values = [r[0] for r in rounds[kind]]
        medians[kind] = statistics.median(values)
        goal, met = "", True
        if kind == "ten":
            goal, met = "no worse than without (10 % noise)", medians["ten"] <= medians["none"] * 1.1
        elif kind == "elsewhere":
            goal, met = "10 dashboards here no worse than this (10 % noise)", medians["ten"] <= medians["elsewhere"] * 1.1
        figure("memory", f"CPU per read, {name} (median of {ROUNDS}; {min(values):.3f}–{max(values):.3f})",
               medians[kind], "ms", goal, met, 3)
    off_thread = {kind: statistics.median(r[0] - r[1] for r in rounds[kind]) for kind in KINDS}
    figure("memory", "of which off the reading thread (the endpoint's), " + " / ".join(KINDS.values()) + " (medians)",
           " / ".join(f"{off_thread[kind]:.3f}" for kind in KINDS), "ms", "", True)
    stop(process)


try:
    for row in ROWS:
        {"history": history_row, "overview": overview_row, "memory": memory_row}[row]()
finally:
    processes.stop_all()
    subprocess.run(["rm", "-rf", work])

print("\n| row | figure | measured | goal | met |\n|---|---|---|---|---|")
for result in results:
    print("| " + " | ".join(result) + " |")
sys.exit(0 if all(r[4] == "yes" for r in results) else 1)
