#!/usr/bin/python3
# Prints the expected values of polygons_test.cpp: scipy's Delaunay triangles
# of 14 sites on the projected, normalised plane (the spherical transverse
# Mercator about the middle of the latitude and longitude box, R = 6378.2064
# km), split into those the triangulation must keep (circumradius <= 1, the
# circumcircle reaching no enclosing corner) and those it may drop; and the
# characteristic areas of four sites from GeographicLib side lengths.
import math
import numpy as np
from scipy.spatial import Delaunay
from geographiclib.geodesic import Geodesic

lat = [34.10, 34.35, 34.62, 34.05, 34.80, 34.48, 34.20, 34.95, 34.71, 34.33, 34.58, 34.12, 34.88, 34.40]
lon = [241.20, 241.55, 241.30, 241.90, 241.75, 242.10, 242.35, 242.05, 242.50, 242.80, 242.65, 242.60, 241.40, 241.05]
la = np.radians(lat); lo = np.radians(lon)
R = 6378.2064
lat0 = (la.min() + la.max()) / 2; lon0 = (lo.min() + lo.max()) / 2
B = np.sin(lo - lon0) * np.cos(la)
x = R * 0.5 * np.log((1 + B) / (1 - B))
y = R * (np.arctan2(np.tan(la) / np.cos(lo - lon0), 1) - lat0)
d = max(x.max() - x.min(), y.max() - y.min())
P = np.c_[(x - x.min()) / d, (y - y.min()) / d]
tri = Delaunay(P)
must, may = [], []
corners = [(-1, -1), (5, -1), (-1, 5)]
for s in tri.simplices:
    a, b, c = P[s]
    D = 2 * (a[0] * (b[1] - c[1]) + b[0] * (c[1] - a[1]) + c[0] * (a[1] - b[1]))
    ux = ((a @ a) * (b[1] - c[1]) + (b @ b) * (c[1] - a[1]) + (c @ c) * (a[1] - b[1])) / D
    uy = ((a @ a) * (c[0] - b[0]) + (b @ b) * (a[0] - c[0]) + (c @ c) * (b[0] - a[0])) / D
    r2 = (a[0] - ux) ** 2 + (a[1] - uy) ** 2
    if r2 > 1.0:
        continue
    reach = any((cx - ux) ** 2 + (cy - uy) ** 2 <= r2 for cx, cy in corners)
    (may if reach else must).append(sorted(int(k) + 1 for k in s))
print("must", sorted(must))
print("may", sorted(may))

g = Geodesic(6378137.0, 1 / 298.257223563)
pts = [(34.0, 241.0), (34.3, 241.4), (34.5, 240.9), (33.8, 241.5)]
tris = [(1, 2, 3), (1, 2, 4)]
area = [0.0] * 4
for t in tris:
    i, j, k = t
    s1 = g.Inverse(*pts[i - 1], *pts[j - 1])["s12"]
    s2 = g.Inverse(*pts[i - 1], *pts[k - 1])["s12"]
    s3 = g.Inverse(*pts[j - 1], *pts[k - 1])["s12"]
    p = (s1 + s2 + s3) / 2
    A = math.sqrt(p * (p - s1) * (p - s2) * (p - s3))
    for s in t:
        area[s - 1] += A / 4
print("area", ", ".join("%.6f" % a for a in area))
