#!/usr/bin/env python3
"""Writes the files of examples/morvel/maps.drv's network (maps.net,
maps_sites.lst, maps_strain.lst, maps1.qob, maps2.qob) and prints the
strain each Delaunay triangle of it should show.

Five sites in a 100 km patch (four around one in the middle). Each site sits
at its apriori position moved by a uniform displacement-gradient field D
(east, north in mm, x, y in km east and north of the patch centre) and moves
with a constant local velocity V; the two type-33 files hold it at 2004.5
and 2005.5. Two epochs fit exactly: the filter's positions at the job epoch
2005.5 (what the strain is taken of) are those of the second file, with its
covariance (5 mm in every coordinate, independent). The check: the triangles
from scipy.spatial.Delaunay on (longitude, latitude); per triangle the
east, north offsets of the second file's positions from the apriori ones, fitted
exactly by e = a1 + a3 x + a4 y, n = a2 + a5 x + a6 y with x, y from
GeographicLib's GeodSolve (inverse from the triangle's mean position); the
derived strains from gen_strain_cells.derived (numpy eigen-decomposition)
and their sigmas as J Q J' (Q = 25 mm^2 (A'A)^-1).
Development tool only (needs GeodSolve, numpy, scipy).

    /usr/bin/python3 tests/morvel/tools/make_maps_example.py
"""
import math
import os
import subprocess
import sys

import numpy as np
from scipy.spatial import Delaunay

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from gen_strain_cells import derived, jacobian, psi_of  # noqa: E402

EX = os.path.join(HERE, "..", "..", "..", "examples", "morvel")
A, F = 6378137.0, 1 / 298.257223563
D2R = math.pi / 180.0
SITES = [("MAPA_GPS", 34.00, -118.50, 100.0), ("MAPB_GPS", 34.05, -117.40, 200.0),
         ("MAPC_GPS", 34.80, -117.55, 300.0), ("MAPD_GPS", 34.75, -118.60, 150.0),
         ("MAPE_GPS", 34.35, -118.05, 250.0)]
LAT0, LON0 = 34.4, -118.0
GRAD = (2.0, -1.0, 0.15, -0.05, 0.04, 0.10)   # a1..a6: mm and mm/km
VEL = (-0.025, 0.012, 0.001)                  # east, north, up (m/yr)
SIG2 = 2.5e-5                                 # m^2, every coordinate


def xyz(lat, lon, h):
    e2 = F * (2 - F)
    p, l = lat * D2R, lon * D2R
    n = A / math.sqrt(1 - e2 * math.sin(p) ** 2)
    return np.array([(n + h) * math.cos(p) * math.cos(l), (n + h) * math.cos(p) * math.sin(l),
                     (n * (1 - e2) + h) * math.sin(p)])


def rot(lat, lon):
    p, l = lat * D2R, lon * D2R
    return np.array([[-math.sin(l), math.cos(l), 0.0],
                     [-math.sin(p) * math.cos(l), -math.sin(p) * math.sin(l), math.cos(p)],
                     [math.cos(p) * math.cos(l), math.cos(p) * math.sin(l), math.sin(p)]])


def inverse(pairs):
    text = "".join(f"{a!r} {b!r} {c!r} {d!r}\n" for a, b, c, d in pairs)
    out = subprocess.run(["GeodSolve", "-i", "-e", "6378137", "1/298.257223563", "-p", "12"], input=text,
                         capture_output=True, text=True, check=True).stdout.split("\n")
    return [(float(l.split()[0]), float(l.split()[2])) for l in out[: len(pairs)]]


def dms(v, pos, neg, width):
    h = pos if v >= 0 else neg
    us = round(abs(v) * 3600e6)  # micro-arcseconds, so 2' never prints as 1' 60"
    d, rest = divmod(us, 3600 * 10**6)
    m, s = divmod(rest, 60 * 10**6)
    s /= 1e6
    return f"{h}{d:{width}d} {m:2d} {s:9.6f}"


def write_net():
    lines = ["* apriori coordinates of the strain-map example (five sites, no apriori velocity)",
             "*  Format: V3   (version 3 records)"]
    for name, lat, lon, h in SITES:
        lines.append(" " + name + f"{name[:4].capitalize() + ' map':12s}" + dms(lat, "N", "S", 2) + " " +
                     dms(lon, "E", "W", 3) + f"{h:13.5f}" + f" {0.0:7.4f}" * 3 + f" {2005.0:9.4f}" +
                     f" {1990.0:9.4f} {2020.0:9.4f}")
    with open(os.path.join(EX, "maps.net"), "w") as f:
        f.write("\n".join(lines) + "\n")
    names = "\n".join(s[0] for s in SITES)
    with open(os.path.join(EX, "maps_sites.lst"), "w") as f:
        f.write(f"{len(SITES)}\n{names}\n")
    with open(os.path.join(EX, "maps_strain.lst"), "w") as f:
        f.write(f"1 0\n{len(SITES)}\n" + " ".join(s[0] for s in SITES) + "\n")


def offsets():
    """x, y (km) of each site from the patch centre."""
    out = []
    for az, s in inverse([(LAT0, LON0, lat, lon) for _, lat, lon, _ in SITES]):
        out.append((s * math.sin(az * D2R) / 1000.0, s * math.cos(az * D2R) / 1000.0))
    return out


def fmt(v):
    m = f"{v:.16E}"
    return m.replace("E", "D")


def write_qob(name, epoch):
    n = len(SITES)
    lines = [f"year: {epoch:17.8f}", f"{n:5d}    0                    {{network site number"]
    lines += [" " + s[0] for s in SITES]
    lines.append(f"   33{n:5d}    0               {{obs. type, number")
    pos = []
    for (nm, lat, lon, h), (x, y) in zip(SITES, offsets()):
        d = np.array([GRAD[0] + GRAD[2] * x + GRAD[3] * y, GRAD[1] + GRAD[4] * x + GRAD[5] * y, 0.0]) / 1000.0
        enu = d + (epoch - 2005.0) * np.array(VEL)
        p = xyz(lat, lon, h) + rot(lat, lon).T @ enu
        pos.append(p)
        lines.append(f"{p[0]:16.4f} {p[1]:16.4f} {p[2]:16.4f}  {nm}")
    for i in range(3 * n):
        row = [SIG2 if k == i else 0.0 for k in range(i + 1)]
        chunks = [row[k:k + 5] for k in range(0, len(row), 5)]
        lines.append(f"{i + 1:4d}." + "".join("  " + fmt(v) for v in chunks[0]))
        for c in chunks[1:]:
            lines.append("     " + "".join("  " + fmt(v) for v in c))
    with open(os.path.join(EX, name), "w") as f:
        f.write("\n".join(lines) + "\n")


def read_qob(name):
    pos = {}
    with open(os.path.join(EX, name)) as f:
        for line in f:
            w = line.split()
            if len(w) == 4 and w[3].endswith("_GPS"):
                pos[w[3]] = np.array([float(v) for v in w[:3]])
    return pos


def check():
    p2 = read_qob("maps2.qob")
    pts = np.array([[lon, lat] for _, lat, lon, _ in SITES])
    tri = Delaunay(pts)
    en = []
    for nm, lat, lon, h in SITES:
        d = rot(lat, lon) @ (p2[nm] - xyz(lat, lon, h)) * 1000.0
        en.append(d[:2])
    for simplex in tri.simplices:
        idx = sorted(int(i) for i in simplex)
        names = sorted(SITES[i][0] for i in idx)
        clat = sum(SITES[i][1] for i in idx) / 3
        clon = sum(SITES[i][2] for i in idx) / 3
        xy = inverse([(clat, clon, SITES[i][1], SITES[i][2]) for i in idx])
        a = np.zeros((6, 6))
        y = np.zeros(6)
        for r, (i, (az, s)) in enumerate(zip(idx, xy)):
            x, yy = s * math.sin(az * D2R) / 1000.0, s * math.cos(az * D2R) / 1000.0
            a[2 * r] = [1, 0, x, yy, 0, 0]
            a[2 * r + 1] = [0, 1, 0, 0, x, yy]
            y[2 * r], y[2 * r + 1] = en[i]
        g = np.linalg.solve(a, y)[2:]
        q = SIG2 * 1e6 * np.linalg.inv(a.T @ a)
        j = jacobian(g)
        sd = np.sqrt(np.diag(j @ q[2:, 2:] @ j.T))
        d = np.append(derived(g), psi_of(g))
        vals = [v for k in (0, 1, 3, 2, 4, 5, 6, 8, 7) for v in (d[k], sd[k])]
        print("    {\"" + "-".join(names) + "\",", f"{clat:.6f}, {clon + 360:.6f},",
              ", ".join(f"{v:.6e}" for v in vals) + "},")


if __name__ == "__main__":
    write_net()
    write_qob("maps1.qob", 2004.5)
    write_qob("maps2.qob", 2005.5)
    check()
