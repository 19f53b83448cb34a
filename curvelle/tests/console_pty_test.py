#!/usr/bin/env python3
"""A Japanese error message on a console reaches the terminal whole.

curvelle.exe runs under Wine with its three standard streams on a pseudo-
terminal, which Wine turns into a console: the message must arrive as the
same UTF-8 text, not cut into bytes the console shows one by one.
Usage: console_pty_test.py RUNNER CURVELLE_EXE
"""
import os
import pty
import re
import select
import subprocess
import sys
import tempfile

EXPECTED = "Error: -u/--upscaleの値 9 は無効です。1から8までの整数を指定してください"
# Wine's console draws with VT sequences: cursor shows, hides and moves.
ESCAPE = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


def run_on_terminal(command, cwd):
    env = dict(os.environ, LANG="ja_JP", LC_CTYPE="C.UTF-8")
    env.pop("LC_ALL", None)
    master, slave = pty.openpty()
    child = subprocess.Popen(command, cwd=cwd, env=env, stdin=slave, stdout=slave, stderr=slave,
                             start_new_session=True)
    os.close(slave)
    output = b""
    while True:
        ready, _, _ = select.select([master], [], [], 60)
        if not ready:
            child.kill()
            break
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the terminal's last writer has gone
            break
        if not chunk:
            break
        output += chunk
    os.close(master)
    return child.wait(timeout=60), output


def main():
    runner, exe = (os.path.abspath(arg) for arg in sys.argv[1:3])
    with tempfile.TemporaryDirectory() as work:
        status, raw = run_on_terminal([runner, exe, "-u", "9", "absent.png"], work)
    text = ESCAPE.sub(b"", raw).replace(b"\r", b"").decode("utf-8", errors="replace")
    lines = text.split("\n")
    if status != 1:
        sys.exit(f"exit status {status}, expected 1: {text!r}")
    if EXPECTED not in lines:
        sys.exit(f"no whole message line {EXPECTED!r} on the terminal: {text[:400]!r}")
    print("ok")


main()
