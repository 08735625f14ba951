#!/usr/bin/env bash
# Runs every UI and integration test binary of a build in parallel copies, each copy several
# times over, and reports every failing run. A test that passes alone but fails next to
# copies of itself (or under the load they make) shows up here, not in one ctest pass.
#
#   scripts/stress-tests.sh [-c COPIES] [-r REPEATS] [-L LABELS] [-R REGEX] [-b BUILD_DIR]
#                           [-o LOG_DIR] [-t TIMEOUT_SCALE]
#
#   -c  copies of a binary run at once (STRESS_COPIES; default twice the processor count)
#   -r  runs of each copy, one after another (STRESS_REPEATS; default 5)
#   -L  CTest label expression (STRESS_LABELS; default 'ui|integration')
#   -R  CTest name expression, to narrow the set (STRESS_REGEX; default all)
#   -b  build directory (STRESS_BUILD_DIR; default build/dev), built beforehand
#   -o  where logs go (STRESS_LOG_DIR; default BUILD_DIR/stress/DATE-TIME)
#   -t  factor on each test's CTest timeout (STRESS_TIMEOUT_SCALE; default 1)
#
# Each binary runs as ctest runs it: the test's command, working directory, ENVIRONMENT and
# ENVIRONMENT_MODIFICATION, timeout and skip/pass/fail rules, all read from
# `ctest --show-only=json-v1`. The binaries are taken one at a time; its copies run together.
# Every copy has its own HOME and XDG folders (the runtime folder private), so the copies
# share nothing through this script. They do share the working directory, TMPDIR, fixed
# ports, service names and the like, exactly as two ctest runs would: a test that fails on
# such a resource is reported like any other failure. A test that declares a CTest
# RESOURCE_LOCK says it cannot share that resource (the preferred loopback proxy ports, say):
# as ctest never runs two holders of one lock at once, its runs here take the lock in turn,
# so its copies follow one another instead of overlapping. The summary names those tests.
#
# A failing run keeps its whole output in LOG_DIR/TEST/copyC-runR.log. The last line reads
# "X of Y runs passed"; the exit status is 1 when any run failed, 2 on a usage error.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
}

copies=${STRESS_COPIES:-$((2 * $(nproc)))}
repeats=${STRESS_REPEATS:-5}
labels=${STRESS_LABELS:-ui|integration}
regex=${STRESS_REGEX:-}
build_dir=${STRESS_BUILD_DIR:-build/dev}
log_dir=${STRESS_LOG_DIR:-}
timeout_scale=${STRESS_TIMEOUT_SCALE:-1}
while getopts "c:r:L:R:b:o:t:h" option; do
  case "$option" in
    c) copies=$OPTARG ;;
    r) repeats=$OPTARG ;;
    L) labels=$OPTARG ;;
    R) regex=$OPTARG ;;
    b) build_dir=$OPTARG ;;
    o) log_dir=$OPTARG ;;
    t) timeout_scale=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 0 ] || usage
case "$copies$repeats" in *[!0-9]*) usage ;; esac
[ "$copies" -ge 1 ] && [ "$repeats" -ge 1 ] || usage
[ -f "$build_dir/CTestTestfile.cmake" ] || {
  echo "stress-tests: $build_dir holds no configured build (cmake --preset dev, then build it)" >&2
  exit 2
}
command -v python3 >/dev/null || {
  echo "stress-tests: needs python3" >&2
  exit 2
}
log_dir=${log_dir:-$build_dir/stress/$(date +%Y%m%d-%H%M%S)}
mkdir -p "$log_dir"

listing="$log_dir/tests.json"
select=(-L "$labels")
[ -z "$regex" ] || select+=(-R "$regex")
ctest --test-dir "$build_dir" "${select[@]}" --show-only=json-v1 >"$listing"

exec python3 - "$listing" "$log_dir" "$copies" "$repeats" "$timeout_scale" <<'PYTHON'
import json
import itertools
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

listing, log_dir, copies, repeats, timeout_scale = sys.argv[1:]
copies, repeats, timeout_scale = int(copies), int(repeats), float(timeout_scale)


def properties_of(test):
    return {p["name"]: p["value"] for p in test.get("properties", [])}


def environment_for(props, base):
    """The test's environment as ctest builds it: ENVIRONMENT, then ENVIRONMENT_MODIFICATION."""
    env = dict(base)
    for entry in props.get("ENVIRONMENT", []):
        name, _, value = entry.partition("=")
        env[name] = value
    for entry in props.get("ENVIRONMENT_MODIFICATION", []):
        name, _, rest = entry.partition("=")
        op, _, value = rest.partition(":")
        current = env.get(name)
        if op == "reset":
            if name in base:
                env[name] = base[name]
            else:
                env.pop(name, None)
        elif op == "set":
            env[name] = value
        elif op == "unset":
            env.pop(name, None)
        elif op == "string_append":
            env[name] = (current or "") + value
        elif op == "string_prepend":
            env[name] = value + (current or "")
        elif op in ("path_list_append", "path_list_prepend", "cmake_list_append", "cmake_list_prepend"):
            sep = os.pathsep if op.startswith("path") else ";"
            if not current:
                env[name] = value
            elif op.endswith("append"):
                env[name] = current + sep + value
            else:
                env[name] = value + sep + current
        else:
            raise SystemExit(f"stress-tests: unknown ENVIRONMENT_MODIFICATION '{entry}'")
    return env


def short_folder():
    digits = "0123456789abcdefghijklmnopqrstuvwxyz"
    for number in itertools.count():
        name = ""
        while True:
            name = digits[number % 36] + name
            number //= 36
            if number == 0:
                break
        path = "/tmp/" + name.rjust(3, "_")
        try:
            os.mkdir(path, 0o700)
        except FileExistsError:
            continue
        short_lived.append(path)
        return path


def copy_folders(test, copy):
    """Private HOME and XDG folders of one copy, so that copies share none. The runtime
    folder gets a short path: the client makes its socket there, and a socket path has room
    for 107 bytes. TMPDIR stays as ctest has it: the tests name what they make there by
    process id, and some make socket paths there that leave /tmp a handful of bytes."""
    root = os.path.abspath(os.path.join(log_dir, "work", test, f"copy{copy}"))
    env = {"XDG_RUNTIME_DIR": short_folder()}
    for name, sub in {"HOME": "home", "XDG_CONFIG_HOME": "config", "XDG_DATA_HOME": "data",
                      "XDG_CACHE_HOME": "cache", "XDG_STATE_HOME": "state"}.items():
        env[name] = os.path.join(root, sub)
        os.makedirs(env[name], mode=0o700, exist_ok=True)
    return env


def gtest_failures(output):
    return sorted(set(re.findall(r"^\[  FAILED  \] ([A-Za-z_][\w/]*\.[\w/]+)", output, re.M)))


lock = threading.Lock()
outcomes = []  # (test, copy, run, verdict, detail, log)
live = set()  # the process groups running now, ended on an interrupt
halt = threading.Event()
short_lived = []  # the copies' folders outside the log folder


def run_once(test, command, cwd, env, timeout, props, copy, run):
    started = time.monotonic()
    try:
        process = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    except OSError as error:
        with lock:
            outcomes.append((test, copy, run, "fail", f"did not start: {error}", ""))
            print(f"  FAIL {test} copy {copy} run {run}: did not start: {error}", flush=True)
        return
    with lock:
        live.add(process.pid)
    timed_out = False
    try:
        output, _ = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        timed_out = True
        os.killpg(process.pid, signal.SIGKILL)
        output, _ = process.communicate()
    with lock:
        live.discard(process.pid)
    elapsed = time.monotonic() - started
    text = output.decode("utf-8", "replace")
    code = process.returncode

    verdict, detail = "pass", ""
    skip_code = props.get("SKIP_RETURN_CODE")
    skip_patterns = props.get("SKIP_REGULAR_EXPRESSION", [])
    if timed_out:
        verdict, detail = "fail", f"timed out after {timeout:g} s"
    elif (skip_code is not None and code == int(skip_code)) or any(re.search(p, text) for p in skip_patterns):
        verdict = "skip"
    else:
        passed = code == 0
        if props.get("PASS_REGULAR_EXPRESSION"):
            passed = any(re.search(p, text) for p in props["PASS_REGULAR_EXPRESSION"])
        if any(re.search(p, text) for p in props.get("FAIL_REGULAR_EXPRESSION", [])):
            passed = False
        if props.get("WILL_FAIL"):
            passed = not passed
        if not passed:
            signal_name = ""
            if code < 0:
                signal_name = " (" + signal.Signals(-code).name + ")"
            failed = gtest_failures(text)
            detail = f"exit {code}{signal_name}" + (": " + " ".join(failed) if failed else "")
            verdict = "fail"

    log = ""
    if verdict == "fail":
        folder = os.path.join(log_dir, test)
        os.makedirs(folder, exist_ok=True)
        log = os.path.join(folder, f"copy{copy}-run{run}.log")
        with open(log, "w") as out:
            out.write(f"# {' '.join(command)}\n# in {cwd}\n# {detail}, {elapsed:.1f} s\n")
            out.write(text)
    with lock:
        outcomes.append((test, copy, run, verdict, detail, log))
        if verdict == "fail":
            print(f"  FAIL {test} copy {copy} run {run}: {detail} -> {log}", flush=True)


resource_locks = {}  # one per CTest RESOURCE_LOCK name, held for a whole run


def run_copy(test, command, cwd, base_env, timeout, props, copy):
    env = environment_for(props, {**base_env, **copy_folders(test, copy)})
    held = [resource_locks.setdefault(r, threading.Lock()) for r in sorted(props.get("RESOURCE_LOCK", []))]
    for run in range(1, repeats + 1):
        if halt.is_set():
            return
        for resource in held:
            resource.acquire()
        try:
            run_once(test, command, cwd, env, timeout, props, copy, run)
        finally:
            for resource in reversed(held):
                resource.release()


with open(listing) as f:
    tests = json.load(f)["tests"]

base_env = dict(os.environ)
locked = []
unbuilt = []
started_all = time.monotonic()
for test in tests:
    name = test["name"]
    props = properties_of(test)
    command = test.get("command")
    if not command:
        # ctest found no executable: it would report "Not Run"; so does this script.
        unbuilt.append(name)
        print(f"{name}: not built", flush=True)
        continue
    if props.get("DISABLED"):
        continue
    if props.get("RESOURCE_LOCK"):
        locked.append(f"{name} ({', '.join(props['RESOURCE_LOCK'])})")
    cwd = props.get("WORKING_DIRECTORY") or os.getcwd()
    timeout = float(props.get("TIMEOUT", 1500)) * timeout_scale
    print(f"{name}: {copies} copies x {repeats} runs", flush=True)
    began = time.monotonic()
    threads = [threading.Thread(target=run_copy, args=(name, command, cwd, base_env, timeout, props, c),
                                daemon=True) for c in range(1, copies + 1)]
    for t in threads:
        t.start()
    try:
        for t in threads:
            t.join()
    except KeyboardInterrupt:
        halt.set()
        with lock:
            for pid in live:
                try:
                    os.killpg(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        for folder in short_lived:
            shutil.rmtree(folder, ignore_errors=True)
        raise SystemExit(130)
    mine = [o for o in outcomes if o[0] == name]
    failed = sum(1 for o in mine if o[3] == "fail")
    skipped = sum(1 for o in mine if o[3] == "skip")
    print(f"{name}: {len(mine) - failed - skipped} passed, {failed} failed, {skipped} skipped"
          f" in {time.monotonic() - began:.0f} s", flush=True)
    shutil.rmtree(os.path.join(log_dir, "work", name), ignore_errors=True)
    for folder in short_lived:
        shutil.rmtree(folder, ignore_errors=True)
    short_lived.clear()

shutil.rmtree(os.path.join(log_dir, "work"), ignore_errors=True)
failures = [o for o in outcomes if o[3] == "fail"]
skips = [o for o in outcomes if o[3] == "skip"]
passed = len(outcomes) - len(failures) - len(skips)
with open(os.path.join(log_dir, "summary.txt"), "w") as summary:
    def say(line=""):
        print(line)
        summary.write(line + "\n")

    say()
    say(f"{len(tests)} tests, {copies} copies x {repeats} runs each, {time.monotonic() - started_all:.0f} s")
    if locked:
        say("Declare a CTest RESOURCE_LOCK (their runs took the lock in turn, as under ctest):")
        for entry in locked:
            say(f"  {entry}")
    if unbuilt:
        say("Not built, not run: " + ", ".join(unbuilt))
    if skips:
        say(f"{len(skips)} runs skipped themselves (" +
            ", ".join(sorted({o[0] for o in skips})) + ")")
    if failures:
        say("Failures:")
        for test, copy, run, _, detail, log in sorted(failures):
            say(f"  {test} copy {copy} run {run}: {detail}")
            say(f"    {log}")
    say(f"{passed} of {len(outcomes) - len(skips)} runs passed" +
        (f" ({len(unbuilt)} tests not built, not run)" if unbuilt else ""))
sys.exit(1 if failures or unbuilt else 0)
PYTHON
