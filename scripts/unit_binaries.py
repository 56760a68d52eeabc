#!/usr/bin/python3
"""Runs a build's unit tests one test program at a time, each program whole, side by side.

ctest starts one process per test. Under AddressSanitizer each start and each leak check costs
about a second of processor time, some 750 s for the whole suite; the same tests run in each
program's one process cost a twentieth of that. The tests and their environment come from ctest
itself, so a new test program or property needs nothing here.

    scripts/unit_binaries.py BUILD_DIR [LABEL]
"""
import json
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

TIMEOUT = 600


def programs(build, label):
    listed = subprocess.run(["ctest", "--test-dir", build, "-L", label, "--show-only=json-v1"],
                            capture_output=True, text=True, check=True).stdout
    found = {}
    for test in json.loads(listed)["tests"]:
        command = test.get("command") or []
        if not command:
            continue
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        env = tuple(props.get("ENVIRONMENT", []))
        key = command[0]
        if key in found and found[key]["env"] != env:
            raise SystemExit("%s: tests with different environments: run them through ctest" % key)
        found.setdefault(key, {"env": env, "cwd": props.get("WORKING_DIRECTORY"), "count": 0})
        found[key]["count"] += 1
    return found


def run(program, how):
    env = dict(os.environ)
    for item in how["env"]:
        name, _, value = item.partition("=")
        env[name] = value
    with tempfile.TemporaryFile() as out:
        try:
            status = subprocess.run([program, "--gtest_also_run_disabled_tests"], env=env, cwd=how["cwd"],
                                    stdout=out, stderr=subprocess.STDOUT, timeout=TIMEOUT).returncode
        except subprocess.TimeoutExpired:
            status = "timed out after %d s" % TIMEOUT
        out.seek(0)
        return status, out.read().decode("utf-8", "replace")


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    build = sys.argv[1]
    label = sys.argv[2] if len(sys.argv) > 2 else "unit"
    found = programs(build, label)
    if not found:
        raise SystemExit("no tests labelled %s in %s" % (label, build))
    failed = 0
    with ThreadPoolExecutor(max_workers=len(found)) as pool:
        results = {p: pool.submit(run, p, how) for p, how in found.items()}
        for program, future in results.items():
            status, output = future.result()
            name = os.path.relpath(program, build)
            if status == 0:
                print("passed  %s (%d tests)" % (name, found[program]["count"]))
            else:
                failed += 1
                print("FAILED  %s: %s\n%s" % (name, status, output[-30000:]))
    total = sum(how["count"] for how in found.values())
    print("%d of %d test programs failed (%d tests)" % (failed, len(found), total) if failed
          else "all %d test programs passed (%d tests)" % (len(found), total))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
