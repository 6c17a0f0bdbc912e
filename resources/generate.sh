#!/usr/bin/env bash
# Draws the editor's artwork and builds the user manual. The outputs are committed; run this
# again after changing it or the manual's source, then rebuild (the fonts are not made here:
# the build copies them from Debian's font packages).
#
# Needs: imagemagick, fonts-roboto-unhinted, fonts-open-sans, groff, ghostscript, graphviz.
set -euo pipefail
cd "$(dirname "$0")"

# Debian's ImageMagick by its own path: another "convert" may come first on PATH.
CONVERT=${CONVERT:-/usr/bin/convert}

ROBOTO_BOLD=/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf
OPEN_SANS_XB=/usr/share/fonts/truetype/open-sans/OpenSans-ExtraBold.ttf

NAVY='#19193b'
FRAME='#939393'
ACCENT='#6a6aff'
LIGHT='#ccd3db'
DIM='#55555f'
CAPTION='#c4cad2'
TICK='#4c4c5c'
TICK_MAJOR='#8a8a9a'

# No dates or other metadata, so that an unchanged picture gives unchanged bytes.
png_out()
{
    echo "-strip -define png:exclude-chunks=date,time,tIME PNG32:$1"
}

# A 20 x 20 toggle: navy rounded square, 2-pixel grey frame, a centred capital letter.
toggle()
{
    local letter=$1 colour=$2 file=$3
    # shellcheck disable=SC2046
    "$CONVERT" -size 20x20 xc:none \
        -fill "$NAVY" -stroke "$FRAME" -strokewidth 2 -draw "roundrectangle 1,1 18,18 3,3" \
        -stroke none -fill "$colour" -font "$ROBOTO_BOLD" -pointsize 12 -gravity center \
        -annotate +0+0 "$letter" $(png_out "$file")
}

# The same square with a tick mark (on) or empty (off). Kept for completeness, not shown.
checkbox()
{
    local checked=$1 file=$2
    local mark=()
    if [ "$checked" = 1 ]; then
        mark=(-fill none -stroke "$LIGHT" -strokewidth 2 -draw "polyline 5.5,10 8.5,13.5 14.5,6.5")
    fi
    # shellcheck disable=SC2046
    "$CONVERT" -size 20x20 xc:none \
        -fill "$NAVY" -stroke "$FRAME" -strokewidth 2 -draw "roundrectangle 1,1 18,18 3,3" \
        "${mark[@]}" $(png_out "$file")
}

# The help button: a circle on black with a question mark.
help_button()
{
    local fill=$1 mark=$2 file=$3
    # shellcheck disable=SC2046
    "$CONVERT" -size 20x20 xc:black \
        -fill "$fill" -stroke "$FRAME" -strokewidth 1.2 -draw "circle 9.5,9.5 9.5,1" \
        -stroke none -fill "$mark" -font "$ROBOTO_BOLD" -pointsize 13 -gravity center \
        -annotate +0+0 "?" $(png_out "$file")
}

# Draw commands for a ring of ticks around a knob centred at (cx, cy): n ticks over the
# knob's 260 degrees of travel, 0 pointing up; the two ends and the middle are longer.
tick_ring()
{
    local cx=$1 cy=$2 r0=$3 r1=$4 n=$5
    awk -v cx="$cx" -v cy="$cy" -v r0="$r0" -v r1="$r1" -v n="$n" \
        -v minor="$TICK" -v major="$TICK_MAJOR" 'BEGIN {
        pi = atan2(0, -1)
        for (i = 0; i < n; ++i) {
            a = (-130 + 260 * i / (n - 1)) * pi / 180
            isMajor = (i == 0 || i == n - 1 || 2 * i == n - 1)
            outer = isMajor ? r1 + 2 : r1
            printf "stroke %s line %.2f,%.2f %.2f,%.2f ", (isMajor ? major : minor),
                   cx + r0 * sin(a), cy - r0 * cos(a), cx + outer * sin(a), cy - outer * cos(a)
        }
    }'
}

# Appends to args a caption centred on x with its middle at y: -annotate with gravity center
# places the text's middle at the offset from the picture's centre (232, 276).
caption()
{
    args+=(-annotate "$(printf '%+d%+d' $(($2 - 232)) $(($3 - 276)))" "$1")
}

background()
{
    # Knob centres in the editor: the big knobs' 72-pixel sliders at y 230, the small knobs'
    # 36-pixel sliders at y 406, each centred in its 72-pixel-wide component.
    local big_y=266 small_y=424
    local draw=""
    for cx in 84 232 378; do
        draw+=$(tick_ring "$cx" "$big_y" 40 45 21)
    done
    for cx in 85 232 378; do
        draw+=$(tick_ring "$cx" "$small_y" 21 25 11)
    done

    local args=(-size 464x553 xc:black)
    # Thin rules between the rows and above the name plate.
    args+=(-stroke '#1c1c2c' -strokewidth 1 -draw "line 24,389.5 440,389.5"
           -draw "line 24,505.5 440,505.5")
    args+=(-fill none -strokewidth 1.4 -draw "$draw")

    # The emblem: three bars (sines, transients, noise) in a ring, bottom left.
    args+=(-fill none -stroke "$ACCENT" -strokewidth 1.4 -draw "circle 27,532 27,522.5"
           -stroke none -fill "$FRAME" -draw "rectangle 22,530 24,537"
           -fill "$ACCENT" -draw "rectangle 26,526 28,537"
           -fill "$FRAME" -draw "rectangle 30,532 32,537")

    args+=(-stroke none -fill "$CAPTION" -font "$ROBOTO_BOLD" -pointsize 11 -kerning 1.2
           -gravity center)
    # Captions sit in the gap between a knob and its value label.
    caption SINES 84 313
    caption TRANSIENTS 232 313
    caption NOISE 378 313
    args+=(-pointsize 10)
    caption "WET FREQ" 85 453
    caption "WET GAIN" 232 453
    caption "OUT GAIN" 378 453
    # shellcheck disable=SC2046
    "$CONVERT" "${args[@]}" \
        $(png_out background.png)
}

plugname()
{
    # shellcheck disable=SC2046
    "$CONVERT" -size 130x14 xc:none -fill "$LIGHT" -font "$OPEN_SANS_XB" -pointsize 13 \
        -kerning 3.5 -gravity center -annotate +0+0 "XQ_ZEV" $(png_out plugname.png)
}

# The knob, pointing up; the editor rotates it about its centre. Sizes in millimetres.
knob()
{
    cat >knob.svg <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="19.122824mm" height="19.052578mm"
     viewBox="0 0 19.122824 19.052578" version="1.1">
  <title>XQ_ZEV knob</title>
  <g id="knob">
    <ellipse id="body" cx="9.561412" cy="9.526289" rx="9.098" ry="9.063"
             style="fill:#19193b;fill-opacity:1;stroke:#6a6aff;stroke-width:0.926;stroke-opacity:1"/>
    <path id="pointer" d="M 9.561412,6.196289 V 0.776289"
          style="fill:none;stroke:#6a6aff;stroke-width:0.926;stroke-linecap:square;stroke-opacity:1"/>
  </g>
</svg>
EOF
}

# An EPS of a PNG with the pixels as hex text, which groff can embed (ImageMagick's own EPS
# writers are switched off by Debian's policy, and their binary output would not pass groff).
png_to_eps()
{
    local png=$1 eps=$2 w h
    read -r w h < <("$CONVERT" "$png" -format '%w %h\n' info:)
    {
        printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 %d %d\n' "$w" "$h"
        printf '/picstr %d string def\n%d %d scale\n' $((w * 3)) "$w" "$h"
        printf '%d %d 8 [%d 0 0 -%d 0 %d] {currentfile picstr readhexstring pop} false 3 colorimage\n' \
            "$w" "$h" "$w" "$h" "$h"
        "$CONVERT" "$png" -background black -flatten -depth 8 rgb:- | od -An -v -tx1 | tr -d ' '
        printf 'showpage\n%%%%EOF\n'
    } >"$eps"
}

# The diagram of the parts routed to buses, for the manual and the README.
routing()
{
    # shellcheck disable=SC2046
    dot -Tpng manual/parts-routing.dot | "$CONVERT" png:- $(png_out ../docs/parts-routing.png)
}

manual()
{
    local eps="" app_eps="" routing_eps=""
    if [ -f ../docs/editor.png ]; then
        eps=$(mktemp --suffix=.eps)
        png_to_eps ../docs/editor.png "$eps"
    fi
    if [ -f ../docs/app.png ]; then
        app_eps=$(mktemp --suffix=.eps)
        png_to_eps ../docs/app.png "$app_eps"
    fi
    routing_eps=$(mktemp --suffix=.eps)
    png_to_eps ../docs/parts-routing.png "$routing_eps"
    # Fixed dates, so that an unchanged text gives the same bytes.
    groff -ms -t -Tps -P-pa4 -dpapersize=a4 -dEDITOR_EPS="$eps" -dAPP_EPS="$app_eps" \
        -dROUTING_EPS="$routing_eps" manual/XQ_manual.ms >manual.ps
    SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-1700000000} ps2pdf -dPDFSETTINGS=/printer \
        -dCompressFonts=true manual.ps XQ_manual.pdf
    rm -f manual.ps "$eps" "$app_eps" "$routing_eps"
}

toggle S "$LIGHT" solo_checked.png
toggle S "$DIM" solo_unchecked.png
toggle M "$LIGHT" mute_checked.png
toggle M "$DIM" mute_unchecked.png
checkbox 1 checkbox_checked.png
checkbox 0 checkbox_unchecked.png
help_button "$NAVY" "$FRAME" help_button.png
help_button "$ACCENT" '#f4f4ff' help_button_over.png
background
plugname
knob
routing
if [ "${1:-}" != "--no-manual" ]; then
    manual
fi
