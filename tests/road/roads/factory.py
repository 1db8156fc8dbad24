"""The Factory function, walked as a user would: switching to it shows a
random design, Random All changes it and one Undo takes it back, and
Design from Factory opens the design in Edit."""

from road import StepFailed, check, panel_grey, starts_app
from xsession import wait_until


def steps(road):
    s = road.session
    st = road.state

    def work_area(pic):
        """The canvas: between the menu bar and the function buttons above
        the panel, right of the library."""
        top = road.panel_top(pic)
        left = road.library_right(pic) or 0
        # The text-template list lies along the right edge.
        return left + 10, 30, pic.width - 170, top - 40

    def signature(pic):
        x0, y0, x1, y1 = work_area(pic)
        return tuple(pic.at(x, y)[:3] for y in range(y0, y1, 9) for x in range(x0, x1, 9))

    def ink(pic):
        """Samples of the work area that are not the canvas's 95 % grey nor
        the text list's white."""
        x0, y0, x1, y1 = work_area(pic)
        return pic.count(lambda r, g, b: not (r == g == b and r >= 236), x0, y0, x1, y1, step=3)

    def differing(a, b):
        return sum(1 for p, q in zip(a, b) if max(abs(p[i] - q[i]) for i in range(3)) > 8)

    @starts_app
    def factory_shows_a_random_design():
        road.start_app()
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+2")
        road.settle(1.0)

        def shown():
            pic = road.grab()
            try:
                return pic if ink(pic) > 60 else None
            except StepFailed:
                return None

        pic = wait_until(shown, 15, "a random design on the factory canvas")
        road.shot("factory")
        st["design"] = signature(pic)

    def random_all_and_one_undo():
        s.xdo("windowactivate", "--sync", road.window)
        before = st["design"]
        changed = None
        # A random step may by chance look alike; a few tries find a change.
        for _ in range(4):
            s.key("alt+r")
            road.settle(1.0)
            after = signature(road.grab())
            if differing(before, after) > 20:
                changed = after
                break
            s.key("ctrl+z")
            road.settle(0.8)
        road.shot("random-all")
        check(changed is not None, "Random All did not change the design")
        s.key("ctrl+z")
        road.settle(1.0)
        back = wait_until(lambda: (lambda sig: sig if differing(before, sig) <= 3 else None)(signature(road.grab())),
                          5, "the design as it was before Random All")
        road.shot("undone")
        check(back is not None, "one Undo did not take Random All back")

    def design_from_factory_opens_edit():
        s.xdo("windowactivate", "--sync", road.window)
        s.key("alt+d")
        road.settle(1.0)
        # Edit shows the library (the Factory keeps it folded away) with the
        # design in it, and the design on the canvas.
        pic = wait_until(lambda: (lambda p: p if road.library_right(p) is not None else None)(road.grab()), 10,
                         "the Edit function with the library")
        road.shot("edit")
        check(ink(pic) > 60, "the former factory design does not show in Edit")

    def quit():
        road.quit_app()

    return [
        ("Factory shows a random design", factory_shows_a_random_design),
        ("Random All changes it, one Undo takes it back", random_all_and_one_undo),
        ("Design from Factory opens Edit", design_from_factory_opens_edit),
        ("quit", quit),
    ]
