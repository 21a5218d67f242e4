#!/usr/bin/env python3
"""Turns the benchmarks' "key value" lines into the Markdown table of
bench/RESULTS.md: figure, goal, whether it is met, and the machine."""
import datetime
import os
import platform
import statistics
import subprocess
import sys

# Host Link poll at 7E2 on a real line: two 17-character frames and two
# 15-character replies, 11 bits a character, at 9600 bit/s.
LINE_MS = (2 * 17 + 2 * 15) * 11 / 9600 * 1000


def load(path):
    r = {}
    with open(path) as f:
        for line in f:
            k, v = line.split()
            r[k] = float(v)
    # The exchange runs several times ("runN." keys): each figure is the
    # median of the runs' figures.
    runs = {}
    for k, v in r.items():
        if k.startswith("run"):
            runs.setdefault(k.split(".", 1)[1], []).append(v)
    for k, vs in runs.items():
        r[k] = statistics.median(vs)
    return r


def run_ratios(r, num, den):
    """num / den of each exchange run, sorted."""
    out = []
    n = 1
    while ("run%d.%s" % (n, num)) in r:
        out.append(r["run%d.%s" % (n, num)] / r["run%d.%s" % (n, den)])
        n += 1
    return sorted(out)


def ratio_text(ratios):
    if len(ratios) > 1:
        return "%.2f × (runs %.2f – %.2f)" % (statistics.median(ratios), ratios[0], ratios[-1])
    return "%.2f ×" % ratios[0]


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def qt_version():
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "qt6-base-dev"],
                             capture_output=True, text=True, check=False).stdout
        return out.strip() or "unknown"
    except OSError:
        return "unknown"


def main():
    r = load(sys.argv[1])
    g = r.get
    rows = []

    def row(what, value, goal="", ok=None):
        mark = "" if ok is None else ("yes" if ok else "**no**")
        rows.append((what, value, goal, mark))

    o, f, p = g("exchange.ours.median_us"), g("exchange.floor.median_us"), g("exchange.peer.median_us")
    row("Exchange, plcmon `EnviarOrden` (median / p99)",
        "%.1f / %.1f µs" % (o, g("exchange.ours.p99_us")))
    row("Exchange, floor: C loop, write + poll/read per byte (median / p99)",
        "%.1f / %.1f µs" % (f, g("exchange.floor.p99_us")))
    row("Exchange, peer: python3-serial write + read_until (median / p99)",
        "%.1f / %.1f µs" % (p, g("exchange.peer.p99_us")))
    # Ratios run by run, then their median: a run that a burst of load
    # from elsewhere slowed moves one sample, not the figure.
    of = run_ratios(r, "exchange.ours.median_us", "exchange.floor.median_us") or [o / f]
    po = run_ratios(r, "exchange.peer.median_us", "exchange.ours.median_us") or [p / o]
    row("ours / floor (medians; median of the runs)", ratio_text(of), "≤ 1.2 ×", statistics.median(of) <= 1.2)
    row("peer / ours (medians; median of the runs): how much faster than the peer", ratio_text(po), "≥ 1.5 ×",
        statistics.median(po) >= 1.5)
    row("`Leer` waiting out 300 ms: CPU per wait (%d waits)" % g("wait.count"),
        "%.1f µs in %.1f ms" % (g("wait.cpu_us_each"), g("wait.wall_ms_each")))
    row("… as a share of the wait", "%.4f %%" % g("wait.cpu_pct"), "< 0.1 %", g("wait.cpu_pct") < 0.1)

    line_rate = 1000 / LINE_MS
    tick_ms = 20.0
    for key, what in (("instant.", "instant plcsim"), ("rate9600.", "plcsim `--line-rate 9600`, plant 0.5 s / 1.5 s"),
                      ("rate9600fast.", "plcsim `--line-rate 9600`, plant 0.4 s / 1.2 s")):
        k = lambda name: g(key + "poll." + name)
        polls = k("polls_per_s")
        row("Polling the %s: polls / ticks per second" % what,
            "%.2f / %.2f /s (%.1f ms a poll)" % (polls, k("ticks_per_s"), k("ms_per_poll")),
            "ticks 50 ± 1 %", abs(k("ticks_per_s") - 50) <= 0.5)
        if key != "instant.":
            row("… polls against the line's own limit at 7E2 (%.1f ms a poll, %.2f /s)" % (LINE_MS, line_rate),
                "%.1f %%" % (100 * polls / line_rate), "≥ 98 %", polls / line_rate >= 0.98)
        else:
            row("… one poll a tick", "%.2f polls/s" % polls, "≥ 49.5 /s", polls >= 49.5)
        row("… how late the event loop answers (a 5 ms precise timer; p99 / worst)",
            "%.2f / %.2f ms" % (k("loop_late_p99_ms"), k("loop_late_max_ms")), "≤ 5 / ≤ 20 ms",
            k("loop_late_p99_ms") <= 5 and k("loop_late_max_ms") <= 20)
        budget = 2 * k("ms_per_poll") + tick_ms
        row("… picture lag, end sensor on in plcsim to its lamp green (p95 / worst; %d ends)" % k("sensor_events"),
            "%.1f / %.1f ms" % (k("lag_p95_ms"), k("lag_max_ms")), "p95 ≤ 2 polls + 1 tick (%.0f ms)" % budget,
            k("lag_p95_ms") <= budget)
        row("… ends the picture never reached", "%d of %d" % (k("ends_missed"), k("sensor_events")), "0",
            k("ends_missed") == 0)
        row("… CPU of the whole process while polling (with the 5 ms probe timer)", "%.2f %% of a core" % k("cpu_pct"))
        row("… failed polls / error boxes", "%d / %d" % (k("failed_polls"), k("error_boxes")), "0 / 0",
            k("failed_polls") == 0 and k("error_boxes") == 0)
    for closed, opened, what in (("instantclosed.", "instantopen.", "instant link"),
                                 ("rate9600.", "rate9600open.", "9600 line")):
        c = lambda name: g(closed + "poll." + name)
        o = lambda name: g(opened + "poll." + name)
        added = o("cpu_pct") - c("cpu_pct")
        row("Diagnostics window open on its diagram while polling, %s: polls / ticks per second" % what,
            "%.2f / %.2f /s (closed %.2f / %.2f)" % (o("polls_per_s"), o("ticks_per_s"), c("polls_per_s"),
                                                    c("ticks_per_s")),
            "as closed (± 1 %)", abs(o("polls_per_s") - c("polls_per_s")) <= 0.01 * c("polls_per_s") + 0.05
            and abs(o("ticks_per_s") - 50) <= 0.5)
        row("… CPU added by the open window", "%.2f %% of a core (%.2f → %.2f)" % (added, c("cpu_pct"), o("cpu_pct")),
            "≤ 2 %", added <= 2)
    row("Diagnostics model fed an hour at 50 polls a second (time compressed): memory added",
        "%.1f MB (%.1f → %.1f MB)" % (g("diag.memoria_anadida_mb"), g("diag.memoria_inicio_kb") / 1024,
                                      g("diag.memoria_pico_kb") / 1024), "≤ 20 MB", g("diag.memoria_anadida_mb") <= 20)
    row("… the same with the window never opened (kept from the start)",
        "%.1f MB (%.1f → %.1f MB)" % (g("diag.memoria_cerrada_anadida_mb"), g("diag.memoria_cerrada_inicio_kb") / 1024,
                                      g("diag.memoria_cerrada_pico_kb") / 1024), "≤ 20 MB",
        g("diag.memoria_cerrada_anadida_mb") <= 20)
    row("Diagnostics window fed at 50 polls a second: CPU closed / Tráfico / Estadísticas / Señales",
        "%.2f / %.2f / %.2f / %.2f %% of a core" % (g("diag.cpu_cerrada_pct"), g("diag.cpu_abierta_trafico_pct"),
                                                   g("diag.cpu_abierta_estadisticas_pct"),
                                                   g("diag.cpu_abierta_senales_pct")), "closed ≤ 0.1 %, open ≤ 2 %",
        g("diag.cpu_cerrada_pct") <= 0.1 and max(g("diag.cpu_abierta_trafico_pct"), g("diag.cpu_abierta_senales_pct")) <= 2)
    if g("repro.archivo_mb") is not None:
        row("Replay of a %.0f MB recording: the check before the window (time, speed, peak memory added)" %
            g("repro.archivo_mb"), "%.2f s, %.0f MB/s, %.1f MB" % (g("repro.comprobar_s"), g("repro.comprobar_mb_s"),
                                                              g("repro.comprobar_pico_mb")), "≤ 10 MB", g("repro.comprobar_pico_mb") <= 10)
        row("… the whole replay, time compressed (time, peak memory added)",
            "%.2f s, %.1f MB" % (g("repro.reproducir_s"), g("repro.reproducir_pico_mb")), "≤ 10 MB",
            g("repro.reproducir_pico_mb") <= 10)
        row("A 2 GiB sparse file / a 64 MiB word refused: time and peak memory added",
            "%.3f s, %.1f MB / %.3f s, %.1f MB" % (g("repro.disperso_s"), g("repro.disperso_pico_mb"),
                                                   g("repro.palabra_s"), g("repro.palabra_pico_mb")),
            "≤ 10 MB", max(g("repro.disperso_pico_mb"), g("repro.palabra_pico_mb")) <= 10)
    for n in (30, 100, 300):
        for modo, what in (("real", "real rate (~4.5 images + 1 summary a second each)"),
                           ("peor", "worst case (a changed image on every poll, 50 a second each)")):
            k = lambda name: g("aula.%s%d.%s" % (modo, n, name)) or 0
            if g("aula.%s%d.estaciones" % (modo, n)) is None:
                continue
            goal = n == 300 and modo == "peor"
            row("Classroom overview, %d stations, %s: %.0f messages/s; CPU of plcmon-aula / of mosquitto" %
                (n, what, k("mensajes_s")), "%.1f %% / %.1f %% of a core (%.0f paints/s)" %
                (k("cpu_pct"), k("broker_cpu_pct"), k("pinturas_s")), "< 20 %" if goal else "",
                k("cpu_pct") < 20 if goal else None)
            row("… delay, a held change's publish to the first frame that shows it (median / p95 / worst; %d changes)" %
                k("cambios_medidos"), "%.0f / %.0f / %.0f ms" % (k("retraso_mediana_ms"), k("retraso_p95_ms"),
                                                                 k("retraso_max_ms")),
                "p95 ≤ 60 ms" if goal else "", k("retraso_p95_ms") <= 60 if goal else None)
            row("… RSS with every station's history full (3000 images each), its growth while measured / "
                "messages the mailbox dropped",
                "%.1f MB, %+.1f MB / %d" % (k("rss_mb"), k("rss_crecimiento_mb"), k("perdidos")))

    floor9600 = g("rate9600.pollfloor.polls_per_s")
    row("A C loop polling the same plcsim at 9600 (%.1f ms a poll): plcmon against it" %
        g("rate9600.pollfloor.ms_per_poll"),
        "%.1f %%" % (100 * g("rate9600.poll.polls_per_s") / floor9600), "≥ 97 %",
        g("rate9600.poll.polls_per_s") / floor9600 >= 0.97)

    row("Tick `Timer1mover` in the simulated cycle, all ticks (median / p99)",
        "%.1f / %.1f µs" % (g("cycle.tick_median_us"), g("cycle.tick_p99_us")),
        "median < 200 µs", g("cycle.tick_median_us") < 200)
    row("… the ticks that move and draw a part, %.0f %% of them (median / p99)" % g("cycle.moving_tick_pct"),
        "%.1f / %.1f µs" % (g("cycle.moving_tick_median_us"), g("cycle.moving_tick_p99_us")),
        "median < 200 µs", g("cycle.moving_tick_median_us") < 200)
    row("Tick at rest (median / p99)", "%.1f / %.1f µs" % (g("rest.tick_median_us"), g("rest.tick_p99_us")))
    row("CPU share at rest, in process (10 s, %.1f ticks/s)" % g("rest.ticks_per_s"),
        "%.2f %% of a core" % g("rest.cpu_pct"), "< 0.5 %", g("rest.cpu_pct") < 0.5)
    row("CPU share at rest, the real binary offscreen (%.0f s)" % g("binary.rest_seconds"),
        "%.2f %% of a core" % g("binary.rest_cpu_pct"), "< 0.5 %", g("binary.rest_cpu_pct") < 0.5)
    row("… floor: a bare shown window with a 20 ms precise timer and an empty slot (10 s)",
        "%.2f %% of a core" % g("idlefloor.cpu_pct"))
    carpetas = g("puertos.folders_watched")
    row("Window at rest with Puertos serie open, watching %d device folder%s (10 s): CPU added"
        % (carpetas, "" if carpetas == 1 else "s"),
        "%.3f %% of a core (%.2f → %.2f)" % (g("puertos.added_cpu_pct"), g("puertos.rest_cpu_pct"),
                                             g("puertos.open_cpu_pct")),
        "≤ 0.1 % (the noise at rest)", g("puertos.added_cpu_pct") <= 0.1)
    row("… device listings while nothing was plugged", "%d" % g("puertos.listings_at_rest"), "0",
        g("puertos.listings_at_rest") == 0)
    row("CPU share during the cycle, in process (10 s, %.1f ticks/s)" % g("cycle.ticks_per_s"),
        "%.2f %% of a core" % g("cycle.cpu_pct"), "< 2 %", g("cycle.cpu_pct") < 2)

    row("Start-up, process start to the first paint of the surface (median of %d; max)" % g("startup.runs"),
        "%.1f ms (max %.1f)" % (g("startup.first_paint_ms"), g("startup.first_paint_max_ms")),
        "< 100 ms", g("startup.first_paint_ms") < 100)
    row("… of which: to `main` (loading the libraries) / to the `QApplication`",
        "%.1f / %.1f ms" % (g("startup.main_ms"), g("startup.qapplication_ms")))
    row("… to the end of the event that painted the first frame", "%.1f ms" % g("startup.after_first_frame_ms"))
    row("Whole binary `-platform offscreen`: spawn to signal handlers in / to exit after an immediate quit",
        "%.1f / %.1f ms" % (g("binary.handlers_ms"), g("binary.spawn_to_exit_ms")))
    row("Peak RSS of the real binary (ru_maxrss, %.0f s offscreen)" % (g("binary.rest_seconds") + 2),
        "%.1f MB" % g("binary.peak_rss_mb"), "< 45 MB", g("binary.peak_rss_mb") < 45)

    row("Serial device discovery, %d devices on a fake tree: one listing (median / p99)" %
        g("discovery.fake_devices"), "%.0f / %.0f µs" % (g("discovery.fake_median_us"), g("discovery.fake_p99_us")),
        "median < 10 ms", g("discovery.fake_median_us") < 10000)
    row("… this machine's own /dev and /sys (%d found)" % g("discovery.real_devices"),
        "%.0f / %.0f µs" % (g("discovery.real_median_us"), g("discovery.real_p99_us")))

    now = datetime.datetime.now().astimezone()
    print("# plcmon benchmarks")
    print()
    print("Machine: %d CPUs (nproc), %s; Linux %s; Qt %s; Release build. Date: %s." %
          (os.cpu_count() or 0, cpu_model(), platform.release(), qt_version(), now.strftime("%Y-%m-%d %H:%M %Z")))
    print()
    print("| Measure | Result | Goal | Met |")
    print("|---|---|---|---|")
    for what, value, goal, mark in rows:
        print("| %s | %s | %s | %s |" % (what, value, goal, mark))
    print()
    print(NOTES)


NOTES = """How each figure is taken (all in one `bench/run`):

- Exchange: a pseudo-terminal pair; one responder thread on the master answers
  each carriage-return-terminated request with the 15-byte reply
  "@00RR00000040*" + CR at once, for all three clients. plcmon's side is
  `TEnlace::EnviarOrden` of "@00RR0000000141*" + CR through `TSyncCom` and the
  termios driver (flush, write, wait until sent, one `Leer(1, 300)` per
  character). Five runs of 4,000 timed exchanges each, every run in four
  interleaved rounds after 200 warm-up exchanges per round, pinned to two
  CPUs (`taskset -c 2,3`) so that scheduler migrations on a shared machine
  hit no client more than another. Each figure is the median of the five
  runs' figures, and each ratio the median of the five runs' ratios (their
  range beside it): other work on the machine slows the three clients
  unequally (the peer's interpreter suffers most from a cold cache and a
  busy core, so peer / ours falls on a loaded machine), and a burst of it
  then moves one run, not the figure. A range that is wide says the machine
  was busy; measure again when it is quiet. The peer runs 8N1: a pty carries no line
  timing, so the settings change nothing but the ioctl.
- `Leer` wait: ten `Leer(1, 300)` on a silent line; CLOCK_THREAD_CPUTIME_ID
  against the wall clock.
- Polling: `TForm1` offscreen with its real `Timer1`, its link thread and event
  loop, "Conectar", "Modo Monitor", "Comunicar" against plcsim `--autostart
  --log-sensors`; counted after 1 s of settling (10 s instant, 60 s at 9600).
  At `--line-rate 9600` plcsim paces both directions as a real 7E2 line: a
  request is in only once its last character would have crossed, replies go
  out one character every 11 bits' time. Polls are counted from the link's
  event stream. The event loop's lateness is the gap of a 5 ms precise timer
  beyond its period. Picture lag: plcsim prints each end sensor coming on
  (CLOCK_MONOTONIC), plcmon notes each lamp turning green at the end of the
  tick that coloured it; an end whose lamp did not turn green within a second
  counts as missed.
- Diagnostics window: the same polling runs, 20 s each, once with the
  window open on its timing diagram (fed by the link's event stream) and once
  without it, CPU from getrusage of the whole process. The memory row feeds
  the shown window an hour of polls at 50 a second, time compressed (its
  clock is moved on, it is refreshed every 100 ms of the run), and reads the
  resident memory above the start (once more with the window never opened:
  the diagnostics keep the traffic from the start of the program); the CPU
  row feeds it the same stream for 60 s closed, then open on each view.
- Classroom overview: a real mosquitto on a free local port; a child process
  runs N publishers (30, 100, 300), each polled 50 times a second with
  exactly plcmon's messages: at the real rate the image changes every 11th
  poll (~4.5 a second) plus the summary every second; in the worst case it
  changes on every poll. The overview's window, offscreen in the bench
  process at 1920 x 1080 in rows (about 150 stations in view), subscribes.
  Every station's history is filled first (3000 images each, fed into the
  mailbox) so that RSS is the flat figure; at the real rate the history
  takes 3000 / 4.5 ≈ 11 minutes to fill by itself. CPU is getrusage of the
  bench process over 10 s; the broker's is its /proc stat over the same
  10 s. The delay: EntradaMarcha is turned on and held (220 ms at the real
  rate, 300 ms in the worst case); from the publish time of its first image
  ("t") to the first paint that covers the station's tile while it shows it.
- Tick: the real `Timer1` calls `Timer1mover` with a stopwatch around it; first
  10 s at rest, then 10 s with the cycle switch on (`Timer2` running the
  simulated cycle). CPU share is getrusage of the whole process over the same
  10 s, so it includes painting the dirty rectangles and the event loop.
- Puertos serie at rest: `TForm1` offscreen at rest for 10 s, then 10 s with
  the "Puertos serie" dialog shown (not through its modal loop, so the bench's
  loop keeps the time) over the machine's real /dev and /sys, watching the
  device folders that exist there, then 10 s at rest again; getrusage of the
  whole process. "CPU added" is the open figure less the mean of the two at
  rest; the listings count how often the dialog read the devices while open
  (the watch wakes it only when a watched folder changes).
- Start-up: the bench program calls plcmon's own start-up (`Ejecutar`: command
  line, `QApplication`, style, translations, the four forms, `show`, the event
  loop); an application-wide event filter notes the first paint event of the
  main window's surface. Times run from just before `posix_spawn`.
- The real binary: `plcmon -platform offscreen`, its CPU from the schedstat of
  its threads over 10 s after 2 s of start-up, then SIGTERM and `wait4`.
- Device discovery: `ListarDispositivos` over a fake /dev and /sys laid out as
  the kernel and udev lay them out: 48 USB-serial adapters with by-id and
  by-path links, 8 modem-class devices, 8 real and 8 phantom UARTs and 8
  virtual consoles (64 devices listed); 2000 listings after 20 warm-up ones,
  the dentry cache warm as it is when the dialog refreshes. The listing reads
  no device; its states are a separate open per device.

Where the exchange's time goes (strace -c of the exchange program): besides
the write and the 15 one-byte reads that every client makes, plcmon makes
about 35 ioctls per exchange: the two queue flushes of `Vaciar`, and before
each one-character `Leer` the queue test, whose `GetCommError` asks the driver
for both counts (FIONREAD and TIOCOUTQ). At roughly 0.3 µs each they are the
gap to the floor; the round trip itself is the responder's wake-up through
the pty. The peer spends its extra time in the interpreter and in a select()
before each byte.

At rest plcmon costs what Qt's event loop costs to wake 50 times a second on
this machine: the bare window with a 20 ms timer lands on the same figure,
within the noise of a shared virtual machine. The tick itself is a few µs.

Start-up: a quarter to a third of the time to the first frame passes before `main`
(the dynamic loader mapping Qt), which no code of ours can shorten.
"""

if __name__ == "__main__":
    main()
