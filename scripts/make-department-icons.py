#!/usr/bin/env python3
"""Writes resources/notes/department-icons.json: the inner SVG markup of the 63
department glyphs, keyed by icon name, from an unpacked npm `lucide-static`
package (npm pack lucide-static && tar xzf lucide-static-*.tgz).

usage: make-department-icons.py <package/icons folder> <output json>"""
import json, re, sys

CATALOGUE = """lightbulb sun moon-star sparkles zap plug lamp-desk flashlight volume-2 speaker headphones mic
music music-2 radio guitar piano video clapperboard monitor tv film camera image settings settings-2 cog fan
wrench hammer move-vertical move-horizontal link scissors flame wind snowflake droplet cloud-fog clipboard-list
list-checks users user drama shirt package footprints paintbrush palette brush bell megaphone flag tag star
triangle-alert badge-check eye hand antenna phone mail sticky-note""".split()

def inner(svg):
    body = re.search(r"<svg[^>]*>(.*)</svg>", svg, re.S).group(1)
    return "".join(line.strip() for line in body.splitlines() if line.strip())

folder, out = sys.argv[1], sys.argv[2]
table = {}
for name in CATALOGUE:
    with open(f"{folder}/{name}.svg", encoding="utf-8") as f:
        table[name] = inner(f.read())
assert len(table) == 63
with open(out, "w", encoding="utf-8") as f:
    json.dump(table, f, indent=0, sort_keys=False, ensure_ascii=False)
    f.write("\n")
