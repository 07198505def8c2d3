#!/usr/bin/python3
"""Makes the README's pictures of kx70d's dashboard: the overview of a few simulated units,
and one unit's page with 30 days of logs (made by kx70-loggen), light and dark, in Debian's
headless chromium. Called by scripts/dashboard-pictures.sh.

Usage: dashboard_pictures.py KX70D KX70_UNIT KX70_LOGGEN DOCS_FOLDER
"""
import subprocess, sys, tempfile, time

from dashboard_harness import NET as net, Processes, chromium, free_port, wait_for

KX70D, KX70_UNIT, KX70_LOGGEN, DOCS = sys.argv[1:5]
work = tempfile.mkdtemp(prefix="kx70-pictures-")
processes = Processes()
start = processes.start


def main():
    logs = f"{work}/logs"
    names = ["hall", "cellar", "attic", "greenhouse", "garage"]
    for seed, name in enumerate(names[:4]):  # the greenhouse's logs for its page, the others' for the sparklines
        subprocess.run([KX70_LOGGEN, "--folder", f"{logs}/{name}", "--days", "30" if name == "greenhouse" else "1",
                        "--sensors", "4", "--seed", str(seed + 1), "--end", str(int(time.time()))], check=True,
                       stdout=subprocess.DEVNULL)
    config = f"[Collector]\nListen=127.0.0.1:{free_port()}\nInterval=2\nLogFolder={logs}\n"
    for index, name in enumerate(names):
        port = free_port()
        if name != "garage":  # a unit that is down
            log = f"{work}/{name}.log"
            start([KX70_UNIT, "--address", f"{net}.{index + 10}", "--port", str(port), "--sensors", "4", "--percent"], log)
            wait_for(f"unit {name}", lambda: "serving" in open(log).read())
        config += f"[Unit {name}]\nAddress={net}.{index + 10}\nPort={port}\n"
    open(f"{work}/kx70d.conf", "w").write(config)
    start([KX70D, "--config", f"{work}/kx70d.conf"], f"{work}/kx70d.log")
    wait_for("kx70d", lambda: "metrics on" in open(f"{work}/kx70d.log").read())
    base = "http://" + config.split("Listen=")[1].split("\n")[0]

    driver = chromium(work, "1100,900", ["--hide-scrollbars"])
    try:
        def shoot(url, name, dark, ready):
            driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                   {"features": [{"name": "prefers-color-scheme", "value": "dark" if dark else "light"}]})
            driver.get(base + url)
            wait_for(name, lambda: driver.execute_script(ready))
            driver.save_screenshot(f"{DOCS}/{name}.png")
            print(f"{DOCS}/{name}.png")
        every_unit_read = ("return document.body.dataset.loaded === 'true' && "
                           "[...document.querySelectorAll('#units .spark')].filter(s => s.children.length).length >= 4")
        shoot("/", "kx70d-dashboard", False, every_unit_read)
        unit_ready = "return (window.kx70Loads || 0) > 0"
        shoot("/unit?name=greenhouse", "kx70d-unit", False, unit_ready)
        shoot("/unit?name=greenhouse", "kx70d-unit-dark", True, unit_ready)
    finally:
        driver.quit()


try:
    main()
finally:
    processes.stop_all()
    subprocess.run(["rm", "-rf", work])
