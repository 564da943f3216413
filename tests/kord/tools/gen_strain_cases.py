#!/usr/bin/env python3
"""Regenerates tests/kord/data/strain_cases.txt, the strain oracle: uniform
velocity fields v = v0 + L (x, y) sampled at corners whose east and north
offsets x, y from the expansion point come from GeographicLib's GeodSolve
(f = 1/298.257222101), and the fit results worked out with numpy: weighted
least squares, the principal rates and axis from the eigen-decomposition of
the symmetric part of L, the sigmas by T C T' with T the (numerical)
Jacobian of each quantity. Development tool only (needs GeodSolve, numpy).

    /usr/bin/python3 tests/kord/tools/gen_strain_cases.py
"""
import math
import os
import subprocess

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(os.path.dirname(HERE), "data", "strain_cases.txt")
F = "1/298.257222101"
R = 6378.2064
D2R = 0.017453292519943295
R2D = 57.29577951308232


def geod(lat0, lon0, pts):
    text = "".join(f"{lat0!r} {lon0!r} {a!r} {b!r}\n" for a, b in pts)
    out = subprocess.run(["GeodSolve", "-i", "-e", "6378137", F, "-p", "12"], input=text, capture_output=True,
                         text=True, check=True).stdout.split("\n")
    xy = []
    for line in out[: len(pts)]:
        azi1, _, s = (float(v) for v in line.split())
        xy.append((s * math.sin(azi1 * D2R) / 1000.0, s * math.cos(azi1 * D2R) / 1000.0))
    return xy


def centroid(lat, lon):
    l0 = (min(lat) + max(lat)) / 2 * D2R
    g0 = (min(lon) + max(lon)) / 2 * D2R
    xs, ys = [], []
    for a, b in zip(lat, lon):
        a *= D2R
        dl = b * D2R - g0
        bb = math.cos(a) * math.sin(dl)
        xs.append(R * 0.5 * math.log((1 + bb) / (1 - bb)))
        ys.append(R * (math.atan(math.tan(a) / math.cos(dl)) - l0))
    xm, ym = sum(xs) / len(xs), sum(ys) / len(ys)
    d = ym / R + l0
    m = xm / R
    return math.asin(math.sin(d) / math.cosh(m)) * R2D, (g0 + math.atan(math.sinh(m) / math.cos(d))) * R2D


def derived(l):
    """eps1, eps2, theta (deg, clockwise from east, 0..180), spin, gamma1, gamma2 from L11 L12 L21 L22."""
    l11, l12, l21, l22 = l
    e = np.array([[l11, (l12 + l21) / 2], [(l12 + l21) / 2, l22]])
    w, v = np.linalg.eigh(e)
    ve, vn = v[:, 1]
    theta = math.degrees(math.atan2(-vn, ve)) % 180.0
    return np.array([w[1], w[0], theta, (l12 - l21) / 2, l11 - l22, l12 + l21])


def jacobian(l):
    j = np.zeros((6, 4))
    base = derived(l)
    for k in range(4):
        h = 1e-6 * max(1.0, abs(l[k]))
        lp, lm = np.array(l, float), np.array(l, float)
        lp[k] += h
        lm[k] -= h
        dp, dm = derived(lp), derived(lm)
        for q in (dp, dm):  # the axis angle wraps at 180
            if abs(q[2] - base[2]) > 90:
                q[2] += 180.0 if q[2] < base[2] else -180.0
        j[:, k] = (dp - dm) / (2 * h)
    return j


def robust(a, y, w, x, cov):
    n = len(y)
    res = y - a @ x
    sw = np.sqrt(np.diag(w))
    for _ in range(10):
        r = np.abs(res) * sw
        s = 5.0 * np.median(r)
        rej = r >= s
        c = np.where(rej, 0.0, 1.0 - (r / s) ** 2)
        if n - rej.sum() <= 6:
            break
        keep = (c * sw) ** 2 > 1e-13
        wk = (np.diag(c) @ w @ np.diag(c))[np.ix_(keep, keep)]
        ak = a[keep]
        nm = ak.T @ wk @ ak
        xn = np.linalg.solve(nm, ak.T @ wk @ y[keep])
        cov = np.linalg.inv(nm)
        change = np.sum((xn - x) ** 2)
        x = xn
        res = y - a @ x
        if change < 1e-6:
            break
    return x, cov


def case(name, lat, lon, v0, l, at_node, node, seed, noise=None, outlier=None, robust_fit=False):
    m = len(lat)
    if at_node:
        clat, clon = node
    else:
        clat, clon = centroid(lat, lon)
    xy = geod(clat, clon, list(zip(lat, lon)))
    y = np.zeros(2 * m)
    a = np.zeros((2 * m, 6))
    for i, (xi, yi) in enumerate(xy):
        y[2 * i] = v0[0] + l[0] * xi + l[1] * yi
        y[2 * i + 1] = v0[1] + l[2] * xi + l[3] * yi
        a[2 * i] = [1, 0, xi, yi, 0, 0]
        a[2 * i + 1] = [0, 1, 0, 0, xi, yi]
    if noise is not None:
        y += noise
    if outlier is not None:
        y[outlier[0]] += outlier[1]
    sig = np.random.default_rng(seed).uniform(0.5, 2.0, 2 * m)
    c = np.diag(sig ** 2)
    for i in range(2 * m - 1):
        c[i, i + 1] = c[i + 1, i] = 0.2 * sig[i] * sig[i + 1]
    w = np.linalg.inv(c)
    nm = a.T @ w @ a
    x = np.linalg.solve(nm, a.T @ w @ y)
    cov = np.linalg.inv(nm)
    chi2 = y @ w @ y - x @ (a.T @ w @ y)
    if abs(chi2) <= 1e-10:
        chi2 = 0.0
    if robust_fit and 2 * m > 6:
        x, cov = robust(a, y, w, x, cov)
    lx = x[2:6]
    d = derived(lx)
    j = jacobian(lx)
    cz = j @ cov[2:6, 2:6] @ j.T
    sd = np.sqrt(np.maximum(np.diag(cz), 0))
    lines = [f"case {name} {m} {int(at_node)} {clon!r} {clat!r} {int(robust_fit)}"]
    for i in range(m):
        lines.append(f"{lat[i]!r} {lon[i]!r} {y[2 * i]!r} {y[2 * i + 1]!r}")
    packed = [c[i, j] for j in range(2 * m) for i in range(j + 1)]
    lines.append("cov " + " ".join(repr(float(v)) for v in packed))
    # x (6), eps1 sig eps2 sig theta sig spin sig gamma1 sig gamma2 sig, chi2
    vals = list(x) + [d[0], sd[0], d[1], sd[1], d[2], sd[2], d[3], sd[3], d[4], sd[4], d[5], sd[5], chi2]
    lines.append("expect " + " ".join(repr(float(v)) for v in vals))
    lines.append("covx " + " ".join(repr(float(cov[i, j])) for j in range(6) for i in range(j + 1)))
    return "\n".join(lines) + "\n"


def main():
    rng = np.random.default_rng(1214)
    out = ["# Strain oracle (tests/kord/tools/gen_strain_cases.py): per case a line",
           "# 'case name m at_node node_lon node_lat robust', m lines 'lat lon ve vn'",
           "# (degrees, mm/yr), 'cov' the packed covariance (mm^2, upper triangle by",
           "# columns), 'expect' x(6) eps1 sig eps2 sig theta sig spin sig gamma1 sig",
           "# gamma2 sig chi2 (gradients 1e-6/yr, theta degrees clockwise from east",
           "# modulo 180), 'covx' the packed 6 x 6 parameter covariance."]
    l = [0.12, -0.05, 0.03, -0.08]  # 1e-6/yr
    v0 = [3.0, -2.0]
    node = (34.2, -118.1)
    lat3, lon3 = [34.0, 34.5, 34.1], [-118.4, -118.0, -117.7]
    out.append(case("three", lat3, lon3, v0, l, True, node, 3))
    lat5 = [33.8, 34.6, 34.4, 33.9, 34.2]
    lon5 = [-118.6, -118.5, -117.6, -117.8, -118.15]
    out.append(case("five", lat5, lon5, v0, l, True, node, 5))
    lat12 = list(np.round(rng.uniform(33.5, 35.0, 12), 4))
    lon12 = list(np.round(rng.uniform(-119.0, -117.0, 12), 4))
    out.append(case("twelve", lat12, lon12, v0, l, False, None, 12))
    w = 0.07
    out.append(case("rotation", lat5, lon5, [1.0, 1.0], [0.0, -w, w, 0.0], False, None, 7))
    noise = rng.normal(0.0, 0.3, 24)
    out.append(case("robust", lat12, lon12, v0, l, False, None, 24, noise=noise, outlier=(9, 15.0),
                    robust_fit=True))
    out.append(case("least-squares", lat12, lon12, v0, l, False, None, 24, noise=noise, outlier=(9, 15.0)))
    with open(OUT, "w") as f:
        f.write("\n".join(out[:6]) + "\n")
        for c in out[6:]:
            f.write(c)


if __name__ == "__main__":
    main()
