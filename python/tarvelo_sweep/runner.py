"""Runs a study on Dask: a local cluster started and stopped here (one
single-threaded worker process per core, on 127.0.0.1, no dashboard), or an
existing scheduler. The client alone writes the database."""
import contextlib
import dataclasses
import logging
import os
import signal
import sqlite3
import sys
import time

from . import cases as cases_mod
from . import database, security, worker
from .progress import Progress
from .study import StudyError, load_study, with_steady_start

WORKER_WAIT = 60.0  # s to wait for the first worker of an existing scheduler
# A task is a batch of cases of about this much work, so that the
# scheduler's cost per task (about 1 ms) stays near 0.1 % of it.
BATCH_SECONDS = 1.0
BATCH_CASES_MAX = 256
# Finished cases are committed in groups: when this many wait, when the
# oldest has waited this long, when nothing else is in flight, and when
# the sweep stops for any reason. A group not committed is rerun.
COMMIT_CASES = 256
COMMIT_SECONDS = 0.5
# Every scheduler and worker opens an HTTP server even without a dashboard,
# on all interfaces unless told otherwise (distributed 2022.12: port 8787 and
# one per worker): each is bound to 127.0.0.1 on a free port, the scheduler's
# dashboard stays off.
LOOPBACK_HTTP = "127.0.0.1:0"
LOOPBACK_ONLY = {"scheduler_kwargs": {"dashboard": False, "dashboard_address": LOOPBACK_HTTP},
                 "worker_dashboard_address": LOOPBACK_HTTP}


class SchedulerLost(Exception):
    """The scheduler went away mid-sweep: the cases in flight were not
    written, the rerun runs them. status: the exit status (3, environment)."""
    status = 3


@dataclasses.dataclass
class SweepResult:
    study: object
    database: str
    output: str
    cases: int            # in the study
    skipped: int          # already in the database for this library build
    ran: int              # written by this run
    counts: dict          # status -> cases of the study in the database
    interrupted: bool
    wall_seconds: float
    workers: int
    loop_seconds: float = 0.0  # from the first case submitted to the last written (no cluster start or stop)
    report: str = None    # the summary file, when drawn
    page: str = None      # the compliance report (report.html), with report=DIR


def prepare(study_path, output=None, cli=None, library=None, stream=sys.stderr, from_steady=False):
    """Reads and checks the study and every case; returns (study, tools, base text, cases).
    from_steady: every case begins at its steady state, whatever [study] start says."""
    study, mistakes = load_study(study_path, output=output, partial=True)
    if from_steady:
        study.fixed = with_steady_start(study.fixed)
    tools = cases_mod.find_tools(cli, library)
    try:
        base_text = cases_mod.base_scenario_text(study, tools)
    except StudyError as e:
        raise StudyError(mistakes + e.messages) from None
    if mistakes:
        cases_mod.validate_cases(study, tools, [], static_errors=mistakes)  # raises, with the axes' own mistakes
    case_list = cases_mod.make_cases(study, tools, base_text)
    for warning in cases_mod.validate_cases(study, tools, case_list):
        print(f"tarvelo sweep: {warning}", file=stream)
    return study, tools, base_text, case_list


@contextlib.contextmanager
def _client(scheduler, workers):
    """A distributed Client, with the local cluster it started (or None)."""
    previous = logging.root.manager.disable
    _quiet_distributed()
    try:
        with _client_of(scheduler, workers) as pair:
            yield pair
    finally:
        logging.disable(previous)


@contextlib.contextmanager
def _client_of(scheduler, workers):
    from distributed import Client, LocalCluster
    if scheduler:
        # TLS with the study's certificates for a tls:// scheduler.
        options = security.client_options(scheduler)
        try:
            client = Client(scheduler, timeout="30s", **options)
        except (OSError, TimeoutError, ValueError) as e:
            raise StudyError([f"cannot reach the Dask scheduler at {scheduler}: {e}"]) from None
        try:
            client.wait_for_workers(1, timeout=WORKER_WAIT)
        except Exception:
            client.close()
            raise StudyError([f"no Dask worker joined {scheduler} within {WORKER_WAIT:g} s"]) from None
        try:
            yield client, scheduler
        finally:
            _close_quietly(client)
        return
    # Ctrl-C reaches the whole process group: the workers ignore it (they
    # inherit the disposition) and leave the stopping to this client.
    with _sigint_ignored():
        cluster = LocalCluster(n_workers=workers or os.cpu_count(), threads_per_worker=1, processes=True,
                               host="127.0.0.1", silence_logs=logging.ERROR, **LOOPBACK_ONLY)
    client = Client(cluster)
    try:
        yield client, f"local ({len(cluster.workers)} workers)"
    finally:
        client.close()
        cluster.close()


@contextlib.contextmanager
def _sigint_ignored():
    try:
        previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    except ValueError:  # not the main thread: nothing to hand on
        yield
        return
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)


def _quiet_distributed():
    """The sweep reports its own outcome in one line (a lost scheduler
    included): Dask's logged tracebacks of reconnect attempts would bury it."""
    logging.disable(logging.CRITICAL)


def _close_quietly(client):
    """Closes the client; one whose scheduler is gone has nothing to close."""
    with contextlib.suppress(Exception):
        client.close(timeout=5)


def _threads(client):
    return sum(w.get("nthreads", 1) for w in client.scheduler_info().get("workers", {}).values())


def sweep(study_path, scheduler=None, workers=None, output=None, cli=None, library=None, progress=True,
          report=True, retry_errors=False, stream=sys.stderr, pdf=False, command=None, from_steady=False,
          isolate=False):
    """Runs every case of the study not yet in its database for this library
    build. scheduler: "tcp://host:port" of an existing Dask scheduler (default
    $TARVELO_SCHEDULER, else a local cluster of `workers` processes, one per
    core by default). report: True draws the plots and summary beside the
    database, False nothing, a folder also writes the compliance report
    there (results.json, report.html, with pdf=True report.pdf). Returns a
    SweepResult. isolate: each case in a process of its own (default: many
    cases per worker process, each on a fresh isolated controller instance).
    KeyboardInterrupt stops the sweep: the cases reported so far stay in the
    database."""
    try:
        import cloudpickle
        from distributed import as_completed
        from distributed.scheduler import KilledWorker
        from distributed.utils import CancelledError
    except ImportError as e:
        raise StudyError([f"tarvelo sweep needs Dask's distributed scheduler ({e}): "
                          "apt-get install python3-distributed"]) from None

    started = time.monotonic()
    scheduler = scheduler or os.environ.get("TARVELO_SCHEDULER") or None
    study, tools, base_text, case_list = prepare(study_path, output, cli, library, stream, from_steady)
    os.makedirs(study.output, exist_ok=True)
    db = database.connect(study.database)
    database.write_study(db, study, base_text)
    if retry_errors:
        with db:
            ids = [c.case_id for c in case_list]
            for table in ("case_parameters", "kpis", "criteria"):
                db.executemany(f"DELETE FROM {table} WHERE case_id = ? AND case_id IN "
                               "(SELECT case_id FROM cases WHERE status IN ('error', 'timeout'))",
                               [(i,) for i in ids])
            db.executemany("DELETE FROM cases WHERE case_id = ? AND status IN ('error', 'timeout')",
                           [(i,) for i in ids])
    done = database.done_case_ids(db)
    todo = [c for c in case_list if c.case_id not in done]
    skipped = len(case_list) - len(todo)
    if skipped:
        print(f"tarvelo sweep: {skipped} of {len(case_list)} cases already in {study.database} for this library "
              f"build; running the other {len(todo)}", file=stream)
    sweep_id = database.start_sweep(db, tools, scheduler or "local", len(case_list), len(todo))
    written = 0
    loop_seconds = 0.0
    interrupted = False
    lost = None
    ended = None
    threads = 0
    bar = Progress(len(todo), stream=stream, enabled=progress)
    try:
        if todo:
            # The task's code travels with it: workers need no copy of this package.
            cloudpickle.register_pickle_by_value(worker)
            with _client(scheduler, workers) as (client, where):
                threads = _threads(client)
                print(f"tarvelo sweep: {len(todo)} cases on {where}, {threads} at a time; results in "
                      f"{study.database}", file=stream)
                by_key = {}
                sizer = BatchSizer(threads)
                unwritten = []
                last_commit = [time.monotonic()]

                received = []  # (job, result) of each case another machine ran

                def submit(batch):
                    job = {"cli": tools.cli, "library": tools.library, "scenario": study.scenario,
                           "time_limit": study.time_limit, "isolate": isolate,
                           "cases": [{"case_id": c.case_id, "set": c.set_arguments()} for c in batch]}
                    future = client.submit(worker.run_batch, job, pure=False,
                                           key=f"tarvelo-cases-{batch[0].case_id}-{len(batch)}")
                    by_key[future.key] = batch
                    return future

                def commit(force=False):
                    nonlocal written
                    if unwritten and (force or len(unwritten) >= COMMIT_CASES
                                      or time.monotonic() - last_commit[0] >= COMMIT_SECONDS):
                        written += database.write_cases(db, unwritten, tools, sweep_id)
                        for _, result in unwritten:
                            bar.update(result["status"])
                        unwritten.clear()
                        last_commit[0] = time.monotonic()

                # A bounded window of submitted batches: the scheduler stays
                # small however large the study, and new workers get work.
                pending = list(reversed(todo))
                window = 2 * threads + 2
                loop_started = time.monotonic()
                bar.started = loop_started  # the rate counts from the first case, not the cluster's start
                queue = as_completed([submit(b) for b in _batches(pending, sizer, window)])
                try:
                    for future in queue:
                        batch = by_key.pop(future.key)
                        try:
                            results = future.result()
                        except CancelledError:
                            # Nothing here cancels a case: the client lost its
                            # scheduler and gave up every future. Not a result.
                            lost = where
                            break
                        except KilledWorker:
                            results = [{"status": "error", "message": "every worker that ran this case died "
                                        "(distributed.scheduler.allowed-failures times): the case may kill its "
                                        "worker"} for _ in batch]
                        except Exception as e:  # the task itself failed: recorded, not fatal
                            results = [{"status": "error", "message": f"{type(e).__name__}: {e}"} for _ in batch]
                        future.release()
                        sizer.learn(results)
                        unwritten.extend(zip(batch, results))
                        if scheduler:  # for the spot check: each case as a job of its own
                            received.extend(({"cli": tools.cli, "library": tools.library, "scenario": study.scenario,
                                              "set": c.set_arguments(), "time_limit": study.time_limit,
                                              "case_id": c.case_id}, r)
                                            for c, r in zip(batch, results) if "worker" in r)
                        for extra in _batches(pending, sizer, max(0, window - len(by_key))):
                            queue.add(submit(extra))
                        commit(force=not by_key)
                        loop_seconds = time.monotonic() - loop_started
                finally:
                    # Whatever stops the loop, the finished cases are kept.
                    commit(force=True)
            if received and lost is None:
                security.check_workers(db, sweep_id, received, worker.run_case, stream)
    except KeyboardInterrupt:
        interrupted = True
    except BaseException:
        ended = "failed"
        raise
    finally:
        if bar.done:
            bar.close()
        try:
            written = database.cases_of_sweep(db, sweep_id)
            database.finish_sweep(db, sweep_id, threads, written,
                              ended or ("scheduler lost" if lost else "interrupted" if interrupted else "complete"))
        except sqlite3.DatabaseError:
            if ended is None:
                raise  # else the fault that ended the sweep is the one to report
    
    ids = [c.case_id for c in case_list]
    counts = _status_counts(db, ids)
    db.close()
    if lost is not None:
        done_now = sum(counts.values())
        raise SchedulerLost(f"the scheduler at {lost} was lost; {done_now} cases done, {len(case_list) - done_now} "
                            f"to run (those in flight were not written); rerun the same command to continue")
    result = SweepResult(study=study, database=study.database, output=study.output, cases=len(case_list),
                         skipped=skipped, ran=written, counts=counts, interrupted=interrupted,
                         wall_seconds=time.monotonic() - started, workers=threads, loop_seconds=loop_seconds)
    if interrupted:
        print(f"tarvelo sweep: interrupted; {sum(counts.values())} of {len(case_list)} cases are in "
              f"{study.database}; run the same command again to run the rest", file=stream)
        return result
    if report:
        from . import report as report_mod
        result.report = report_mod.write_report(study.database, study=study, case_ids=ids)
    if isinstance(report, (str, os.PathLike)):
        from .html_report import write_html_report
        if command is None:
            command = f"tarvelo.sweep({study_path!r}, report={os.fspath(report)!r}{', pdf=True' if pdf else ''})"
        result.page = write_html_report(study.database, os.fspath(report), tools, study=study, case_ids=ids, pdf=pdf,
                                        command=command)
    return result


class BatchSizer:
    """How many cases a task gets: about BATCH_SECONDS of work from the
    measured cost of the cases so far (one case a task until the first
    come back), and never so many that a worker would wait for work while
    another still holds more than its share of the rest."""

    def __init__(self, threads):
        self.threads = max(1, threads)
        self.cases = 0
        self.seconds = 0.0

    def learn(self, results):
        for r in results:
            if r.get("wall_seconds") is not None and r.get("status") in ("ok", "failed"):
                self.cases += 1
                self.seconds += r["wall_seconds"]

    def size(self, left):
        if self.cases == 0:
            return 1
        per_case = max(self.seconds / self.cases, 1e-6)
        wanted = max(1, min(BATCH_CASES_MAX, int(BATCH_SECONDS / per_case)))
        return max(1, min(wanted, left // (2 * self.threads)))


def _batches(pending, sizer, n):
    """Up to n batches taken from the end of `pending` (the study's order reversed)."""
    out = []
    while pending and len(out) < n:
        size = sizer.size(len(pending))
        out.append([pending.pop() for _ in range(min(size, len(pending)))])
    return out


def _status_counts(db, ids):
    counts = {"ok": 0, "failed": 0, "error": 0, "timeout": 0}
    wanted = set(ids)
    for case_id, status in db.execute("SELECT case_id, status FROM cases"):
        if case_id in wanted:
            counts[status] += 1
    return counts
