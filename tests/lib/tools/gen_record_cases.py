#!/usr/bin/env python3
"""Regenerates the expected texts of the record writer and reader tests.

Development tool only: it needs gfortran, the tests themselves do not.
For every case it writes a small Fortran program, runs it, and rewrites
tests/lib/data/record_writer_cases.txt (the writer cases and the layouts in
use, read by tests/lib/record_writer_test.cpp at run time) and the generated
tables of tests/lib/record_fixed_reader_test.cpp (between the "generated"
markers).

    python3 tests/lib/tools/gen_record_cases.py
"""
import math
import os
import random
import re
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)

INF = math.inf
NAN = math.nan


class F32:
    """A single-precision item."""

    def __init__(self, v):
        self.v = struct.unpack('f', struct.pack('f', v))[0]


class I64:
    """An integer that needs 64 bits."""

    def __init__(self, v):
        self.v = v


# ---------------------------------------------------------------- writer cases
# (layout, items). Each item: int, float, str, F32 or I64.
WRITER_CASES = [
    # A
    ("(a)", ["hello world"]),
    ("(a8)", ["abc"]),
    ("(a3)", ["abcdef"]),
    ("(a1,1x,a,'|')", ["*", "free text"]),
    ("(f8.3,1a)", [1.5, "m"]),
    # I and Iw.m
    ("(i4)", [12]),
    ("(i4)", [-12]),
    ("(i4)", [0]),
    ("(i4)", [-999]),
    ("(i4)", [-1000]),
    ("(i4)", [12345]),
    ("(i4.3)", [5]),
    ("(i4.3)", [-5]),
    ("(i3.3)", [-5]),
    ("(i4.0,'|')", [0]),
    ("(i2.2)", [7]),
    ("(1X,I5.5,1X,A1)", [123, "x"]),
    ("(i20)", [I64(-9000000000000000000)]),
    ("(i1)", [10]),
    # F
    ("(f5.2)", [0.125]),
    ("(f5.2)", [0.375]),
    ("(f3.0)", [2.5]),
    ("(f3.0)", [3.5]),
    ("(f4.1)", [0.15]),
    ("(f4.1)", [0.25]),
    ("(f6.2)", [99.995]),
    ("(f6.0)", [1234.5]),
    ("(f5.2)", [-0.001]),
    ("(f5.2)", [-0.0]),
    ("(f4.2)", [0.5]),
    ("(f3.2)", [0.5]),
    ("(f3.2)", [-0.5]),
    ("(f4.2)", [-0.5]),
    ("(f2.0)", [0.4]),
    ("(f2.0)", [-0.4]),
    ("(f3.0)", [-0.4]),
    ("(f3.0)", [0.0]),
    ("(f8.2)", [123.456]),
    ("(f8.2)", [-123.456]),
    ("(f8.2)", [99999.994]),
    ("(f8.2)", [99999.996]),
    ("(f8.2)", [-9999.996]),
    ("(f8.2)", [1e10]),
    ("(f10.4)", [1e-10]),
    ("(f10.4)", [-1e-10]),
    ("(f12.4)", [123456.789]),
    ("(f23.16)", [1.0 / 3.0]),
    ("(f8.3)", [1e300]),
    ("(f25.3)", [1.5e20]),
    ("(f12.9)", [F32(0.1)]),
    # E and D
    ("(e10.4)", [12.34]),
    ("(e9.4)", [12.34]),
    ("(e8.4)", [12.34]),
    ("(e10.4)", [-12.34]),
    ("(e11.4)", [-12.34]),
    ("(e12.4)", [1.234e100]),
    ("(e12.4)", [1.234e-100]),
    ("(e12.4)", [-1.234e-100]),
    ("(e12.4e3)", [1.234e-100]),
    ("(e12.4e3)", [1.234e5]),
    ("(e12.4e1)", [1.234e15]),
    ("(e12.4)", [1.234e300]),
    ("(e10.3)", [0.0]),
    ("(e10.3)", [-0.0]),
    ("(e10.4)", [9.99995]),
    ("(e10.4)", [9.99996]),
    ("(e8.2)", [1.25]),
    ("(e8.2)", [1.35]),
    ("(e13.6)", [1e-5]),
    ("(e22.15)", [math.pi]),
    ("(E21.15)", [-math.pi]),
    ("(d23.16)", [1.0 / 3.0]),
    ("(d23.16)", [-2.0 / 3.0]),
    ("(d12.4)", [6.02214076e23]),
    ("(d12.4)", [1.6e-200]),
    ("(D17.10)", [0.0]),
    ("(e15.8)", [5e-324]),
    ("(e24.17)", [1.7976931348623157e308]),
    ("(e12.4)", [9.99996e99]),
    ("(1pd16.6)", [1.5e-150]),
    ("(1pe10.2)", [-1e100]),
    ("(1pe9.2)", [1e100]),
    ("(g12.4)", [1.5e-120]),
    # scale factor
    ("(1pe12.4)", [1.234]),
    ("(2pe12.4)", [1.234]),
    ("(5pe12.4)", [1.234]),
    ("(-1pe12.4)", [1.234]),
    ("(-3pe12.4)", [1.234]),
    ("(1pe10.3)", [0.0]),
    ("(1pe12.4)", [-99999.5]),
    ("(1pe9.2)", [9.996]),
    ("(1pf12.4)", [1.234]),
    ("(2pf12.4)", [-1.234]),
    ("(-2pf12.4)", [1234.5678]),
    ("(1pf5.1)", [99.0]),
    ("(1P,D23.16)", [1.0 / 3.0]),
    ("(1P,D23.16)", [-0.0]),
    ("(1pd16.6)", [123456.789]),
    ("(1pe12.4)", [-0.000123456]),
    ("(1p3e12.4)", [1.0, -2.5, 3e-7]),
    ("(1P,E12.4,F10.3,E12.4)", [1.5, 2.25, 3.5]),
    ("(1P,E12.4,0P,F10.3,E12.4)", [1.5, 2.25, 3.5]),
    ("(2(1X,F9.4),2(1X,1P,E9.2),1X,0P,F9.4,1X,1P,E9.2,1X,0P,F9.4,1X,A)",
     [12.5, -3.25, 0.00123, -45600.0, 7.125, 8.5e-9, -0.0625, "SITE"]),
    ("(i4,1x,a8,3(1x,1pg12.4))", [17, "ALGO", 0.000123, 45.678, 123456789.0]),
    # G
    ("(g12.4)", [0.0]),
    ("(g12.4)", [-0.0]),
    ("(g12.4)", [0.01234]),
    ("(g12.4)", [0.09999]),
    ("(g12.4)", [0.099996]),
    ("(g12.4)", [0.1]),
    ("(g12.4)", [0.5]),
    ("(g12.4)", [1.0]),
    ("(g12.4)", [9.9994]),
    ("(g12.4)", [9.9996]),
    ("(g12.4)", [12.345]),
    ("(g12.4)", [123.45]),
    ("(g12.4)", [1234.5]),
    ("(g12.4)", [9999.4]),
    ("(g12.4)", [9999.6]),
    ("(g12.4)", [12345.0]),
    ("(g12.4)", [-5.5]),
    ("(g12.4)", [1e10]),
    ("(g12.4e3)", [1e10]),
    ("(g12.4e3)", [3.5]),
    ("(1pg12.4)", [0.0]),
    ("(1pg12.4)", [5.0]),
    ("(1pg12.4)", [0.05]),
    ("(1pg12.4)", [-123456.0]),
    ("(G16.10)", [2451545.0]),
    ("(G16.10)", [0.000123]),
    ("(g8.4)", [1.5]),
    ("(g5.4)", [1.5]),
    ("(g10.3)", [42]),
    ("(g6.3)", ["ab"]),
    # not finite
    ("(f8.2,'|',f9.2,'|',f3.0,'|',f4.0)", [INF, INF, INF, INF]),
    ("(f8.2,'|',f9.2,'|',f3.0,'|',f4.0)", [-INF, -INF, -INF, -INF]),
    ("(e10.3,'|',d7.2,'|',g12.4,'|',f2.0)", [NAN, NAN, NAN, NAN]),
    ("(e10.3,'|',g12.4)", [-INF, INF]),
    # X, T, TL, TR
    ("(2x,i4,5x)", [12]),
    ("(2x)", []),
    ("(3x,a,2x,'|')", ["q"]),
    ("(t5,a,t1,a)", ["b", "a"]),
    ("(a5,tl2,a)", ["hello", "XY"]),
    ("(a,tr3,a)", ["x", "y"]),
    ("(t10,i3)", [7]),
    ("(a10,t3,a2)", ["abcdefghij", "XY"]),
    # records and literals
    ("(/,' ====== Method: least squares ======')", []),
    ("(/,/,5X,'IJOB INPUT PARAMETER OUT OF RANGE')", []),
    ("(/,/,5X,'Matrix is algorithmically not positive definite',/,8X,'at row',I4,' and column',I4,' X=',E12.6)",
     [3, 4, -1.5e-12]),
    ("(a,/)", ["x"]),
    ("(a,2/,a)", ["x", "y"]),
    ("(A15/A14)", ["first", "second"]),
    ("('it''s',i2,\"|q\"\"q|\")", [5]),
    ("(1X,A3,1X,I2.2,1H:,I3.3,1H:,I5.5)", ["UTC", 4, 123, 456]),
    ("(2hab,3h  x,i2)", [3]),
    ("(1X,I2.2,1H:,I3.3,1H:,I5.5,1X,A2,I5.5,A2)", [97, 1, 43200, "  ", 12, "xy"]),
    ("('x',i3)", []),
    ("(' header')", []),
    ("(' FILLN: outlier at obs. # ',I4,' type ',I3,1X,A8,'(',I4,') to ',A8,'(',I4,')',' obs = ',F20.4,' omc = ',1P,G12.4)",
     [12, 25, "ALGO", 3, "BRUS", 44, 1234567.891, -0.000314]),
    # repeats, nesting, ':' and reversion
    ("(2(1x,i2,2(1x,f5.1)))", [1, 1.5, 2.5, 2, 3.5, 4.5]),
    ("(3(2x,f14.5))", [1.0, 2.0]),
    ("(i4)", [1, 22, 333]),
    ("(1x,'a',i2)", [1, 2]),
    ("(3x,'pmu adj:',6f10.3,:/,11x,6f10.3)", [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]),
    ("(3x,'pmu adj:',6f10.3,:/,11x,6f10.3)", [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0]),
    ("(4X,'xyut1(mas):',6F10.3,:,/,4X,'net center(m)',8F8.3,:,/,4X,'rot rate:',6F10.3,:,/,4X,'center rate:',8F10.5)",
     [0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 1.5, 2.5]),
    ("(I4,2x,800(5(1X,1P,D23.16),:,/,6X))", [1]),
    ("(I4,2x,800(5(1X,1P,D23.16),:,/,6X))", [2, 1.5, -2.5e-3]),
    ("(I4,2x,800(5(1X,1P,D23.16),:,/,6X))", [5, 1.0, 2.0, 3.0, 4.0, 5.0]),
    ("(I4,2x,800(5(1X,1P,D23.16),:,/,6X))", [6, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0]),
    ("(I4,2x,800(5(1X,1P,D23.16),:,/,6X))",
     [12] + [1.0 / (i + 1) * (-1) ** i for i in range(12)]),
    ("(I4,'. ',2(5(1X,1P,D23.16),:,/,6X))", [13] + [float(i + 1) for i in range(13)]),
    ("(I5,'. ',4(1X,1P,D23.16),:,/,600(7X,4(1X,1P,D23.16),:,/))", [7] + [float(i) * 0.5 for i in range(10)]),
    ("(I5,'. ',10(1X,D11.4),:,/,400(7X,10(1X,D11.4),:,/))", [3] + [1e-3 * (i + 1) for i in range(12)]),
    ("(2X,A26,2X,I4,/,50(8(2X,A8),:,/))", ["sites in the network:", 3, "ALGO", "BRUS", "CAGL"]),
    ("(2X,A26,2X,I4,/,50(6(2X,A8,F5.2),:,/))", ["weights:", 7] + sum([["S%03d" % i, 0.25 * i] for i in range(7)], [])),
    ("(100(10(2x,a4),/))", ["N%03d" % i for i in range(15)]),
    ("(100(10(2x,a4),/))", ["N%03d" % i for i in range(10)]),
    ("(2(i3),'|')", [1, 2, 3, 4, 5]),
    ("(i3,2(i2,'<'),i1)", [1, 2, 3, 4, 5, 6, 7]),
    # case and blanks
    ("(2X, I 4 , F 8. 3 ,a)", [42, 3.14159, "end"]),
    ("(2x,a5,i4,1x,a,f5.2,1x,i3,1x,i4,1x,'d,sum(chi):',       f10.3,1x,f12.3,f9.3)",
     ["file:", 12, "abc.qob", 1.25, 33, 1998, 12.5, 1234.5, 0.75]),
    ("(1X,A8,I4,3F10.4,6F9.2)", ["ALGO", 3, 918129.1234, -4346071.2345, 4561977.8765, 1.0, -2.5, 3.25, 0.1, 0.2, 0.3]),
]


# ---------------------------------------------------------------- reader cases
# (layout, records, targets). Targets: 'i' int, 'l' long long, 'd' double,
# 'f' float, 's' string (A with width: the field), 's:N' string of size N
# (A without width), 'I:N' span of N ints, 'D:N' span of N doubles.
READER_CASES = [
    ("(f8.2)", ["     150"], ["d"]),
    ("(f8.2)", ["  1.5   "], ["d"]),
    ("(f8.2)", ["  -15   "], ["d"]),
    ("(f8.2)", ["1 2 3 4"], ["d"]),
    ("(f8.2)", ["        "], ["d"]),
    ("(f8.2)", [""], ["d"]),
    ("(f8.2)", ["    -"], ["d"]),
    ("(f8.0)", ["12345678"], ["d"]),
    ("(f8.3)", ["  1.5e2 "], ["d"]),
    ("(f8.3)", ["  1.5d2 "], ["d"]),
    ("(f8.3)", ["  15e2  "], ["d"]),
    ("(f8.3)", ["  1.5-3 "], ["d"]),
    ("(f8.3)", ["  1.5+3 "], ["d"]),
    ("(f8.3)", [" 1.5E -3"], ["d"]),
    ("(f8.3)", ["  1.5e+ "], ["d"]),
    ("(f8.3)", ["   .    "], ["d"]),
    ("(f8.3)", ["  15-   "], ["d"]),
    ("(f8.3)", ["   .25  "], ["d"]),
    ("(f8.3)", ["  -.25  "], ["d"]),
    ("(f8.3)", ["   -0.0 "], ["d"]),
    ("(f30.3)", ["  0.1000000000000000055511151231257827"], ["d"]),
    ("(f25.10)", ["1234567890123456789012345"], ["d"]),
    ("(e12.4)", ["  0.1234E+02"], ["d"]),
    ("(e12.4)", ["    12345678"], ["d"]),
    ("(d23.16)", [" 3.3333333333333331D-01"], ["d"]),
    ("(e11.4)", [" 0.1234+101"], ["d"]),
    ("(g12.4)", ["   12.35    "], ["d"]),
    ("(2pf8.2)", ["     150"], ["d"]),
    ("(2pf8.2)", ["    1.50"], ["d"]),
    ("(2pf8.2)", ["  1.5e1 "], ["d"]),
    ("(-1pe10.2)", ["      1234"], ["d"]),
    ("(1p,f8.2,0p,f8.2)", ["     150     150"], ["d", "d"]),
    ("(f10.4)", ["  0.1     "], ["f"]),
    ("(f12.9)", [" 16777217.0"], ["f"]),
    ("(i5)", ["   42"], ["i"]),
    ("(i5)", ["  -42"], ["i"]),
    ("(i5)", [" 4 2 "], ["i"]),
    ("(i5)", ["     "], ["i"]),
    ("(i5)", ["  +7 "], ["i"]),
    ("(i5)", ["   - "], ["i"]),
    ("(i20)", [" -9000000000000000000"], ["l"]),
    ("(i4,5(1x,i2))", ["1998 1 2 3 4 5"], ["i", "I:5"]),
    ("(i4,5(1x,i2))", ["1998  1  2"], ["i", "I:5"]),
    ("(1X,A8,I4,3F10.4)", [" ALGO       3 918129.12-4346071.2   4561977"], ["s", "i", "D:3"]),
    ("(a8,1x,a4)", ["ABCD"], ["s", "s"]),
    ("(a4)", ["ABCDEFG"], ["s"]),
    ("(a)", ["  all of it  "], ["s:0"]),
    ("(a,a)", ["ABCDEFG"], ["s:3", "s:0"]),
    ("(2x,a4,2x,f6.2)", ["  ALGO  1.25"], ["s", "d"]),
    ("(t7,a4,t1,a4)", ["ABCDEFGHIJ"], ["s", "s"]),
    ("(a4,tl2,a4)", ["ABCDEFGHIJ"], ["s", "s"]),
    ("(a2,tr2,a2)", ["ABCDEFGHIJ"], ["s", "s"]),
    ("(5x,i5,4i3,f8.4)", ["ymdh: 1998  1  2 12  0  0.5000"], ["i", "i", "i", "i", "i", "d"]),
    ("(1X,A3,1X,I2.2,1x,I3.3,1x,I5.5)", [" UTC 98:001:43200"], ["s", "i", "i", "i"]),
    ("(i4,/,i4)", ["  12", "  34"], ["i", "i"]),
    ("(i4)", ["   1", "   2", "   3"], ["i", "i", "i"]),
    ("(2i4)", ["   1   2", "   3   4"], ["I:3"]),
    ("(I4,2x,800(5(1X,1P,D23.16),:,/,6X))",
     ["   3.   1.0000000000000000D+00  2.0000000000000000D+00  3.0000000000000000D+00  4.0000000000000000D+00  5.0000000000000000D+00",
      "        6.0000000000000000D+00  7.0000000000000000D+00"],
     ["i", "D:7"]),
    ("(10I2)", [" 1 2 3 4 5 6 7 8 9 10"], ["I:10"]),
    ("(3f10.4)", ["   1.0       2.0"], ["D:3"]),
]

# Reads that fail: (layout, records, targets, the field text reported).
READER_ERRORS = [
    ("(i5)", ["  4x2"], ["i"], "  4x2"),
    ("(i5)", [" 1.5 "], ["i"], " 1.5 "),
    ("(f8.2)", ["  abc   "], ["d"], "  abc   "),
    ("(f8.2)", [" 1.2.3  "], ["d"], " 1.2.3  "),
    ("(f8.2)", ["  1.5ee "], ["d"], "  1.5ee "),
    ("(f8.2)", ["  1.5e2x"], ["d"], "  1.5e2x"),
    ("(f8.2)", ["  1.5e  "], ["d"], "  1.5e  "),
    ("(2x,f6.1,f6.1)", ["    1.5  x.0"], ["d", "d"], " x.0"),
    ("(i12)", [" 99999999999"], ["i"], " 99999999999"),
    ("(i3,/,i3)", [" 12", "1 a"], ["i", "i"], "1 a"),
]


# ---------------------------------------------------------------- helpers

def fortran_real(v):
    if isinstance(v, F32):
        return "real(%s, 4)" % float_fortran_digits(v.v, "d")
    if math.isnan(v):
        return "ieee_value(1d0, ieee_quiet_nan)"
    if math.isinf(v):
        return ("-" if v < 0 else "") + "ieee_value(1d0, ieee_positive_inf)"
    if v == 0 and math.copysign(1, v) < 0:
        return "sign(0d0, -1d0)"
    return float_fortran_digits(v, "d")


def float_fortran_digits(v, letter="e"):
    s = repr(float(v))
    if "e" in s:
        m, e = s.split("e")
        if "." not in m:
            m += ".0"
        return "%s%s%s" % (m, letter, e)
    return s + letter + "0"


def fortran_value(v):
    if isinstance(v, bool):
        raise TypeError
    if isinstance(v, int):
        return str(v)
    if isinstance(v, I64):
        return "%d_8" % v.v
    if isinstance(v, (float, F32)):
        return fortran_real(v)
    return '"' + v.replace('"', '""') + '"'


def fortran_string(s):
    return '"' + s.replace('"', '""') + '"'


def cpp_string(s):
    out = '"'
    for ch in s:
        if ch in '"\\':
            out += "\\" + ch
        elif ch == "\n":
            out += "\\n"
        else:
            out += ch
    return out + '"'


def run_fortran(body):
    src = "program gen\nuse, intrinsic :: ieee_arithmetic\nimplicit none\n" + body + "end program gen\n"
    with tempfile.TemporaryDirectory() as d:
        f = os.path.join(d, "gen.f90")
        with open(f, "w") as fh:
            fh.write(src)
        exe = os.path.join(d, "gen")
        subprocess.run(["gfortran", "-ffree-line-length-none", "-fno-range-check", "-o", exe, f], check=True)
        return subprocess.run([exe], check=True, capture_output=True, text=True).stdout


def write_blocks(cases):
    """Runs every (layout, items) case; returns the records of each."""
    body = ""
    for n, (layout, items) in enumerate(cases):
        body += "write(*,'(a)') '@@%d'\n" % n
        args = ", ".join(fortran_value(v) for v in items)
        body += "write(*,%s) %s\n" % (fortran_string(layout), args)
    body += "write(*,'(a)') '@@end'\n"
    out = run_fortran(body).split("\n")
    blocks = []
    cur = None
    for line in out:
        m = re.fullmatch(r"@@(\d+|end)", line)
        if m:
            if cur is not None:
                blocks.append(cur)
            cur = []
        elif cur is not None:
            cur.append(line)
    return blocks


# ---------------------------------------------------------------- layouts in use

def mini_descriptors(layout, cap):
    """The data descriptors of the first pass through a layout (at most cap)."""
    s = layout
    pos = 0
    out = []

    def skip():
        nonlocal pos
        while pos < len(s) and s[pos] == " ":
            pos += 1

    def num():
        nonlocal pos
        skip()
        st = pos
        while pos < len(s) and s[pos].isdigit():
            pos += 1
        return int(s[st:pos]) if pos > st else None

    def parse_list():
        nonlocal pos
        items = []
        while True:
            skip()
            c = s[pos]
            if c == ")":
                pos += 1
                return items
            if c == ",":
                pos += 1
                continue
            if c in "'\"":
                q = c
                pos += 1
                while True:
                    if s[pos] == q:
                        if pos + 1 < len(s) and s[pos + 1] == q:
                            pos += 2
                            continue
                        pos += 1
                        break
                    pos += 1
                continue
            if c in "/:":
                pos += 1
                continue
            sign = False
            if c in "+-":
                sign = True
                pos += 1
            n = num()
            skip()
            c = s[pos].upper()
            pos += 1
            if c == "(":
                items.append(("group", n or 1, parse_list()))
            elif c == "H":
                pos += n
            elif c in "XP":
                pass
            elif c == "T":
                if s[pos].upper() in "LR":
                    pos += 1
                num()
            elif c in "AIFEDG":
                w = num()
                d = None
                skip()
                if pos < len(s) and s[pos] == ".":
                    pos += 1
                    d = num()
                skip()
                if c in "EG" and pos < len(s) and s[pos].upper() == "E" and s[pos + 1].isdigit():
                    pos += 1
                    num()
                for _ in range(n or 1):
                    items.append((c, w, d))
            else:
                raise ValueError(layout)
        return items

    skip()
    assert s[pos] == "("
    pos += 1
    tree = parse_list()

    def walk(items):
        for it in items:
            if len(out) >= cap:
                return
            if it[0] == "group":
                for _ in range(it[1]):
                    walk(it[2])
                    if len(out) >= cap:
                        return
            else:
                out.append(it)

    walk(tree)
    return out


WORDS = ["ALGO", "BRUS", "CAGL", "DRAO", "FAIR", "GRAZ", "HOFN", "KOSG", "MATE", "ONSA",
         "site name", "velocity", "x", "a much longer text than most fields"]


def plausible(desc, rng):
    kind, w, d = desc
    if kind == "A":
        word = rng.choice(WORDS)
        return word if w is None else word[: max(1, rng.randint(max(1, w - 3), w + 2))]
    if kind == "I":
        hi = 10 ** min(w - 1, 9) - 1
        v = rng.randint(0, max(hi, 1))
        return -v if rng.random() < 0.2 and w > 1 else v
    if kind == "F":
        ints = max(w - d - 2, 0)
        mag = 10 ** rng.uniform(-d, ints) if ints > 0 else rng.random()
        if rng.random() < 0.05:
            mag = 10.0 ** (ints + 2)  # does not fit
        v = round(mag, d + 3)
        return -v if rng.random() < 0.3 else v
    v = 10 ** rng.uniform(-12, 12) * rng.random()
    if kind == "G":
        v = 10 ** rng.uniform(-3, 6)
    return -v if rng.random() < 0.3 else v


def layouts_in_use():
    with open(os.path.join(HERE, "layouts.txt")) as fh:
        return [line.rstrip("\n") for line in fh if line.strip()]


def usage_cases():
    rng = random.Random(20261214)
    cases = []
    for layout in layouts_in_use():
        descs = mini_descriptors(layout, 14)
        cases.append((layout, [plausible(d, rng) for d in descs]))
    return cases


# ---------------------------------------------------------------- reader

def reader_program(cases):
    cases = [c[:3] for c in cases]
    body = "character(len=300) :: s1, s2, s3\ninteger :: i(20), ios\ninteger(8) :: l\n" \
           "real(8) :: dv(20)\nreal(4) :: fv\ncharacter(len=300) :: recs(3)\n"
    for n, (layout, records, targets) in enumerate(cases):
        body += "write(*,'(a)') '@@%d'\n" % n
        body += "recs = ' '\n"
        for k, r in enumerate(records):
            body += "recs(%d) = %s\n" % (k + 1, fortran_string(r))
        # The Fortran list of variables for the targets.
        vars_ = []
        ni = nd = ns = 0
        outs = []
        for t in targets:
            kind, _, size = t.partition(":")
            if kind == "i":
                ni += 1
                vars_.append("i(%d)" % ni)
                outs.append(("i", "i(%d)" % ni))
            elif kind == "l":
                vars_.append("l")
                outs.append(("l", "l"))
            elif kind == "d":
                nd += 1
                vars_.append("dv(%d)" % nd)
                outs.append(("d", "dv(%d)" % nd))
            elif kind == "f":
                vars_.append("fv")
                outs.append(("f", "fv"))
            elif kind == "s":
                ns += 1
                v = "s%d" % ns
                vars_.append(v if not size or size == "0" else "%s(1:%s)" % (v, size))
                outs.append(("s", v))
            elif kind == "I":
                vars_.append("i(%d:%d)" % (ni + 1, ni + int(size)))
                for k in range(int(size)):
                    ni += 1
                    outs.append(("i", "i(%d)" % ni))
            elif kind == "D":
                vars_.append("dv(%d:%d)" % (nd + 1, nd + int(size)))
                for k in range(int(size)):
                    nd += 1
                    outs.append(("d", "dv(%d)" % nd))
        body += "i = -1; dv = -1; l = -1; fv = -1; s1 = '?'; s2 = '?'; s3 = '?'\n"
        body += "read(recs, %s, iostat=ios) %s\n" % (fortran_string(layout), ", ".join(vars_))
        body += "write(*,'(a,i0)') 'ios ', ios\n"
        for kind, v in outs:
            if kind in "il":
                body += "write(*,'(a,i0)') 'i ', %s\n" % v
            elif kind == "d":
                body += "write(*,'(a,z16.16)') 'd ', %s\n" % v
            elif kind == "f":
                body += "write(*,'(a,z8.8)') 'f ', %s\n" % v
            else:
                body += "write(*,'(a,a,a)') 's [', trim(%s), ']'\n" % v
    body += "write(*,'(a)') '@@end'\n"
    return body


def read_blocks(cases):
    out = run_fortran(reader_program(cases)).split("\n")
    blocks = []
    cur = None
    for line in out:
        if re.fullmatch(r"@@(\d+|end)", line):
            if cur is not None:
                blocks.append(cur)
            cur = []
        elif cur is not None:
            cur.append(line)
    return blocks


def hex_to_double(h):
    return struct.unpack(">d", bytes.fromhex(h))[0]


def hex_to_float(h):
    return struct.unpack(">f", bytes.fromhex(h))[0]


def cpp_double(v):
    if v == 0 and math.copysign(1, v) < 0:
        return "-0.0"
    return v.hex()


# ---------------------------------------------------------------- output

def replace_section(path, name, text):
    with open(path) as fh:
        src = fh.read()
    begin = "// <generated %s>\n" % name
    end = "// </generated %s>\n" % name
    a = src.index(begin) + len(begin)
    b = src.index(end)
    with open(path, "w") as fh:
        fh.write(src[:a] + text + src[b:])


WRITER_DATA_HEAD = """\
# Record writer cases: the records gfortran writes for each layout and its
# items. Generated by tests/lib/tools/gen_record_cases.py: do not edit.
#
# "[name]" starts a table. A case is "layout <layout>", its items one a line
# ("i <integer>", "r <double>", "f <float>" as C hexadecimal floats, inf or
# nan; "s <text>" to the end of the line), the records written, one a line
# ("= <record>", trailing blanks included), and "end".
"""


def data_item(v):
    if isinstance(v, I64):
        return "i %d" % v.v
    if isinstance(v, F32):
        return "f %s" % float(v.v).hex()
    if isinstance(v, bool):
        raise TypeError
    if isinstance(v, int):
        return "i %d" % v
    if isinstance(v, float):
        return "r %s" % v.hex()
    assert "\n" not in v
    return "s " + v


def writer_data(name, cases):
    blocks = write_blocks(cases)
    assert len(blocks) == len(cases)
    lines = ["[%s]" % name]
    for (layout, items), recs in zip(cases, blocks):
        lines.append("layout " + layout)
        lines.extend(data_item(v) for v in items)
        lines.extend("= " + r for r in recs)
        lines.append("end")
    return "\n".join(lines) + "\n"


def reader_table(cases):
    blocks = read_blocks(cases)
    assert len(blocks) == len(cases)
    lines = []
    for case, out in zip(cases, blocks):
        layout, records, targets = case[:3]
        field = case[3] if len(case) > 3 else ""
        ios = int(out[0].split()[1])
        vals = []
        for line in out[1:]:
            kind, _, rest = line.partition(" ")
            if kind == "i":
                vals.append("V::i(%s)" % rest)
            elif kind == "d":
                vals.append("V::d(%s)" % cpp_double(hex_to_double(rest)))
            elif kind == "f":
                vals.append("V::f(%s)" % hex_to_float(rest).hex())
            else:
                vals.append("V::s(%s)" % cpp_string(rest[1:-1]))
        lines.append("    {%s,\n     {%s},\n     {%s},\n     %s,\n     {%s},\n     %s},\n" % (
            cpp_string(layout), ", ".join(cpp_string(r) for r in records),
            ", ".join(cpp_string(t) for t in targets), "true" if ios == 0 else "false",
            ", ".join(vals) if ios == 0 else "", cpp_string(field)))
    return "".join(lines)


def main():
    data = os.path.join(TESTS, "data", "record_writer_cases.txt")
    with open(data, "w") as fh:
        fh.write(WRITER_DATA_HEAD)
        fh.write(writer_data("writer cases", WRITER_CASES))
        fh.write(writer_data("layouts in use", usage_cases()))
    rtest = os.path.join(TESTS, "record_fixed_reader_test.cpp")
    replace_section(rtest, "reader cases", reader_table(READER_CASES))
    replace_section(rtest, "reader errors", reader_table(READER_ERRORS))


if __name__ == "__main__":
    sys.exit(main())
