#!/usr/bin/python3
"""kx70d's dashboard in a real browser: Debian's chromium, headless, driven by chromium-driver
through python3-selenium, on loopback. kx70d reads real kx70-unit processes (and, for the
hostile-text row, a unit of this script that answers with a crafted reason phrase); one unit
has 30 days of logs made by kx70-loggen. Every process is started here and stopped by its pid.

Usage: dashboard_browser.py KX70D KX70_UNIT KX70_LOGGEN
"""
import base64, http.server, json, os, re, ssl, subprocess, sys, tempfile, threading, time
import urllib.error, urllib.request

from selenium.webdriver.common.by import By

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from dashboard_harness import NET as net, Processes, chromium, clicked_range, free_port, wait_for  # noqa: E402

KX70D, KX70_UNIT, KX70_LOGGEN = sys.argv[1:4]
ZONE = "Europe/Berlin"
os.environ["TZ"] = ZONE
time.tzset()
BOUND = 20  # seconds any wait may take before it counts as failed
LIVE_INTERVAL = 1
# A unit started again binds its port once the connections it closed last have left TIME_WAIT.
RESTART_BOUND = 75
OUTAGE_MINUTES = 180  # of the archive unit's logs, every 37 hours
HOSTILE = '<img src=x onerror="document.title=\'pwned\'">'
work = tempfile.mkdtemp(prefix="kx70-browser-")
processes = Processes()
start, stop = processes.start, processes.stop
failures = []


def fail(text):
    raise AssertionError(text)


def row(name):
    def decorate(function):
        def run(*args):
            begun = time.monotonic()
            try:
                function(*args)
                print(f"ok   {name} ({time.monotonic() - begun:.1f} s)", flush=True)
            except Exception as problem:  # a row fails, the others still run
                failures.append(name)
                print(f"FAIL {name}: {problem}", flush=True)
        return run
    return decorate


def start_unit(last_byte, port, sensors, bound=BOUND):
    """A kx70-unit; started again while its port is still held by the last one's closing connections."""
    log = f"{work}/unit{last_byte}.log"
    command = [KX70_UNIT, "--address", f"{net}.{last_byte}", "--port", str(port), "--sensors", str(sensors), "--percent"]
    process = [start(command, log)]

    def serving():
        if "kx70-unit: serving" in open(log).read():
            return True
        if process[0].poll() is not None:
            process[0] = start(command, log)
        return False
    wait_for(f"kx70-unit on {net}.{last_byte}", serving, bound)
    return process[0]


class HostileUnit(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(500, HOSTILE)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


def http_get(url, headers=None):
    request = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=BOUND) as answer:
            return answer.status, answer.read().decode(), dict(answer.headers)
    except urllib.error.HTTPError as answer:
        return answer.code, answer.read().decode(), dict(answer.headers)


def start_kx70d(config_text, name, extra=()):
    config = f"{work}/{name}.conf"
    open(config, "w").write(config_text)
    log = f"{work}/{name}.log"
    process = start([KX70D, "--config", config, *extra], log, env=dict(os.environ, TZ=ZONE))
    wait_for(f"{name} to listen", lambda: "metrics on" in open(log).read() or process.poll() is not None)
    if process.poll() is not None:
        fail(f"{name} ended: {open(log).read()}")
    return process


def browser():
    return chromium(work, extra_flags=["--ignore-certificate-errors"])


# ---- the log reading of this test, independent of kx70d's ----
def names_changes(folder):
    changes = []
    for line in open(f"{folder}/sensor-names.txt", encoding="utf-8").read().splitlines():
        fields = line.split("\t")
        changes.append((int(fields[0]), [fields[i + 1] for i in range(1, len(fields), 2)]))
    return changes


def logged_lines(folder):
    """Every line of the unit's daily files: (unix seconds, stamp, value texts)."""
    lines = []
    for name in sorted(os.listdir(folder)):
        if not re.fullmatch(r"KX70d\d{8}\.txt", name):
            continue
        for line in open(f"{folder}/{name}", encoding="latin-1", newline="").read().split("\r\n"):
            if not line:
                continue
            stamp, *values = line.split(";")
            moment = time.mktime(time.strptime(stamp, "%Y%m%d%H%M%S"))
            lines.append((int(moment), stamp, values))
    return lines


def expected_buckets(lines, changes, start, step, end):
    buckets = {}
    for moment, _, values in lines:
        if not start <= moment < end:
            continue
        names = changes[0][1]
        for since, columns in changes:
            if since <= moment:
                names = columns
        bucket = start + (moment - start) // step * step
        for column, text in enumerate(values):
            key = (names[column], bucket)
            value = float(text)
            low, high = buckets.get(key, (value, value))
            buckets[key] = (min(low, value), max(high, value))
    return buckets


# The chart's data with the history answer it was drawn from and the span the chart shows,
# read at one moment: the page asks for the range's newest buckets every two seconds.
CHART_DATA = """
const out = [];
for (const quantity of ["temperature", "humidity"]) {
  const g = window.kx70Charts[quantity];
  if (!g) continue;
  const labels = g.getLabels();
  for (let r = 0; r < g.numRows(); r++) {
    const x = Number(g.getValue(r, 0)) / 1000;
    let any = false;
    for (let c = 1; c < labels.length; c++) {
      const v = g.getValue(r, c);
      if (v) { any = true; out.push([labels[c], x, v[0], v[2]]); }
    }
    if (!any) out.push(["(gap)", x, null, null]);
  }
}
const r = window.kx70Charts.temperature.xAxisRange();
return [window.kx70History, out, (r[1] - r[0]) / 1000];
"""

def main():
    # ---- units and logs ----
    live_port, steady_port, hostile_port, kx70d_port = (free_port() for _ in range(4))
    live = start_unit(11, live_port, 3)
    start_unit(12, steady_port, 4)
    hostile_server = http.server.ThreadingHTTPServer((f"{net}.13", hostile_port), HostileUnit)
    threading.Thread(target=hostile_server.serve_forever, daemon=True).start()
    logs = f"{work}/logs"
    archive = f"{logs}/archive"
    end = int(time.time()) - 120
    subprocess.run([KX70_LOGGEN, "--folder", archive, "--days", "30", "--end", str(end), "--interval", "10",
                    "--sensors", "3", "--outage-every", "37", "--outage-minutes", str(OUTAGE_MINUTES)], check=True,
                   stdout=subprocess.DEVNULL)
    os.makedirs(f"{logs}/hostile")
    open(f"{logs}/hostile/sensor-names.txt", "w").write(f"0\tdeg\t{HOSTILE}\r\n")
    for moment in range(end - 3000, end, 60):
        open(f"{logs}/hostile/KX70d{time.strftime('%Y%m%d', time.localtime(moment))}.txt", "a").write(
            time.strftime("%Y%m%d%H%M%S", time.localtime(moment)) + ";21.5\r\n")
    nobody = f"{net}.14"  # nothing listens there: the archive unit stays down and its logs as made
    config = f"""[Collector]
Listen=127.0.0.1:{kx70d_port}
Interval={LIVE_INTERVAL}
LogFolder={logs}
[Unit live]
Address={net}.11
Port={live_port}
[Unit steady]
Address={net}.12
Port={steady_port}
Interval=3600
[Unit hostile]
Address={net}.13
Port={hostile_port}
Interval=3600
[Unit archive]
Address={nobody}
Port={free_port()}
Interval=3600
"""
    start_kx70d(config, "kx70d")
    base = f"http://127.0.0.1:{kx70d_port}"
    wait_for("every unit read once", lambda: all(u["lastGoodRead"] or u["lastErrorTime"]
                                               for u in json.loads(http_get(base + "/api/v1/units")[1])["units"]))
    driver = browser()
    driver.set_script_timeout(BOUND)
    try:
        overview(driver, base)
        down_and_up(driver, base, live, live_port)
        unit_page(driver, base, archive, end)
        live_unit_page(driver, base, f"{logs}/live")
        csv_download(driver, base, archive, end)
        hostile_text(driver, base)
        api_answers(base, end)
    finally:
        driver.quit()
    tls_and_auth(steady_port)


def loaded(driver, url):
    driver.get(url)
    wait_for(f"{url} to load", lambda: driver.execute_script("return document.body.dataset.loaded === 'true'"))


@row("the overview shows every unit, each value as /metrics serves it")
def overview(driver, base):
    loaded(driver, base + "/")
    names = [r.get_attribute("data-unit") for r in driver.find_elements(By.CSS_SELECTOR, "#units tbody tr")]
    if sorted(names) != ["archive", "hostile", "live", "steady"]:
        fail(f"rows {names}")
    metrics = http_get(base + "/metrics")[1]
    shown = driver.find_element(By.CSS_SELECTOR, 'tr[data-unit="steady"]').text
    found = re.findall(r'kx70_(temperature_celsius|relative_humidity_ratio)\{unit="steady",slot="(\d)",sensor="([^"]*)"\} (\S+)', metrics)
    if len(found) != 4:
        fail(f"metrics of steady: {found}")
    for family, slot, sensor, value in found:
        number = float(value) * (100 if family == "relative_humidity_ratio" else 1)
        text = f"{sensor}: {number:g} " + ("%" if family == "relative_humidity_ratio" else "°C")
        if text not in shown:
            fail(f"{text!r} not in the row {shown!r}")


@row("a unit stopped shows as down within an interval and a second, without a reload; back up, the same")
def down_and_up(driver, base, live, port):
    loaded(driver, base + "/")
    state = lambda: driver.execute_script(
        "const s = document.querySelector('tr[data-unit=\"live\"] td:nth-child(2) span'); return s && s.textContent")
    wait_for("live up", lambda: state() == "up")
    driver.execute_script("window.notReloaded = true")
    stop(live)
    begun = time.monotonic()
    wait_for("live shown down", lambda: state() == "down", LIVE_INTERVAL + 1 + 2)
    took_down = time.monotonic() - begun
    start_unit(11, port, 3, RESTART_BOUND)
    begun = time.monotonic()
    wait_for("live shown up", lambda: state() == "up", LIVE_INTERVAL + 1 + 2)
    took_up = time.monotonic() - begun
    if not driver.execute_script("return window.notReloaded === true"):
        fail("the page was reloaded")
    print(f"     down shown after {took_down:.2f} s, up after {took_up:.2f} s (goal {LIVE_INTERVAL + 1} s)")


@row("30 days of logs: the chart's data holds the logs' min and max per bucket, each range, the gap, both names")
def unit_page(driver, base, archive, end):
    loaded(driver, base + "/unit?name=archive")
    lines = logged_lines(archive)
    changes = names_changes(archive)
    for seconds in [3600, 21600, 86400, 604800, 2592000, 31536000]:
        clicked_range(driver, seconds)
        answer, chart, shown = driver.execute_script(CHART_DATA)
        if answer["to"] - answer["from"] < seconds:
            fail(f"range {seconds}: the page shows a history of {answer['from']}-{answer['to']}")
        want = expected_buckets(lines, changes, answer["from"], answer["step"], answer["to"])
        got = {}
        gaps = 0
        for label, start, low, high in chart:
            if label == "(gap)":
                gaps += 1
            else:
                got[(label, int(start))] = (low, high)
        if got != want:
            missing = sorted(set(want) - set(got))[:3]
            extra = sorted(set(got) - set(want))[:3]
            wrong = [(k, got[k], want[k]) for k in want if k in got and got[k] != want[k]][:3]
            fail(f"range {seconds}: missing {missing}, not in the logs {extra}, differing {wrong}")
        if abs(shown - seconds) > 2 * answer["step"] + 60:
            fail(f"range {seconds}: the chart shows {shown} s")
        if seconds >= 604800:
            labels = {label for label, _ in want}
            if gaps == 0 and 2 * answer["step"] <= OUTAGE_MINUTES * 60:  # a bucket falls wholly in an outage
                fail(f"range {seconds}: no gap drawn where the logs have outages")
            if seconds == 2592000 and not {"Outside", "Garden"} <= labels:
                fail(f"the renamed sensor is not under both names: {labels}")


# Counts the writes into the page's live regions, which screen readers read out at each one.
COUNT_LIVE_WRITES = """
window.kx70LiveWrites = 0;
const watch = new MutationObserver((changes) => { window.kx70LiveWrites += changes.length; });
for (const region of document.querySelectorAll("[aria-live]"))
  watch.observe(region, { childList: true, characterData: true, subtree: true });
"""


@row("a live unit's page follows its reads by asking for the newest buckets alone, its chart still the logs'")
def live_unit_page(driver, base, live_folder):
    loaded(driver, base + "/unit?name=live")
    clicked_range(driver, 3600)
    wait_for("the state line", lambda: driver.execute_script("return document.getElementById('state-now').textContent") == "up")
    driver.execute_script(COUNT_LIVE_WRITES)
    loads = driver.execute_script("return window.kx70Loads")
    first = driver.execute_script("return window.kx70History.to")
    step = driver.execute_script("return window.kx70History.step")
    wait_for("two newest parts", lambda: driver.execute_script("return window.kx70History.to") >= first + 4)
    answer, chart, shown = driver.execute_script(CHART_DATA)
    if driver.execute_script("return window.kx70Loads") != loads:
        fail("the whole range was asked for again instead of its newest buckets")
    window_end, history_end = driver.execute_script(
        "return [window.kx70Charts.temperature.xAxisRange()[1] / 1000, window.kx70History.to]")
    if window_end != history_end:
        fail(f"the chart's window ends at {window_end}, not with its newest buckets at {history_end}")
    writes = driver.execute_script("return window.kx70LiveWrites")
    if writes:
        fail(f"the state line's live parts were written {writes} times while the unit stayed up")
    # Buckets that ended a read before the page's last answer: their lines are all in the logs.
    settled = answer["to"] - step - LIVE_INTERVAL - 1
    lines = [(m, stamp, [v.replace(",", ".") for v in values]) for m, stamp, values in logged_lines(live_folder)]
    want = {k: v for k, v in expected_buckets(lines, names_changes(live_folder), answer["from"], step, answer["to"]).items()
            if k[1] < settled}
    got = {(label, int(start)): (low, high) for label, start, low, high in chart if label != "(gap)" and start < settled}
    if not want or got != want:
        wrong = [(k, got.get(k), want.get(k)) for k in sorted(set(want) | set(got)) if got.get(k) != want.get(k)][:3]
        fail(f"{len(want)} buckets in the logs; the chart differs at {wrong}")
    if max(start for _, start in got) < first - 2 * step:
        fail("the chart did not move on with the reads")


@row("the CSV download equals the log lines of the range")
def csv_download(driver, base, archive, end):
    loaded(driver, base + "/unit?name=archive")
    clicked_range(driver, 3600)
    href = driver.find_element(By.ID, "csv").get_attribute("href")
    text = driver.execute_async_script(
        "const done = arguments[arguments.length - 1]; fetch(arguments[0]).then(r => r.text()).then(done)", href)
    start, stop_at = (int(v) for v in re.search(r"from=(\d+)&to=(\d+)", href).groups())
    rows = text.split("\r\n")
    if rows[0] != "time,Room,Outside / Garden,Humidity" and rows[0] != "time,Room,Garden,Humidity":
        fail(f"header {rows[0]!r}")
    want = []
    for moment, stamp, values in logged_lines(archive):
        if start <= moment < stop_at:
            offset = time.strftime("%z", time.localtime(moment))
            iso = time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(moment)) + offset[:3] + ":" + offset[3:]
            want.append(",".join([iso, *values]))
    if rows[1:-1] != want or rows[-1] != "":
        fail(f"{len(rows) - 2} rows, {len(want)} log lines in the range; first {rows[1:3]} against {want[:2]}")


@row("a hostile sensor name and error text show as text and change nothing")
def hostile_text(driver, base):
    loaded(driver, base + "/")
    title = driver.title
    error = driver.find_element(By.CSS_SELECTOR, 'tr[data-unit="hostile"] .error').text
    if HOSTILE not in error:
        fail(f"error shown as {error!r}")
    loaded(driver, base + "/unit?name=hostile")
    wait_for("the legend", lambda: driver.find_elements(By.CSS_SELECTOR, "#legend label"))
    legend = driver.find_element(By.ID, "legend").text
    if HOSTILE not in legend:
        fail(f"legend {legend!r}")
    images = driver.execute_script("return document.querySelectorAll('img').length")
    if driver.title == "pwned" or images or title == "pwned":
        fail(f"the text ran: title {driver.title!r}, {images} images")


@row("the API: bad parameters 400 with a reason, unknown units 404, ten years without logs")
def api_answers(base, end):
    cases = [
        ("/api/v1/history?from=1&to=2", 400, "unit is missing"),
        ("/api/v1/history?unit=archive&from=x", 400, "from must be a whole number of Unix seconds"),
        ("/api/v1/history?unit=archive&from=10&to=5", 400, "to must be after from"),
        ("/api/v1/history?unit=archive&points=2001", 400, "points must be a whole number from 1 to 2000"),
        ("/api/v1/history?unit=archive&points=0", 400, "points must be a whole number from 1 to 2000"),
        ("/api/v1/export?unit=archive&to=-5", 400, "to must be a whole number of Unix seconds"),
        ("/api/v1/history?unit=nobody", 404, "no unit named nobody"),
        ("/api/v1/export?unit=nobody", 404, "no unit named nobody"),
        ("/api/v1/nothing", 404, "no such API: /api/v1/nothing"),
    ]
    for path, status, reason in cases:
        got, body, headers = http_get(base + path)
        if got != status or body != reason + "\n" or "nosniff" not in headers.get("X-Content-Type-Options", ""):
            fail(f"{path}: {got} {body!r}")
    ten_years = end - 10 * 366 * 86400
    got, body, _ = http_get(f"{base}/api/v1/history?unit=archive&from={ten_years - 10 * 366 * 86400}&to={ten_years}&points=2000")
    history = json.loads(body)
    if got != 200 or history["sensors"] != [] or history["step"] < 86400:
        fail(f"ten years without logs: {got} {body[:200]}")


@row("behind TLS and basic auth the dashboard loads with the right password and not without")
def tls_and_auth(steady_port):
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-addext",
                    "subjectAltName=IP:127.0.0.1", "-days", "2", "-keyout", f"{work}/server.key", "-out",
                    f"{work}/server.crt"], check=True, capture_output=True)
    password = "right horse battery"
    hashed = subprocess.run(["htpasswd", "-nbB", "viewer", password], check=True, capture_output=True,
                            text=True).stdout.strip().split(":", 1)[1]
    open(f"{work}/web.yml", "w").write(f"tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
                                       f"basic_auth_users:\n  viewer: {hashed}\n")
    port = free_port()  # taken when needed: another run may have bound an earlier pick since
    start_kx70d(f"[Collector]\nListen=127.0.0.1:{port}\nInterval=2\nWebConfigFile={work}/web.yml\n"
                f"[Unit steady]\nAddress={net}.12\nPort={steady_port}\n", "kx70d-tls")
    base = f"https://127.0.0.1:{port}"
    driver = browser()
    try:
        unverified = ssl.create_default_context()
        unverified.check_hostname = False
        unverified.verify_mode = ssl.CERT_NONE
        try:
            urllib.request.urlopen(base + "/", timeout=BOUND, context=unverified)
            fail("the dashboard answered without a password")
        except urllib.error.HTTPError as answer:
            if answer.code != 401:
                fail(f"without a password: {answer.code}")
        driver.get(base + "/")
        if driver.find_elements(By.ID, "units"):
            fail("the dashboard loaded without a password")
        driver.execute_cdp_cmd("Network.enable", {})
        token = base64.b64encode(f"viewer:{password}".encode()).decode()
        driver.execute_cdp_cmd("Network.setExtraHTTPHeaders", {"headers": {"Authorization": "Basic " + token}})
        loaded(driver, base + "/")
        if not driver.find_elements(By.CSS_SELECTOR, 'tr[data-unit="steady"]'):
            fail("no unit shown with the password")
    finally:
        driver.quit()


try:
    main()
except Exception as problem:
    failures.append(f"set-up: {problem}")
    print(f"FAIL set-up: {problem}")
finally:
    processes.stop_all()
    subprocess.run(["rm", "-rf", work])
if failures:
    print("failed:", "; ".join(failures))
    sys.exit(1)
