#!/usr/bin/env python3
"""Makes the input files of the brisken example in examples/velcov (a fixed
random seed: the same files on every run) and works out, with numpy, the
batch least-squares solutions of that network for
tests/velcov/brisken/fixtures/reference.txt: adjustments, covariance,
chi-square, d = diag(P W) and the local resolution, with the apriori sigmas of
the example drive file and, per case, link pseudo-observations of weight
1/sigma^2. Development tool only.

    /usr/bin/python3 tests/velcov/brisken/tools/make_example.py
"""
import os
import numpy as np

top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..")
out = os.path.join(top, "examples", "velcov")
refout = os.path.join(top, "tests", "velcov", "brisken", "fixtures", "reference.txt")

SEMI=6378137.0; F=1/298.257223563; E2=2*F-F*F
def xyz(lat,lon,h):
    N=SEMI/np.sqrt(1-E2*np.sin(lat)**2)
    return np.array([(N+h)*np.cos(lat)*np.cos(lon),(N+h)*np.cos(lat)*np.sin(lon),(N*(1-E2)+h)*np.sin(lat)])
def rot(lat,lon):
    # rows east, north, up
    sl,cl,sp,cp=np.sin(lon),np.cos(lon),np.sin(lat),np.cos(lat)
    return np.array([[-sl,cl,0],[-sp*cl,-sp*sl,cp],[cp*cl,cp*sl,sp]])
def geod(x):
    lon=np.arctan2(x[1],x[0])
    p=np.hypot(x[0],x[1]); lat=np.arctan2(x[2],p*(1-E2))
    for _ in range(50):
        N=SEMI/np.sqrt(1-E2*np.sin(lat)**2)
        h=p/np.cos(lat)-N
        lat=np.arctan2(x[2],p*(1-E2*N/(N+h)))
    if lon<0: lon+=2*np.pi
    return lat,lon,h
def d23(v):
    m,e="{:.16E}".format(v).split('E')
    t="%sD%s%02d"%(m,'-' if int(e)<0 else '+',abs(int(e)))
    return t.rjust(23)
def covrows(P):
    n=P.shape[0]; out=[]
    for i in range(n):
        vals=[d23(P[i,j]) for j in range(i+1)]
        line="%5d. "%(i+1)
        first=True
        while vals:
            chunk=vals[:4]; vals=vals[4:]
            if first: out.append(line+"".join(" "+c for c in chunk)); first=False
            else: out.append(" "*7+"".join(" "+c for c in chunk))
    return out

rng=np.random.default_rng(20261215)
D2R=np.pi/180
# name, lat, lon, h (deg, deg, m), ve, vn, vu (m/yr), epoch
sites=[("AAAA_GPS",34.125,-118.25,100.0, -0.0300, 0.0250, 0.0010,2005.0),
       ("BBBB_GPS",34.5,-117.5,300.0, -0.0250, 0.0200,-0.0005,2005.0),
       ("CCCC_GPS",33.75,-117.0, 50.0, -0.0200, 0.0150, 0.0000,2003.5),
       ("DDDD_GPS",35.0,-118.75,800.0, -0.0320, 0.0280, 0.0020,2005.0),
       ("EEEE_GPS",34.875,-116.5,600.0, -0.0100, 0.0080, 0.0000,0.0)]
extra=("ZZZZ_GPS",40.0,-100.0,10.0,0,0,0,2000.0)
def dms(v):
    t=round(abs(v)*3600*100000)  # in 1e-5 seconds
    d=t//(3600*100000); t-=d*3600*100000; m=t//(60*100000); t-=m*60*100000
    return d,m,t/100000
def netline(s):
    name,lat,lon,h,ve,vn,vu,ep=s
    d1,m1,s1=dms(lat); d2,m2,s2=dms(lon)
    return " %-8s %-12s %s%2d %2d %8.5f %s%3d %2d %8.5f%13.4f%8.4f%8.4f%8.4f%9.3f%8.4f%8.4f%8.4f"%(name,"",'N' if lat>=0 else 'S',d1,m1,s1,'E' if lon>=0 else 'W',d2,m2,s2,h,ve,vn,vu,ep,0,0,0)
def fromdms(v):
    d,m,s=dms(v); x=d+m/60+s/3600
    return x if v>=0 else -x
with open(out+"/sites.net","w") as f:
    f.write("* apriori positions and velocities of the brisken example\n")
    f.write("* Datum: WGS84\n")
    f.write("* name     full name    latitude       longitude       height      ve      vn      vu    epoch\n")
    for s in [sites[0],extra]+sites[1:]: f.write(netline(s)+"\n")
# apriori values as the program sees them
S={}
for s in sites:
    name,lat,lon,h,ve,vn,vu,ep=s
    la=fromdms(lat)*D2R; lo=(fromdms(lon) if lon>=0 else 360+fromdms(lon))*D2R
    R=rot(la,lo); x=xyz(la,lo,h); v=R.T@np.array([ve,vn,vu])
    S[name]=dict(lat=la,lon=lo,h=h,R=R,x=x,v=v,enu=np.array([ve,vn,vu]))
names=[s[0] for s in sites]
def spd(n,scale):
    M=rng.normal(size=(n,n)); C=M@M.T/n+0.3*np.eye(n); return C*scale
truth={n:S[n]['v']+S[n]['R'].T@rng.normal(scale=0.002,size=3) for n in names}
subs=[]
def write_sub(fn,epoch_line,recs,sitelines,extras,rfac):
    n=len(recs); C=spd(3*n,1e-6)
    y=[]
    for r in recs:
        nm=r
        base=truth[nm] if nm else truth["BBBB_GPS"]
        y.append(base)
    y=np.round(np.concatenate(y)+np.linalg.cholesky(C)@rng.normal(size=3*n),8)
    with open(out+"/"+fn,"w") as f:
        f.write(epoch_line+"\n")
        f.write("%5d%5d%20s%-30s\n"%(len(sitelines),len(extras),"","{network site number"))
        for l in sitelines: f.write(l+"\n")
        for l in extras: f.write(l+"\n")
        f.write("%5d%5d%5d%15s%-30s\n"%(34,n,0,"","{obs. type, number"))
        for i,r in enumerate(recs):
            vals="".join(" %15.8f "%v for v in y[3*i:3*i+3])
            f.write(vals+("  %-8s"%r if r else "")+"\n")
        for l in covrows(C): f.write(l+"\n")
    subs.append(dict(fn=fn,recs=recs,y=y,C=C*rfac*rfac,sitelines=sitelines,extras=extras,rfac=rfac))
write_sub("sub1.qob","year:     2004.50000000",["AAAA_GPS","BBBB_GPS","CCCC_GPS","EEEE_GPS"],
          ["AAAA_GPS","BBBB_GPS","CCCC_GPS","EEEE_GPS"],[],1.0)
write_sub("sub2.qob","year:     2005.75000000",["AAAA_GPS","BBBB_GPS",None,"DDDD_GPS"],
          ["AAAA_GPS  1.500  2.000000D+04  1.000000D+04  5.000000D+03","BBBB_GPS  3.700","DDDD_GPS"],
          ["BBBB_GPS  0.500  3.000000D+04"],1.0)
write_sub("sub3.qob","ymdh: 2007  4  1  0  0  0.0000",["BBBB_GPS","CCCC_GPS","DDDD_GPS"],
          ["BBBB_GPS -0.400  4.000000D+04  4.000000D+04  4.000000D+04","CCCC_GPS  2.000  1.000000D+04","DDDD_GPS"],[],2.0)
with open(out+"/input.lst","w") as f:
    f.write("%5d  {number of sites\n"%len(names))
    for n in names: f.write(n+"\n")
    f.write("%5d  {number of subfiles\n"%3)
    f.write("sub1.qob\nsub2.qob 1.0\nsub3.qob 2.0\n")
with open(out+"/abandon.lst","w") as f: f.write("1\nEEEE_GPS\n")
with open(out+"/qsites.lst","w") as f: f.write("2\nAAAA_GPS BBBB_GPS\nCCCC_GPS DDDD_GPS\n")

eff=["AAAA_GPS","BBBB_GPS","CCCC_GPS","DDDD_GPS"]
K=len(eff); npar=3*K+2
ix={n:3*i for i,n in enumerate(eff)}
x0=np.zeros(npar); P0=np.zeros((npar,npar)); W=np.zeros((npar,npar))
for n in eff:
    i=ix[n]; x0[i:i+3]=S[n]['v']
    sig=np.array([0.005,0.005,0.02]) if n=="CCCC_GPS" else np.array([0.01,0.01,0.01])
    R=S[n]['R']; P0[i:i+3,i:i+3]=R.T@np.diag(sig**2)@R; W[i:i+3,i:i+3]=R.T@np.diag(1/sig**2)@R
P0[12,12]=1e-6; P0[13,13]=4e-6; W[12,12]=1e6; W[13,13]=2.5e5
Winfo0=np.linalg.inv(P0)
# observations
N=Winfo0.copy(); b=Winfo0@x0; blocks=[]
for s in subs:
    rows=[]; keep=[]
    for r,nm in enumerate(s['recs']):
        if nm in ix:
            for c in range(3): keep.append(3*r+c); rows.append(ix[nm]+c)
    A=np.zeros((len(keep),npar))
    for a,p in enumerate(rows): A[a,p]=1
    y=s['y'][keep]; C=s['C'][np.ix_(keep,keep)]; Ci=np.linalg.inv(C)
    N+=A.T@Ci@A; b+=A.T@Ci@y; blocks.append((A,y,Ci))
# site-line weights
for s in subs:
    f=1/s['rfac']**2
    for l in s['sitelines']:
        w=l.split(); nm=w[0]
        if nm not in ix or len(w)<3: continue
        wt=np.zeros(3)
        for q in range(2,min(len(w),5)): wt[q-2]=float(w[q].replace('D','E'))
        R=S[nm]['R']; i=ix[nm]; W[i:i+3,i:i+3]+=R.T@np.diag(wt*f)@R
    for l in s['extras']:
        w=l.split(); nm=w[0]
        if nm in ix and len(w)>=3: W[ix[nm],ix[nm]]+=float(w[2].replace('D','E'))*f
def link_rows(cmd):
    key,val=cmd.split(':',1); w=val.split(); out=[]
    sig=float(w[1]); var=max(sig*sig,1e-14)
    if key=='link_site':
        tot=w[2].startswith('tot'); sites=w[3:] if tot else w[2:]
        sites=[s+"_GPS" if len(s)==4 else s for s in sites]
        r=sites[0]; R=S[r]['R']
        for s in sites[1:]:
            for c,let in enumerate('uvw'):
                if let not in w[0]: continue
                cv=np.zeros(npar); cv[ix[r]:ix[r]+3]=R[c]; cv[ix[s]:ix[s]+3]=-R[c]
                o=(S[s]['enu'][c]-S[r]['enu'][c]) if tot else 0.0
                out.append((cv,o,var))
    else:
        kind=w[2]; th=float(w[3])*np.pi/180; sites=[s+"_GPS" for s in w[4:7]]
        p0,p1,p2=sites; lat,lon=S[p0]['lat'],S[p0]['lon']; R=rot(lat,lon)
        def al(a,bb):
            d=R@(S[a]['x']-S[bb]['x']); e,n=d[0],d[1]
            return n*np.cos(th)-e*np.sin(th) if kind in('dvxdy','dvydy') else e*np.cos(th)+n*np.sin(th)
        a1=al(p0,p1); a2=al(p2,p1)
        dvy=kind in ('dvydx','dvydy')
        u=(-np.sin(th)*R[0]+np.cos(th)*R[1]) if dvy else (np.cos(th)*R[0]+np.sin(th)*R[1])
        wt=[a2,a1-a2,-a1]; cv=np.zeros(npar); o=0
        for s,wi in zip(sites,wt):
            cv[ix[s]:ix[s]+3]+=wi*u
            ve,vn=S[s]['enu'][0],S[s]['enu'][1]
            o+=wi*((-ve*np.sin(th)+vn*np.cos(th)) if dvy else (ve*np.cos(th)+vn*np.sin(th)))
        out.append((cv,-o,var))
    return out
def solve(cmds):
    Nn=N.copy(); bb=b.copy(); Wl=W.copy(); L=[]
    for cmd in cmds:
        for cv,o,var in link_rows(cmd):
            Nn+=np.outer(cv,cv)/var; bb+=cv*(o+cv@x0)/var; Wl+=np.outer(cv,cv)/var; L.append((cv,o,var))
    P=np.linalg.inv(Nn); xh=P@bb
    chi=(xh-x0)@Winfo0@(xh-x0)
    for A,y,Ci in blocks: r=y-A@xh; chi+=r@Ci@r
    for cv,o,var in L: chi+=(cv@(xh-x0)-o)**2/var
    PW=P@Wl; d=np.diag(PW).copy(); res=[]
    for n in eff:
        i=ix[n]; la,lo,h=geod(S[n]['x']); J=rot(la,lo); Rr=J@PW[i:i+3,i:i+3]@J.T
        res+=list(1-np.diag(Rr))
    return xh-x0,P,chi,d,np.array(res)
cases=[("filter",[]),
       ("site_u",["link_site: u 0.001 AAAA BBBB"]),
       ("site_v_tot3",["link_site: v 0.0005 tot AAAA CCCC DDDD"]),
       ("site_w_tot",["link_site: w 0.002 tot BBBB DDDD"]),
       ("site_uvw",["link_site: uvw 0.0001 CCCC DDDD"]),
       ("grad_dvxdx",["link_gradient: x 50 dvxdx 30 BBBB CCCC DDDD"]),
       ("grad_dvxdy",["link_gradient: x 50 dvxdy 30 BBBB CCCC DDDD"]),
       ("grad_dvydx",["link_gradient: x 50 dvydx 30 BBBB CCCC DDDD"]),
       ("grad_dvydy",["link_gradient: x 50 dvydy 120 AAAA BBBB CCCC"]),
       ("example",["link_site: uv 0.001 tot AAAA BBBB","link_gradient: x 50 dvxdy 30 BBBB CCCC DDDD"])]
f=open(refout,'w')
f.write("# Batch least-squares values (numpy) of the example network: adjustments x\n# (m/yr), the covariance, the chi-square, d = diag(P W) and the local\n# resolution (east, north, up per site), per set of command lines.\n")
for name,cmds in cases:
    dx,P,chi,d,res=solve(cmds)
    f.write("case %s\n"%name)
    for c in cmds: f.write("cmd %s\n"%c)
    f.write("chi2 %.17g\n"%chi)
    f.write("x "+" ".join("%.17g"%v for v in dx)+"\n")
    f.write("pdiag "+" ".join("%.17g"%v for v in np.diag(P))+"\n")
    if name=="filter":
        f.write("p "+" ".join("%.17g"%P[i,j] for j in range(npar) for i in range(j+1))+"\n")
    f.write("d "+" ".join("%.17g"%v for v in d)+"\n")
    f.write("res "+" ".join("%.17g"%v for v in res)+"\n")
    f.write("dim %.17g\n"%d.sum())
    f.write("end\n")
