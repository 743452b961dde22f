"""tarvelo sweep: the command line (started by the tarvelo program)."""
import argparse
import os
import sys

USAGE = """usage: tarvelo sweep STUDY.toml [options]
       tarvelo sweep export STUDY.toml|DB [-o FILE.csv]
       tarvelo sweep report STUDY.toml|DB
       tarvelo sweep certificates DIR [--host NAME]...

Runs every case of a study (docs/studies.md) on all cores of this machine (a
local Dask cluster, started and stopped here) or on an existing Dask
scheduler, into the study's SQLite database; then draws the heat maps and
writes summary.md beside it. A rerun resumes: cases already in the database
for the same library build are skipped. `certificates` makes a study's TLS
authority and the scheduler's, workers' and client's certificates in DIR
(--host: each name or address the scheduler is reached at; docs/studies.md).

options:
      --dry-run           check the study and print its cases; run nothing
      --scheduler ADDR    an existing Dask scheduler, tcp://HOST:PORT on this machine or
                          tls://HOST:PORT on another (default: $TARVELO_SCHEDULER, else a local cluster)
      --tls DIR           the study's certificates for a tls:// scheduler (default: $TARVELO_TLS)
  -j, --workers N         local worker processes (default: one per core)
  -o, --output DIR        folder of the database, plots and summary (default: [study] output, else
                          sweep-out/<study name>)
      --retry-errors      run again the cases recorded as error or timeout
      --no-report         skip the plots and summary
      --report DIR        also the compliance report: DIR/report.html (self-contained), from
                          DIR/results.json (docs/report.md)
      --pdf               with --report: also DIR/report.pdf (headless Chromium)
      --no-progress       no progress bar
      --isolate           run each case in a process of its own (default: many cases per worker
                          process, each on a fresh isolated controller instance; the same results)
      --library PATH      controller library (default: $TARVELO_DLL, or the one beside the program)
      --from-steady       every case begins at its steady state (as [study] start = "steady"):
                          saved once per operating point in $TARVELO_STEADY_CACHE, else
                          $XDG_CACHE_HOME/tarvelo/steady-state

Exit status: 0 when every case ran (criteria failures are results), 1 when a case ended in error or
time-out, 2 for a bad study file (every mistake shown as file:line:column) or a damaged database, 3 when the
disk or the scheduler fails (what was written is kept: rerun the same command), 130 when interrupted.
"""


def _parser(prog):
    parser = argparse.ArgumentParser(prog=prog, add_help=False, usage=argparse.SUPPRESS)
    parser.add_argument("-h", "--help", action="store_true")
    return parser


def _database_of(target, output=None):
    """A study file's database, or the database itself."""
    if target.endswith(".toml"):
        from .study import load_study
        return load_study(target, output=output).database
    return target


def main(argv=None):
    argv = list(sys.argv[1:] if argv is None else argv)
    from .database import DatabaseFault
    from .runner import SchedulerLost
    from .study import StudyError
    try:
        if argv and argv[0] == "export":
            return _export(argv[1:])
        if argv and argv[0] == "report":
            return _report(argv[1:])
        if argv and argv[0] == "certificates":
            return _certificates(argv[1:])
        if argv and argv[0] == "scan":  # tarvelo scan --scheduler
            from .scan_cluster import main as scan_main
            return scan_main(argv[1:])
        return _run(argv)
    except StudyError as e:
        for message in e.messages:
            print(f"tarvelo sweep: {message}", file=sys.stderr)
        return 2
    except DatabaseFault as e:
        print(f"tarvelo sweep: {e}", file=sys.stderr)
        return e.status
    except SchedulerLost as e:
        print(f"tarvelo sweep: {e}", file=sys.stderr)
        return e.status
    except OSError as e:
        # Writing plots, the summary or an export: the database is untouched.
        where = e.filename or "a result file"
        print(f"tarvelo sweep: {where}: cannot be written ({e.strerror or e}); the results database is kept; "
              "free space or choose another folder, then run tarvelo sweep report (or export) again",
              file=sys.stderr)
        return 3


def _export(argv):
    parser = _parser("tarvelo sweep export")
    parser.add_argument("target", nargs="?")
    parser.add_argument("-o", "--output")
    args = parser.parse_args(argv)
    if args.help or not args.target:
        print(USAGE, file=sys.stdout if args.help else sys.stderr)
        return 0 if args.help else 2
    from .report import export_csv
    database = _database_of(args.target)
    if not os.path.isfile(database):
        print(f"tarvelo sweep: no results database at {database}", file=sys.stderr)
        return 2
    out = args.output or os.path.splitext(database)[0] + ".csv"
    rows = export_csv(database, out)
    print(f"{rows} cases written to {out}")
    return 0


def _report(argv):
    parser = _parser("tarvelo sweep report")
    parser.add_argument("target", nargs="?")
    args = parser.parse_args(argv)
    if args.help or not args.target:
        print(USAGE, file=sys.stdout if args.help else sys.stderr)
        return 0 if args.help else 2
    from .report import write_report
    database = _database_of(args.target)
    if not os.path.isfile(database):
        print(f"tarvelo sweep: no results database at {database}", file=sys.stderr)
        return 2
    path = write_report(database)
    print(open(path, encoding="utf-8").read())
    return 0


def _certificates(argv):
    parser = _parser("tarvelo sweep certificates")
    parser.add_argument("folder", nargs="?")
    parser.add_argument("--host", action="append")
    args, unknown = parser.parse_known_args(argv)
    if args.help or unknown or not args.folder:
        print(USAGE, file=sys.stdout if args.help else sys.stderr)
        return 0 if args.help else 2
    from .security import make_certificates
    hosts = ["127.0.0.1", "localhost"] + (args.host or [])
    folder = make_certificates(args.folder, hosts=hosts)
    print(f"tarvelo sweep: certificates for {', '.join(hosts)} in {folder}: ca.pem and scheduler, worker and "
          "client .pem/-key.pem; copy ca.pem with each machine's own pair only (ca-key.pem stays here)")
    return 0


def _run(argv):
    parser = _parser("tarvelo sweep")
    parser.add_argument("study", nargs="?")
    parser.add_argument("--dry-run", action="store_true")
    parser.add_argument("--scheduler")
    parser.add_argument("--tls")
    parser.add_argument("-j", "--workers", type=int)
    parser.add_argument("-o", "--output")
    parser.add_argument("--retry-errors", action="store_true")
    parser.add_argument("--no-report", action="store_true")
    parser.add_argument("--report", dest="page")
    parser.add_argument("--pdf", action="store_true")
    parser.add_argument("--no-progress", action="store_true")
    parser.add_argument("--isolate", action="store_true")
    parser.add_argument("--library", "--dll")
    parser.add_argument("--from-steady", action="store_true")
    args, unknown = parser.parse_known_args(argv)
    if args.help:
        print(USAGE)
        return 0
    if unknown or not args.study:
        if unknown:
            print(f"tarvelo sweep: unknown option '{unknown[0]}'", file=sys.stderr)
        print(USAGE, file=sys.stderr)
        return 2
    if args.workers is not None and args.workers < 1:
        print("tarvelo sweep: --workers must be at least 1", file=sys.stderr)
        return 2
    if args.pdf and not args.page:
        print("tarvelo sweep: --pdf needs --report DIR", file=sys.stderr)
        return 2
    if args.tls:
        from .security import ENVIRONMENT
        os.environ[ENVIRONMENT] = args.tls
    if args.dry_run:
        return _dry_run(args)
    from .html_report import command_line
    from .runner import sweep
    report = args.page if args.page else not args.no_report
    result = sweep(args.study, scheduler=args.scheduler, workers=args.workers, output=args.output,
                   library=args.library, progress=not args.no_progress, report=report,
                   retry_errors=args.retry_errors, pdf=args.pdf, command=command_line(argv),
                   from_steady=args.from_steady, isolate=args.isolate)
    if result.interrupted:
        return 130
    c = result.counts
    print(f"study {result.study.name}: {result.cases} cases ({result.ran} run now, {result.skipped} from before): "
          f"{c['ok']} ok, {c['failed']} failed, {c['error']} errors, {c['timeout']} timed out "
          f"({result.wall_seconds:.1f} s wall; the cases {result.loop_seconds:.1f} s on {result.workers} workers)")
    print(f"database: {result.database}")
    if result.report:
        print(f"summary:  {result.report}")
    if result.page:
        print(f"report:   {result.page}" + (f" and {os.path.splitext(result.page)[0]}.pdf" if args.pdf else ""))
    return 1 if c["error"] or c["timeout"] else 0


def _dry_run(args):
    from . import database
    from .runner import prepare
    from .study import toml_value
    study, tools, _, cases = prepare(args.study, output=args.output, library=args.library,
                                     from_steady=args.from_steady)
    done = set()
    if os.path.isfile(study.database):
        db = database.connect(study.database)
        done = database.done_case_ids(db)
        db.close()
    print(f"study {study.name}: {len(cases)} cases ({study.sampling}), base scenario {study.scenario}, "
          f"library sha256 {tools.library_sha256[:16]}")
    for key, value in study.fixed:
        print(f"  every case: --set {key}={toml_value(value)}")
    for case in cases:
        shown = "  ".join(f"{k}={toml_value(v)}" for k, v in case.parameters.items())
        print(f"{case.index:6d}  {case.case_id}  {'done' if case.case_id in done else 'todo'}  {shown}")
    print(f"{len(cases) - len(done & {c.case_id for c in cases})} to run; database {study.database}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        print("tarvelo sweep: interrupted", file=sys.stderr)
        sys.exit(130)
    except BrokenPipeError:  # output piped into head
        sys.stderr.close()
        sys.exit(0)
