"""What the dashboard's browser test, its bench and its pictures share: free loopback ports,
a per-process loopback network, waiting on an event with a bound, processes started and
stopped by their pid, Debian's headless chromium driven by chromium-driver, and a click on a
unit page's range that waits for that range's own history.

Imported from scripts/ (the browser test puts this folder on its path)."""
import os, signal, socket, subprocess, tempfile, time

# A per-process loopback network for simulated units, so parallel runs never collide.
NET = f"127.{100 + os.getpid() % 100}.{os.getpid() // 100 % 250}"

# Below the kernel's ephemeral range (32768 up), which every outgoing connection draws from:
# a port taken there by bind(0) may be some connection's by the time a server binds it.
_FIRST_PORT, _PORT_COUNT = 20000, 12000
_next_port = os.getpid() * 7919 % _PORT_COUNT


def free_port():
    """A port free on 127.0.0.1, from a starting place of this process's own."""
    global _next_port
    for _ in range(_PORT_COUNT):
        port = _FIRST_PORT + _next_port
        _next_port = (_next_port + 1) % _PORT_COUNT
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    raise RuntimeError("no free port")


def wait_for(what, test, bound=20):
    """test()'s first true value, asked every 50 ms; TimeoutError after bound seconds."""
    deadline = time.monotonic() + bound
    while True:
        value = test()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"gave up waiting for {what} after {bound} s")
        time.sleep(0.05)


class Processes:
    """Processes started with their output in a log, each stopped by its pid."""

    def __init__(self):
        self.started = []

    def start(self, command, log, env=None):
        process = subprocess.Popen(command, stdout=open(log, "w"), stderr=subprocess.STDOUT, env=env)
        self.started.append(process)
        return process

    @staticmethod
    def stop(process, bound=30):
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=bound)

    def stop_all(self):
        for process in self.started:
            self.stop(process)


def chromium(folder, window_size="1200,900", extra_flags=()):
    """Debian's chromium, headless, with a profile of its own in a new folder under folder."""
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    options = Options()
    for flag in ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", f"--user-data-dir={tempfile.mkdtemp(dir=folder)}",
                 f"--window-size={window_size}", *extra_flags]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.binary_location = "/usr/bin/chromium"
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


# Keeps the first history a unit's page shows of a range asked for whole, from the event the
# page tells each history by.
_AWAIT_RANGE = """
window.kx70Awaited = null;
const span = arguments[0];
document.addEventListener("kx70-history", function shown(event) {
  if (event.detail.span !== span || !event.detail.whole) return;
  document.removeEventListener("kx70-history", shown);
  window.kx70Awaited = window.kx70History;
});
"""


def clicked_range(driver, seconds, bound=20):
    """Clicks a unit page's range button and waits for that range's own answer: an earlier range's
    answer still on its way, or a poll's newest buckets, would be another history than the one asked for."""
    driver.execute_script(_AWAIT_RANGE, seconds)
    driver.find_element("css selector", f'[data-range="{seconds}"]').click()
    return wait_for(f"the history of range {seconds}", lambda: driver.execute_script("return window.kx70Awaited"), bound)
