# Checks the sensor list in a screenshot: which name and value labels show text, and in
# which colour.
# Input: the window's pixels as ImageMagick's txt: enumeration, cropped at (left, top)
# ("x,y: (r,g,b)  #RRGGBB  name" per line; the first line is a comment).
# Variables:
#   left=N, top=N  where the crop begins in the window
#   named=N        0: the start-up captions (every name label shows text, no value label
#                  does); otherwise slots 1..N show a name and a value, the others nothing
# Text is anti-aliased on the labels' white background, so a text pixel lies between white
# and the text colour, at the same fraction on every channel. A label's area must hold text
# pixels of its colour (name labels: the slot colour; value labels: black) and none of
# another colour, or, for a label without text, nothing but white.
# Prints one line per label that is wrong and exits 1 when there is any.

# How far a pixel lies from white towards colour (0 white, 1 the colour itself), or -1
# when it is no mix of white and that colour.
function ink(r, g, b, cr, cg, cb,    found, want, share, lowest, highest, channel) {
    found[1] = r; found[2] = g; found[3] = b
    want[1] = cr; want[2] = cg; want[3] = cb
    lowest = 2; highest = -1
    for (channel = 1; channel <= 3; ++channel) {
        if (want[channel] == 255) {
            if (found[channel] < 255 - 16) return -1
            continue
        }
        share = (255 - found[channel]) / (255 - want[channel])
        if (share < lowest) lowest = share
        if (share > highest) highest = share
    }
    if (highest - lowest > 0.12 || highest > 1.06) return -1
    return (lowest + highest) / 2
}

function tally(label, r, g, b, cr, cg, cb,    share) {
    share = ink(r, g, b, cr, cg, cb)
    if (share < 0) ++foreign[label]
    else if (share >= 0.5) ++text[label]
    if (r != 255 || g != 255 || b != 255) ++marked[label]
}

function judge(label, caption, wants_text) {
    if (wants_text && (text[label] < 5 || foreign[label] > 0))
        printf "%s shows %d text pixels of its colour and %d of another; expected its %s\n", label, text[label] + 0,
               foreign[label] + 0, caption
    else if (!wants_text && marked[label] > 0)
        printf "%s shows %d non-white pixels; expected no text\n", label, marked[label]
    else
        return 0
    return 1
}

BEGIN {
    split("156 176 195 215 235 254 274", slot_top, " ")
    split("255,0,0 0,0,255 0,0,0 128,128,128 128,128,0 0,128,0 0,128,128", slot_colour, " ")
    name_left = 20; name_right = 69      # the dotted leaders begin at 70
    value_left = 123; value_right = 170
    label_height = 13
}

NR == 1 { next }

{
    split($1, at, /[,:]/)
    x = at[1] + left
    y = at[2] + top
    rgb = $2
    gsub(/[()]/, "", rgb)
    split(rgb, channel, ",")
    for (slot = 1; slot <= 7; ++slot) {
        if (y < slot_top[slot] || y >= slot_top[slot] + label_height) continue
        if (x >= name_left && x <= name_right) {
            split(slot_colour[slot], c, ",")
            tally("laSName" slot, channel[1], channel[2], channel[3], c[1], c[2], c[3])
        } else if (x >= value_left && x <= value_right) {
            tally("laTS" slot, channel[1], channel[2], channel[3], 0, 0, 0)
        }
    }
}

END {
    wrong = 0
    for (slot = 1; slot <= 7; ++slot) {
        shown = named == 0 || slot <= named
        wrong += judge("laSName" slot, "name in the slot's colour", shown)
        wrong += judge("laTS" slot, "value in black", named > 0 && slot <= named)
    }
    exit wrong > 0
}
