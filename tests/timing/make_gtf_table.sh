#!/bin/sh
# Writes gtf_table.txt: what Debian's gtf (package xserver-xorg-core) prints
# for each resolution and refresh rate below, one case a line. Only gtf's
# output is used. Run it again after changing the cases; the test reads the
# checked-in table, so the build does not need gtf.
#   tests/timing/make_gtf_table.sh > tests/timing/gtf_table.txt
set -eu
command -v gtf >/dev/null || { echo "make_gtf_table: gtf not found (apt-get install xserver-xorg-core)" >&2; exit 1; }

cases='
320 200 60
320 200 70
320 240 60
320 240 85
400 300 60
400 300 72
512 384 60
512 384 75
512 384 85
640 350 70
640 350 85
640 400 70
640 400 85
640 480 5
640 480 10
640 480 24
640 480 30
640 480 56
640 480 60
640 480 72
640 480 75
640 480 85
640 480 100
640 480 120
640 480 200
720 400 70
720 480 59.94
720 576 50
800 600 43.5
800 600 56
800 600 60
800 600 72
800 600 75
800 600 85
800 600 160
832 624 75
848 480 60
960 720 60
1024 600 60
1024 768 43
1024 768 60
1024 768 70
1024 768 75
1024 768 85
1024 768 87
1024 768 100
1024 768 120
1152 864 60
1152 864 75
1152 870 75
1280 720 50
1280 720 60
1280 768 60
1280 800 60
1280 960 60
1280 960 85
1280 1024 60
1280 1024 75
1280 1024 85
1360 768 60
1366 768 59.9
1400 1050 60
1400 1050 75
1440 900 60
1600 900 60
1600 1200 60
1600 1200 75
1600 1200 85
1680 1050 60
1792 1344 60
1856 1392 60
1920 1080 24
1920 1080 25
1920 1080 30
1920 1080 50
1920 1080 60
1920 1200 60
1920 1440 60
2048 1536 60
2560 1440 60
2560 1600 60
3840 2160 30
3840 2160 60
4096 2160 24
123 45 60
17 13 60
999 555 66.6
1023 767 61
1025 769 59
1920 1080 144
1920 1080 240
800 600 500
640 480 1000
'

echo "# What Debian's gtf prints ($(dpkg-query -W -f='${Package} ${Version}' xserver-xorg-core 2>/dev/null || echo gtf)),"
echo "# written by make_gtf_table.sh. One case a line:"
echo "# x y refresh | modeline: pclk(MHz) hsync(kHz) hdisp hsyncstart hsyncend htotal vdisp vsyncstart vsyncend vtotal hpol vpol"
echo "# | fbset: V(Hz) pixclock(ps) left right upper lower hsynclen vsynclen"
echo "$cases" | while read -r x y r; do
    [ -n "$x" ] || continue
    gtf "$x" "$y" "$r" -x | awk -v x="$x" -v y="$y" -v r="$r" '
        /# .*hsync:/ { hsync = $8; pclk = $11 }
        /Modeline/ {
            hp = substr($12, 1, 1); vp = substr($13, 1, 1)
            line = sprintf("%s %s %s  %s %s  %s %s %s %s  %s %s %s %s  %s %s", x, y, r, pclk, hsync,
                           $4, $5, $6, $7, $8, $9, $10, $11, hp, vp)
        }
        END { printf "%s", line }'
    gtf "$x" "$y" "$r" -f | awk '
        /PCLK:/ { v = $9 }
        /timings/ { t = sprintf("%s %s %s %s %s %s %s", $2, $3, $4, $5, $6, $7, $8) }
        END { printf "  %s  %s\n", v, t }'
done
