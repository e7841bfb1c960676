#!/usr/bin/env python3
"""The SDL host (pilemax) at its terminal, as a person meets it:

(pilemax --terminal: the terminal is the text screen.)
1. `printf 'n1' | pilemax`: the sound dialogue takes n and 1, then waits at
   the IRQ question without spinning (its CPU time over three seconds is a
   small part of the wall time), and SIGTERM still ends it.
2. On a pseudo-terminal, SIGQUIT (Ctrl+\\) and SIGHUP while the dialogue has
   the terminal in raw mode: afterwards the terminal's settings (`stty -g`)
   are what they were before.
3. SIGHUP at the menu ends the program through its exit hook: the farewell
   is printed and pilemax.hsc is written.

usage: sdl_terminal_test.py PILEMAX DATA_FILE
"""
import fcntl
import os
import pty
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

pilemax, data_file = sys.argv[1], sys.argv[2]
# The host's settings file goes into a folder of the test's own.
host_home = tempfile.mkdtemp(prefix="pilemax_term_home_")
env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
           XDG_CONFIG_HOME=os.path.join(host_home, "config"), XDG_DATA_HOME=os.path.join(host_home, "data"),
           ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0:handle_abort=0")
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def program_dir(sound_config=None):
    d = tempfile.mkdtemp(prefix="pilemax_term_")
    shutil.copy(data_file, os.path.join(d, "PILEMAX.DAT"))
    if sound_config is not None:
        with open(os.path.join(d, "PILEMAX.CFG"), "wb") as f:
            f.write(sound_config)
    return d


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def read_until(fd, text, seconds):
    got = b""
    end = time.monotonic() + seconds
    while text not in got and time.monotonic() < end:
        try:
            chunk = os.read(fd, 4096)
        except (BlockingIOError, OSError):
            time.sleep(0.02)
            continue
        if not chunk:
            break
        got += chunk
    return got


def wait_exit(p, seconds):
    try:
        return p.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        return None


# ---- 1. input that ends inside the manual entry --------------------------
d = program_dir()
p = subprocess.Popen([pilemax, "--terminal", "--dir", d], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     stderr=subprocess.DEVNULL, env=env)
p.stdin.write(b"n1")
p.stdin.close()
os.set_blocking(p.stdout.fileno(), False)
out = read_until(p.stdout.fileno(), b"IRQ number: ", 20)
check(b"IRQ number: " in out, "the dialogue reaches the IRQ question")
c0, t0 = cpu_seconds(p.pid), time.monotonic()
time.sleep(3)
cpu, wall = cpu_seconds(p.pid) - c0, time.monotonic() - t0
print(f"     waiting: {cpu:.2f} s of CPU in {wall:.2f} s")
check(p.poll() is None and cpu < 0.25 * wall, "it waits idle at the question")
p.send_signal(signal.SIGTERM)
check(wait_exit(p, 10) == 0, "SIGTERM ends the waiting program with status 0")
shutil.rmtree(d)


# ---- 2. the terminal after SIGQUIT and SIGHUP ------------------------------
def on_pty(sig):
    d = program_dir()
    master, slave = pty.openpty()
    before = termios.tcgetattr(slave)

    def own_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    p = subprocess.Popen([pilemax, "--terminal", "--dir", d], stdin=slave, stdout=slave, stderr=slave,
                         env=env, preexec_fn=own_terminal)
    os.set_blocking(master, False)
    out = read_until(master, b"(Y/n)", 20)
    time.sleep(0.3)
    raw = termios.tcgetattr(slave)
    check(b"(Y/n)" in out and raw != before, f"{sig.name}: the question has the terminal raw")
    p.send_signal(sig)
    status = wait_exit(p, 10)
    read_until(master, b"\0", 0.2)
    after = termios.tcgetattr(slave)
    check(status is not None, f"{sig.name}: the program ends")
    check(after == before, f"{sig.name}: the terminal's settings are back as they were")
    os.close(master)
    os.close(slave)
    shutil.rmtree(d)


on_pty(signal.SIGQUIT)
on_pty(signal.SIGHUP)

# ---- 3. SIGHUP at the menu runs the exit hook ------------------------------
silent = b"Norvalis 1995\r\n\x1a\x00" + bytes([0, 0, 0x20, 0x02, 5, 0, 1, 0])
d = program_dir(silent)
p = subprocess.Popen([pilemax, "--terminal", "--dir", d], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                     stderr=subprocess.DEVNULL, env=env)
time.sleep(6)  # loading, the info sequence: the program is in its menu loop by now
check(p.poll() is None, "the program runs")
check(not os.path.exists(os.path.join(d, "PILEMAX.HSC")), "no table written yet")
p.send_signal(signal.SIGHUP)
status = wait_exit(p, 15)
out = p.stdout.read()
check(status == 0, f"SIGHUP ends it with status 0 (got {status})")
check(b"Be well!" in out, "the farewell is printed")
check(os.path.exists(os.path.join(d, "PILEMAX.HSC")), "the exit hook saved the table")
shutil.rmtree(d)

shutil.rmtree(host_home)
sys.exit(1 if failures else 0)
