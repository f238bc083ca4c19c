#!/usr/bin/env python3
"""Feeds status-line readings through the real Tessgate into a running Brelt and measures it.

Started by bench/inbox-load.sh with a prepared home. It starts Brelt, runs `sessions` Claude Code
sessions (bench/support/inbox-load-session.c, compiled here with cc) that each run Tessgate `rate`
times a second for `seconds` seconds, kills Brelt with SIGKILL at BRELT_BENCH_KILLS (default 3)
random moments, one in each equal part of the middle 80 % of the run, and starts it again at once
each time (the readings keep coming), then waits until the inbox is empty, ends Brelt with SIGTERM
and reads its state file. With BRELT_BENCH_NO_KILL set (to anything but empty), the one Brelt takes
every reading: a run for its memory.

The clock, where it can be stepped: with BRELT_BENCH_FAKETIME naming libfaketime, every Brelt runs
with its wall clock (not its monotonic one) read through a file that the feeder changes, so that
Brelt's clock steps back by five minutes at a third of the run and forward again at two thirds,
as NTP steps a clock after boot. Tessgate, linked statically, reads the real clock. Besides, at
each kill the hidden marker that an earlier Brelt kept in the inbox (".state-written") is set five
minutes ahead of the clock, which is what a mark made while the clock ran ahead leaves behind.

Each reading carries a number in its five-hour figure (used = 10 + n / 1000 percent), so that an
inbox file and the widget snapshot tell which reading they hold. The inbox is watched (inotify): a
reading's file name gives the moment Tessgate read it, in milliseconds, which orders the readings as
Brelt orders them ("later" below), and the moment its file appeared.
Printed as "key value" lines:
- rate: Tessgate runs a second reached (asked: sessions x rate);
- kept: readings Tessgate kept (it said nothing of refusing them); refused: those it refused;
- untracked: kept readings whose file the watch did not see (their run's end stands in for the
  moment Tessgate read them);
- delay-median, delay-worst: seconds from a reading's file to the first widget snapshot showing it
  or a later reading, over the readings whose file appeared while a Brelt was up (after each kill,
  from the moment the restarted Brelt showed its first snapshot on); kills: how many; restart: the
  longest time from a kill to that moment; clock-steps: how many times Brelt's clock was stepped;
- delay-never: readings that no snapshot after their file showed, nor any later reading;
- backlog-*, with BRELT_BENCH_BACKLOG=N: at a quarter of the run Brelt is closed (SIGTERM) until N
  files wait in the inbox (at most until three quarters of the run) and then started again:
  backlog-files: the files that waited; backlog-restart: from that start to the first snapshot
  showing a new reading; backlog-start-delay-worst: the worst delay of the readings whose file
  appeared in between; backlog-after-*: of those whose file appeared in the 10 s after (the first
  save of the backlog falls within them; a kill due before their end is left out). The readings from
  a second before the close to that first snapshot count in none of the delays above;
- counted: readings the state file's daily records counted after the run; not-counted = kept -
  counted; out-of-order: readings whose file appeared after the file of a reading read in a later
  whole second. Brelt keeps reading times in whole seconds and takes no reading older than the one
  it holds, so such a reading may rightly be passed over (a later one holds its place) and not be
  counted: not-counted beyond out-of-order are readings the state lost;
- lost: readings a person would call lost, the larger of delay-never and not-counted beyond
  out-of-order;
- rss-*: resident memory of each Brelt over the readings, with its slope per 10,000 readings; the
  settled slope leaves out the first 30 s of readings that Brelt took (its warm-up: the first paced
  save and the most files held for a save come within them).
"""
import bisect
import calendar
import ctypes
import json
import math
import os
import random
import select
import signal
import statistics
import struct
import subprocess
import sys
import threading
import time

IN_MOVED_TO = 0x80
IN_Q_OVERFLOW = 0x4000
IN_NONBLOCK = 0o4000
IN_CLOEXEC = 0o2000000


def reading_number(used):
    n = round((used - 10) * 1000)
    return n if 0 <= n < 10_000_000 else None


def envelope_reading(path):
    """The number of the reading in an inbox file and the whole second it carries, or None."""
    try:
        with open(path) as f:
            envelope = json.load(f)
        second = calendar.timegm(time.strptime(envelope["observedAt"], "%Y-%m-%dT%H:%M:%SZ"))
    except (OSError, ValueError, KeyError):
        return None
    for item in envelope.get("items", []):
        if item.get("windowKey") == "five_hour" and item.get("remaining"):
            number = reading_number(100 - item["remaining"]["value"])
            return None if number is None else (number, second)
    return None


class InboxWatch:
    """The envelope files that appear in the inbox: for each reading number, the moment Tessgate
    read it (wall clock, in milliseconds from the file's name), the whole second that the envelope
    carries (Brelt keeps no more) and the moment the file appeared (monotonic)."""

    def __init__(self, inbox):
        self.inbox = inbox
        self.read_at = {}  # number: wall-clock seconds
        self.second = {}  # number: whole seconds since 1970
        self.appeared = {}  # number: monotonic seconds
        self.files = 0
        self.overflowed = False
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(IN_NONBLOCK | IN_CLOEXEC)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, inbox.encode(), IN_MOVED_TO) < 0:
            raise OSError(ctypes.get_errno(), "cannot watch " + inbox)
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while not self.stopped.is_set():
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if not ready:
                continue
            now = time.monotonic()
            try:
                data = os.read(self.fd, 1 << 20)
            except BlockingIOError:
                continue
            offset = 0
            while offset < len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0").decode()
                offset += 16 + length
                if mask & IN_Q_OVERFLOW:
                    self.overflowed = True
                if not name.endswith(".json") or name.startswith("."):
                    continue
                self.files += 1
                reading = envelope_reading(os.path.join(self.inbox, name))
                if reading is None or reading[0] in self.read_at:
                    continue
                number, self.second[number] = reading
                self.read_at[number] = int(name.split("-", 1)[0]) / 1000
                self.appeared[number] = now

    def stop(self):
        self.stopped.set()
        self.thread.join()
        os.close(self.fd)


def rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def shown_sequence(snapshot_file):
    """The sequence number of the five-hour reading the widget snapshot shows, or None."""
    try:
        with open(snapshot_file) as f:
            snapshot = json.load(f)
    except (OSError, ValueError):
        return None
    for section in snapshot.get("providers", []):
        for row in section.get("rows", []):
            for window in row.get("windows", []):
                if (window.get("windowKey") != "five_hour" or window.get("source") != "claudeCodeStatusLine"
                        or not window.get("remaining")):
                    continue
                return reading_number(100 - window["remaining"]["value"])
    return None


def daily_counts(state_file, since_day):
    with open(state_file) as f:
        state = json.load(f)
    return sum(r["observationCount"] for r in state.get("dailyUsageRecords", [])
               if r["provider"] == "anthropic" and r["dayKey"] >= since_day)


def slope_per_10k(points):
    """Least-squares slope of RSS (kB) on readings, per 10,000 readings."""
    if len(points) < 3:
        return float("nan")
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    sxx = sum((x - mx) ** 2 for x in xs)
    if sxx == 0:
        return float("nan")
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx * 10_000


def main():
    sessions, rate, seconds = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
    brelt, tessgate, support = sys.argv[4], sys.argv[5], sys.argv[6]
    log = sys.argv[7]
    environment = dict(e.split("=", 1) for e in sys.argv[8:])
    snapshot_file = os.path.join(support, "snapshot-v1.json")
    state_file = os.path.join(support, "state-v1.json")
    inbox = os.path.join(support, "inbox")
    resets = int(time.time()) + 3 * 3600
    since_day = time.strftime("%Y-%m-%d", time.gmtime())
    before = daily_counts(state_file, since_day)

    logfile = open(log, "ab")
    lock = threading.Lock()
    brelts = []  # (pid, Popen)

    clock_file = os.path.join(os.path.dirname(log), "faketime")
    faketime = os.environ.get("BRELT_BENCH_FAKETIME")
    brelt_environment = dict(environment)
    if faketime:
        with open(clock_file, "w") as f:
            f.write("+0\n")
        brelt_environment.update(LD_PRELOAD=faketime, FAKETIME_TIMESTAMP_FILE=clock_file,
                                 FAKETIME_DONT_FAKE_MONOTONIC="1", FAKETIME_CACHE_DURATION="1")

    def step_clock(offset):
        with open(clock_file + ".new", "w") as f:
            f.write(offset + "\n")
        os.rename(clock_file + ".new", clock_file)

    def start_brelt():
        process = subprocess.Popen([brelt], env=brelt_environment, stdout=logfile, stderr=logfile)
        with lock:
            brelts.append(process)
        return process

    def wait_started(process):
        for _ in range(1200):
            if os.path.isdir(inbox) and process.poll() is None and shown_sequence(snapshot_file) is not None:
                return
            time.sleep(0.05)

    session_program = log + ".session"
    subprocess.run([os.environ.get("CC", "cc"), "-O2", "-o", session_program,
                    os.path.join(os.path.dirname(os.path.abspath(__file__)), "inbox-load-session.c")], check=True)

    first = start_brelt()
    wait_started(first)
    arrivals = InboxWatch(inbox)
    time.sleep(3)

    stop = threading.Event()
    start = time.monotonic() + 0.2
    workers = [subprocess.Popen([session_program, tessgate, os.path.join(support, "cli-integrations.json"),
                                 str(n), str(sessions), str(rate), str(seconds), "%.6f" % start,
                                 "%.6f" % (random.random() / rate), str(resets)],
                                env=environment, stdout=subprocess.PIPE) for n in range(sessions)]

    shown = []  # (time, seq)
    rss = []  # (time, pid, readings so far, kB)

    def watch():
        last = None
        next_rss = 0.0
        while not stop.is_set():
            now = time.monotonic()
            seq = shown_sequence(snapshot_file)
            if seq is not None and seq != last:
                shown.append((now, seq))
                last = seq
            if now >= next_rss:
                with lock:
                    process = brelts[-1]
                fed = arrivals.files
                kb = rss_kb(process.pid)
                if kb is not None and process.poll() is None:
                    rss.append((now, process.pid, fed, kb))
                next_rss = now + 0.5
            time.sleep(0.01)

    watcher = threading.Thread(target=watch)
    watcher.start()

    # The kills (each followed at once by a start) and the clock steps, in the order they come.
    kills = 0 if os.environ.get("BRELT_BENCH_NO_KILL") else int(os.environ.get("BRELT_BENCH_KILLS", "3"))
    events = [(seconds * (0.1 + 0.8 * (k + random.random()) / kills), "kill") for k in range(kills)]
    if faketime:
        events += [(seconds / 3, "-5m"), (seconds * 2 / 3, "+0")]
    # Brelt closed at a quarter of the run until `backlog` files wait, or at most until three quarters.
    backlog = 0 if os.environ.get("BRELT_BENCH_NO_KILL") else int(os.environ.get("BRELT_BENCH_BACKLOG") or 0)
    if backlog > 0:
        events.append((seconds / 4, "backlog"))
    events.sort()
    outages = []  # (killed at, back at)
    backlogs = []  # (started at, back at, files waiting)
    closed = []  # (a second before closed at, back at)
    steps = 0
    current = first

    def waiting_files():
        try:
            return sum(1 for n in os.listdir(inbox) if n.endswith(".json") and not n.startswith("."))
        except OSError:
            return 0

    undisturbed_until = 0.0  # the end of a backlog restart's 10 s, which no kill disturbs
    for at, what in events:
        time.sleep(max(0.0, start + at - time.monotonic()))
        if what == "kill" and time.monotonic() < undisturbed_until:
            continue
        if what not in ("kill", "backlog"):
            step_clock(what)
            steps += 1
            continue
        killed_at = time.monotonic()
        if what == "backlog":
            current.send_signal(signal.SIGTERM)
            current.wait(timeout=60)
            while waiting_files() < backlog and time.monotonic() < start + seconds * 3 / 4:
                time.sleep(0.05)
            waiting = waiting_files()
            started_at = time.monotonic()
            current = start_brelt()
            shown_before = len(shown)
            while len(shown) == shown_before and time.monotonic() < started_at + 120:
                time.sleep(0.01)
            back_at = shown[-1][0] if len(shown) > shown_before else time.monotonic()
            # A reading of the last second before the close may rightly wait for the next Brelt (the
            # change signal comes up to 1 s after a file): the time it waited is not Brelt's delay.
            closed.append((killed_at - 1, back_at))
            backlogs.append((started_at, back_at, waiting))
            undisturbed_until = back_at + 10
            continue
        current.send_signal(signal.SIGKILL)
        current.wait()
        # What a mark made while the clock ran ahead leaves: a time five minutes from now.
        marker = os.path.join(inbox, ".state-written")
        with open(marker, "a"):
            pass
        ahead = time.time() + 300
        os.utime(marker, (ahead, ahead))
        current = start_brelt()
        shown_before = len(shown)
        for _ in range(1200):
            if len(shown) > shown_before:
                break
            time.sleep(0.01)
        outages.append((killed_at, shown[-1][0] if len(shown) > shown_before else time.monotonic()))
    second = current

    readings = []  # (number, run began, run ended, wall-clock run began, wall-clock run ended, kept)
    for w in workers:
        out, _ = w.communicate()
        for line in out.decode().splitlines():
            n, began, ended, began_wall, ended_wall, ok = line.split()
            readings.append((int(n), float(began), float(ended), float(began_wall), float(ended_wall), ok == "1"))
    fed_for = max([r[2] for r in readings], default=start) - start
    # Until the inbox is empty (every file applied and saved) or two minutes passed.
    for _ in range(1200):
        names = [n for n in os.listdir(inbox) if n.endswith(".json") and not n.startswith(".")]
        if not names:
            break
        time.sleep(0.1)
    time.sleep(1)
    stop.set()
    watcher.join()
    arrivals.stop()
    second.send_signal(signal.SIGTERM)
    second.wait(timeout=60)
    left = [n for n in os.listdir(inbox) if n.endswith(".json") and not n.startswith(".")]

    kept = [r for r in readings if r[5]]
    # When Tessgate read each reading and when its file appeared; for a file the watch did not see,
    # the end of its run.
    read_at = {r[0]: arrivals.read_at.get(r[0], r[4]) for r in kept}
    read_second = {r[0]: arrivals.second.get(r[0], int(r[4])) for r in kept}
    appeared = {r[0]: arrivals.appeared.get(r[0], r[2]) for r in kept}
    untracked = sum(1 for r in kept if r[0] not in arrivals.appeared)
    began = {r[0]: r[1] for r in kept}

    # The latest reading shown up to each snapshot, by the moment Tessgate read it. A figure shown
    # before the run that could show it began is the stored history's, whatever number it reads as.
    shown_times = [t for t, _ in shown]
    latest = []
    top = float("-inf")
    for t, number in shown:
        if number in read_at and t >= began[number]:
            top = max(top, read_at[number])
        latest.append(top)
    # Each reading's delay: from its file's appearance to the first snapshot, the one shown then
    # included, that shows it or a later reading (infinite when none does). The latest shown only
    # grows, so a search finds it.
    reflected = {}
    for number in read_at:
        i = max(0, bisect.bisect_right(shown_times, appeared[number]) - 1)
        j = bisect.bisect_left(latest, read_at[number], lo=i)
        reflected[number] = max(0.0, shown_times[j] - appeared[number]) if j < len(shown) else float("inf")
    delays = [reflected[n] for n in read_at if not any(k <= appeared[n] < b for k, b in outages + closed)]
    never = sum(1 for d in reflected.values() if d == float("inf"))

    # Readings whose file appeared after the file of a reading read in a later whole second.
    out_of_order = 0
    latest_second = float("-inf")
    for number in sorted(read_at, key=lambda n: appeared[n]):
        second = read_second[number]
        if second < latest_second:
            out_of_order += 1
        latest_second = max(latest_second, second)
    counted = daily_counts(state_file, since_day) - before
    not_counted = len(kept) - counted

    print("fed-seconds %.1f" % fed_for)
    print("readings %d" % len(readings))
    print("rate %.1f" % (len(readings) / fed_for if fed_for > 0 else 0))
    print("kept %d" % len(kept))
    print("refused %d" % (len(readings) - len(kept)))
    print("untracked %d%s" % (untracked, " (the watch overflowed)" if arrivals.overflowed else ""))
    print("counted %d" % counted)
    print("not-counted %d" % not_counted)
    print("out-of-order %d" % out_of_order)
    print("lost %d" % max(never, not_counted - out_of_order))
    print("inbox-left %d" % len(left))
    print("kills %d" % len(outages))
    print("restart %s" % ("%.2f" % max(b - k for k, b in outages) if outages else "-"))
    # The restart with a backlog: the readings whose file appeared while the new Brelt started and
    # took the backlog in (until it first showed a new reading), and those of the 10 s after that,
    # in which its first save of the backlog falls.
    for started_at, back_at, waiting in backlogs:
        during = [reflected[n] for n in read_at if started_at <= appeared[n] < back_at]
        after = [reflected[n] for n in read_at if back_at <= appeared[n] < back_at + 10]
        print("backlog-files %d" % waiting)
        print("backlog-restart %.2f" % (back_at - started_at))
        print("backlog-start-readings %d" % len(during))
        print("backlog-start-delay-worst %.3f" % (max(during) if during else float("nan")))
        print("backlog-after-readings %d" % len(after))
        print("backlog-after-delay-median %.3f" % (statistics.median(after) if after else float("nan")))
        print("backlog-after-delay-worst %.3f" % (max(after) if after else float("nan")))
    print("clock-steps %d" % steps)
    finite = sorted(d for d in delays if d != float("inf"))
    print("delay-median %.3f" % (statistics.median(finite) if finite else float("nan")))
    print("delay-worst %.3f" % (max(delays) if delays else float("nan")))
    print("delay-never %d" % never)
    for index, process in enumerate(brelts):
        points = [(fed, kb) for _, pid, fed, kb in rss if pid == process.pid]
        # The first 5 s of a Brelt are its start-up, not its readings.
        if points:
            t0 = next(t for t, pid, _, _ in rss if pid == process.pid)
            points = [(fed, kb) for t, pid, fed, kb in rss if pid == process.pid and t - t0 >= 5]
        if not points:
            continue
        print("rss-brelt%d-start-kb %d" % (index + 1, points[0][1]))
        print("rss-brelt%d-end-kb %d" % (index + 1, points[-1][1]))
        print("rss-brelt%d-max-kb %d" % (index + 1, max(p[1] for p in points)))
        print("rss-brelt%d-readings %d" % (index + 1, points[-1][0] - points[0][0]))
        print("rss-brelt%d-slope-kb-per-10k %.0f" % (index + 1, slope_per_10k(points)))
        settled_from = max(start, t0) + 30
        settled = [(fed, kb) for t, pid, fed, kb in rss if pid == process.pid and t >= settled_from]
        if len(settled) >= 3:
            print("rss-brelt%d-settled-readings %d" % (index + 1, settled[-1][0] - settled[0][0]))
            print("rss-brelt%d-settled-slope-kb-per-10k %.0f" % (index + 1, slope_per_10k(settled)))
    with open(log + ".readings", "w") as f:
        f.write("# number began ended read-at appeared delay (monotonic seconds from the start; read-at wall clock)\n")
        for r in sorted(kept):
            n = r[0]
            f.write("%d %.4f %.4f %.3f %.4f %.4f\n" % (n, r[1] - start, r[2] - start, read_at[n], appeared[n] - start,
                                                      reflected[n]))
    with open(log + ".rss", "w") as f:
        for t, pid, fed, kb in rss:
            f.write("%.2f %d %d %d\n" % (t - start, pid, fed, kb))


if __name__ == "__main__":
    main()
