#!/usr/bin/env python3
"""Works out the expected values of the robust refit tests in
tests/lib/strainfit_test.cpp with numpy (an independent implementation of
the same reweighting rules). Development tool only; prints C++ literals.

    /usr/bin/python3 tests/lib/tools/gen_robust_cases.py
"""
import numpy as np

n = 12
t = np.arange(n, dtype=float)
noise = np.array([0.02, -0.01, 0.015, -0.02, 0.0, 0.01, -0.015, 0.02, -0.005, 0.01, -0.02, 0.005])
y = 1.5 + 0.3 * t + noise
y[7] += 5.0  # the outlier
A = np.column_stack([np.ones(n), t])
sig = 0.01 * (1.0 + 0.1 * t)


def weights(full):
    C = np.diag(sig ** 2)
    if full:
        for i in range(n - 1):
            C[i, i + 1] = C[i + 1, i] = 0.3 * sig[i] * sig[i + 1]
    return np.linalg.inv(C)


def robust(W, conv, full_chi2):
    N = A.T @ W @ A
    x = np.linalg.solve(N, A.T @ W @ y)
    cov = np.linalg.inv(N)
    res = y - A @ x
    sw = np.sqrt(np.diag(W))
    nrej = 0
    chi2 = res @ W @ res if full_chi2 else np.sum(np.diag(W) * res ** 2)
    for _ in range(10):
        r = np.abs(res) * sw
        s = 5.0 * np.median(r)
        rej = r >= s
        c = np.where(rej, 0.0, 1.0 - (r / s) ** 2)
        if n - rej.sum() <= 2:
            break
        keep = (c * sw) ** 2 > 1e-13
        Wk = (np.diag(c) @ W @ np.diag(c))[np.ix_(keep, keep)]
        Ak = A[keep]
        N = Ak.T @ Wk @ Ak
        xn = np.linalg.solve(N, Ak.T @ Wk @ y[keep])
        cov = np.linalg.inv(N)
        change = np.sum((xn - x) ** 2)
        x = xn
        nrej = int(rej.sum())
        res = y - A @ x
        chi2 = res @ W @ res if full_chi2 else np.sum(np.diag(W) * res ** 2)
        if change < conv:
            break
    scat = max(np.sqrt(chi2 / (n - 2 - nrej)), 0.05)
    return x, cov, nrej, chi2, scat


def lit(v):
    return "{" + ", ".join(f"{float(a):.17g}" for a in np.ravel(v)) + "}"


for name, full, conv, fchi in [("diagonal", False, 1e-6, False), ("correlated", True, 1e-6, False),
                               ("full chi-square", True, 1e-22, True)]:
    W = weights(full)
    x, cov, nrej, chi2, scat = robust(W, conv, fchi)
    print(f'// {name}: x, cov (11, 12, 22), nrej, chi2, scatter')
    print(lit(x), lit([cov[0, 0], cov[0, 1], cov[1, 1]]), nrej, f"{chi2:.17g}", f"{scat:.17g}")
