#!/usr/bin/python3
"""Writes the control input fuzz target's seeds (control-input-seeds/): event sequences in the target's
encoding (ControlInputFuzz.cpp), whose first byte of each event chooses its kind. Points are bytes scaled
to the client area (0..255 across). Run it from anywhere, it writes beside itself.

- tab-and-keys.bin       Tab through the controls; open, walk and choose in each list by the keyboard.
- pointer-grid.bin       a click at every point of a grid over the window, paints and idle passes between.
- context-menu.bin       right clicks show the context menu; keys walk into its submenu and choose; the
                         pointer rests on an item long enough for its submenu; Escape closes it.
- drag-wheel-resize.bin  press-drags, the wheel both ways, double-clicks, characters, shortcuts, new client
                         sizes, the keyboard focus and the capture taken away and given back.
"""
import os

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "control-input-seeds")

# The target's key table, in its order.
KEYS = ["TAB", "RETURN", "ESCAPE", "SPACE", "UP", "DOWN", "LEFT", "RIGHT", "PRIOR", "NEXT", "HOME", "END",
        "DELETE", "BACK", "F4", "APPS", "A", "C", "V", "X", "Z", "SHIFT", "CONTROL", "MENU"]
SHIFT, CONTROL, ALT = 1, 2, 4


def move(x, y):
    return [0, min(x, 255), min(y, 255)]


def press(x, y, button="left", double=False):
    return [1, {"left": 0, "right": 1, "middle": 2}[button] | (0x80 if double else 0), x, y]


def release(button="left"):
    return [2, 0 if button == "left" else 1]


def wheel(direction):  # 0 towards the user, 1 away, 2 left, 3 right
    return [3, direction]


def key(name, modifiers=0):  # down, then up
    return [4, KEYS.index(name), modifiers, 5, KEYS.index(name), modifiers]


def char(c, modifiers=0):
    return [6, ord(c) & 0xFF, ord(c) >> 8, modifiers]


def idle(ms):
    return [7, min(255, ms // 4)]


def paint():
    return [8]


def resize(width, height):
    return [9, (width - 40) // 2, (height - 40) // 2]


def focus(how):  # 0 the keyboard focus lost, 1 given back, 2 the capture lost
    return [10, how]


def tab_and_keys():
    events = []
    for _ in range(6):
        events += key("TAB") + key("F4") + key("DOWN") + key("DOWN") + key("NEXT") + key("END") + key("UP")
        events += key("RETURN") + paint() + key("SPACE") + key("HOME") + key("ESCAPE") + key("TAB", SHIFT)
        events += key("TAB") + idle(40)
    return events


def pointer_grid():
    events = []
    for y in range(0, 256, 24):
        for x in range(0, 256, 24):
            events += move(x, y) + press(x, y) + release()
            if x == 0:
                events += paint()
            if x == 120:
                events += idle(40)
    return events


def context_menu():
    events = press(128, 100, "right") + release("right") + idle(40) + paint()
    events += key("DOWN") + key("DOWN") + key("DOWN") + key("RIGHT") + paint() + key("DOWN") + key("LEFT")
    events += key("RIGHT") + key("RETURN") + idle(40) + press(60, 60, "right") + release("right") + move(70, 70)
    events += idle(300) + idle(300) + move(72, 110) + idle(300) + paint() + key("ESCAPE") + idle(40)
    events += press(200, 150, "right") + move(205, 160) + move(215, 190) + release("right")
    return events


def drag_wheel_resize():
    events = []
    for x, y in [(40, 60), (140, 60), (200, 90), (60, 150), (180, 150)]:
        events += move(x, y) + press(x, y) + move(x + 30, y + 5) + move(x + 60, y + 40)
        events += wheel(0) + wheel(1) + wheel(2) + release() + press(x, y, double=True) + release()
        events += wheel(1) + wheel(0) + idle(20)
    events += char("a") + char("Z", SHIFT) + char("\u00e9") + key("V", CONTROL) + key("Z", CONTROL)
    events += key("F4", ALT) + resize(80, 60) + paint() + resize(500, 400) + paint() + focus(0) + focus(1)
    events += press(100, 100) + focus(2) + move(120, 120) + release() + paint()
    return events


for name, events in [("tab-and-keys", tab_and_keys()), ("pointer-grid", pointer_grid()),
                     ("context-menu", context_menu()), ("drag-wheel-resize", drag_wheel_resize())]:
    with open(os.path.join(HERE, name + ".bin"), "wb") as out:
        out.write(bytes(events))
