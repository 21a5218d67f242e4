#!/usr/bin/env python3
"""The peer's side of the exchange benchmark: the serial library's ordinary
calls on the pty slave, write then read_until(b"\\r"); one round trip in ns
per output line."""
import sys
import time

import serial

FRAME = b"@00RR0000000141*\r"
REPLY = b"@00RR00000040*\r"


def main():
    path, count, warmup = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    # 8N1: on a pty the line settings carry no timing, and the C library
    # refuses 7 data bits with parity on some pty drivers.
    port = serial.Serial(path, baudrate=9600, timeout=0.3)
    samples = []
    clock = time.perf_counter_ns
    for i in range(warmup + count):
        t0 = clock()
        port.write(FRAME)
        reply = port.read_until(b"\r")
        t1 = clock()
        if reply != REPLY:
            sys.stderr.write("peer: unexpected reply %r\n" % reply)
            return 1
        if i >= warmup:
            samples.append(t1 - t0)
    port.close()
    sys.stdout.write("\n".join(str(s) for s in samples))
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
