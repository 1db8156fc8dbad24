"""The template strip as the roads see it in a window picture."""

from road import panel_grey
from xsession import whiteish

# The strip is the column at the work area's left edge; this x runs down its
# middle.
STRIP_X = 65


def strip_cells(pic, work_bottom):
    """Centres of the strip's filled cells, from the bottom up: runs of more
    than 60 pixels that are neither white nor the panel's grey."""
    x = STRIP_X
    cells = []
    y = work_bottom - 4
    while y > 30:
        run = 0
        while y > 30 and not whiteish(*pic.at(x, y)) and not panel_grey(pic.at(x, y)):
            run += 1
            y -= 1
        if run > 60:
            cells.append((x, y + run // 2))
        y -= 1
    return cells
