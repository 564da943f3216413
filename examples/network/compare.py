#!/usr/bin/env python3
"""Prints the velocities kord recovered (kord.map) beside the true ones
(truth.txt), in mm/yr, with the difference in sigmas."""
import os

here = os.path.dirname(os.path.abspath(__file__))
truth = {}
for line in open(os.path.join(here, "truth.txt")):
    if not line.startswith("*"):
        w = line.split()
        truth[w[0]] = [float(v) for v in w[1:4]]
print("site        true ve  kord ve   +-     true vn  kord vn   +-     true vu  kord vu   +-    max |d|/sigma")
for line in open(os.path.join(here, "kord.map")):
    if line.startswith("*") or line.startswith(" Full"):
        continue
    w = line.split()
    if len(w) != 12 or w[11] not in truth:
        continue
    ve, vn, se, sn, vu, su = float(w[2]), float(w[3]), float(w[4]), float(w[5]), float(w[7]), float(w[8])
    t = truth[w[11]]
    worst = max(abs(ve - t[0]) / se, abs(vn - t[1]) / sn, abs(vu - t[2]) / su)
    print("%-8s %9.2f %8.2f %6.2f %9.2f %8.2f %6.2f %9.2f %8.2f %6.2f %9.1f" % (
        w[11], t[0], ve, se, t[1], vn, sn, t[2], vu, su, worst))
