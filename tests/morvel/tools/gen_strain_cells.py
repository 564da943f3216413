#!/usr/bin/env python3
"""Regenerates tests/morvel/data/strain_cells.txt, the oracle of morvel's
strain in a cell: sites placed with GeographicLib's GeodSolve (direct
problem from the cell centre, f = 1/298.257222101), so that their east and
north offsets x = s sin(az), y = s cos(az) from the centre are known; a
uniform displacement field e = a1 + a3 x + a4 y, n = a2 + a5 x + a6 y (mm,
km); the weighted least-squares fit with numpy; the principal strains and
axis from the eigen-decomposition of the symmetric part of the gradient,
the maximum shear as their difference, the dilatation as half their sum,
and every sigma and covariance as J Q J' with J the numerical Jacobian.
Development tool only (needs GeodSolve, numpy).

    /usr/bin/python3 tests/morvel/tools/gen_strain_cells.py
"""
import math
import os
import subprocess

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(os.path.dirname(HERE), "data", "strain_cells.txt")
F = "1/298.257222101"
D2R = math.pi / 180.0


def direct(lat0, lon0, legs):
    text = "".join(f"{lat0!r} {lon0!r} {a!r} {s!r}\n" for a, s in legs)
    out = subprocess.run(["GeodSolve", "-e", "6378137", F, "-p", "12"], input=text, capture_output=True,
                         text=True, check=True).stdout.split("\n")
    return [tuple(float(v) for v in line.split()[:2]) for line in out[: len(legs)]]


def derived(a):
    """eps1, eps2, theta (deg, clockwise from east of the eps1 axis, mod 180),
    spin, gamma1, gamma2, gmax, dilatation from a3..a6 (ppm)."""
    a3, a4, a5, a6 = a
    e = np.array([[a3, (a4 + a5) / 2], [(a4 + a5) / 2, a6]])
    w, v = np.linalg.eigh(e)
    ve, vn = v[:, 1]
    theta = math.degrees(math.atan2(-vn, ve)) % 180.0
    return np.array([w[1], w[0], theta, (a4 - a5) / 2, a3 - a6, a4 + a5, w[1] - w[0], (w[1] + w[0]) / 2])


def psi_of(a):
    """Azimuth (deg, mod 90) of a direction of maximum shear: 45 degrees from
    the principal axes (the angle theta + 45)."""
    return (derived(a)[2] + 45.0) % 90.0


def jacobian(a):
    base = np.append(derived(a), psi_of(a))
    j = np.zeros((9, 4))
    for k in range(4):
        h = 1e-6 * max(1.0, abs(a[k]))
        ap, am = np.array(a, float), np.array(a, float)
        ap[k] += h
        am[k] -= h
        dp, dm = np.append(derived(ap), psi_of(ap)), np.append(derived(am), psi_of(am))
        for q in (dp, dm):  # angles wrap
            for idx, period in ((2, 180.0), (8, 90.0)):
                if abs(q[idx] - base[idx]) > period / 2:
                    q[idx] += period if q[idx] < base[idx] else -period
        j[:, k] = (dp - dm) / (2 * h)
    return j


def cell(name, lat0, lon0, legs, p, seed):
    pts = direct(lat0, lon0, legs)
    n = len(legs)
    y = np.zeros(2 * n)
    a = np.zeros((2 * n, 6))
    for i, (az, s) in enumerate(legs):
        x, yy = s * math.sin(az * D2R) / 1000.0, s * math.cos(az * D2R) / 1000.0
        y[2 * i] = p[0] + p[2] * x + p[3] * yy
        y[2 * i + 1] = p[1] + p[4] * x + p[5] * yy
        a[2 * i] = [1, 0, x, yy, 0, 0]
        a[2 * i + 1] = [0, 1, 0, 0, x, yy]
    sig = np.random.default_rng(seed).uniform(0.5, 2.0, 2 * n)
    c = np.diag(sig ** 2)
    for i in range(2 * n - 1):
        c[i, i + 1] = c[i + 1, i] = 0.2 * sig[i] * sig[i + 1]
    w = np.linalg.inv(c)
    nm = a.T @ w @ a
    x = np.linalg.solve(nm, a.T @ w @ y)
    q = np.linalg.inv(nm)
    g = x[2:6]
    d = derived(g)
    j = jacobian(g)
    cz = j @ q[2:6, 2:6] @ j.T
    sd = np.sqrt(np.maximum(np.diag(cz), 0))
    lines = [f"cell {name} {n} {lat0!r} {lon0!r}"]
    for i in range(n):
        lines.append(f"{pts[i][0]!r} {pts[i][1]!r} {y[2 * i]!r} {y[2 * i + 1]!r}")
    lines.append("cov " + " ".join(repr(float(c[i, k])) for k in range(2 * n) for i in range(k + 1)))
    vals = list(x) + [d[0], sd[0], d[1], sd[1], d[2], sd[2], d[3], sd[3], d[4], sd[4], d[5], sd[5], cz[4, 5],
                      d[6], sd[6], psi_of(g), sd[8], cz[6, 8], d[7], sd[7]]
    lines.append("expect " + " ".join(repr(float(v)) for v in vals))
    return "\n".join(lines) + "\n"


def main():
    legs3 = [(10.0, 30000.0), (130.0, 25000.0), (250.0, 35000.0)]
    legs5 = [(0.0, 40000.0), (75.0, 20000.0), (150.0, 45000.0), (220.0, 30000.0), (300.0, 50000.0)]
    legs12 = [(30.0 * k + 7.0, 15000.0 + 7000.0 * (k % 5)) for k in range(12)]
    text = ["# Strain in a cell (tests/morvel/tools/gen_strain_cells.py): 'cell name n lat0 lon0',",
            "# n lines 'lat lon e n' (degrees, mm), 'cov' the packed east-north covariance (mm^2),",
            "# 'expect' x(6) eps1 sig eps2 sig theta sig spin sig gamma1 sig gamma2 sig cov12",
            "# gmax sig psi(mod 90) sig cov(gmax,psi) dil sig (ppm; angles in degrees; theta",
            "# clockwise from east of the eps1 axis modulo 180)."]
    out = "\n".join(text) + "\n"
    out += cell("three", 34.2, -118.1, legs3, [3.0, -2.0, 0.12, -0.05, 0.03, -0.08], 1)
    out += cell("five", -12.5, 145.3, legs5, [-1.0, 4.0, -0.2, 0.15, 0.05, 0.3], 2)
    out += cell("twelve", 62.0, 10.0, legs12, [0.5, 0.5, 0.04, 0.11, -0.02, -0.06], 3)
    out += cell("shear", 45.0, 7.0, legs5, [0.0, 0.0, 0.0, 0.1, 0.1, 0.0], 4)
    with open(OUT, "w") as f:
        f.write(out)


if __name__ == "__main__":
    main()
