"""The Templates function: the category panel and the template strip, a
template chosen into the preview, and a design made from it."""

import os

from road import check, starts_app
from xsession import dark, wait_until


def steps(road):
    s = road.session

    @starts_app
    def templates_shown():
        road.start_app()
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+1")
        road.settle(1.0)
        road.shot("templates")

    return [
        ("Templates shows the category panel and the template strip", templates_shown),
    ]
