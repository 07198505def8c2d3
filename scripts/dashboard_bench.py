#!/usr/bin/python3
"""The dashboard's bench, each figure against its goal, in one run:

  history   a 30-day chart of a 7-sensor unit read every 2 s (1.3 million lines), 1,000 points:
            kx70d's /api/v1/history cold (nothing cached, files in the page cache) and warm,
            against Prometheus' query_range (min_over_time, max_over_time, avg_over_time at
            the same step) on the same lines, loaded with promtool tsdb create-blocks-from
            openmetrics
  overview  the overview of 1,000 units in headless chromium: first complete render, bytes
            on the wire
  memory    kx70d's resident memory with 10 dashboards open against none, and its CPU per read

Usage: dashboard_bench.py KX70D KX70_UNIT KX70_LOGGEN [ROW ...]   (rows: history overview memory)
"""
import json, os, re, signal, socket, statistics, subprocess, sys, tempfile, time, urllib.parse, urllib.request

KX70D, KX70_UNIT, KX70_LOGGEN = sys.argv[1:4]
ROWS = sys.argv[4:] or ["history", "overview", "memory"]
work = tempfile.mkdtemp(prefix="kx70-dashboard-bench-")
processes = []
net = f"127.{100 + os.getpid() % 100}.{os.getpid() // 100 % 250}"
results = []


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, test, bound=120):
    deadline = time.monotonic() + bound
    while True:
        value = test()
        if value:
            return value
        if time.monotonic() > deadline:
            sys.exit(f"gave up waiting for {what}")
        time.sleep(0.05)


def start(command, log):
    process = subprocess.Popen(command, stdout=open(log, "w"), stderr=subprocess.STDOUT)
    processes.append(process)
    return process


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=30)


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
    wait_for(name, lambda: "metrics on" in open(log).read() or process.poll() is not None)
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
            out.write(f"# TYPE kx70_value gauge\n" if slot == 0 else "")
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
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    options = Options()
    for flag in ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", f"--user-data-dir={tempfile.mkdtemp(dir=work)}",
                 "--window-size=1200,900"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.binary_location = "/usr/bin/chromium"
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def fleet(units, logs=""):
    """kx70d reading `units` units, spread over ten kx70-unit processes."""
    ports = []
    for i in range(10):
        port = free_port()
        log = f"{work}/unit{i}.log"
        start([KX70_UNIT, "--address", f"{net}.{20 + i}", "--port", str(port), "--sensors", "4", "--percent"], log)
        wait_for("kx70-unit", lambda: "serving" in open(log).read())
        ports.append(port)
    port = free_port()
    config = f"[Collector]\nListen=127.0.0.1:{port}\nInterval=2\nSpread=yes\n" + (f"LogFolder={logs}\n" if logs else "")
    for u in range(units):
        config += f"[Unit u{u:04d}]\nAddress={net}.{20 + u % 10}\nPort={ports[u % 10]}\n"
    process = start_kx70d(config, f"kx70d-fleet-{units}")
    base = f"http://127.0.0.1:{port}"
    wait_for("every unit read", lambda: all(u["lastGoodRead"] for u in json.loads(get(base + "/api/v1/units"))["units"]))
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
            wait_for("the overview", lambda: driver.execute_script("return window.kx70FirstRender !== undefined"))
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
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def reads(base):
    text = get(base + "/metrics").decode()
    return sum(float(v) for v in re.findall(r'kx70_reads_total\{unit="[^"]*",outcome="ok"\} (\S+)', text))


def memory_row():
    print("memory: 1,000 units with a day of logs each, 10 dashboards open against none", flush=True)
    logs = f"{work}/fleet-logs"
    end = int(time.time()) - 60
    for u in range(1000):
        subprocess.run([KX70_LOGGEN, "--folder", f"{logs}/u{u:04d}", "--days", "1", "--sensors", "4", "--interval", "10",
                        "--outage-every", "0", "--end", str(end), "--seed", str(u + 1)], check=True, stdout=subprocess.DEVNULL)
    process, base = fleet(1000, logs)
    window = 30

    def settle():
        cpu, count = cpu_seconds(process.pid), reads(base)
        time.sleep(window)  # a fixed window of load to measure over, not a wait for an event
        return resident_kib(process.pid), (cpu_seconds(process.pid) - cpu) / max(1, reads(base) - count) * 1000
    rss_none, cpu_none = settle()
    drivers = []
    try:
        for i in range(10):
            driver = browser()
            driver.get(base + ("/" if i % 2 == 0 else f"/unit?name=u{i * 97:04d}"))
            drivers.append(driver)
        for driver in drivers:
            wait_for("a dashboard", lambda: driver.execute_script("return document.body.dataset.loaded === 'true'"))
        for i, driver in enumerate(drivers):
            if i % 2:
                driver.find_element("css selector", '[data-range="86400"]').click()
        rss_ten, cpu_ten = settle()
    finally:
        for driver in drivers:
            driver.quit()
    figure("memory", "resident, no dashboard", rss_none / 1024, "MiB", "", True)
    figure("memory", "resident, 10 dashboards open", rss_ten / 1024, "MiB", "", True)
    figure("memory", "growth with 10 dashboards", (rss_ten - rss_none) / 1024, "MiB", "≤ 64 MiB", rss_ten - rss_none <= 64 * 1024)
    figure("memory", "CPU per read, no dashboard", cpu_none, "ms", "", True, 3)
    figure("memory", "CPU per read, 10 dashboards", cpu_ten, "ms", "no worse than without (10 % noise)", cpu_ten <= cpu_none * 1.1, 3)
    stop(process)


try:
    for row in ROWS:
        {"history": history_row, "overview": overview_row, "memory": memory_row}[row]()
finally:
    for process in processes:
        stop(process)
    subprocess.run(["rm", "-rf", work])

print("\n| row | figure | measured | goal | met |\n|---|---|---|---|---|")
for result in results:
    print("| " + " | ".join(result) + " |")
sys.exit(0 if all(r[4] == "yes" for r in results) else 1)
