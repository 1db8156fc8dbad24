"""The Store function's road: the web host points at a page server of the
road's own; switching to Store shows the store page with the cart below it,
a marked link and a disk-image link go to the user's browser (a stand-in
xdg-open that writes down what it is given) while the store page stays, and
a link asking for a new window loads in the cart.

The pages are blocks of plain colours, so the window's picture shows where
each link is and what each view shows."""

import http.server
import os
import stat
import threading
import time

from road import StepFailed, check, starts_app
from xsession import wait_until

STORE_PATH = "/quillmark/quillmarkzvstore.html"
STORE_BLUE = (42, 111, 219)
MARKED_RED = (214, 40, 40)
DMG_ORANGE = (247, 127, 0)
BLANK_GREEN = (42, 157, 58)
CART_PURPLE = (123, 44, 191)


def hex_colour(c):
    return "#%02x%02x%02x" % c


def block(link_id, colour, href, top, target=""):
    return ('<a id="%s" href="%s"%s style="position:absolute; left:40px; top:%dpx; width:180px; height:70px; '
            'background:%s"></a>' % (link_id, href, ' target="%s"' % target if target else "", top,
                                     hex_colour(colour)))


STORE_PAGE = ("<html><head><title>Store</title></head><body style=\"margin:0; background:%s\">%s%s%s</body></html>"
              % (hex_colour(STORE_BLUE),
                 block("marked", MARKED_RED, "/out.html?linktype=ext", 20),
                 block("dmg", DMG_ORANGE, "/files/quillmark.dmg", 110),
                 block("blank", BLANK_GREEN, "/cartpage.html", 200, target="_blank")))
CART_PAGE = ("<html><head><title>Cart</title></head><body style=\"margin:0; background:%s\"></body></html>"
             % hex_colour(CART_PURPLE))


class Pages(http.server.BaseHTTPRequestHandler):
    requests = []

    def do_GET(self):
        Pages.requests.append(self.path)
        path = self.path.split("?", 1)[0]
        body = {STORE_PATH: STORE_PAGE, "/cartpage.html": CART_PAGE}.get(path)
        if body is None:
            self.send_response(404)
            body = "<html><body>not here</body></html>"
        else:
            self.send_response(200)
        data = body.encode()
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


def near(c, want, tolerance=14):
    return all(abs(a - b) <= tolerance for a, b in zip(c, want))


def find_block(pic, colour, step=3):
    """The bounding box (x0, y0, x1, y1) of the pixels of one colour, or None."""
    xs, ys = [], []
    for y in range(0, pic.height, step):
        for x in range(0, pic.width, step):
            if near(pic.at(x, y), colour):
                xs.append(x)
                ys.append(y)
    if len(xs) < 20:
        return None
    return min(xs), min(ys), max(xs), max(ys)


def steps(road):
    state = {}

    def settings_plist(web_host):
        return ('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
                '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n'
                '<plist version="1.0"><dict><key>webHost</key><string>%s</string></dict></plist>\n' % web_host)

    # The web engine starts its renderer, reads its resources and draws its
    # first frames on the main thread, inside Qt; on the virtual display it
    # draws with the software rasteriser.
    road.tolerated_stalls.append((r"in: [^|]*\| libQt6WebEngine|swrast_dri\.so|QQuickRenderControl",
                                  "the web engine's own start on the main thread"))

    @starts_app
    def start_with_local_web_host():
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pages)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        state["server"] = server
        host = "http://127.0.0.1:%d" % server.server_address[1]
        state["host"] = host
        s = road.session
        with open(os.path.join(s.config, "org.quillmark.Quillmark.plist"), "w") as f:
            f.write(settings_plist(host))
        # The user's browser: a stand-in that writes down each address.
        bin_dir = os.path.join(road.work, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        opened = os.path.join(road.work, "opened.txt")
        state["opened"] = opened
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % opened)
        os.chmod(opener, os.stat(opener).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
        s.env["PATH"] = bin_dir + os.pathsep + s.env["PATH"]
        # Root runs the engine only with its sandbox switched off.
        if os.geteuid() == 0:
            s.env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        road.start_app()
        road.shot("started")

    def store_shows_page_and_cart():
        s = road.session
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+5")

        def shown():
            road.window = road.find_main_window()
            if road.window is None:
                return None
            try:
                pic = road.grab()
            except RuntimeError:  # the window was being made anew
                return None
            store = find_block(pic, STORE_BLUE)
            links = [find_block(pic, c) for c in (MARKED_RED, DMG_ORANGE, BLANK_GREEN)]
            if store is None or None in links:
                return None
            return pic, store, links

        pic, store, links = wait_until(shown, 40, "the store page in the Store function")
        road.shot("store")
        state["links"] = dict(zip(("marked", "dmg", "blank"), links))
        state["store"] = store
        requests = [r for r in Pages.requests if r.startswith(STORE_PATH)]
        check(len(requests) == 1, "the store page was asked for %d times" % len(requests))
        check("?lang=" in requests[0] and "&qmversion=" in requests[0],
              "the store page's address lacks the language and version: %s" % requests[0])
        # The cart: a white page below the store, across the window.
        _, _, _, store_bottom = store
        check(pic.count(lambda r, g, b: r > 245 and g > 245 and b > 245, 0, store_bottom + 6, pic.width,
                        pic.height, step=4) > 500, "no cart below the store page")

    def click_block(name):
        x0, y0, x1, y1 = state["links"][name]
        road.click((x0 + x1) // 2, (y0 + y1) // 2)

    def opened_lines():
        try:
            with open(state["opened"]) as f:
                return [line.strip() for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def marked_link_opens_in_browser():
        click_block("marked")
        lines = wait_until(lambda: opened_lines() or None, 20, "the browser to be given the marked link")
        check(lines == [state["host"] + "/out.html"], "the browser was given %s" % lines)
        check(not any(r.startswith("/out.html") for r in Pages.requests), "the marked page was loaded in the store")
        check(find_block(road.grab(), MARKED_RED) is not None, "the store page did not stay")

    def disk_image_opens_in_browser():
        click_block("dmg")
        lines = wait_until(lambda: opened_lines() if len(opened_lines()) >= 2 else None, 20,
                           "the browser to be given the disk image")
        check(lines[1] == state["host"] + "/files/quillmark.dmg", "the browser was given %s" % lines[1])
        check(find_block(road.grab(), DMG_ORANGE) is not None, "the store page did not stay")

    def new_window_loads_in_cart():
        click_block("blank")

        def cart_shown():
            pic = road.grab()
            cart = find_block(pic, CART_PURPLE)
            return (pic, cart) if cart else None

        pic, cart = wait_until(cart_shown, 20, "the cart page in the cart")
        road.shot("cart")
        check(cart[1] > state["store"][3], "the new window's page is not below the store page")
        check(find_block(pic, BLANK_GREEN) is not None, "the store page did not stay")
        check(len(opened_lines()) == 2, "the new window also went to the browser: %s" % opened_lines())

    def quit_app():
        road.quit_app()
        state["server"].shutdown()

    return [
        ("start with the web host at a local page server", start_with_local_web_host),
        ("Store shows the store page, with its query, above the cart", store_shows_page_and_cart),
        ("a marked link opens in the browser without its marker", marked_link_opens_in_browser),
        ("a disk-image link opens in the browser, the page stays", disk_image_opens_in_browser),
        ("a link for a new window loads in the cart", new_window_loads_in_cart),
        ("quit", quit_app),
    ]
