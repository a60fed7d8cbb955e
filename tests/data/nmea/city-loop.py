#!/usr/bin/env python3
"""Writes city-loop.log: a scripted ride (not a receiver capture) for the demo and the
dashboard tests. A figure-of-eight of about 1.3 km by 0.9 km near 22.54 N 114.06 E, ridden
once in 900 s at up to 30 km/h, one epoch a second: GGA, RMC, GSA and GSV (eight satellites).
    tests/data/nmea/city-loop.py > tests/data/nmea/city-loop.log
"""
import math

LAT0, LON0 = 22.5400, 114.0600
EPOCHS = 900


def checksum(body):
    c = 0
    for ch in body:
        c ^= ord(ch)
    return "$%s*%02X" % (body, c)


def dm(value, degree_digits):
    v = abs(value)
    d = int(v)
    m = (v - d) * 60
    return "%0*d%07.4f" % (degree_digits, d, m)


def position(t):
    a = 2 * math.pi * t / EPOCHS
    return LAT0 + 0.0040 * math.sin(a), LON0 + 0.0060 * math.sin(2 * a) / 2 + 0.0004 * math.sin(5 * a)


print("# Name: city-loop (scripted ride, written by city-loop.py)")
print("# Description: a figure-of-eight near 22.54 N 114.06 E, 900 epochs at 1 Hz, 8 satellites")
sats = [(3, 62, 40, 45), (6, 41, 120, 43), (9, 33, 200, 41), (12, 55, 300, 44),
        (17, 22, 60, 38), (19, 70, 160, 46), (24, 18, 250, 36), (28, 47, 340, 42)]
for t in range(EPOCHS):
    lat, lon = position(t)
    nlat, nlon = position(t + 1)
    dn = (nlat - lat) * 111320
    de = (nlon - lon) * 111320 * math.cos(math.radians(lat))
    speed_knots = math.hypot(dn, de) * 3600 / 1852
    course = (math.degrees(math.atan2(de, dn)) + 360) % 360
    s = 8 * 3600 + 30 * 60 + t
    hms = "%02d%02d%02d.00" % (s // 3600, s // 60 % 60, s % 60)
    ns, ew = dm(lat, 2), dm(lon, 3)
    print(checksum("GPGGA,%s,%s,N,%s,E,1,08,0.9,%.1f,M,-2.0,M,," % (hms, ns, ew, 15 + 3 * math.sin(t / 40))))
    print(checksum("GPRMC,%s,A,%s,N,%s,E,%.2f,%.1f,150526,,,A" % (hms, ns, ew, speed_knots, course)))
    print(checksum("GPGSA,A,3,%s,,,,,1.6,0.9,1.3" % ",".join("%02d" % p[0] for p in sats)))
    for part in range(2):
        group = sats[part * 4:part * 4 + 4]
        fields = ",".join("%02d,%02d,%03d,%02d" % g for g in group)
        print(checksum("GPGSV,2,%d,08,%s" % (part + 1, fields)))
