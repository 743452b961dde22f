"""What a Dask worker runs for a batch of cases: `tarvelo sweep cases`, one
long-lived process that runs case after case on fresh isolated controller
instances (or, with isolate, `tarvelo sweep case` in a process of its own
for each case), in a scratch folder, each case within its time limit. Only
the standard library is used here: the client sends this module's code with
each task, so a worker needs Python, distributed and the project built at
the same path, not this package."""
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

STDERR_TAIL = 2000  # characters of a failed case's standard error kept
NOT_THIS_BUILD = 4  # `tarvelo sweep cases`: the library is not the one linked into the program
UNIT_SEPARATOR = "\x1f"


def _case_environment():
    """The worker's environment without what Dask's nanny sets for its own
    process: MALLOC_TRIM_THRESHOLD_=65536 makes the simulator return memory
    to the system over and over, which was measured to slow a case 5 to 8
    times. The results do not depend on it."""
    env = dict(os.environ)
    env.pop("MALLOC_TRIM_THRESHOLD_", None)
    return env


def run_batch(job):
    """job: dict with cli, library, scenario, time_limit (s), isolate, and
    cases: list of {case_id, set}. Returns one result per case, in order
    (as run_case does); never raises for what a case itself does."""
    cases = list(job["cases"])
    if job.get("isolate") or not os.access(job["cli"], os.X_OK):
        return [run_case(dict(job, case_id=c["case_id"], set=c["set"])) for c in cases]
    results = {}
    todo = cases
    while todo:
        answered, left, not_this_build = _run_in_process(job, todo)
        results.update(answered)
        if not_this_build:  # a library of another build: a process per case
            for c in left:
                results[c["case_id"]] = run_case(dict(job, case_id=c["case_id"], set=c["set"]))
            break
        todo = left
    return [results[c["case_id"]] for c in cases]


def _case_line(case):
    for text in (case["case_id"], *case["set"]):
        if UNIT_SEPARATOR in text or "\n" in text:
            raise ValueError(f"case {case['case_id']}: an override holds a line break or unit separator")
    return UNIT_SEPARATOR.join((case["case_id"], *case["set"])) + "\n"


def _blank_result(case_id, worker):
    return {"case_id": case_id, "worker": worker, "exit_status": None, "stderr_tail": "", "message": "",
            "kpis": [], "criteria": [], "outcome": None, "summary_text": ""}


def _run_in_process(job, cases):
    """Runs cases in one `tarvelo sweep cases` process until all are answered
    or the process ends early (a crash, a case past its limit: that case is
    recorded, the rest are handed back). Returns (results by case id, cases
    left, whether the library is not this build's)."""
    worker = f"{socket.gethostname()}:{os.getpid()}"
    command = [job["cli"], "sweep", "cases", job["scenario"], "--library", job["library"]]
    folder = tempfile.mkdtemp(prefix="tarvelo-cases-")
    results = {}
    pending = list(cases)
    try:
        process = subprocess.Popen(command, cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, start_new_session=True, env=_case_environment())
        feeder = threading.Thread(target=_feed, args=(process.stdin, [_case_line(c) for c in cases]), daemon=True)
        feeder.start()
        stderr_chunks = []
        drain = threading.Thread(target=lambda: stderr_chunks.append(process.stderr.read()), daemon=True)
        drain.start()
        buffer = b""
        started = time.monotonic()
        while pending:
            line, buffer, ended = _next_line(process.stdout, buffer, started + job["time_limit"])
            if line is None:
                current = pending[0]
                result = _blank_result(current["case_id"], worker)
                if not ended:  # past the time limit: this case ends here, the others run anew
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
                    result.update(status="timeout", wall_seconds=time.monotonic() - started,
                                  exit_status=process.returncode,
                                  message=f"no result within the time limit of {job['time_limit']:g} s")
                    results[current["case_id"]] = result
                    return results, pending[1:], False
                process.wait()
                drain.join(timeout=5)
                tail = b"".join(stderr_chunks).decode("utf-8", "replace")[-STDERR_TAIL:]
                if process.returncode == NOT_THIS_BUILD and not results:
                    return results, pending, True
                result.update(status="error", exit_status=process.returncode, stderr_tail=tail,
                              wall_seconds=time.monotonic() - started, message=_ended_message(process.returncode, tail))
                results[current["case_id"]] = result
                return results, pending[1:], False
            answer = json.loads(line)
            current = pending.pop(0)
            result = _blank_result(current["case_id"], worker)
            if answer.get("case_id") != current["case_id"]:
                raise RuntimeError(f"tarvelo sweep cases answered {answer.get('case_id')} for {current['case_id']}")
            if "error" in answer:
                result.update(status="error", message=answer["error"].strip().splitlines()[-1] if answer["error"].strip()
                              else "the case could not be run", wall_seconds=time.monotonic() - started)
            else:
                report = answer["results"]
                result.update(kpis=report["kpis"], criteria=report["criteria"], outcome=report["outcome"],
                              summary_text=report["summary_text"], wall_seconds=answer["wall_seconds"],
                              status="ok" if all(c["passed"] for c in report["criteria"]) else "failed")
            results[current["case_id"]] = result
            started = time.monotonic()
        feeder.join(timeout=5)
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        return results, [], False
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def _feed(pipe, lines):
    try:
        for line in lines:
            pipe.write(line.encode("utf-8"))
        pipe.close()
    except OSError:  # the process ended early: the cases left are handed back
        pass


def _next_line(stream, buffer, deadline):
    """The next line of the stream before the deadline: (line, rest, ended),
    line None when the deadline passed (ended False) or the stream ended."""
    fd = stream.fileno()
    while b"\n" not in buffer:
        left = deadline - time.monotonic()
        if left <= 0:
            return None, buffer, False
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            continue
        chunk = os.read(fd, 65536)
        if not chunk:
            return None, buffer, True
        buffer += chunk
    line, _, rest = buffer.partition(b"\n")
    return line.decode("utf-8"), rest, False


def _ended_message(returncode, tail):
    if returncode < 0:
        try:
            name = signal.Signals(-returncode).name
        except ValueError:
            name = "unknown signal"
        message = f"the case's process was ended by signal {-returncode} ({name})"
    else:
        message = f"the case's process exited with status {returncode}"
    lines = tail.strip().splitlines()
    return message + (": " + lines[-1] if lines else "")


def run_case(job):
    """job: dict with cli, library, scenario, set (list of KEY=VALUE),
    time_limit (s), case_id. Returns the case's result as a dict; never raises
    for what the case itself does."""
    started = time.monotonic()
    worker = f"{socket.gethostname()}:{os.getpid()}"
    result = {"case_id": job["case_id"], "worker": worker, "exit_status": None, "stderr_tail": "",
              "message": "", "kpis": [], "criteria": [], "outcome": None, "summary_text": ""}
    if not os.access(job["cli"], os.X_OK):
        result.update(status="error", message=f"no tarvelo program at {job['cli']} on {socket.gethostname()}",
                      wall_seconds=0.0)
        return result
    command = [job["cli"], "sweep", "case", job["scenario"], "--library", job["library"], "-o", "case.json"]
    for argument in job["set"]:
        command += ["--set", argument]
    folder = tempfile.mkdtemp(prefix=f"tarvelo-case-{job['case_id'][:12]}-")
    try:
        # A session of its own, so a case past its limit goes with its children.
        process = subprocess.Popen(command, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   start_new_session=True, env=_case_environment())
        try:
            _, stderr = process.communicate(timeout=job["time_limit"])
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            _, stderr = process.communicate()
            result.update(status="timeout", message=f"no result within the time limit of {job['time_limit']:g} s",
                          exit_status=process.returncode,
                          stderr_tail=stderr.decode("utf-8", "replace")[-STDERR_TAIL:])
            return result
        result["exit_status"] = process.returncode
        result["stderr_tail"] = stderr.decode("utf-8", "replace")[-STDERR_TAIL:]
        report_path = os.path.join(folder, "case.json")
        if process.returncode != 0 or not os.path.exists(report_path):
            if process.returncode < 0:
                try:
                    name = signal.Signals(-process.returncode).name
                except ValueError:
                    name = "unknown signal"
                message = f"the case's process was ended by signal {-process.returncode} ({name})"
            else:
                message = f"the case's process exited with status {process.returncode}"
            tail = result["stderr_tail"].strip().splitlines()
            if tail:
                message += ": " + tail[-1]
            result.update(status="error", message=message)
            return result
        with open(report_path, encoding="utf-8") as f:
            report = json.load(f)
        result.update(kpis=report["kpis"], criteria=report["criteria"], outcome=report["outcome"],
                      summary_text=report["summary_text"],
                      status="ok" if all(c["passed"] for c in report["criteria"]) else "failed")
        return result
    finally:
        result["wall_seconds"] = time.monotonic() - started
        shutil.rmtree(folder, ignore_errors=True)
