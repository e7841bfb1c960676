#!/usr/bin/env python3
# A sound device with an exact clock for bench/audio_gaps.sh: SDL's disk
# audio driver writes into a FIFO, and this reader takes one period from it
# every PERIOD frames of the monotonic clock (absolute deadlines, so its
# rate is the system clock's, as a sound card's crystal), keeping what it
# took in OUT (the pipe and the writer's stdio buffer hold some 45 ms in
# front of it, as a card's own buffer). A period not there in time is an
# underrun of the device:
# it is recorded as silence, as a card would play it, and counted.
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
written = 0
started = False
buf = b""
with open(out_path, "wb") as out:
    due = time.monotonic()
    while True:
        due += step
        delay = due - time.monotonic()
        if delay > 0:
            time.sleep(delay)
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
            out.write(take + bytes(need - len(take)))
            written += period
print(f"device: {underruns} underruns ({missing / 44.1:.1f} ms missing)"
      + (" at " + ", ".join(at[:20]) + (", ..." if len(at) > 20 else "") + " of the recording" if at else ""),
      file=sys.stderr)
