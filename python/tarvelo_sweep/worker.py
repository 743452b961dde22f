"""What a Dask worker runs for one case: `tarvelo sweep case` in a process of
its own, in a scratch folder, within the case's time limit. Only the
standard library is used here: the client sends this module's code with each
task, so a worker needs Python, distributed and the project built at the
same path, not this package."""
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

STDERR_TAIL = 2000  # characters of a failed case's standard error kept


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
                                   start_new_session=True)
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
