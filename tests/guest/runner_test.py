#!/usr/bin/env python3
"""Checks the guest runner on two broken guests booted in parallel: one that
hangs and one that reports a failed check. Both must be reported as failed,
each with its serial log, and the hanging one stopped at its time limit.
    runner_test.py RUNNER_COMMAND...
"""
import os
import subprocess
import sys

TIMEOUT = 20

runner = sys.argv[1:]
out_dir = runner[runner.index("--out") + 1]
run = subprocess.run(runner + ["--timeout", str(TIMEOUT), "hang", "failing"],
                     capture_output=True, text=True)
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
# Both guests ran at once: each one's span on the host's clock overlaps the
# other's (an order, not a speed: it holds on a busy host too).
def span(case):
    try:
        with open(os.path.join(out_dir, case, "span.txt")) as f:
            start, stop = (float(v) for v in f.read().split())
            return start, stop
    except (OSError, ValueError):
        return None
hang, failing = span("hang"), span("failing")
if hang is None or failing is None:
    problems.append("a guest's span.txt is missing")
elif not (hang[0] < failing[1] and failing[0] < hang[1]):
    problems.append(f"the guests ran one after the other (hang {hang}, failing {failing}): not in parallel")
for p in problems:
    print("runner_test:", p)
sys.exit(1 if problems else 0)
