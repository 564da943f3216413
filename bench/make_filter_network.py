#!/usr/bin/env python3
"""Makes a synthetic network for the forward-filter benchmarks of kord and morvel.

Writes, into the directory given (default: filter_network), a net file of
about 500 sites, 1000 type-33 sub-files of 20 to 150 sites each (with
observation noise) spread over ten years, and the lists of both filters:
- kord: the input list, a leap-second table copy and a drive file with an
  apriori section and process noise (kord.drv);
- morvel: the site list, the qob list, the estimate parameter list (x, y, z
  positions and velocities of every site), a perturbation list (process
  noise of the positions) and a drive file (morvel.drv); the files form one
  job.

    python3 bench/make_filter_network.py [directory] [sites] [sub-files] [seed] [most sites per sub-file]
                                         [common]

common (m^2, default 0, below 1e-5): a covariance shared by the same
component (x, y or z) of every two sites of a sub-file, as a network
solution's common errors give it; with 0 the sites of a sub-file are
independent, and so they stay in both filters (the covariance of the state
stays block diagonal by site).

For morvel's benchmark, e.g. 800 sites, 2000 sub-files of at most 40 sites:
    python3 bench/make_filter_network.py /tmp/morvel_network 800 2000 1 40
"""
import math
import os
import random
import shutil
import sys

A = 6378137.0
F = 1.0 / 298.257222101
E2 = 2 * F - F * F


def xyz(lat, lon, h):
    n = A / math.sqrt(1 - E2 * math.sin(lat) ** 2)
    return ((n + h) * math.cos(lat) * math.cos(lon), (n + h) * math.cos(lat) * math.sin(lon),
            (n * (1 - E2) + h) * math.sin(lat))


def dms(a):
    a = abs(math.degrees(a))
    d = int(a)
    m = int((a - d) * 60)
    s = ((a - d) * 60 - m) * 60
    return d, m, s


def d23(v):
    if v == 0.0:
        return "0.0000000000000000D+00".rjust(23)
    e = int(math.floor(math.log10(abs(v)))) + 1
    m = abs(v) / 10 ** e
    if round(m, 16) >= 1.0:
        m /= 10
        e += 1
    return (("-" if v < 0 else "") + "0." + ("%.16f" % m)[2:18] + "D" + ("%+03d" % e)).rjust(23)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "filter_network"
    nsite = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    nsub = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    most = int(sys.argv[5]) if len(sys.argv) > 5 else 150
    common = float(sys.argv[6]) if len(sys.argv) > 6 else 0.0
    if not 0.0 <= common < 1e-5:
        sys.exit("common: at least 0 and below 1e-5 m^2 (the sub-files' covariance must stay positive definite)")
    fewest = min(20, most)
    os.makedirs(out, exist_ok=True)
    here = os.path.dirname(os.path.abspath(__file__))
    shutil.copy(os.path.join(here, "..", "examples", "kord", "leap.tbl"), os.path.join(out, "leap.tbl"))

    sites = []
    with open(os.path.join(out, "sites.net"), "w") as f:
        f.write("* synthetic network of the filter benchmark\n*  Format: V3\n")
        for i in range(nsite):
            name = "S%03d_GPS" % i
            lat = math.asin(rng.uniform(-0.95, 0.95))
            lon = rng.uniform(-math.pi, math.pi)
            h = rng.uniform(0, 2000)
            ve, vn, vu = rng.uniform(-0.03, 0.03), rng.uniform(-0.03, 0.03), rng.uniform(-0.003, 0.003)
            ld, lm, ls = dms(lat)
            od, om, os_ = dms(lon)
            f.write(" %-8s%-12s%s%2d %2d %9.6f %s%3d %2d %9.6f %12.5f %7.4f %7.4f %7.4f %9.4f %9.4f %9.4f\n" % (
                name, "synthetic", "N" if lat >= 0 else "S", ld, lm, ls, "E" if lon >= 0 else "W", od, om, os_,
                h, ve, vn, vu, 2005.0, 1990.0, 2020.0))
            x = xyz(lat, lon, h)
            # Velocity in X, Y, Z from east, north, up.
            sl, cl, sp, cp = math.sin(lon), math.cos(lon), math.sin(lat), math.cos(lat)
            v = (-sl * ve - sp * cl * vn + cp * cl * vu, cl * ve - sp * sl * vn + cp * sl * vu, cp * vn + sp * vu)
            sites.append((name, x, v))

    names = []
    for k in range(nsub):
        t = 2000.0 + 10.0 * (k + 0.5) / nsub
        m = rng.randint(min(fewest, nsite), min(most, nsite))
        chosen = sorted(rng.sample(range(nsite), m))
        name = "sub%04d.qob" % (k + 1)
        names.append(name)
        rows = 3 * m
        with open(os.path.join(out, name), "w") as f:
            f.write("year:%18.8f\n" % t)
            f.write("%5d%5d%20s%-30s\n" % (m, 0, "", "{network site number"))
            for i in chosen:
                f.write(" %s\n" % sites[i][0])
            f.write("%5d%5d%5d%15s%-30s\n" % (33, m, 0, "", "{obs. type, number"))
            for i in chosen:
                nm, x, v = sites[i]
                val = [x[c] + (t - 2005.0) * v[c] + rng.gauss(0, 0.005) for c in range(3)]
                f.write("  %17.4f %17.4f %17.4f  %s\n" % (val[0], val[1], val[2], nm))
            for r in range(1, rows + 1):
                vals = [0.0] * r
                c = (r - 1) % 3
                if common != 0.0:
                    for j in range(c, r - 3, 3):
                        vals[j] = common
                vals[r - 1] = 2.5e-5
                if c >= 1:
                    vals[r - 2] = 5e-6
                line = "%4d. " % r
                for j, w in enumerate(vals):
                    if j > 0 and j % 5 == 0:
                        line += "\n      "
                    line += " " + d23(w)
                f.write(line + "\n")

    with open(os.path.join(out, "sites.lst"), "w") as f:
        f.write("%d\n" % nsite)
        for s in sites:
            f.write("%s\n" % s[0])
        f.write("%d\n" % nsub)
        for n in names:
            f.write("%s 1.0\n" % n)

    with open(os.path.join(out, "kord.drv"), "w") as f:
        f.write(" priori: sites.net\n in_list: sites.lst\n output: kord.out\n leap: leap.tbl\n frame: ITRF08\n"
                " rtime: 2005.0 geod\n soluti: global\n filtering: forward\nexit\n"
                "apriori section end:\n apr_frame: enu\n apr_value: all 0.1 0.1 0.1 0.01 0.01 0.01\n"
                " per_site: all 1e-6 1e-6 1e-6 1e-8 1e-8 1e-8\nexit\n")

    write_morvel_lists(out, [s[0] for s in sites], names)


def write_morvel_lists(out, site_names, file_names):
    """morvel's lists over the same net file and sub-files: one job."""
    with open(os.path.join(out, "site.lst"), "w") as f:
        f.write("%d\n" % len(site_names))
        for n in site_names:
            f.write("%s\n" % n)
    with open(os.path.join(out, "qob.lst"), "w") as f:
        f.write("%d\n" % len(file_names))
        for n in file_names:
            f.write("%s 33 0 1.0 1\n" % n)
    with open(os.path.join(out, "param.lst"), "w") as f:
        f.write("* x, y, z positions (east, north, up sigmas) and velocities of every site\n")
        for ty, sig in ((1, 0.1), (2, 0.1), (3, 0.2), (7, 0.01), (8, 0.01), (9, 0.02)):
            f.write(" all_site %2d  1990.0  2020.0  0.0  %g  0\n" % (ty, sig))
    with open(os.path.join(out, "pert.lst"), "w") as f:
        f.write("3\n")
        for c, q in (("x", 1e-6), ("y", 1e-6), ("z", 4e-6)):
            f.write("all_coor__%s 1 %g 1990.0 2020.0\n" % (c, q))
    with open(os.path.join(out, "morvel.drv"), "w") as f:
        f.write("* drive file of the synthetic network (make_filter_network.py)\n"
                " in_list: qob.lst\n est_par: param.lst\n site_list: site.lst\n priori: sites.net\n"
                " param_pert: pert.lst\n output: morvel.out\n datum: WGS84\n rtime: geodetic 2005.0\n"
                " soluti: global\n filtering: forward\nexit\n")


if __name__ == "__main__":
    main()
