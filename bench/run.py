#!/usr/bin/env python3
"""Runs each benchmark job against its reference, alternating the two,
and prints medians and ratios; writes bench/RESULTS.md. Started by
scripts/bench.sh, which provides the server, the data and the settings
through the environment."""
import datetime
import os
import platform
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
ENV = os.environ
QUICK = ENV.get("BENCH_QUICK") == "1"
RUNS = int(ENV.get("BENCH_RUNS", "3" if QUICK else "5"))
CALLS = int(ENV["BENCH_CALLS"])
INI = ENV["BENCH_INI"]
PORT = ENV["BENCH_PORT"]
SOCKET = ENV["BENCH_SOCKET"]
ADMIN = ENV["BENCH_ADMIN"]
PASSWORD = ENV["BENCH_PASSWORD"]
WORKBOOK_ROWS = int(ENV.get("BENCH_WORKBOOK_ROWS", "200000" if QUICK else "1000000"))
DBF_ROWS = int(ENV.get("BENCH_DBF_ROWS", "200000" if QUICK else "1000000"))
TMP = tempfile.mkdtemp(prefix="pricel-bench-")


def admin_sql(sql):
    out = subprocess.run(["mariadb", "--no-defaults", "--socket=" + SOCKET, "-u" + ADMIN, "--batch",
                          "--skip-column-names", "-e", sql], check=True, capture_output=True, text=True)
    return out.stdout.strip()


def client(database, extra=()):
    """The mariadb client as the program connects: the program's user over TCP."""
    return ["mariadb", "--no-defaults", "-h127.0.0.1", "-P" + PORT, "-upricel", "--batch",
            *extra, database]


def measure(cmd, stdin_text=None):
    """Wall time to the first byte of output and to the end, and the peak
    resident memory of the command, in MiB."""
    env = dict(ENV, MYSQL_PWD=PASSWORD)
    # GNU time reports the peak of the command alone (this script's own
    # memory would count in a child forked from it).
    peak_file = os.path.join(TMP, "peak")
    cmd = ["/usr/bin/time", "-f", "%M", "-o", peak_file] + list(cmd)
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE if stdin_text is not None else subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    if stdin_text is not None:
        proc.stdin.write(stdin_text.encode())
        proc.stdin.close()
    first = None
    size = 0
    text = b""
    while True:
        chunk = proc.stdout.read1(1 << 16)
        if not chunk:
            break
        if first is None:
            first = time.perf_counter() - start
        size += len(chunk)
        if len(text) < 4096:
            text += chunk[:4096]
    err = proc.stderr.read()
    _, status, _ = os.wait4(proc.pid, 0)
    total = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (proc.returncode, " ".join(cmd), err.decode(errors="replace")))
    with open(peak_file) as f:
        peak_kib = int(f.read().split()[-1])
    return {"first": first if first is not None else total, "total": total, "mem": peak_kib / 1024.0,
            "bytes": size, "head": text.decode(errors="replace")}


def sql_script(*args):
    return subprocess.run([os.path.join(BUILD, "pricel-bench-sql"), *args], check=True, capture_output=True,
                          text=True).stdout


def sql_script_on(calls_db, *args):
    env = dict(ENV, PRICEL_BENCH_CALLS_DB=calls_db)
    return subprocess.run([os.path.join(BUILD, "pricel-bench-sql"), *args], check=True, capture_output=True,
                          text=True, env=env).stdout


def ini_variant(calls_db, form):
    """The benchmark's pricel.ini on another call-record database and rating form."""
    with open(INI, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"(?m)^db_country_name=.*$", "db_country_name=" + calls_db, text)
    text = re.sub(r"(?m)^ratingStatements=.*\n", "", text)
    text = text.replace("[Application]\n", "[Application]\nratingStatements=%s\n" % form, 1)
    path = os.path.join(TMP, "pricel-%s-%s.ini" % (calls_db, form))
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, 0o600)
    return path


def varied_month(first, last):
    """The month's calls again in tivar_varied, each with a dialled and a
    routed index of its own choosing (a seeded draw per call)."""
    admin_sql("DROP DATABASE IF EXISTS tivar_varied; CREATE DATABASE tivar_varied; "
              "CREATE TABLE tivar_varied.connection LIKE tivar.connection; "
              "CREATE TABLE tivar_varied.channel LIKE tivar.channel; "
              "INSERT INTO tivar_varied.channel SELECT * FROM tivar.channel; "
              "INSERT INTO tivar_varied.connection SELECT id, in_country, in_zone, in_ind, in_channel, "
              "incomingCallTime, CONCAT(LEFT(calledNumber,3), LPAD(FLOOR(RAND(id)*1000),3,'0')), out_country, "
              "out_zone, LPAD(FLOOR(RAND(id+7)*1000),3,'0'), out_channel, establishconnectiontime, disconnecttime, "
              "duration, closereason FROM tivar.connection WHERE incomingCallTime BETWEEN '%s 00:00:00' AND "
              "'%s 23:59:59'; "
              "GRANT SELECT ON tivar_varied.* TO 'pricel'@'localhost', 'pricel'@'127.0.0.1'" % (first, last))


def cli(*args):
    return [os.path.join(BUILD, "pricel-cli"), "--config", INI, *args]


results = []
GRID = []


def compare(name, program, reference, target=None, first_rows=False, runs=RUNS):
    """Alternates the program and the reference `runs` times; medians."""
    p, r = [], []
    for i in range(runs):
        pair = [(program, p), (reference, r)]
        if i % 2:
            pair.reverse()
        for (cmd, stdin_text), into in pair:
            into.append(measure(cmd, stdin_text))
    med = lambda xs, key: statistics.median(x[key] for x in xs)
    row = {"job": name, "p": med(p, "total"), "r": med(r, "total"), "pmem": med(p, "mem"), "rmem": med(r, "mem"),
           "target": target or "", "runs": runs}
    if first_rows:
        row["pfirst"] = med(p, "first")
        row["rfirst"] = med(r, "first")
    results.append(row)
    show(row)
    return row


def show(row):
    extra = ""
    if "pfirst" in row:
        extra = "  first rows %.2f s / %.2f s" % (row["pfirst"], row["rfirst"])
    print("%-44s %8.2f s %8.2f s  x%.2f  %6.0f MiB %6.0f MiB%s" % (
        row["job"], row["p"], row["r"], row["p"] / row["r"], row["pmem"], row["rmem"], extra), flush=True)


def main():
    month = admin_sql("SELECT DATE_FORMAT(incomingCallTime, '%Y-%m') m FROM tivar.connection "
                      "GROUP BY m ORDER BY COUNT(*) DESC, m LIMIT 1")
    first = month + "-01"
    last = admin_sql("SELECT LAST_DAY('%s')" % first)
    month_calls = admin_sql("SELECT COUNT(*) FROM tivar.connection WHERE incomingCallTime >= '%s' "
                            "AND incomingCallTime < '%s' + INTERVAL 1 DAY" % (first, last))
    abonent = admin_sql("SELECT CONCAT(in_zone, in_ind) FROM tivar.connection WHERE incomingCallTime >= '%s' "
                        "AND incomingCallTime < '%s' + INTERVAL 1 DAY GROUP BY in_zone, in_ind "
                        "ORDER BY COUNT(*) DESC, 1 LIMIT 1" % (first, last))
    total_calls = admin_sql("SELECT COUNT(*) FROM tivar.connection")
    print("data: %s calls; busiest month %s (%s calls); busiest subscriber %s" % (
        total_calls, month, month_calls, abonent), flush=True)
    print("%-44s %10s %10s  %5s  %10s %10s" % ("job (median of %d)" % RUNS, "program", "reference", "ratio",
                                               "prog. mem", "ref. mem"), flush=True)

    # The program rates each destination once; its references are the
    # literal statements (one join per call, as `ratingStatements=literal`
    # sends them) and the floor: the month's index range read alone.
    rated = int(admin_sql("SELECT COUNT(*) FROM tivar.connection WHERE incomingCallTime BETWEEN '%s 00:00:00' "
                          "AND '%s 23:59:59' AND duration > 5" % (first, last)))

    def rate(row):
        row["target"] += "; program %.0f, reference %.0f rated calls/s (%d calls)" % (
            rated / row["p"], rated / row["r"], rated)

    rate(compare("summary of the month vs the literal statements", (cli("summary", "--from", first, "--to", last), None),
            (client("tivar_tarif"), sql_script("summary", first, last)), ">= 450 000 rated calls/s"))
    compare("summary, split by zone, vs the literal statements",
            (cli("summary", "--from", first, "--to", last, "--split"), None),
            (client("tivar_tarif"), sql_script("summary", first, last, "split")), "")
    floor = ("SELECT COUNT(*), SUM(TRUNCATE((duration+54)/60,0)) FROM tivar.connection WHERE incomingCallTime "
             "BETWEEN '%s 00:00:00' AND '%s 23:59:59' AND duration > 5;\n" % (first, last))
    rate(compare("summary of the month vs the floor (index range alone)",
                 (cli("summary", "--from", first, "--to", last), None), (client("tivar_tarif"), floor),
                 "next: >= 1 000 000 rated calls/s"))
    # Both forms of the minute sums on the busiest month and on the same
    # month of a network whose subscribers dial many numbers (its dialled
    # and routed indexes varied over a thousand values each), against the
    # literal statements: the default must never be the slower one.
    varied_month(first, last)
    for label, calls_db in (("demo", "tivar"), ("varied numbers", "tivar_varied")):
        n = int(admin_sql("SELECT COUNT(*) FROM %s.connection WHERE incomingCallTime BETWEEN '%s 00:00:00' "
                          "AND '%s 23:59:59' AND duration > 5" % (calls_db, first, last)))
        dests = admin_sql("SELECT COUNT(*) FROM (SELECT 1 FROM %s.connection WHERE incomingCallTime BETWEEN "
                          "'%s 00:00:00' AND '%s 23:59:59' AND duration > 5 GROUP BY out_country, "
                          "LEFT(calledNumber,3), RIGHT(calledNumber,3), out_zone, out_ind) d" % (calls_db, first, last))
        for form in ("literal", "destinations"):
            ini = ini_variant(calls_db, form)
            row = compare("summary, %s (%s destinations), %s form vs the literal statements" % (label, dests, form),
                          ([os.path.join(BUILD, "pricel-cli"), "--config", ini, "summary", "--from", first, "--to",
                            last], None),
                          (client("tivar_tarif"), sql_script_on(calls_db, "summary", first, last)),
                          "default (literal) <= 1.00" if form == "literal" else "")
            row["target"] += "; program %.0f, reference %.0f rated calls/s (%d calls)" % (n / row["p"], n / row["r"], n)
    stmt = compare("statement of subscriber %s" % abonent,
                   (cli("statement", "--abonent", abonent, "--from", first, "--to", last), None),
                   (client("tivar_tarif"), sql_script("statement", abonent, first, last)),
                   "<= 1.10, memory <= 1.5x")
    for kind in ("station", "down"):
        compare("direction statistics (%s)" % kind,
                (cli("directions", "--kind", kind, "--from", first, "--to", last), None),
                (client("tivar_tarif"), sql_script("directions", kind, first, last)), "")
    compare("call record browser, all records", ([os.path.join(BUILD, "pricel-bench-calls"), "--config", INI,
                                                  "--stream"], None),
            (client("tivar_tarif", ["--quick"]), sql_script("calls")), "first rows <= 1 s", first_rows=True,
            runs=max(1, RUNS - 2))
    # The batch tool's call records: the CSV alone, and with the workbook
    # (the records read once for both), against a dump of the same statement.
    compare("calls, CSV of every record", (cli("calls"), None),
            (client("tivar_tarif", ["--quick"]), sql_script("calls")), "<= 1.10", runs=max(1, RUNS - 2))
    calls_book = os.path.join(TMP, "calls.xlsx")
    compare("calls --xlsx, every record", (cli("calls", "--xlsx", calls_book), None),
            (client("tivar_tarif", ["--quick"]), sql_script("calls")), "<= 1.50", runs=max(1, RUNS - 2))
    os.remove(calls_book)
    # The browser's grid: first page, count, memory of its rows against the values they show.
    global GRID
    GRID = subprocess.run([os.path.join(BUILD, "pricel-bench-calls"), "--config", INI, "--grid", "200"], check=True,
                          capture_output=True, text=True).stdout.strip().splitlines()
    for line in GRID:
        print("  " + line, flush=True)
    book = os.path.join(TMP, "book.xlsx")
    ref = os.path.join(TMP, "ref.xlsx")
    compare("workbook, %d rows x 9 cells" % WORKBOOK_ROWS,
            ([os.path.join(BUILD, "pricel-bench-export"), str(WORKBOOK_ROWS), book], None),
            ([os.path.join(BUILD, "pricel-bench-xlsxref"), str(WORKBOOK_ROWS), ref], None),
            "<= 0.60, <= 20 MB")
    for f in (book, ref):
        os.remove(f)

    # The DBF job times both writes itself (the reference writes the bytes the
    # writer made, with the same durability: write(2), fsync, rename). Sizes a
    # site writes (a summary's file: one record per subscriber; a large
    # exchange's 3 000) and the million-record case; the small ones are under
    # a millisecond, so they take more runs.
    subscribers = int(admin_sql("SELECT COUNT(*) FROM (SELECT 1 FROM tivar.channel WHERE country=64 "
                                "GROUP BY zone, ind) AS s"))
    for records, target, runs in ((subscribers, "<= 1.50", max(RUNS, 11)), (3000, "<= 1.50", max(RUNS, 11)),
                                  (DBF_ROWS, "", RUNS)):
        w, pl = [], []
        for _ in range(runs):
            out = subprocess.run([os.path.join(BUILD, "pricel-bench-dbf"), str(records), TMP], check=True,
                                 capture_output=True, text=True).stdout
            m = re.search(r"writer ([0-9.]+) s, plain write ([0-9.]+) s", out)
            w.append(float(m.group(1)))
            pl.append(float(m.group(2)))
        name = "DBF, %d records%s" % (records, " (a summary's file)" if records == subscribers else "")
        row = {"job": name, "p": statistics.median(w), "r": max(statistics.median(pl), 1e-6),
               "pmem": float("nan"), "rmem": float("nan"), "target": target, "runs": runs}
        results.append(row)
        show(row)
    write_results(total_calls, month, month_calls, abonent)


def machine():
    model = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    mem = "?"
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal"):
                mem = "%.1f GiB" % (int(line.split()[1]) / 1024 / 1024)
    return os.cpu_count(), model, mem


def seconds(value):
    """Seconds, or milliseconds below a tenth of a second (a small DBF file)."""
    return "%.2f s" % value if value >= 0.1 else "%.3f ms" % (value * 1000)


def write_results(total_calls, month, month_calls, abonent):
    cpus, model, mem = machine()
    server = admin_sql("SELECT VERSION()")
    lines = [
        "# Benchmark results",
        "",
        "Written by `scripts/bench.sh%s`; do not edit the figures by hand." % (" --quick" if QUICK else ""),
        "",
        "- date: %s" % datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "- machine: %d cores, %s, %s RAM; %s" % (cpus, model, mem, platform.platform()),
        "- server: MariaDB %s, private, started by the script" % server,
        "- data: %s call records (`db.sh demo %d 42`); busiest month %s with %s calls; "
        "statement of its busiest subscriber %s" % (total_calls, CALLS, month, month_calls, abonent),
        "- each figure the median of alternating runs of the program and its reference "
        "(wall time of the whole process; memory the peak resident set)",
        "",
        "| job | runs | program | reference | ratio | program memory | reference memory | target |",
        "|---|---|---|---|---|---|---|---|",
    ]
    for row in results:
        t = seconds(row["p"])
        rt = seconds(row["r"])
        if "pfirst" in row:
            t += " (first rows %.2f s)" % row["pfirst"]
            rt += " (first rows %.2f s)" % row["rfirst"]
        mem = lambda v: "–" if v != v else "%.0f MiB" % v
        lines.append("| %s | %d | %s | %s | %.2f | %s | %s | %s |" % (
            row["job"], row["runs"], t, rt, row["p"] / row["r"], mem(row["pmem"]), mem(row["rmem"]), row["target"]))
    lines.append("")
    if GRID:
        lines.append("The browser's grid (`pricel-bench-calls --grid 200`, one run):")
        lines.append("")
        lines.extend("    " + line for line in GRID)
        lines.append("")
    notes = os.path.join(ROOT, "bench", "NOTES.md")
    if os.path.exists(notes):
        with open(notes) as f:
            lines.append(f.read().rstrip())
            lines.append("")
    path = os.path.join(ROOT, "bench", "RESULTS.md")
    with open(path + ".new", "w") as f:
        f.write("\n".join(lines))
    os.replace(path + ".new", path)
    print("wrote " + path)


if __name__ == "__main__":
    main()
