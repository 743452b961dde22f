"""What a Dask worker runs for one frequency of an admittance scan:
`tarvelo scan ... --case K --case-output FILE` in a process of its own, in a
scratch folder, within a time limit. Only the standard library is used: the
client sends this module's code with each task."""
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

STDERR_TAIL = 2000  # characters of a failed case's standard error kept


def run_scan_case(job):
    """job: dict with cli, args (the scan's arguments for this case),
    time_limit (s), case_id. Returns {status: ok, points: the case's lines}
    or {status: error, message}; never raises for what the case does."""
    started = time.monotonic()
    result = {"case_id": job["case_id"], "worker": f"{socket.gethostname()}:{os.getpid()}", "points": "",
              "message": ""}
    if not os.access(job["cli"], os.X_OK):
        result.update(status="error", message=f"no tarvelo program at {job['cli']} on {socket.gethostname()}",
                      wall_seconds=0.0)
        return result
    folder = tempfile.mkdtemp(prefix=f"tarvelo-scan-{job['case_id'][:12]}-")
    try:
        command = [job["cli"], "scan"] + job["args"] + ["--case-output", "case.txt", "-o", folder, "--no-plots"]
        process = subprocess.Popen(command, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   start_new_session=True)
        try:
            _, stderr = process.communicate(timeout=job["time_limit"])
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            result.update(status="error", message=f"no result within {job['time_limit']:g} s")
            return result
        tail = stderr.decode("utf-8", "replace")[-STDERR_TAIL:].strip().splitlines()
        path = os.path.join(folder, "case.txt")
        if process.returncode != 0 or not os.path.exists(path):
            result.update(status="error", message=f"the case's process exited with status {process.returncode}"
                          + (f": {tail[-1]}" if tail else ""))
            return result
        with open(path, encoding="utf-8") as f:
            result.update(status="ok", points=f.read())
        return result
    finally:
        result["wall_seconds"] = time.monotonic() - started
        shutil.rmtree(folder, ignore_errors=True)
