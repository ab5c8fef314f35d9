#!/usr/bin/env python3
"""Checks the guest runner on two broken guests booted in parallel: one that
hangs and one that reports a failed check. Both must be reported as failed,
each with its serial log, and the hanging one stopped at its time limit.
    runner_test.py RUNNER_COMMAND...
"""
import os
import subprocess
import sys
import time

TIMEOUT = 20

runner = sys.argv[1:]
out_dir = runner[runner.index("--out") + 1]
start = time.monotonic()
run = subprocess.run(runner + ["--timeout", str(TIMEOUT), "hang", "failing"],
                     capture_output=True, text=True)
seconds = time.monotonic() - start
report = run.stdout + run.stderr
print(report)

expected = [
    "guest hang: FAILED",
    f"stopped by its time limit of {TIMEOUT} s",
    "| hang: waiting forever",
    "guest failing: FAILED",
    "FAIL second: failed on purpose",
    "| PASS first",
]
problems = [f"the report lacks '{e}'" for e in expected if e not in report]
if run.returncode == 0:
    problems.append("the runner exited with status 0 for two failed guests")
if not os.path.isfile(os.path.join(out_dir, "hang", "timeout.png")):
    problems.append("no screenshot of the hanging guest at its time limit")
# Both guests ran at once: the pair took about one time limit, not two.
if seconds > 2 * TIMEOUT:
    problems.append(f"two guests took {seconds:.0f} s: they did not run in parallel")
for p in problems:
    print("runner_test:", p)
sys.exit(1 if problems else 0)
