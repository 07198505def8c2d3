# Checks the chart in a screenshot against a data log.
# Input: the chart's pixels as ImageMagick's txt: enumeration, cropped to the chart
# ("x,y: (r,g,b)  #RRGGBB  name" per line; the first line is a comment).
# Variables:
#   datalog=FILE  data log whose line i was plotted in column i; empty for "any points"
#   height=N      the chart's height in pixels
#   skip=N        a column to leave unchecked (a read that was plotted but not logged)
# With a log, every pixel must be white except each logged value's point, at the row
# height - round(value) - 50 (half to even) in its slot's colour; where two slots share a
# pixel, the higher slot's colour stays. Without one, every pixel must be white or a slot
# colour: nothing but the chart shows there.
# Prints one line per wrong pixel (at most 20) and exits 1 when there is any.

function slot_row(value,    negative, parts, whole, tenth, rounded) {
    negative = substr(value, 1, 1) == "-"
    if (negative) value = substr(value, 2)
    split(value, parts, ".")
    whole = parts[1] + 0
    tenth = parts[2] + 0
    rounded = whole
    if (tenth > 5 || (tenth == 5 && whole % 2 == 1)) rounded = whole + 1
    if (negative) rounded = -rounded
    return height - rounded - 50
}

BEGIN {
    split("#FF0000 #0000FF #000000 #808080 #808000 #008000 #008080", colour, " ")
    for (slot = 1; slot <= 7; ++slot) is_slot_colour[colour[slot]] = 1
    if (skip == "") skip = -1
    column = 0
    while (datalog != "" && (getline line < datalog) > 0) {
        sub(/\r$/, "", line)
        fields = split(line, value, ";")
        for (slot = 1; slot <= 7 && slot + 1 <= fields; ++slot) {
            row = slot_row(value[slot + 1])
            if (row >= 0 && row < height) expected[column "," row] = colour[slot]
        }
        ++column
    }
    wrong = 0
}

NR == 1 { next }

{
    split($1, at, /[,:]/)
    x = at[1] + 0
    y = at[2] + 0
    found = toupper($3)
    if (x == skip) next
    if (datalog == "") {
        if (found == "#FFFFFF" || found in is_slot_colour) next
        want = "white or a slot colour"
    } else {
        want = (x "," y) in expected ? expected[x "," y] : "#FFFFFF"
        if (found == want) next
        if (want == "#FFFFFF") want = "white"
    }
    if (++wrong <= 20) printf "chart column %d, row %d: %s, expected %s\n", x, y, found, want
}

END {
    if (wrong > 20) printf "... %d wrong pixels in all\n", wrong
    exit wrong > 0
}
