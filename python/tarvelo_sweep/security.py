"""TLS for a study run on another machine's Dask scheduler: one certificate
authority per study, made here with `openssl`, and a certificate and key
for the scheduler, the workers and the client, each signed by it. The
scheduler and every worker demand a certificate of that authority from
whoever connects (mutual TLS), so a client, worker or scheduler without
the study's files is refused before it sends or receives a task.

A worker that holds the worker certificate is trusted to connect, not to be
honest: it can return any result for a case it runs. spot_check() reruns a
random share of the cases on the client's machine and compares a hash of
their outputs with what the workers sent (docs/studies.md)."""
import hashlib
import json
import os
import random
import shutil
import subprocess
import tempfile

from .study import StudyError

ROLES = ("scheduler", "worker", "client")
DAYS = 90              # validity of a study's certificates
SPOT_CHECK_SHARE = 0.01  # of the cases a run wrote, at least one
ENVIRONMENT = "TARVELO_TLS"  # folder of the study's certificates
# A new unencrypted P-256 key (quick to make, accepted by every TLS 1.2/1.3 peer).
NEW_KEY = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]


def certificate_files(folder, role):
    """(certificate, key) of `role` in the study's folder."""
    return os.path.join(folder, f"{role}.pem"), os.path.join(folder, f"{role}-key.pem")


def make_certificates(folder, hosts=("127.0.0.1", "localhost"), days=DAYS, openssl="openssl"):
    """Makes ca.pem and the scheduler's, workers' and client's certificates
    and keys in `folder` (created, readable by its owner only). Refuses a
    folder that already holds a study authority: new files would lock out
    every machine that has the old ones. Returns the folder."""
    if shutil.which(openssl) is None:
        raise StudyError([f"making certificates needs {openssl}: apt-get install openssl"])
    if os.path.exists(os.path.join(folder, "ca.pem")):
        raise StudyError([f"{folder} already holds a study's certificates (ca.pem); "
                          "remove the folder or choose another to make new ones"])
    os.makedirs(folder, mode=0o700, exist_ok=True)
    os.chmod(folder, 0o700)
    names = ",".join(("IP:" if _is_address(h) else "DNS:") + h for h in hosts)
    ca, ca_key = os.path.join(folder, "ca.pem"), os.path.join(folder, "ca-key.pem")
    with tempfile.TemporaryDirectory(prefix="tarvelo-tls-") as scratch:
        _openssl(openssl, ["req", "-x509"] + NEW_KEY + ["-keyout", ca_key, "-out", ca, "-days", str(days),
                                                         "-subj", "/CN=tarvelo study authority",
                           "-addext", "basicConstraints=critical,CA:TRUE",
                           "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
        for role in ROLES:
            cert, key = certificate_files(folder, role)
            request = os.path.join(scratch, f"{role}.csr")
            extensions = os.path.join(scratch, f"{role}.ext")
            with open(extensions, "w", encoding="ascii") as f:
                f.write(f"subjectAltName={names}\nbasicConstraints=CA:FALSE\n"
                        "extendedKeyUsage=serverAuth,clientAuth\n")
            _openssl(openssl, ["req"] + NEW_KEY + ["-keyout", key, "-out", request,
                                                   "-subj", f"/CN=tarvelo {role}"])
            _openssl(openssl, ["x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-set_serial",
                               str(random.SystemRandom().getrandbits(63)), "-days", str(days), "-out", cert,
                               "-extfile", extensions])
    for name in os.listdir(folder):
        if name.endswith("-key.pem"):
            os.chmod(os.path.join(folder, name), 0o600)
    return folder


def _is_address(host):
    import ipaddress
    try:
        ipaddress.ip_address(host)
        return True
    except ValueError:
        return False


def _openssl(openssl, arguments):
    # Keys are created unreadable to others from their first byte.
    done = subprocess.run([openssl] + arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          preexec_fn=lambda: os.umask(0o077))
    if done.returncode != 0:
        tail = done.stderr.decode("utf-8", "replace").strip().splitlines()
        raise StudyError([f"openssl {arguments[0]} failed: {tail[-1] if tail else done.returncode}"])


def security_for(folder, role):
    """distributed.security.Security for `role` with the study's files;
    every connection encrypted, the peer's certificate required."""
    from distributed.security import Security
    cert, key = certificate_files(folder, role)
    ca = os.path.join(folder, "ca.pem")
    missing = [p for p in (ca, cert, key) if not os.path.isfile(p)]
    if missing:
        raise StudyError([f"{missing[0]}: missing; the study's certificates are made with "
                          f"'tarvelo sweep certificates {folder}' (docs/studies.md)"])
    options = {"tls_ca_file": ca, "require_encryption": True}
    options[f"tls_{role}_cert"] = cert
    options[f"tls_{role}_key"] = key
    return Security(**options)


def client_options(scheduler, folder=None):
    """The keyword arguments distributed.Client needs for `scheduler`: the
    client's Security for a tls:// address (folder: the study's certificates,
    default $TARVELO_TLS), nothing for another one."""
    folder = folder or os.environ.get(ENVIRONMENT) or None
    if not str(scheduler).startswith("tls://"):
        if folder:
            raise StudyError([f"certificates given ({folder}) but the scheduler {scheduler} is not tls://: "
                              "start it with --protocol tls (docs/studies.md)"])
        return {}
    if not folder:
        raise StudyError([f"the scheduler {scheduler} speaks TLS: give the study's certificates with --tls DIR "
                          f"(or ${ENVIRONMENT})"])
    return {"security": security_for(folder, "client")}


def output_hash(result):
    """A hash of what a case produced (KPIs, criteria, outcome), not of where
    or how long it ran: equal for equal outputs on any machine."""
    outputs = {"status": result.get("status"), "outcome": result.get("outcome"),
               "kpis": result.get("kpis"), "criteria": result.get("criteria")}
    text = json.dumps(outputs, sort_keys=True, separators=(",", ":"), allow_nan=True)
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def spot_check(jobs_and_results, run_case, share=SPOT_CHECK_SHARE, rng=None):
    """Reruns a random `share` of the cases (at least one) here, with
    run_case(job), and compares output hashes. jobs_and_results: list of
    (job, result as the worker sent it). Returns (checked, mismatches), each
    mismatch (job, worker, sent hash, local hash)."""
    if not jobs_and_results:
        return 0, []
    rng = rng or random.SystemRandom()
    count = max(1, round(share * len(jobs_and_results)))
    mismatches = []
    for job, sent in rng.sample(jobs_and_results, count):
        local = run_case(job)
        if output_hash(local) != output_hash(sent):
            mismatches.append((job, sent.get("worker"), output_hash(sent), output_hash(local)))
    return count, mismatches


def check_workers(db, sweep_id, received, run_case, stream, share=SPOT_CHECK_SHARE):
    """The spot check of a sweep on a scheduler: reruns a random 1 % of the
    cases the workers sent (at least one) here. A worker whose output
    differs is not trusted: every case it sent in this sweep is recorded as
    an error, which `--retry-errors` runs again."""
    print(f"tarvelo sweep: spot check: rerunning {max(1, round(share * len(received)))} of the "
          f"{len(received)} cases the workers sent on this machine", file=stream)
    checked, mismatches = spot_check(received, run_case, share)
    for job, who, _, _ in mismatches:
        message = (f"the worker {who} is not trusted: its output of case {job['case_id'][:12]} differs from a "
                   "rerun on the client")
        with db:
            count = db.execute("UPDATE cases SET status = 'error', outcome = NULL, message = ? "
                               "WHERE sweep = ? AND worker = ?", (message, sweep_id, who)).rowcount
        print(f"tarvelo sweep: {message}; its {count} cases of this run are recorded as errors: stop that worker, "
              "then rerun with --retry-errors", file=stream)
    return checked, mismatches
