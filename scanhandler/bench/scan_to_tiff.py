#!/usr/bin/env python3
"""Scan-to-TIFF benchmark: Tolvane against scanimage + tiffcp on the same machine.

SANE's test scanner, colour, 200 x 200 mm, at 300 and 600 dpi. Three ways to
get the same LZW TIFF file, interleaved, several runs each:
  (a) scanimage --format=tiff, then tiffcp -c lzw:2 (Tolvane's compression),
      then the uncompressed file removed;
  (b) Tolvane handling the scan event from a cold start, idle delay near 0;
  (c) the same with Tolvane already running.
Prints the medians, the ratios (b)/(a) and (c)/(a), and Tolvane's peak
resident memory beside the raw page size, then one figure line each in the
form scripts/bench reads: a cold scan at most the peer's time at either
resolution, the memory goal at 600 dpi.

Usage: scanhandler/bench/scan_to_tiff.py [--build DIR] [--runs N] [--dpi 300,600] [--smoke]
The build folder defaults to build-release (cmake --preset release). --smoke
makes one small run of each kind, held to no goal.
"""
import argparse
import os
import plistlib
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEVICE = "dnssd://QX%20Ossa%20Test._uscan._tcp.local./?bidi"
WIDTH_MM = HEIGHT_MM = 200.0


def find_tolvane(build):
    for path in (os.path.join(build, "Products/Lumiro.app/Contents/Helpers/Tolvane.app"),
                 os.path.join(build, "Products/Tolvane.app")):
        if os.path.exists(os.path.join(path, "Contents/MacOS/Tolvane")):
            return path
    sys.exit("no Tolvane.app in %s: build it first (cmake --preset release && cmake --build --preset release)" % build)


class Setup:
    """A private home, bus and SANE configuration for the whole run."""

    def __init__(self, build):
        self.build = build
        self.tolvane = find_tolvane(build)
        self.event_url = os.path.join(build, "scanhandler/qx-event-url")
        self.open_url = os.path.join(build, "platform/desktop/qx-open-url")
        self.dir = tempfile.mkdtemp(prefix="qx-bench-")
        home = os.path.join(self.dir, "home")
        env = dict(os.environ)
        env.update(HOME=home, XDG_DATA_HOME=home + "/.local/share", XDG_CONFIG_HOME=home + "/.config",
                   XDG_CACHE_HOME=home + "/.cache", XDG_STATE_HOME=home + "/.local/state",
                   XDG_DATA_DIRS=self.dir + "/system-data", XDG_CONFIG_DIRS=self.dir + "/system-config",
                   XDG_RUNTIME_DIR=self.dir + "/runtime", QX_SYSTEM_ROOT=self.dir + "/system",
                   SANE_CONFIG_DIR=self.dir + "/sane", TMPDIR=self.dir + "/tmp")
        for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DATA_DIRS",
                    "XDG_CONFIG_DIRS", "QX_SYSTEM_ROOT", "SANE_CONFIG_DIR", "TMPDIR"):
            os.makedirs(env[key], exist_ok=True)
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.env = env
        module = self.dir + "/Modules/QX Network Scanner.bundle"
        os.makedirs(module + "/Contents")
        with open(module + "/Contents/Info.plist", "wb") as f:
            plistlib.dump({"CFBundleIdentifier": "com.qx.imagecapture.network"}, f)
        with open(env["SANE_CONFIG_DIR"] + "/dll.conf", "w") as f:
            f.write("test\n")
        with open(env["SANE_CONFIG_DIR"] + "/qx-devices.plist", "wb") as f:
            plistlib.dump({"test:0": {"name": "QX Ossa Test", "serialNumber": "TEST0", "transport": "TCP/IP",
                                      "bonjourServiceName": "QX Ossa Test", "bonjourServiceType": "_uscan._tcp.",
                                      "modulePath": module}}, f)
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1",
                              "--address=unix:path=%s/bus.sock" % self.dir], capture_output=True, text=True,
                             check=True).stdout.split()
        env["DBUS_SESSION_BUS_ADDRESS"], self.bus_pid = bus[0], int(bus[1])
        self.scans = self.dir + "/Scans"
        os.makedirs(self.scans)

    def close(self):
        try:
            os.kill(self.bus_pid, 15)
        except OSError:
            pass
        shutil.rmtree(self.dir, ignore_errors=True)

    def url(self, *args):
        return subprocess.run([self.event_url, *args], capture_output=True, text=True, check=True,
                              env=self.env).stdout.strip()

    def settings(self, idle):
        with open(self.env["XDG_CONFIG_HOME"] + "/com.qx.tolvane.plist", "wb") as f:
            plistlib.dump({"IdleTerminationDelay": idle}, f)

    def configure(self, dpi):
        """Points the task at the folder and sets it to colour TIFF at the resolution."""
        self.settings(0.01)
        url = self.url("--folder", self.scans, DEVICE, "ScanToFile", "configure=yes", "model-name=QX Ossa Test",
                       "serial-number=TEST0")
        subprocess.run([self.tolvane + "/Contents/MacOS/Tolvane", url], env=self.env, check=True,
                       stderr=subprocess.DEVNULL, timeout=60)
        tasks = [os.path.join(d, f) for d, _, fs in os.walk(self.env["XDG_DATA_HOME"] + "/group-containers")
                 for f in fs if f.endswith(".plist")]
        if len(tasks) != 1:
            sys.exit("configuring the task failed: %s" % tasks)
        with open(tasks[0], "rb") as f:
            task = plistlib.load(f)
        # Colour (mode 0) from the flatbed (source 1), as scanimage scans.
        task["ScanPreset"].update(mode=0, resolution=dpi, source=1)
        task["OutputPreset"] = {"CurrentSelectedFileFormat": "TIFF"}
        with open(tasks[0], "wb") as f:
            plistlib.dump(task, f)

    def clear_scans(self):
        for name in os.listdir(self.scans):
            os.unlink(os.path.join(self.scans, name))

    def one_file(self):
        files = [f for f in os.listdir(self.scans) if f.endswith(".tiff")]
        if len(files) != 1:
            sys.exit("expected one saved TIFF file, found %s" % files)
        return os.path.join(self.scans, files[0])


def run_reference(setup, dpi):
    raw = os.path.join(setup.dir, "raw.tiff")
    out = os.path.join(setup.dir, "reference.tiff")
    start = time.monotonic()
    with open(raw, "wb") as f:
        subprocess.run(["scanimage", "-d", "test:0", "--format=tiff", "--mode", "Color", "--resolution", str(dpi),
                        "-l", "0", "-t", "0", "-x", str(WIDTH_MM), "-y", str(HEIGHT_MM)], stdout=f,
                       stderr=subprocess.DEVNULL, env=setup.env, check=True)
    subprocess.run(["tiffcp", "-c", "lzw:2", raw, out], env=setup.env, check=True)
    size = os.path.getsize(raw)
    # Tolvane removes its intermediate page too: the same outcome is one LZW file.
    os.unlink(raw)
    elapsed = time.monotonic() - start
    os.unlink(out)
    return elapsed, size


def run_cold(setup):
    setup.clear_scans()
    setup.settings(0.01)
    url = setup.url(DEVICE, "ScanToFile")
    start = time.monotonic()
    proc = subprocess.Popen([setup.tolvane + "/Contents/MacOS/Tolvane", url], env=setup.env,
                            stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.monotonic() - start
    proc.returncode = status
    if status != 0:
        sys.exit("Tolvane ended with status %d" % status)
    setup.one_file()
    return elapsed, usage.ru_maxrss * 1024


def run_warm(setup, tolvane):
    setup.clear_scans()
    url = setup.url(DEVICE, "ScanToFile")
    start = time.monotonic()
    subprocess.run([setup.open_url, "-a", setup.tolvane, url], env=setup.env, check=True)
    deadline = start + 300
    while time.monotonic() < deadline:
        if any(f.endswith(".tiff") and not f.startswith(".") for f in os.listdir(setup.scans)):
            return time.monotonic() - start
        if tolvane.poll() is not None:
            sys.exit("the running Tolvane ended")
        time.sleep(0.002)
    sys.exit("the warm scan did not finish")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build-release"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--dpi", default="300,600")
    parser.add_argument("--smoke", action="store_true")
    args = parser.parse_args()
    if args.smoke:
        args.runs, args.dpi = 1, "75"
    for tool in ("scanimage", "tiffcp", "dbus-daemon"):
        if not shutil.which(tool):
            sys.exit("%s is missing (scripts/setup installs it)" % tool)
    setup = Setup(os.path.abspath(args.build))
    try:
        for dpi in [int(d) for d in args.dpi.split(",")]:
            setup.configure(dpi)
            ref, cold, warm, peaks = [], [], [], []
            raw = 0
            for _ in range(args.runs):
                t, raw = run_reference(setup, dpi)
                ref.append(t)
                t, peak = run_cold(setup)
                cold.append(t)
                peaks.append(peak)
            # Warm: one Tolvane that stays, the scans interleaved with the reference.
            setup.settings(3600.0)
            tolvane = subprocess.Popen([setup.tolvane + "/Contents/MacOS/Tolvane"], env=setup.env,
                                       stderr=subprocess.DEVNULL)
            time.sleep(1.0)
            try:
                run_warm(setup, tolvane)  # the first brings SANE up
                for _ in range(args.runs):
                    t, raw = run_reference(setup, dpi)
                    ref.append(t)
                    warm.append(run_warm(setup, tolvane))
            finally:
                tolvane.terminate()
                tolvane.wait(30)
            a, b, c = statistics.median(ref), statistics.median(cold), statistics.median(warm)
            peak = max(peaks)
            print("%d dpi, colour, %.0f x %.0f mm, raw page %.1f MB, %d runs each" %
                  (dpi, WIDTH_MM, HEIGHT_MM, raw / 1e6, args.runs))
            spread = lambda xs: "%.3f-%.3f" % (min(xs), max(xs))
            print("  (a) scanimage + tiffcp -c lzw:2  median %.3f s (%s)" % (a, spread(ref)))
            print("  (b) Tolvane, cold start           median %.3f s (%s)   (b)/(a) = %.2f" % (b, spread(cold), b / a))
            print("  (c) Tolvane, already running      median %.3f s (%s)   (c)/(a) = %.2f" % (c, spread(warm), c / a))
            print("  Tolvane's peak resident memory %.1f MB = %.2f x the raw page" % (peak / 1e6, peak / raw))
            goal = (lambda g: " (goal <= %s)" % g) if dpi == 600 else (lambda g: "")
            cold_goal = "" if args.smoke else " (goal <= 1.0)"
            print("scan to TIFF %d dpi, cold: %.3f s vs scanimage+tiffcp %.3f s = %.2fx%s" % (dpi, b, a, b / a, cold_goal))
            print("scan to TIFF %d dpi, running: %.3f s vs scanimage+tiffcp %.3f s = %.2fx" % (dpi, c, a, c / a))
            print("Tolvane peak memory %d dpi: %.1f MB vs raw page %.1f MB = %.2fx%s" %
                  (dpi, peak / 1e6, raw / 1e6, peak / raw, goal("1.3")))
            sys.stdout.flush()
    finally:
        setup.close()


if __name__ == "__main__":
    main()
