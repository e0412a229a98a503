# Runs a program as a machine loaded N times over runs it: it is let run one slice of time in
# every N (SIGCONT, then SIGSTOP for the others), so that everything it does, its window coming
# up and its end included, takes about N times as long. SIGTERM and SIGINT sent to this go on to
# the program (which takes them in its next slice); the exit status is the program's own.
# Usage: slowed-program.py N PROGRAM [ARGS...]
import os
import signal
import subprocess
import sys
import time

SLICE = 0.01

share = int(sys.argv[1])
child = subprocess.Popen(sys.argv[2:])


def forward(number, _frame):
    child.send_signal(number)


signal.signal(signal.SIGTERM, forward)
signal.signal(signal.SIGINT, forward)
while child.poll() is None:
    child.send_signal(signal.SIGCONT)
    time.sleep(SLICE)
    child.send_signal(signal.SIGSTOP)
    time.sleep(SLICE * (share - 1))
child.send_signal(signal.SIGCONT)
status = child.wait()
sys.exit(status if status >= 0 else 128 - status)
