#!/usr/bin/env python3
# A sound device with an exact clock for bench/audio_gaps.sh: SDL's disk
# audio driver writes into a FIFO, and this reader takes one period from it
# every PERIOD frames of the monotonic clock (absolute deadlines, so its
# rate is the system clock's, as a sound card's crystal), and writes what
# it took to OUT at the end (the pipe and the writer's stdio buffer hold
# some 45 ms in front of it, as a card's own buffer). A period not there in
# time is an underrun of the device: it is recorded as silence, as a card
# would play it, and counted. The reader also counts its own late
# wake-ups: it runs at a real-time priority, so when it wakes late the
# whole system (or the virtual machine it runs in) stood still, and a gap
# at that moment says nothing of the program.
# The late wake-ups also go to OUT.late, one "seconds ms" line each.
#   audio_device.py FIFO OUT PERIOD_FRAMES
import fcntl, os, sys, time

fifo, out_path, period = sys.argv[1], sys.argv[2], int(sys.argv[3])
need = period * 4
fd = os.open(fifo, os.O_RDONLY)  # waits for the writer
try:
    fcntl.fcntl(fd, 1031, 4096)  # F_SETPIPE_SZ: one page, the least a pipe holds
except OSError:
    pass
os.set_blocking(fd, False)
step = period / 44100
underruns = missing = 0
at = []  # seconds of output where underruns came
late = []  # (seconds of output, ms) where the reader woke 4 ms or more late
written = 0
started = False
buf = b""
# What it plays is kept in memory and written at the end: a write to the
# disk in the loop can block for a second behind other processes' I/O,
# which no sound card waits for.
out = bytearray()
due = time.monotonic()
while True:
    due += step
    delay = due - time.monotonic()
    if delay > 0:
        time.sleep(delay)
    lag = time.monotonic() - due
    if lag >= 0.004 and started:
        late.append((written / 44100, lag * 1000))
    try:
        while len(buf) < 2 * need:
            chunk = os.read(fd, 65536)
            if not chunk:
                raise EOFError
            buf += chunk
    except BlockingIOError:
        pass
    except EOFError:
        break
    take = buf[:need]
    buf = buf[need:]
    if take:
        started = True
    if started and len(take) < need:
        underruns += 1
        missing += (need - len(take)) // 4
        at.append(f"{written / 44100:.2f} s")
    if started:
        out += take
        out += bytes(need - len(take))
        written += period
with open(out_path, "wb") as f:
    f.write(out)
with open(out_path + ".late", "w") as f:  # for the gap count: when the system stood still
    f.writelines(f"{t:.4f} {ms:.1f}\n" for t, ms in late)
print(f"device: {underruns} underruns ({missing / 44.1:.1f} ms missing)"
      + (" at " + ", ".join(at[:20]) + (", ..." if len(at) > 20 else "") + " of the recording" if at else ""),
      file=sys.stderr)
if late:
    worst = max(late, key=lambda x: x[1])
    print(f"device: woke 4 ms or more late {len(late)} times, longest {worst[1]:.1f} ms at {worst[0]:.2f} s; "
          + ", ".join(f"{t:.2f} s: {ms:.1f} ms" for t, ms in late[:20]) + (", ..." if len(late) > 20 else ""),
          file=sys.stderr)
else:
    print("device: never woke 4 ms or more late", file=sys.stderr)
