"""scripts/install-deps.sh against stand-ins for the package tools, on a
make-believe machine in a temporary folder: which packages it installs, what
it writes into the apt folder and binfmt_misc, and what it says, for a
machine with and without the packages, with an older qemu-user, with and
without the backports suite, with the apt lock held, without root, without
sudo. Nothing of the real machine is read or changed: PATH holds only the
stand-ins and a few plain tools."""
import glob
import os
import re
import shutil
import stat
import subprocess

import pytest

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "install-deps.sh")
PLAIN_TOOLS = ["bash", "sh", "awk", "basename", "cat", "grep", "head", "mktemp", "rm", "sed", "sleep", "tee",
               "env", "touch", "tr", "mkdir"]
BACKPORTS_QEMU = "1:10.0.2+ds-2+deb13u1~bpo12+1"
LEFT_ALONE = "install-deps.sh: 32-bit x86 programs go to /usr/bin/qemu-i386 (binfmt_misc entry qemu-i386), left alone"
WAITS = " (waiting up to 30 s should another package manager hold the dpkg lock)"


def machine_archive():
    """The first archive address of this machine's own apt sources (deb822
    or one-line), so that no address is written here; a local folder's URI
    where the machine lists none. The stand-ins never reach it."""
    for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
        for line in open(path, errors="replace"):
            if line.startswith("URIs:") and line.split()[1:]:
                return line.split()[1]
    for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
        if os.path.isfile(path):
            for line in open(path, errors="replace"):
                words = [w for w in line.split() if not w.startswith("[") and not w.endswith("]") and "=" not in w]
                if words[:1] == ["deb"] and len(words) > 1:
                    return words[1]
    return "file:/srv/local-archive"


ARCHIVE = machine_archive()

DEBIAN_SOURCES = f"""Types: deb
URIs: {ARCHIVE}
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
"""
# Every stand-in notes its call in $STATE/calls, one line each.
STANDINS = {
    "dpkg-query": r"""
echo "dpkg-query $*" >> "$STATE/calls"
package=${!#}
if [ -f "$STATE/installed/$package" ]; then printf 'install ok installed %s' "$(cat "$STATE/installed/$package")"; exit 0; fi
echo "dpkg-query: no packages found matching $package" >&2
exit 1
""",
    "dpkg": r"""
case "$1" in
  --compare-versions) exec /usr/bin/dpkg "$@" ;;
  --print-foreign-architectures) cat "$STATE/architectures" ;;
  --add-architecture) echo "dpkg $*" >> "$STATE/calls"; echo "$2" >> "$STATE/architectures" ;;
  *) echo "dpkg $*" >> "$STATE/calls"; exit 2 ;;
esac
""",
    "apt-cache": r"""
echo "apt-cache $*" >> "$STATE/calls"
printf 'qemu-user:\n  Installed: (none)\n  Candidate: %s\n' "$(cat "$STATE/candidate")"
""",
    "apt-get": r"""
echo "apt-get $*" >> "$STATE/calls"
while [ "${1:-}" = -o ]; do shift 2; done
command=$1
shift
case "$command" in
  update)
    failures=$(cat "$STATE/lock-failures")
    if [ "$failures" -gt 0 ]; then
      echo $((failures - 1)) > "$STATE/lock-failures"
      echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
      exit 100
    fi ;;
  install)
    if [ -f "$STATE/install-fails" ]; then echo "E: Unable to locate package $*" >&2; exit 100; fi
    for package in "$@"; do
      case "$package" in -*) continue ;; esac
      version=1.0
      if [ "$package" = qemu-user ]; then
        version=$(cat "$STATE/candidate")
        if grep -qs "bookworm-backports" "$APT"/sources.list "$APT"/sources.list.d/* &&
           grep -qs "qemu-user" "$APT"/preferences.d/*; then version=""" + BACKPORTS_QEMU + r"""; fi
      fi
      echo "$version" > "$STATE/installed/$package"
    done ;;
esac
""",
    "id": 'cat "$STATE/uid"\n',
    "mount": r"""
echo "mount $*" >> "$STATE/calls"
[ ! -f "$STATE/mount-fails" ] || exit 32
touch "${!#}/register"
""",
    "readelf": r"""
grep -q dynamic "${!#}" && echo "      [Requesting program interpreter: /lib/ld-linux.so.2]"
exit 0
""",
}
SUDO = r"""
if [ "$1" = -n ]; then [ -f "$STATE/sudo-without-password" ]; exit; fi
echo "sudo $*" >> "$STATE/calls"
exec "$@"
"""


def package_lists():
    text = open(SCRIPT).read()
    arrays = re.search(r"^run_packages=.*?^test_packages=.*?\)$", text, re.S | re.M).group(0)
    out = subprocess.run(["bash", "-c", arrays + '\necho "${run_packages[*]}"; echo "${test_packages[*]}"'],
                         capture_output=True, text=True, check=True).stdout.splitlines()
    return {"run": out[0].split(), "test": out[1].split()}


PACKAGES = package_lists()


def write(path, text, executable=False):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    if executable:
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def machine(tmp_path, profile="run", missing=(), uid=0, sudo=None, architectures="i386", qemu=BACKPORTS_QEMU,
            candidate="1:7.2+dfsg-7+deb12u7", sources=None, binfmt="mounted", kernel_runs_i386=False,
            qemu_i386="static", lock_failures=0, install_fails=False, os_release="VERSION_CODENAME=bookworm\n"):
    """Builds the make-believe machine; returns the environment to run the script in."""
    state, bin_dir, apt = tmp_path / "state", tmp_path / "bin", tmp_path / "apt"
    for folder in (state / "installed", bin_dir, apt / "sources.list.d", apt / "preferences.d"):
        folder.mkdir(parents=True)
    for package in PACKAGES[profile]:
        if package not in missing and package != "qemu-user":
            write(state / "installed" / package, "1.0")
    if qemu:
        write(state / "installed" / "qemu-user", qemu)
    write(state / "architectures", architectures + "\n" if architectures else "")
    write(state / "candidate", candidate)
    write(state / "uid", f"{uid}\n")
    write(state / "lock-failures", str(lock_failures))
    write(state / "calls", "")
    if install_fails:
        write(state / "install-fails", "")
    for name in PLAIN_TOOLS:
        os.symlink(shutil.which(name), bin_dir / name)
    for name, body in STANDINS.items():
        write(bin_dir / name, "#!/bin/bash\n" + body, executable=True)
    if sudo:
        write(bin_dir / "sudo", "#!/bin/bash\n" + SUDO, executable=True)
        if sudo == "without-password":
            write(state / "sudo-without-password", "")
    for name, text in (sources if sources is not None else {"sources.list.d/debian.sources": DEBIAN_SOURCES}).items():
        write(apt / name, text)
    write(tmp_path / "os-release", os_release)
    binfmt_dir = tmp_path / "binfmt"
    binfmt_dir.mkdir()
    if binfmt in ("mounted", "entry"):
        write(binfmt_dir / "register", "")
        write(binfmt_dir / "status", "enabled\n")
    if binfmt == "mount-fails":
        write(state / "mount-fails", "")
    if binfmt == "entry":
        write(binfmt_dir / "qemu-i386", "enabled\ninterpreter /usr/bin/qemu-i386\nflags: F\noffset 0\n"
              "magic 7f454c4601010100000000000000000002000300\nmask fffffffffffefe00fffffffffffffffffeffffff\n")
    write(tmp_path / "wine", "#!/bin/bash\nexit %d\n" % (0 if kernel_runs_i386 else 1), executable=True)
    if qemu_i386:
        write(bin_dir / "qemu-i386-static", "static" if qemu_i386 == "static" else "dynamic", executable=True)
    return {"PATH": str(bin_dir), "STATE": str(state), "APT": str(apt), "TMPDIR": str(tmp_path),
            "TARVELO_OS_RELEASE": str(tmp_path / "os-release"), "TARVELO_APT_DIR": str(apt),
            "TARVELO_BINFMT_DIR": str(binfmt_dir), "TARVELO_WINE32_LOADER": str(tmp_path / "wine"),
            "TARVELO_APT_RETRY_SECONDS": "0", "TARVELO_APT_LOCK_TIMEOUT": "30"}


def run(tmp_path, profile, env, **extra):
    done = subprocess.run(["/bin/bash", SCRIPT, profile], env={**env, **extra}, capture_output=True, text=True,
                          timeout=60)
    calls = open(os.path.join(env["STATE"], "calls")).read().splitlines()
    return done, calls


def installs(calls):
    """The packages of each `apt-get install`, and whether sudo ran it."""
    found = []
    for call in calls:
        words = call.split()
        if words[0] == "apt-get" and "install" in words:
            found.append(sorted(w for w in words[words.index("install") + 1:] if not w.startswith("-")))
    return found


INSTALL_CASES = [
    # id, profile, machine, expected packages installed, what it says on stdout
    ("run-all-present", "run", {}, [], []),
    ("run-two-missing", "run", {"missing": ("cmake", "python3-venv")}, [["cmake", "python3-venv"]],
     ["install-deps.sh: installing: cmake python3-venv" + WAITS]),
    ("run-missing-with-sudo", "run", {"missing": ("cmake",), "uid": 1000, "sudo": "asks-password"}, [["cmake"]],
     ["install-deps.sh: installing: cmake" + WAITS]),
    ("test-all-present", "test", {"binfmt": "entry"}, [],
     [LEFT_ALONE]),
    ("test-fresh-machine", "test",
     {"missing": ("wine32:i386", "clang"), "architectures": "", "qemu": None},
     [["clang", "qemu-user", "wine32:i386"]],
     ["install-deps.sh: added the i386 architecture (for wine32:i386)",
      "install-deps.sh: wrote {apt}/sources.list.d/tarvelo-backports.sources",
      "install-deps.sh: wrote {apt}/preferences.d/tarvelo-backports",
      "install-deps.sh: installing: clang wine32:i386 qemu-user" + WAITS,
      f"install-deps.sh: qemu-user {BACKPORTS_QEMU}",
      "install-deps.sh: binfmt_misc: registered qemu-i386 -> {bin}/qemu-i386-static (flag F) for 32-bit x86 "
      "programs, until reboot"]),
    ("test-older-qemu", "test", {"qemu": "1:7.2+dfsg-7+deb12u7", "kernel_runs_i386": True}, [["qemu-user"]],
     ["install-deps.sh: wrote {apt}/sources.list.d/tarvelo-backports.sources",
      "install-deps.sh: wrote {apt}/preferences.d/tarvelo-backports",
      "install-deps.sh: installing: qemu-user" + WAITS,
      f"install-deps.sh: qemu-user {BACKPORTS_QEMU}",
      "install-deps.sh: this kernel runs 32-bit x86 programs itself: no binfmt_misc entry needed"]),
    ("test-candidate-new-enough", "test", {"qemu": None, "candidate": "1:10.0.3", "binfmt": "entry"},
     [["qemu-user"]], ["install-deps.sh: installing: qemu-user" + WAITS, "install-deps.sh: qemu-user 1:10.0.3",
      LEFT_ALONE]),
    ("test-backports-listed-elsewhere", "test",
     {"qemu": None, "binfmt": "entry",
      "sources": {"sources.list": f"deb {ARCHIVE} bookworm main\n"
                                  f"deb {ARCHIVE} bookworm-backports main\n"}},
     [["qemu-user"]],
     ["install-deps.sh: using the bookworm-backports suite already listed in {apt}/sources.list",
      "install-deps.sh: wrote {apt}/preferences.d/tarvelo-backports", "install-deps.sh: installing: qemu-user" + WAITS,
      f"install-deps.sh: qemu-user {BACKPORTS_QEMU}", LEFT_ALONE]),
]


@pytest.mark.parametrize("profile, options, packages, said", [c[1:] for c in INSTALL_CASES],
                         ids=[c[0] for c in INSTALL_CASES])
def test_installs_only_what_is_missing_and_says_what_it_did(tmp_path, profile, options, packages, said):
    env = machine(tmp_path, profile, **options)
    done, calls = run(tmp_path, profile, env)
    assert done.returncode == 0, done.stderr
    assert installs(calls) == packages
    assert any(c.startswith("apt-get") and " update" in c for c in calls) == bool(packages)
    lines = done.stdout.splitlines()
    assert lines == [line.format(apt=env["TARVELO_APT_DIR"], bin=env["PATH"]) for line in said]
    assert "WARNING" not in done.stderr and "failed" not in done.stderr
    if options.get("uid"):
        assert all(c.startswith("sudo") for c in calls if c.startswith("apt-get")) or \
            [c for c in calls if c.startswith("sudo env")]


def test_the_backports_suite_comes_from_the_machines_own_source_with_a_pin_for_qemu_only(tmp_path):
    env = machine(tmp_path, "test", qemu=None, binfmt="entry")
    done, _ = run(tmp_path, "test", env)
    assert done.returncode == 0, done.stderr
    apt = env["TARVELO_APT_DIR"]
    source = open(os.path.join(apt, "sources.list.d", "tarvelo-backports.sources")).read()
    assert [line for line in source.splitlines() if not line.startswith("#")] == [
        "Types: deb", f"URIs: {ARCHIVE}", "Suites: bookworm-backports", "Components: main",
        "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"]
    pin = open(os.path.join(apt, "preferences.d", "tarvelo-backports")).read()
    stanzas = [s for s in pin.split("\n\n")]
    assert "Package: qemu-user qemu-user-static\nPin: release n=bookworm-backports\nPin-Priority: 500" in stanzas[0]
    assert stanzas[1].endswith("Package: *\nPin: release n=bookworm-backports\nPin-Priority: -1\n")
    # Run again on the machine as it now is: nothing to do, nothing written.
    again, calls = run(tmp_path, "test", env)
    assert again.returncode == 0 and installs(calls[len(_):]) == [] and "wrote" not in again.stdout


def test_a_one_line_source_gives_the_backports_source_its_keyring(tmp_path):
    sources = {"sources.list": f"# deb {ARCHIVE}/old bookworm main\n"
                               f"deb [arch=amd64 signed-by=/etc/apt/keyrings/debian.gpg] {ARCHIVE} "
                               "bookworm main contrib\n"}
    env = machine(tmp_path, "test", qemu=None, binfmt="entry", sources=sources)
    done, _ = run(tmp_path, "test", env)
    assert done.returncode == 0, done.stderr
    source = open(os.path.join(env["TARVELO_APT_DIR"], "sources.list.d", "tarvelo-backports.sources")).read()
    assert f"URIs: {ARCHIVE}\nSuites: bookworm-backports\nComponents: main\n" \
           "Signed-By: /etc/apt/keyrings/debian.gpg" in source


def test_a_held_apt_lock_is_waited_for_and_said(tmp_path):
    env = machine(tmp_path, "run", missing=("cmake",), lock_failures=2)
    done, calls = run(tmp_path, "run", env)
    assert done.returncode == 0, done.stderr
    assert [c for c in calls if " update" in c] == ["apt-get -o DPkg::Lock::Timeout=30 update -qq"] * 3
    assert done.stdout.splitlines()[0] == ("install-deps.sh: waiting up to 30 s for another package manager: "
                                           "E: Could not get lock /var/lib/apt/lists/lock. It is held by process "
                                           "4242 (apt-get)")
    assert installs(calls) == [["cmake"]]


FAILURE_CASES = [
    # id, profile, machine, extra environment, exit code, the message on stderr (whole last line)
    ("no-root-no-sudo", "run", {"missing": ("cmake",), "uid": 1000}, {}, 1,
     "install-deps.sh: need root (or sudo) to install packages"),
    ("no-root-no-sudo-i386", "test", {"architectures": "", "uid": 1000}, {}, 1,
     "install-deps.sh: need root (or sudo) to add the i386 architecture"),
    ("lock-held-too-long", "run", {"missing": ("cmake",), "lock_failures": 99}, {"TARVELO_APT_LOCK_TIMEOUT": "0"}, 1,
     "install-deps.sh: gave up waiting for the apt lists lock after 0 s"),
    ("install-fails", "run", {"missing": ("cmake",), "install_fails": True}, {}, 100,
     "install-deps.sh: failed at line {line} in apt_get (called at line {caller}): \"${{as_root[@]}}\" env "
     "DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=\"$lock_timeout\" \"$@\" (exit 100)"),
    ("no-deb-source", "test", {"qemu": None, "sources": {"sources.list": f"deb-src {ARCHIVE} bookworm main\n"}},
     {}, 1, "install-deps.sh: found no enabled 'deb' source for suite bookworm to derive bookworm-backports from"),
    ("no-codename", "test", {"qemu": None, "os_release": "ID=debian\n"}, {}, 1,
     "install-deps.sh: no VERSION_CODENAME in /etc/os-release"),
    ("unknown-profile", "everything", {}, {}, 2, "install-deps.sh: unknown profile 'everything' (run or test)"),
]


def line_of(text):
    return next(i for i, line in enumerate(open(SCRIPT).read().splitlines(), 1) if text in line)


@pytest.mark.parametrize("profile, options, extra, code, message", [c[1:] for c in FAILURE_CASES],
                         ids=[c[0] for c in FAILURE_CASES])
def test_every_failure_ends_with_a_message_and_no_package_installed(tmp_path, profile, options, extra, code, message):
    env = machine(tmp_path, "run" if profile == "everything" else profile, **options)
    done, calls = run(tmp_path, profile, env, **extra)
    assert done.returncode == code
    last = done.stderr.strip().splitlines()[-1]
    assert last == message.format(line=line_of('env DEBIAN_FRONTEND=noninteractive apt-get'),
                                  caller=line_of('apt_get install -y -qq'))
    if profile != "everything" and "install_fails" not in options:
        assert installs(calls) == []


BINFMT_CASES = [
    # id, machine, the warning (or None), what register received
    ("registers-static-qemu", {}, None, ":qemu-i386:M::\\x7fELF"),
    ("mounts-binfmt-misc-first", {"binfmt": "absent"}, None, ":qemu-i386:M::\\x7fELF"),
    ("mount-refused", {"binfmt": "mount-fails"}, "binfmt_misc cannot be mounted", None),
    ("no-static-qemu", {"qemu_i386": "dynamic"}, "no static qemu-i386 is installed", ""),
    ("no-root-for-binfmt", {"uid": 1000, "sudo": "asks-password"}, "needs root", ""),
]


@pytest.mark.parametrize("options, warning, registered", [c[1:] for c in BINFMT_CASES],
                         ids=[c[0] for c in BINFMT_CASES])
def test_32_bit_programs_are_handed_to_a_static_qemu_or_a_warning_says_why_not(tmp_path, options, warning,
                                                                                registered):
    env = machine(tmp_path, "test", **options)
    done, calls = run(tmp_path, "test", env)
    assert done.returncode == 0, done.stderr
    register = os.path.join(env["TARVELO_BINFMT_DIR"], "register")
    if warning is None:
        assert done.stderr == ""
        content = open(register).read()
        assert content.startswith(registered) and content.endswith(f":{env['PATH']}/qemu-i386-static:F")
    else:
        assert done.stderr.startswith("install-deps.sh: WARNING: this kernel cannot run 32-bit x86 programs")
        assert warning in done.stderr and "ctest -R win.wine32) will be skipped" in done.stderr
        assert not os.path.exists(register) if registered is None else open(register).read() == registered
    assert ("mount -t binfmt_misc" in " ".join(calls)) == (options.get("binfmt") in ("absent", "mount-fails"))
