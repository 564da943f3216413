#!/usr/bin/python3
# Writes data/strain_cases.txt: velocity gradients fitted at 3, 6 and 12 sites
# about a grid node. Positions east/north of the node come from GeographicLib
# (f = 1/298.257223563); the expected values are numpy's: the weighted least
# squares covariance, the eigenvalues of the symmetric part, and the sigmas
# as T C T' with T by central differences. Run by hand; the tests read the file.
import math
import numpy as np
from geographiclib.geodesic import Geodesic

geod = Geodesic(6378137.0, 1 / 298.257223563)
rng = np.random.default_rng(11)
lat0, lon0 = 34.5, 242.0


def derived(L):
    L11, L12, L21, L22 = L
    S = np.array([[L11, (L12 + L21) / 2], [(L12 + L21) / 2, L22]])
    w, V = np.linalg.eigh(S)
    eps1, eps2 = w[1], w[0]
    # azimuth (from north, clockwise) of the least-extension axis, 0..180
    v = V[:, 0]
    theta = math.degrees(math.atan2(v[0], v[1])) % 180.0
    gam = eps1 - eps2
    omega = (L12 - L21) / 2
    dil = (L11 + L22) / 2
    return np.array([eps1, eps2, theta, gam, omega, dil, L11 - L22, L12 + L21])


def jac(L):
    T = np.zeros((8, 4))
    h = 1e-7
    for k in range(4):
        a = np.array(L, float); b = np.array(L, float)
        a[k] += h; b[k] -= h
        da, db = derived(a), derived(b)
        d = da - db
        d[2] = (d[2] + 90.0) % 180.0 - 90.0
        T[:, k] = d / (2 * h)
    return T


out = []
cases = [("three", 3, [0.12, -0.05, 0.31, -0.08], 0.0), ("six", 6, [0.12, -0.05, 0.31, -0.08], 0.05),
         ("twelve", 12, [-0.02, 0.21, 0.04, 0.15], 0.08)]
for name, m, L, common in cases:
    ang = np.linspace(0, 2 * math.pi, m, endpoint=False) + 0.3
    rad = 0.2 + 0.15 * rng.random(m)
    lats = lat0 + rad * np.sin(ang)
    lons = lon0 + rad * np.cos(ang) / math.cos(math.radians(lat0))
    se = 0.5 + 0.5 * rng.random(m); sn = 0.5 + 0.5 * rng.random(m); ren = rng.uniform(-0.3, 0.3, m)
    x = np.zeros(m); y = np.zeros(m)
    for k in range(m):
        g = geod.Inverse(lat0, lon0, lats[k], lons[k])
        x[k] = g["s12"] * math.sin(math.radians(g["azi1"])) / 1000
        y[k] = g["s12"] * math.cos(math.radians(g["azi1"])) / 1000
    v0 = (3.0, -2.0)
    ve = v0[0] + L[0] * x + L[1] * y
    vn = v0[1] + L[2] * x + L[3] * y
    A = np.zeros((2 * m, 6)); C = np.zeros((2 * m, 2 * m))
    for k in range(m):
        A[2 * k] = [1, 0, x[k], y[k], 0, 0]
        A[2 * k + 1] = [0, 1, 0, 0, x[k], y[k]]
        C[2 * k, 2 * k] = se[k] ** 2; C[2 * k + 1, 2 * k + 1] = sn[k] ** 2
        C[2 * k, 2 * k + 1] = C[2 * k + 1, 2 * k] = se[k] * sn[k] * ren[k]
    for k in range(m):
        for j in range(m):
            C[2 * k, 2 * j] += common; C[2 * k + 1, 2 * j + 1] += common
    W = np.linalg.inv(C)
    Cx = np.linalg.inv(A.T @ W @ A)
    CL = Cx[2:, 2:]
    d = derived(L); T = jac(L); Cd = T @ CL @ T.T
    s = np.sqrt(np.diag(Cd))
    out.append("case %s %d %.1f %.1f %.3f" % (name, m, lat0, lon0, common))
    for k in range(m):
        out.append("site %.12f %.12f %.15e %.15e %.6f %.6f %.6f" % (lats[k], lons[k], ve[k] / 1000, vn[k] / 1000,
                                                                 se[k], sn[k], ren[k]))
    vals = list(L) + list(np.sqrt(np.diag(CL)))
    vals += [d[0], s[0], d[1], s[1], d[2], s[2], d[3], s[3], d[4], s[4], d[5], s[5], d[6], s[6], d[7], s[7],
             Cd[6, 7]]
    out.append("expect " + " ".join("%.15e" % v for v in vals))
    out.append("end")
open("../data/strain_cases.txt", "w").write("\n".join(out) + "\n")
