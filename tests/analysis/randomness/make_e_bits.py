# SPDX-License-Identifier: BSD-3-Clause
# Writes e-1e6.bin: floor(e * 2^(10^6 - 2)) as 10^6 bits, MSB first (the integer part "10"
# first), from the series sum 1/k! in fixed point with 64 guard bits. Prints the count of ones,
# the first 64 bits and the SHA-256 of the bits as '0'/'1' text (500029, 1010110111111000...,
# b5a3b3b457a180cd3c6054f49563c6e7a008e5f080fc2b00b94668c3d96245e3).
import hashlib
import sys

N = 10**6
GUARD = 64
term = 1 << (N - 2 + GUARD)
total = 0
k = 0
while term:
    total += term
    k += 1
    term //= k
value = total >> GUARD
bits = bin(value)[2:]
assert len(bits) == N
print(bits.count('1'), bits[:64], hashlib.sha256(bits.encode()).hexdigest())
with open(sys.argv[1] if len(sys.argv) > 1 else 'e-1e6.bin', 'wb') as out:
    out.write(value.to_bytes(N // 8, 'big'))
