#!/usr/bin/env python3
"""Makes the realistic example network of kord (fixed seed: the files are the
same on every run).

Sixteen sites in one region and three far away, true positions at 2005.0 and
true velocities of a few mm/yr; an earthquake in 2006.6 moves two regional
sites. Twenty-four sub-files between 2003 and 2009.6: sixteen of type 33
(positions) and eight of type 35 (positions and velocities), each with a full
covariance and noise drawn from it. The net file gives apriori positions a few
centimetres off and zero velocities. Writes, into this directory:

    sites.net     apriori net file          sites.lst   input list
    subNN.qob     sub-files                 quake.lst   earthquake list
    network.drv   drive file                truth.txt   true local velocities (mm/yr) and jumps (mm)
    quasi.lst     sites of the SINEX file of the solution
    strain.lst    strain site list (Delaunay triangles over the regional sites)

    python3 make_network.py [seed]
"""
import math
import os
import random
import sys

A = 6378137.0
F = 1.0 / 298.257222101
E2 = 2 * F - F * F
T_REF = 2005.0
T_QUAKE = 2006.6


def xyz(lat, lon, h):
    n = A / math.sqrt(1 - E2 * math.sin(lat) ** 2)
    return [(n + h) * math.cos(lat) * math.cos(lon), (n + h) * math.cos(lat) * math.sin(lon),
            (n * (1 - E2) + h) * math.sin(lat)]


def enu_to_xyz(lat, lon, e, n, u):
    sl, cl, sp, cp = math.sin(lon), math.cos(lon), math.sin(lat), math.cos(lat)
    return [-sl * e - sp * cl * n + cp * cl * u, cl * e - sp * sl * n + cp * sl * u, cp * n + sp * u]


def dms(a):
    a = abs(math.degrees(a))
    d = int(a)
    m = int((a - d) * 60)
    return d, m, ((a - d) * 60 - m) * 60


def d23(v):
    if v == 0.0:
        return "0.0000000000000000D+00".rjust(23)
    e = int(math.floor(math.log10(abs(v)))) + 1
    m = abs(v) / 10 ** e
    if round(m, 16) >= 1.0:
        m /= 10
        e += 1
    return (("-" if v < 0 else "") + "0." + ("%.16f" % m)[2:18] + "D" + ("%+03d" % e)).rjust(23)


def cholesky(c):
    n = len(c)
    l = [[0.0] * n for _ in range(n)]
    for i in range(n):
        for j in range(i + 1):
            s = c[i][j] - sum(l[i][k] * l[j][k] for k in range(j))
            l[i][j] = math.sqrt(s) if i == j else s / l[j][j]
    return l


def covariance(rng, sig):
    """A full covariance with the given sigmas: D (0.6 I + 0.4 G G'/n) D."""
    n = len(sig)
    g = [[rng.gauss(0, 1) for _ in range(n)] for _ in range(n)]
    c = [[0.0] * n for _ in range(n)]
    for i in range(n):
        for j in range(i + 1):
            v = 0.4 * sum(g[i][k] * g[j][k] for k in range(n)) / n + (0.6 if i == j else 0.0)
            c[i][j] = c[j][i] = v * sig[i] * sig[j]
    return c


def main():
    rng = random.Random(int(sys.argv[1]) if len(sys.argv) > 1 else 2026)
    out = os.path.dirname(os.path.abspath(__file__))
    sites = []  # name, lat, lon, h, true xyz at T_REF, true v xyz, true v enu (m/yr)
    for i in range(16):
        lat, lon = math.radians(rng.uniform(33.5, 37.5)), math.radians(rng.uniform(-121.0, -116.0))
        sites.append(["R%03d_GPS" % (i + 1), lat, lon, rng.uniform(0.0, 1500.0)])
    for name, la, lo in (("MAUN_GPS", 19.8, -155.5), ("WETZ_GPS", 49.1, 12.9), ("TIDB_GPS", -35.4, 149.0)):
        sites.append([name, math.radians(la), math.radians(lo), rng.uniform(0.0, 800.0)])
    for s in sites:
        ve, vn, vu = rng.uniform(-0.006, 0.006), rng.uniform(-0.006, 0.006), rng.uniform(-0.002, 0.002)
        s += [xyz(s[1], s[2], s[3]), enu_to_xyz(s[1], s[2], ve, vn, vu), (ve, vn, vu)]
    # The earthquake: local jumps (m) of two regional sites.
    jumps = {0: (0.015, -0.008, 0.003), 1: (0.006, 0.004, -0.002)}
    jump_xyz = {k: enu_to_xyz(sites[k][1], sites[k][2], *v) for k, v in jumps.items()}

    with open(os.path.join(out, "sites.net"), "w") as f:
        f.write("* apriori coordinates of the example network: a few cm off, velocities 0\n*  Format: V3\n")
        for s in sites:
            # Apriori position: the truth moved by 2 to 4 cm in east, north and up.
            d = enu_to_xyz(s[1], s[2], rng.uniform(-0.04, 0.04), rng.uniform(-0.04, 0.04), rng.uniform(-0.04, 0.04))
            x = [s[4][c] + d[c] for c in range(3)]
            p = math.hypot(x[0], x[1])
            lon = math.atan2(x[1], x[0])
            lat = math.atan2(x[2], p * (1 - E2))
            for _ in range(10):
                n = A / math.sqrt(1 - E2 * math.sin(lat) ** 2)
                h = p / math.cos(lat) - n
                lat = math.atan2(x[2], p * (1 - E2 * n / (n + h)))
            ld, lm, ls = dms(lat)
            od, om, os_ = dms(lon)
            f.write(" %-8s%-12s%s%2d %2d %9.6f %s%3d %2d %9.6f %12.5f %7.4f %7.4f %7.4f %9.4f %9.4f %9.4f\n" % (
                s[0], "example", "N" if lat >= 0 else "S", ld, lm, ls, "E" if lon >= 0 else "W", od, om, os_,
                h, 0.0, 0.0, 0.0, T_REF, 1990.0, 2020.0))

    names = []
    for k in range(24):
        t = 2003.0 + 6.6 * (k + 0.5) / 24 + rng.uniform(-0.05, 0.05)
        typ = 35 if k % 3 == 2 else 33
        chosen = [i for i in range(len(sites)) if rng.random() < (0.85 if i < 16 else 0.7)]
        per = 6 if typ == 35 else 3
        sig = []
        for _ in chosen:
            sig += [0.003] * 3 + ([0.0015] * 3 if typ == 35 else [])
        c = covariance(rng, sig)
        l = cholesky(c)
        z = [rng.gauss(0, 1) for _ in sig]
        noise = [sum(l[i][j] * z[j] for j in range(i + 1)) for i in range(len(sig))]
        name = "sub%02d.qob" % (k + 1)
        names.append(name)
        with open(os.path.join(out, name), "w") as f:
            f.write("year:%18.8f\n" % t)
            f.write("%5d%5d%20s%-30s\n" % (len(chosen), 0, "", "{network site number"))
            for i in chosen:
                f.write(" %s\n" % sites[i][0])
            f.write("%5d%5d%5d%15s%-30s\n" % (typ, len(chosen), 0, "", "{obs. type, number"))
            for m, i in enumerate(chosen):
                s = sites[i]
                x = [s[4][c] + (t - T_REF) * s[5][c] + (jump_xyz[i][c] if i in jump_xyz and t > T_QUAKE else 0.0)
                     + noise[per * m + c] for c in range(3)]
                if typ == 33:
                    f.write("  %17.4f %17.4f %17.4f  %s\n" % (x[0], x[1], x[2], s[0]))
                else:
                    v = [s[5][c] + noise[per * m + 3 + c] for c in range(3)]
                    f.write("  %17.4f %17.4f %17.4f %10.5f %10.5f %10.5f  %s\n" % (x[0], x[1], x[2], v[0], v[1], v[2], s[0]))
            for r in range(len(sig)):
                line = "%4d. " % (r + 1)
                for j in range(r + 1):
                    if j > 0 and j % 5 == 0:
                        line += "\n      "
                    line += " " + d23(c[r][j])
                f.write(line + "\n")

    with open(os.path.join(out, "sites.lst"), "w") as f:
        f.write("%d\n" % len(sites))
        for s in sites:
            f.write("%s\n" % s[0])
        f.write("%d\n" % len(names))
        for n in names:
            f.write("%s 1.0\n" % n)

    with open(os.path.join(out, "quake.lst"), "w") as f:
        # Jumps estimated (mode 3) from an apriori of 0 with sigmas of 5 cm.
        f.write("1\n%.1f 2 eq 1.0\n" % T_QUAKE)
        for k in sorted(jumps):
            f.write("%s 0.05 0.05 0.05 0.0 0.0 0.0 3\n" % sites[k][0])

    with open(os.path.join(out, "truth.txt"), "w") as f:
        f.write("* true local velocities (mm/yr) and earthquake jumps (mm) of the example network\n")
        f.write("* site        ve       vn       vu       je       jn       ju\n")
        for i, s in enumerate(sites):
            j = jumps.get(i, (0.0, 0.0, 0.0))
            f.write("%-8s %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f\n" % (
                s[0], *(1000 * v for v in s[6]), *(1000 * v for v in j)))

    # The output site list of the solution file: every site, eight names a line.
    with open(os.path.join(out, "quasi.lst"), "w") as f:
        rows = [sites[k:k + 8] for k in range(0, len(sites), 8)]
        f.write("%d\n" % len(rows))
        for r in rows:
            f.write(" ".join(s[0] for s in r) + "\n")

    # Strain rates over the Delaunay triangles of the regional sites.
    regional = [s[0] for s in sites if s[0].startswith("R")]
    with open(os.path.join(out, "strain.lst"), "w") as f:
        f.write("1\n%d\n" % len(regional))
        for k in range(0, len(regional), 4):
            f.write(" ".join(regional[k:k + 4]) + "\n")

    with open(os.path.join(out, "network.drv"), "w") as f:
        f.write("* drive file of the realistic example network\n"
                " priori: sites.net\n in_list: sites.lst\n co_seis: quake.lst\n"
                " output: kord.out\n mapping: kord.map 2\n baseline: kord.bas\n modif: kord.net\n deform: kord.def\n"
                " strain_file: kord.str\n strain_list: strain.lst\n gamma_file: kord.gam\n"
                " leap: leap.tbl\n quasi: quasi.lst kord.snx xv s\n frame: ITRF08\n rtime: 2005.0 geod\n soluti: global\n resolu: n\n"
                " filtering: forward\nexit\n"
                "apriori section end:\n apr_frame: enu\n apr_value: all 0.1 0.1 0.1 0.02 0.02 0.02\n"
                " per_site: all 1e-8 1e-8 1e-8 0 0 0\nexit\n")


if __name__ == "__main__":
    main()
