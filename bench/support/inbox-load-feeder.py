#!/usr/bin/env python3
"""Feeds status-line readings through the real Tessgate into a running Brelt and measures it.

Started by bench/inbox-load.sh with a prepared home. It starts Brelt, runs `sessions` Claude Code
sessions that each run Tessgate `rate` times a second for `seconds` seconds, kills Brelt with
SIGKILL at a random moment and starts it again at once (the readings keep coming), then waits until
the inbox is empty, ends Brelt with SIGTERM and reads its state file. With BRELT_BENCH_NO_KILL set
(to anything but empty), the one Brelt takes every reading: a run for its memory.

Each reading carries a sequence number in its five-hour figure (used = 10 + n / 1000 percent), so
that the widget snapshot tells which reading it shows. Printed as "key value" lines:
- kept: readings Tessgate kept (it said nothing of refusing them); refused: those it refused;
- counted: readings the state file's daily records counted after the run; lost = kept - counted;
- delay-median, delay-worst: seconds from a reading's file to the first widget snapshot showing it
  or a later reading, over the readings written while a Brelt was up (from the moment the
  restarted Brelt showed its first snapshot on); restart: seconds from the kill to that moment;
- rss-*: resident memory of each Brelt over the readings, with its slope per 10,000 readings.
"""
import bisect
import json
import os
import random
import signal
import statistics
import subprocess
import sys
import threading
import time


def document(seq, session, resets):
    used = 10 + seq / 1000
    return json.dumps({
        "hook_event_name": "Status",
        "session_id": "6a1e2f3c-0000-4a1b-9c2d-%012d" % session,
        "transcript_path": "/home/p/.claude/projects/-home-p-src/s%d.jsonl" % session,
        "cwd": "/home/p/src",
        "model": {"id": "claude-opus-4-1-20250805", "display_name": "Opus 4.1"},
        "workspace": {"current_dir": "/home/p/src", "project_dir": "/home/p/src"},
        "version": "2.1.348",
        "rate_limits": {"five_hour": {"used_percentage": used, "resets_at": resets}},
    })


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
                used = 100 - window["remaining"]["value"]
                seq = round((used - 10) * 1000)
                if 0 <= seq < 10_000_000:
                    return seq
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

    def start_brelt():
        process = subprocess.Popen([brelt], env=environment, stdout=logfile, stderr=logfile)
        with lock:
            brelts.append(process)
        return process

    def wait_started(process):
        for _ in range(1200):
            if os.path.isdir(inbox) and process.poll() is None and shown_sequence(snapshot_file) is not None:
                return
            time.sleep(0.05)

    first = start_brelt()
    wait_started(first)
    time.sleep(3)

    counter = [0]
    readings = []  # (seq, written_at, kept)
    stop = threading.Event()
    start = time.monotonic()

    def session(number):
        tick = 1.0 / rate
        due = start + random.random() * tick
        while True:
            now = time.monotonic()
            if now - start >= seconds:
                return
            if due > now:
                time.sleep(due - now)
            due += tick
            with lock:
                seq = counter[0]
                counter[0] += 1
            run = subprocess.run([tessgate, "--provider", "claude", "--state-file",
                                  os.path.join(support, "cli-integrations.json")],
                                 input=document(seq, number, resets).encode(), env=environment,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            written = time.monotonic()
            kept = b"not kept" not in run.stderr
            with lock:
                readings.append((seq, written, kept))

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
                    fed = counter[0]
                kb = rss_kb(process.pid)
                if kb is not None and process.poll() is None:
                    rss.append((now, process.pid, fed, kb))
                next_rss = now + 0.5
            time.sleep(0.01)

    watcher = threading.Thread(target=watch)
    watcher.start()
    workers = [threading.Thread(target=session, args=(n,)) for n in range(sessions)]
    for w in workers:
        w.start()

    if os.environ.get("BRELT_BENCH_NO_KILL"):
        second = first
        killed_at = back_at = float("inf")
    else:
        # The kill, at a random moment of the middle half, and the restart at once.
        time.sleep(seconds * random.uniform(0.25, 0.75))
        killed_at = time.monotonic()
        first.send_signal(signal.SIGKILL)
        first.wait()
        second = start_brelt()
        shown_before = len(shown)
        for _ in range(1200):
            if len(shown) > shown_before:
                break
            time.sleep(0.01)
        back_at = shown[-1][0] if len(shown) > shown_before else time.monotonic()

    for w in workers:
        w.join()
    fed_for = time.monotonic() - start
    # Until the inbox is empty (every file applied and saved) or two minutes passed.
    for _ in range(1200):
        names = [n for n in os.listdir(inbox) if n.endswith(".json") and not n.startswith(".")]
        if not names:
            break
        time.sleep(0.1)
    time.sleep(1)
    stop.set()
    watcher.join()
    second.send_signal(signal.SIGTERM)
    second.wait(timeout=60)
    left = [n for n in os.listdir(inbox) if n.endswith(".json") and not n.startswith(".")]

    kept = [r for r in readings if r[2]]
    counted = daily_counts(state_file, since_day) - before
    delays = []
    shown_times = [s[0] for s in shown]
    # The highest sequence shown up to each moment.
    highest = []
    top = -1
    for _, seq in shown:
        top = max(top, seq)
        highest.append(top)
    for seq, written, ok in kept:
        if killed_at <= written < back_at:
            continue
        i = bisect.bisect_left(shown_times, written)
        # The first snapshot from the moment of writing on that shows this reading or a later one.
        while i < len(shown) and highest[i] < seq:
            i += 1
        if i == len(shown):
            delays.append(float("inf"))
        else:
            delays.append(max(0.0, shown_times[i] - written))

    print("fed-seconds %.1f" % fed_for)
    print("readings %d" % len(readings))
    print("rate %.1f" % (len(readings) / fed_for))
    print("kept %d" % len(kept))
    print("refused %d" % (len(readings) - len(kept)))
    print("counted %d" % counted)
    print("lost %d" % max(0, len(kept) - counted))
    print("inbox-left %d" % len(left))
    print("restart %s" % ("-" if second is first else "%.2f" % (back_at - killed_at)))
    finite = sorted(d for d in delays if d != float("inf"))
    print("delay-median %.3f" % (statistics.median(finite) if finite else float("nan")))
    print("delay-worst %.3f" % (max(delays) if delays else float("nan")))
    print("delay-never %d" % sum(1 for d in delays if d == float("inf")))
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
    with open(log + ".rss", "w") as f:
        for t, pid, fed, kb in rss:
            f.write("%.2f %d %d %d\n" % (t - start, pid, fed, kb))


if __name__ == "__main__":
    main()
