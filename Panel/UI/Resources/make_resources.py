#!/usr/bin/env python3
"""Writes the panel's shipped resources: Skins.xml (UTF-8), StringTables.xml and FrameworkStrings.xml
(UTF-16 little-endian with byte-order mark), the skin image Tarvix.png (512 x 512, 8-bit RGBA) and the
drag-and-drop cursors (DropMoveCursor.bin, DropCopyCursor.bin and their groups, *CursorGroup.bin).
The output is deterministic; run from this folder and check the files in with this script."""
import struct
import zlib
from xml.sax.saxutils import escape, quoteattr

# ---- the skin image ----

W = H = 512


def png(width, height, pixels):
    rows = b"".join(b"\0" + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


image = bytearray(W * H * 4)  # transparent outside the regions the parts name


def put(x, y, rgba):
    i = (y * W + x) * 4
    image[i:i + 4] = bytes(rgba)


def fill(x0, y0, w, h, colour):
    """colour is an RGBA tuple or a function of the position inside the region."""
    for y in range(h):
        for x in range(w):
            put(x0 + x, y0 + y, colour(x, y) if callable(colour) else colour)


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(4))


def inside_round_rect(x, y, w, h, r):
    cx = min(max(x, r), w - 1 - r)
    cy = min(max(y, r), h - 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


# Device view (324 x 200 at 188, 312): a dark title band for the white product name, a light body below.
def device_view(x, y):
    if y < 48:
        return mix((40, 52, 72, 255), (64, 80, 104, 255), y / 47)
    if y < 50:
        return (150, 160, 176, 255)
    return mix((236, 240, 245, 255), (208, 214, 222, 255), (y - 50) / 149)


fill(188, 312, 324, 200, device_view)


# Product picture (162 x 40 at 350, 200): the unit from the front, two knobs and two status lights.
def product(x, y):
    if not inside_round_rect(x, y, 162, 40, 6):
        return (0, 0, 0, 0)
    if x < 2 or y < 2 or x > 159 or y > 37:
        return (24, 28, 34, 255)
    for cx in (40, 80):
        d = (x - cx) ** 2 + (y - 20) ** 2
        if d <= 100:
            return (200, 204, 210, 255) if d <= 64 else (90, 94, 100, 255)
    for cx, colour in ((120, (40, 200, 90, 255)), (134, (230, 160, 30, 255))):
        if (x - cx) ** 2 + (y - 20) ** 2 <= 9:
            return colour
    return mix((70, 76, 86, 255), (44, 48, 56, 255), y / 39)


fill(350, 200, 162, 40, product)

# Slider track (100 x 12 at 0, 1): a groove across the middle; thumb (13 x 12 at 101, 1).
fill(0, 1, 100, 12, lambda x, y: (120, 126, 136, 255) if y in (5, 6) else (96, 100, 110, 255) if y in (4, 7)
     else (0, 0, 0, 0))
fill(101, 1, 13, 12, lambda x, y: (70, 90, 130, 255) if inside_round_rect(x, y, 13, 12, 3) and
     (x in (0, 12) or y in (0, 11)) else (150, 172, 214, 255) if inside_round_rect(x, y, 13, 12, 3) else (0, 0, 0, 0))


# Combo boxes: left edge (4), centre (10), right end with the arrow (13), 20 high, in three states.
def combo(face, border, arrow):
    def left(x, y):
        if not inside_round_rect(x, y, 8, 20, 3):
            return (0, 0, 0, 0)
        return border if x == 0 or y in (0, 19) else face

    def centre(x, y):
        return border if y in (0, 19) else face

    def right(x, y):
        if not inside_round_rect(x + 5, y, 18, 20, 3):
            return (0, 0, 0, 0)
        if x == 12 or y in (0, 19) or x == 0:
            return border
        if 8 <= y <= 11 and abs(x - 6) <= 11 - y:  # a small triangle pointing down
            return arrow
        return face

    return left, centre, right


for x0, state in ((296, combo((250, 250, 252, 255), (130, 136, 146, 255), (40, 44, 52, 255))),
                  (324, combo((226, 234, 248, 255), (70, 100, 170, 255), (40, 44, 52, 255))),
                  (352, combo((236, 236, 236, 255), (180, 180, 180, 255), (170, 170, 170, 255)))):
    fill(x0, 0, 4, 20, state[0])
    fill(x0 + 4, 0, 10, 20, state[1])
    fill(x0 + 14, 0, 13, 20, state[2])

# Popup menu frame: corners, edges and centre; the bottom row is 12 high for a shadow.
MENU_FACE = (252, 252, 252, 255)
MENU_EDGE = (120, 126, 136, 255)
SHADOW = (0, 0, 0, 60)


def menu_piece(left, right, top, bottom):
    def piece(x, y):
        if bottom and y >= 10:
            return SHADOW if y == 10 and not (left and x == 0) else (0, 0, 0, 0)
        if (left and x == 0) or (right and x == 9) or (top and y == 0) or (bottom and y == 9):
            return MENU_EDGE
        return MENU_FACE

    return piece


fill(0, 161, 10, 10, menu_piece(True, False, True, False))
fill(25, 161, 10, 10, menu_piece(False, False, True, False))
fill(72, 161, 10, 10, menu_piece(False, True, True, False))
fill(0, 171, 10, 10, menu_piece(True, False, False, False))
fill(10, 171, 10, 10, menu_piece(False, False, False, False))
fill(72, 171, 10, 10, menu_piece(False, True, False, False))
fill(0, 223, 10, 12, menu_piece(True, False, False, True))
fill(10, 223, 10, 12, menu_piece(False, False, False, True))
fill(72, 223, 10, 12, menu_piece(False, True, False, True))

with open("Tarvix.png", "wb") as f:
    f.write(png(W, H, image))

# ---- the skin document ----

COLORIZERS = [("ActiveBorder", "0xFFB4B4B4"), ("White", "0xFFFFFFFF"), ("DefaultTextColor", "0xFF000000"),
              ("LightGray", "0xFFD3D3D3"), ("Blue", "0xFF0000FF")]

# name, width, height, resize type, (x, y) in the image or (colorizer, alpha modifier)
PARTS = [
    ("Transparent", 64, 64, "Tile", ("ActiveBorder", "0")),
    ("Tarvix.DeviceView", 324, 200, "Tile", (188, 312)),
    ("SolidColor.White", 64, 64, "Tile", ("White", "1")),
    ("Tarvix.ProductPicture", 162, 40, "Stretch", (350, 200)),
    ("DefaultTextForeground", 64, 64, "Stretch", ("DefaultTextColor", "1")),
    ("Slider.Pellix.Track", 100, 12, "Tile", (0, 1)),
    ("Slider.Pellix.Thumb", 13, 12, "Tile", (101, 1)),
    ("ComboBox.Pellix.Closed.c", 10, 20, "Tile", (300, 0)),
    ("ComboBox.Pellix.Closed.l", 4, 20, "Tile", (296, 0)),
    ("ComboBox.Pellix.Closed.r", 13, 20, "Tile", (310, 0)),
    ("ComboBox.Pellix.Open.c", 10, 20, "Tile", (328, 0)),
    ("ComboBox.Pellix.Open.l", 4, 20, "Tile", (324, 0)),
    ("ComboBox.Pellix.Open.r", 13, 20, "Tile", (338, 0)),
    ("ComboBox.Pellix.Disabled.c", 10, 20, "Tile", (356, 0)),
    ("ComboBox.Pellix.Disabled.l", 4, 20, "Tile", (352, 0)),
    ("ComboBox.Pellix.Disabled.r", 13, 20, "Tile", (366, 0)),
    ("SolidColor.LightGray", 64, 64, "Tile", ("LightGray", "1")),
    ("PopupMenu.Pellix.c", 10, 10, "Tile", (10, 171)),
    ("PopupMenu.Pellix.tl", 10, 10, "Tile", (0, 161)),
    ("PopupMenu.Pellix.tr", 10, 10, "Tile", (72, 161)),
    ("PopupMenu.Pellix.bl", 10, 12, "Tile", (0, 223)),
    ("PopupMenu.Pellix.br", 10, 12, "Tile", (72, 223)),
    ("PopupMenu.Pellix.l", 10, 10, "Tile", (0, 171)),
    ("PopupMenu.Pellix.r", 10, 10, "Tile", (72, 171)),
    ("PopupMenu.Pellix.t", 10, 10, "Tile", (25, 161)),
    ("PopupMenu.Pellix.b", 10, 12, "Tile", (10, 223)),
    ("SolidColor.Blue", 64, 64, "Tile", ("Blue", "1")),
    ("Button.Hyperlink", 10, 10, "Tile", ("ActiveBorder", "0.01")),
    ("DefaultLinkText", 64, 64, "Tile", ("Blue", "1")),
]

CENTRED_TEXT = ("0", "0", "1", "0", "0.5", "0", "0", "1", "0", "0.5")
COMBO_TEXT = ("0", "7", "1", "-16", "0.5", "0", "0", "1", "0", "0.5")
ITEM_TEXT = ("0", "4", "1", "-4", "0", "0", "0", "1", "0", "0.5")


def combo_look(state, foreground):
    return (f"ComboBox.Pellix.{state}", (f"ComboBox.Pellix.{state}.c", 4, 0, -13, 0),
            [(f"ComboBox.Pellix.{state}.l", {"OffsetLeft": 0, "OffsetTop": 0}),
             (f"ComboBox.Pellix.{state}.r", {"OffsetTop": 0, "OffsetRight": 0})], COMBO_TEXT + (foreground,))


# name, client part (name, left, top, right, bottom), non-client parts, text properties
LOOKS = [
    ("Transparent", ("Transparent", 0, 0, 0, 0), [], None),
    ("Tarvix.DeviceView", ("Tarvix.DeviceView", 0, 0, 0, 0), [], None),
    ("WhiteTextForeground", ("Transparent", 0, 0, 0, 0), [], CENTRED_TEXT + ("SolidColor.White",)),
    ("Tarvix.ProductPicture", ("Tarvix.ProductPicture", 0, 0, 0, 0), [], None),
    ("DefaultTextForeground", ("Transparent", 0, 0, 0, 0), [], CENTRED_TEXT + ("DefaultTextForeground",)),
    ("Slider.Pellix.Track", ("Slider.Pellix.Track", 0, 0, 0, 0), [], None),
    ("Slider.Pellix.Thumb", ("Slider.Pellix.Thumb", 0, 0, 0, 0), [], None),
    combo_look("Closed", "DefaultTextForeground"),
    combo_look("Open", "DefaultTextForeground"),
    combo_look("Disabled", "SolidColor.LightGray"),
    ("PopupMenu.Pellix", ("PopupMenu.Pellix.c", 10, 10, -10, -12),
     [("PopupMenu.Pellix.tl", {"OffsetLeft": 0, "OffsetTop": 0}),
      ("PopupMenu.Pellix.tr", {"OffsetTop": 0, "OffsetRight": 0}),
      ("PopupMenu.Pellix.bl", {"OffsetLeft": 0, "OffsetBottom": 0}),
      ("PopupMenu.Pellix.br", {"OffsetRight": 0, "OffsetBottom": 0}),
      ("PopupMenu.Pellix.l", {"OffsetLeft": 0, "OffsetTop": 10, "OffsetBottom": -12}),
      ("PopupMenu.Pellix.r", {"OffsetTop": 10, "OffsetRight": 0, "OffsetBottom": -12}),
      ("PopupMenu.Pellix.t", {"OffsetLeft": 10, "OffsetTop": 0, "OffsetRight": -10}),
      ("PopupMenu.Pellix.b", {"OffsetLeft": 10, "OffsetRight": -10, "OffsetBottom": 0})], None),
    ("ListItem.Pellix.NotHovered", ("PopupMenu.Pellix.c", 0, 0, 0, 0), [], ITEM_TEXT + ("DefaultTextForeground",)),
    ("ListItem.Pellix.Hovered", ("SolidColor.Blue", 0, 0, 0, 0), [], ITEM_TEXT + ("DefaultTextForeground",)),
    ("Button.Hyperlink", ("Button.Hyperlink", 0, 0, 0, 0), [], CENTRED_TEXT + ("DefaultLinkText",)),
]


def same(name, count):
    return (name, [name] * count)


# Look slots as the controls' `Look` enums number them (the README's look-slot table);
# SkinDocumentsTest reads the written lists back against the enums.
BUTTON_LOOK_COUNT = 14  # LButton::kLookCount
SLIDER_LOOK_COUNT = 3  # LSlider::kLookCount
# LDropDownControl::Look
DROP_DOWN_LOOK_COUNT, DROP_DOWN_OPEN, DROP_DOWN_OPEN_HOVER, DROP_DOWN_DISABLED = 7, 4, 5, 6
# LListBoxItem::Look: a group of normal, hover and pressed; marked and selected add to the group's slots
ITEM_NORMAL, ITEM_HOVER, ITEM_PRESSED, ITEM_MARKED, ITEM_DISABLED, ITEM_SELECTED, ITEM_BLANK = 0, 1, 2, 3, 6, 7, 13
ITEM_LOOK_COUNT = 14


def slots(count, rest, at):
    """A look list of count slots: rest, except where at names a look for a slot."""
    looks = [rest] * count
    for look, indices in at.items():
        for i in indices:
            looks[i] = look
    return looks


NOT_HOVERED, HOVERED = "ListItem.Pellix.NotHovered", "ListItem.Pellix.Hovered"
LOOK_LISTS = [
    same("Transparent", 1), same("Tarvix.DeviceView", 1), same("WhiteTextForeground", 1),
    same("Tarvix.ProductPicture", 1),
    ("Transparent.ComboBox", ["Transparent"] * DROP_DOWN_LOOK_COUNT), ("Transparent.ListBox", ["Transparent"] * 2),
    ("Transparent.Scrollbar", ["Transparent"] * 2), ("Transparent.ScrollChannel", ["Transparent"] * 3),
    ("Transparent.Button", ["Transparent"] * BUTTON_LOOK_COUNT), ("Transparent.Panel", ["Transparent"]),
    ("Transparent.ListItem", ["Transparent"] * ITEM_LOOK_COUNT), ("Transparent.Label", ["Transparent"]),
    same("DefaultTextForeground", 1), same("Slider.Pellix.Track", SLIDER_LOOK_COUNT),
    same("Slider.Pellix.Thumb", BUTTON_LOOK_COUNT),
    ("ComboBox.Pellix", slots(DROP_DOWN_LOOK_COUNT, "ComboBox.Pellix.Closed",
                              {"ComboBox.Pellix.Open": [DROP_DOWN_OPEN, DROP_DOWN_OPEN_HOVER],
                               "ComboBox.Pellix.Disabled": [DROP_DOWN_DISABLED]})),
    ("PopupMenu.Pellix", ["PopupMenu.Pellix"] * 2),
    # A list row is highlighted under the pointer, and while pressed only when neither marked nor selected.
    ("ListItem.Pellix", slots(ITEM_LOOK_COUNT, NOT_HOVERED, {HOVERED: [
        ITEM_HOVER, ITEM_PRESSED, ITEM_MARKED + ITEM_HOVER, ITEM_SELECTED + ITEM_HOVER,
        ITEM_SELECTED + ITEM_MARKED + ITEM_HOVER]})),
    same("Button.Hyperlink", BUTTON_LOOK_COUNT), ("ContextMenu.Pellix", ["PopupMenu.Pellix"]),
    # A menu row is highlighted in every slot but the resting, disabled and blank (separator) ones.
    ("MenuItem.Pellix", slots(ITEM_LOOK_COUNT, HOVERED, {NOT_HOVERED: [ITEM_NORMAL, ITEM_DISABLED, ITEM_BLANK]})),
]


class C:
    """One sub-control: name, class, layout order, look list, attributes, children."""

    def __init__(self, name, cls, order, looks, children=(), skin=None, **attributes):
        self.name, self.cls, self.order, self.looks = name, cls, order, looks
        self.children, self.skin, self.attributes = list(children), skin or looks, attributes


LABEL = "Framework.Label"
BUTTON = "Framework.Button"
EXPAND = {"TextOverflowXType": "Expand", "TextOverflowYType": "Expand"}
GROWS = dict(EXPAND, XSizeAbs=0, YSizeAbs=0)  # sized by their text
BOLD = {"FontName": "Arial", "FontStyle": 1}


def scroll_bar(name, order):
    return C(name, "Framework.ScrollBar", order, "Transparent.Scrollbar", [
        C("channel", "Framework.ScrollChannel", 0, "Transparent.ScrollChannel", [
            C("thumb", BUTTON, 0, "Transparent.Button")]),
        C("dec", BUTTON, 1, "Transparent.Button"),
        C("inc", BUTTON, 2, "Transparent.Button")])


def list_box(looks, item_looks, drop_down):
    box = {"IsVisible": "False"}
    item = {}
    if drop_down:  # opens at the combo box's bottom-left corner, over the controls below it
        box.update(ClipToParent="False", XPositionToControl="Parent", XPositionRel=0, XPositionAbs=0,
                   YPositionToControl="Parent", YPositionRel=1, YPositionAbs=0, XSizeToControl="Self",
                   XSizeAbs=80, YSizeToControl="Self", YSizeAbs=80)
        # Rows 16 high (the text is 14 in either renderer's face): four rows and the list's frame stay
        # inside the window; without a height of its own a row takes a control's default, 40.
        item.update(XPositionToControl="Client", XPositionAbs=1, XSizeToControl="Client", XSizeRel=1, XSizeAbs=0,
                    YSizeToControl="Self", YSizeAbs=16, YMinSizeAbs=16)
    return C("listBox", "Framework.ListBox", 0, looks, [
        scroll_bar("hBar", 0),
        C("corner", "Framework.Panel", 1, "Transparent.Panel"),
        C("templateItem", "Framework.ListBoxItem", 2, item_looks, **item),
        scroll_bar("vBar", 3)], **box)


def drop_down_combo(name, order, **attributes):
    return C(name, "Framework.ComboBox", order, "ComboBox.Pellix",
             [list_box("PopupMenu.Pellix", "ListItem.Pellix", True)], **BOLD, **attributes)


BELOW_THE_LABEL = dict(YPositionAbs=15, XSizeAbs=100, YSizeAbs=20)

TREE = [
    C("mainControl", "ControlPanel.MainControl", 0, "Transparent", skin="ControlPanel.MainControl", TabStop=1,
      XPositionToControl="Screen", XPositionAbs=0, YPositionToControl="Screen", YPositionAbs=0,
      XSizeToControl="Self", XSizeAbs=324, YSizeToControl="Self", YSizeAbs=200,
      XMinSizeToControl="Self", XMinSizeAbs=324, YMinSizeToControl="Self", YMinSizeAbs=200,
      XMaxSizeToControl="Self", XMaxSizeAbs=324, YMaxSizeToControl="Self", YMaxSizeAbs=200, children=[
          C("viewDevice", "ControlPanel.View.Device", 0, "Tarvix.DeviceView",
            XPositionToControl="Client", XPositionAbs=0, YPositionToControl="Client", YPositionAbs=0,
            XSizeToControl="Client", XSizeRel=1, XSizeAbs=0, YSizeToControl="Client", YSizeRel=1, YSizeAbs=0,
            children=[
                C("labelProductName", LABEL, 0, "WhiteTextForeground", FontName="Arial", FontSize="11.25",
                  FontStyle=1, XPlacementAnchor=1, XPositionRel=1, XPositionAbs=-5, YPositionAbs=22, **GROWS),
                C("labelProductPicture", LABEL, 1, "Tarvix.ProductPicture", XPlacementAnchor="0.5",
                  XPositionToControl="Client", XPositionRel="0.5", YPositionToControl="Client", YPositionAbs=70,
                  XSizeAbs=162, YSizeAbs=40),
                C("panelDriverStandardProperties", "ControlPanel.Panel.DriverStandardProperties", 2, "Transparent",
                  skin="Tarvix.DriverStandardProperties", XPlacementAnchor="0.5",
                  XPositionToControl="labelProductPicture", XPositionRel="0.5", XPositionAbs=20,
                  YPositionToControl="labelProductPicture", YPositionRel=1, YPositionAbs=25,
                  XSizeAbs=266, YSizeAbs=40, children=[
                      C("comboBoxClockSource", "Framework.ComboBox", 0, "Transparent.ComboBox",
                        skin="ComboBox.Transparent",
                        children=[list_box("Transparent.ListBox", "Transparent.ListItem", False)]),
                      *[C(name, LABEL, order, "Transparent.Label") for order, name in enumerate(
                          ["labelBufferInfo", "labelClockExternalAbsent", "labelClockRateMismatch",
                           "labelInputLatency", "labelInputLatencyLabel", "labelOutputLatency",
                           "labelOutputLatencyLabel", "labelRoundTripLatency", "labelRoundTripLatencyLabel"], 1)],
                      C("panelSampleRate", "ControlPanel.Panel.SampleRate", 10, "Transparent",
                        skin="Tarvix.Panel.SampleRate", XPositionToControl="Client", XPositionAbs=0,
                        YPositionToControl="Client", YPositionAbs=0, XSizeAbs=100, YSizeAbs=35, children=[
                            drop_down_combo("comboBoxSampleRate", 0, **BELOW_THE_LABEL),
                            C("labelSampleRate", LABEL, 1, "DefaultTextForeground", **BOLD, **GROWS)]),
                      C("panelBufferSize", "ControlPanel.Panel.BufferSize", 12, "Transparent",
                        skin="Tarvix.Panel.BufferSize", XPositionToControl="panelSampleRate", XPositionRel=1,
                        XPositionAbs=20, YPlacementAnchor="0.5", YPositionToControl="panelSampleRate",
                        YPositionRel="0.5", XSizeAbs=140, YSizeAbs=35, children=[
                            # Minus button, slider, plus button, then the value: a 70 px slider leaves the
                            # value 38 px of the page's 140, room for five digits in either renderer's face.
                            C("buttonDec", BUTTON, 0, "Transparent.Button", YPositionAbs=15, XSizeAbs=12,
                              YSizeAbs=20),
                            C("buttonInc", BUTTON, 1, "Transparent.Button", XPositionAbs=86, YPositionAbs=15,
                              XSizeAbs=12, YSizeAbs=20),
                            C("slider", "Framework.Slider", 2, "Slider.Pellix.Track", XPositionAbs=14,
                              YPositionAbs=19, XSizeAbs=70, YSizeAbs=12, children=[
                                  C("thumbEnd", BUTTON, 0, "Slider.Pellix.Thumb", XPlacementAnchor=1, XPositionRel=1,
                                    XSizeAbs=13, YSizeAbs=12),
                                  C("thumbStart", BUTTON, 1, "Slider.Pellix.Thumb", XSizeAbs=13, YSizeAbs=12)]),
                            drop_down_combo("comboBoxBuffer", 3, IsVisible="False", YPositionAbs=15, XSizeAbs=140,
                                            YSizeAbs=20),
                            C("labelValue", LABEL, 4, "DefaultTextForeground", XPositionToControl="buttonInc",
                              XPositionRel=1, XPositionAbs=4, YPlacementAnchor="0.5", YPositionToControl="slider",
                              YPositionRel="0.5", **GROWS),
                            C("labelBufferSizePow2", LABEL, 5, "DefaultTextForeground", IsVisible="False", **BOLD,
                              **GROWS),
                            C("labelBufferSize", LABEL, 6, "DefaultTextForeground", **BOLD, **GROWS)]),
                  ]),
                C("labelStreamingStatus", LABEL, 3, "DefaultTextForeground", **BOLD, XPositionAbs=5,
                  YPlacementAnchor=1, YPositionRel=1, YPositionAbs=-5, **GROWS),
                C("buttonSupport", BUTTON, 4, "Button.Hyperlink", FontName="Arial", FontStyle=5,
                  XPlacementAnchor=1, XPositionToControl="Client", XPositionRel=1, XPositionAbs=-5,
                  YPlacementAnchor=1, YPositionToControl="Client", YPositionRel=1, YPositionAbs=-5,
                  XSizeToControl="Self", XSizeAbs=10, YSizeToControl="Self", YSizeAbs=10, **EXPAND),
                C("labelAttachedState", LABEL, 5, "DefaultTextForeground", YPositionToControl="labelProductPicture",
                  YPositionRel=1, YPositionAbs=3, XSizeToControl="Client", XSizeRel=1, XSizeAbs=0, YSizeAbs=0,
                  **EXPAND),
                C("labelVersion", LABEL, 6, "DefaultTextForeground", XPositionAbs=120, YPlacementAnchor=1,
                  YPositionRel=1, YPositionAbs=-5, **GROWS),
                # A word's gap after "Version": the two labels read as one line, "Version 5.10.6029".
                C("labelVersionNumber", LABEL, 7, "DefaultTextForeground", XPositionToControl="labelVersion",
                  XPositionRel=1, XPositionAbs=4, YPlacementAnchor=1, YPositionToControl="labelVersion",
                  YPositionRel=1, **GROWS),
            ])]),
    C("contextMenu", "Framework.PopupMenu", 999, "ContextMenu.Pellix", IsVisible="False", children=[
        C("corner", LABEL, 0, "Transparent.Label"),
        scroll_bar("hBar", 1),
        scroll_bar("vBar", 2),
        C("templateItem", "Framework.MenuItem", 3, "MenuItem.Pellix", XSizeToControl="Client", XSizeRel=1,
          XSizeAbs=0, YSizeAbs=8, **EXPAND)]),
]

# Tab stops the user's controls need, by parent and child; every label and "corner" is taken out of the
# focus order with -1, -2, ... among its siblings, and every other control takes the next free stop from 0.
OPERATED = {("panelDriverStandardProperties", "panelSampleRate"): 0,
            ("panelDriverStandardProperties", "comboBoxClockSource"): 1,
            ("panelDriverStandardProperties", "panelBufferSize"): 2,
            ("panelBufferSize", "buttonDec"): 0, ("panelBufferSize", "buttonInc"): 1,
            ("panelBufferSize", "slider"): 2, ("panelBufferSize", "comboBoxBuffer"): 3,
            ("viewDevice", "buttonSupport"): 1}


def assign_tab_stops(parent, children):
    taken = {OPERATED[(parent, c.name)] for c in children if (parent, c.name) in OPERATED}
    next_stop, next_negative = 0, -1
    for c in sorted(children, key=lambda c: c.order):
        if c.cls == LABEL or c.name == "corner":
            c.attributes["TabStop"] = next_negative
            next_negative -= 1
        elif (parent, c.name) in OPERATED:
            c.attributes["TabStop"] = OPERATED[(parent, c.name)]
        else:
            while next_stop in taken:
                next_stop += 1
            c.attributes["TabStop"] = next_stop
            taken.add(next_stop)
        assign_tab_stops(c.name, c.children)


for top in TREE:
    assign_tab_stops(top.name, top.children)


def attrs(pairs):
    return "".join(f" {k}={quoteattr(str(v))}" for k, v in pairs)


def write_control(out, c, depth):
    pad = "  " * depth
    out.append(f"{pad}<SubControl{attrs([('Class', c.cls), ('Name', c.name), ('LayoutOrder', c.order)])}"
               f"{attrs(c.attributes.items())}>")
    out.append(f"{pad}  <Skin{attrs([('Name', c.skin), ('LookList', c.looks)])}/>")
    for child in c.children:
        write_control(out, child, depth + 1)
    out.append(f"{pad}</SubControl>")


def count(controls):
    return sum(1 + count(c.children) for c in controls)


assert (len(COLORIZERS), len(PARTS), len(LOOKS), len(LOOK_LISTS), count(TREE)) == (5, 29, 14, 21, 85)

skin = ['<?xml version="1.0" encoding="UTF-8"?>',
        "<!-- Written by make_resources.py: the panel's appearance. -->",
        "<Vorlane_Skin_Definitions>", '  <Application Name="Tarvix">', "    <Colorizers>"]
skin += [f'      <Colorizer Name="{n}" ColorType="SolidFill" Color="{c}"/>' for n, c in COLORIZERS]
skin += ["    </Colorizers>", "    <Parts>"]
for name, w, h, resize, source in PARTS:
    if isinstance(source[0], int):
        where = [("ImageFile", "Tarvix.png"), ("ImageLocX", source[0]), ("ImageLocY", source[1])]
    else:
        where = [("ColorizerName", source[0]), ("ColorizerAlphaMod", source[1])]
    skin.append(f"      <Part{attrs([('Name', name), ('Width', w), ('Height', h), ('ResizeType', resize)] + where)}/>")
skin += ["    </Parts>", "    <Looks>"]
for name, client, non_client, text in LOOKS:
    skin.append(f'      <Look Name="{name}">')
    skin.append(f"        <ClientPart{attrs(zip(['Name', 'OffsetLeft', 'OffsetTop', 'OffsetRight', 'OffsetBottom'], client))}/>")
    if non_client:
        skin.append("        <NonClientParts>")
        skin += [f"          <NonClientPart{attrs([('Name', n)] + list(o.items()))}/>" for n, o in non_client]
        skin.append("        </NonClientParts>")
    if text:
        keys = ["TextLeftRel", "TextLeftAbs", "TextRightRel", "TextRightAbs", "TextHAlign", "TextTopRel",
                "TextTopAbs", "TextBottomRel", "TextBottomAbs", "TextVAlign", "TextForegroundPart"]
        skin.append(f"        <TextProperties{attrs(zip(keys, text))}/>")
    skin.append("      </Look>")
skin += ["    </Looks>", "    <LookLists>"]
for name, looks in LOOK_LISTS:
    skin.append(f'      <LookList Name="{name}" NumLooks="{len(looks)}">')
    skin += [f'        <Look Name="{look}" Index="{i}"/>' for i, look in enumerate(looks)]
    skin.append("      </LookList>")
skin += ["    </LookLists>", "    <Skins>", '      <Skin Name="TarvixDefault" FontName="Arial" FontSize="9" FontStyle="0">']
for top in TREE:
    write_control(skin, top, 4)
skin += ["      </Skin>", "    </Skins>", "  </Application>", "</Vorlane_Skin_Definitions>", ""]
with open("Skins.xml", "w", encoding="utf-8", newline="\n") as f:
    f.write("\n".join(skin))

# ---- the string tables ----

APP_TABLE = [
    ("ATTACHED_STATE_ATTACHED", "Hardware Connected"),
    ("ATTACHED_STATE_NOT_ATTACHED", "Hardware Not Connected"),
    ("CLOCK_SOURCE_INTERNAL", "Internal"),
    ("CLOCK_SOURCE_SPDIF", "S/PDIF Coax"),
    ("CLOCK_SOURCE_SPDIF_OPTICAL", "S/PDIF Optical"),
    ("CLOCK_SOURCE_ADAT", "ADAT"),
    ("CLOCK_SOURCE_WORDCLOCK", "Word Clock"),
    ("CLOCK_SOURCE_AES", "AES"),
    ("STREAMING_STATUS_STREAMING", "Streaming"),
    ("STREAMING_STATUS_NOT_STREAMING", "Not Streaming"),
    ("HARDWARE_CONFIG_ERROR_TITLE", "Error"),
    ("HARDWARE_CONFIG_ERROR_MESSAGE", "This control panel must exit because the Driver Interface process was not "
     "found. If this error persists, you may need to reinstall the driver package."),
    # A placeholder of our own until the product has its support page.
    ("URL_SUPPORT", "https://www.vorlane.invalid/support"),
    ("PANEL_ERROR_CAPTION", "Tarvix Control Panel Error"),
    ("SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_1", "The Sample Rate"),
    ("SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_2", "is not supported by this control panel, but the driver reports "
     "that it is available.  Please download and install the latest driver package for your device."),
    ("LABEL", "CLOCK_SOURCE_WORDCLOCK"),
]

CONTROL_LABELS = [
    ("Tarvix|mainControl", "Vorlane Tarvix"),
    ("ControlPanel.View.Device|labelProductName", "Tarvix"),
    ("ControlPanel.View.Device|labelStreamingStatus", "Not Streaming"),
    ("ControlPanel.View.Device|buttonSupport", "Support"),
    ("ControlPanel.View.Device|labelAttachedState", "Hardware Not Connected"),
    ("ControlPanel.View.Device|labelVersion", "Version"),
    ("ControlPanel.View.Device|labelVersionNumber", "N/A"),
    ("ControlPanel.Panel.BufferSize|labelBufferSize", "Preferred Buffer Size"),
    ("ControlPanel.Panel.BufferSize|labelBufferSizePow2", "Preferred Buffer Size"),
    ("ControlPanel.Panel.BufferSize|labelValue", "4096"),
    ("ControlPanel.Panel.SampleRate|comboBoxSampleRate", ""),
    ("ControlPanel.Panel.SampleRate|labelSampleRate", "Sample Rate"),
    ("Framework.PopupMenu|templateItem", "Context Menu"),
]

FRAMEWORK_TABLE = [
    ("UNDO_IN_PROGRESS", "Undo in progress..."),
    ("REDO_IN_PROGRESS", "Redo in progress..."),
    ("EXCEPTION_ID", "The application has encountered Error ID %d.  Please contact Vorlane Technical Support."),
    ("EDIT_CUT", "Cut"),
    ("EDIT_COPY", "Copy"),
    ("EDIT_PASTE", "Paste"),
    ("EDIT_DELETE", "Delete"),
    ("STARTUP_ERROR", "The application encountered problems during startup and will now close."),
    ("STARTUP_ERROR_CAPTION", "Error"),
    ("ERRORPNG_OPEN", "[read_png_file] File %s could not be opened for reading"),
    ("ERRORPNG_NOT_PNG", "[read_png_file] File %s is not recognized as a PNG file"),
    ("ERRORPNG_READ_STRUCT", "[read_png_file] png_create_read_struct failed"),
    ("ERRORPNG_INFO_STRUCT_READ", "[read_png_file] png_create_info_struct failed"),
    ("ERRORPNG_INIT_IO", "[read_png_file] Error during init_io"),
    ("ERRORPNG_READ_IMAGE", "[read_png_file] Error during read_image"),
    ("ERRORPNG_OPEN_FOR_WRITING", "[write_png_file] File %s could not be opened for writing"),
    ("ERRORPNG_WRITE_STRUCT", "[write_png_file] png_create_write_struct failed"),
    ("ERRORPNG_INFO_STRUCT_WRITE", "[write_png_file] png_create_info_struct failed"),
    ("ERRORPNG_WRITE_HEADER", "[write_png_file] Error during writing header"),
    ("ERRORPNG_WRITE_BYTES", "[write_png_file] Error during writing bytes"),
    ("ERRORPNG_END_OF_WRITE", "[write_png_file] Error during end of write"),
    ("GL_ERROR_CAPTION", "OpenGL Error"),
    ("GL_ERROR_MESSAGE_GET_PROC_ADDRESS", 'wglGetProcAddress(\\"wglGetExtensionsStringARB\\") failed with error %d: %s.'),
    ("GL_ERROR_MESSAGE_MAKE_CONTEXT_CURRENT", "wglMakeCurrent failed with error %d: %s."),
    ("GL_ERROR_MESSAGE_SET_PIXEL_FORMAT", "SetPixelFormat failed."),
    ("GL_ERROR_MESSAGE_CREATE_CONTEXT", "wglCreateContext failed."),
    ("GL_ERROR_MESSAGE_CHOOSE_PIXEL_FORMAT", "ChoosePixelFormat failed."),
    ("GL_ERROR_UPDATE_DRIVER", "Updating your video card driver, with the latest driver from the manufacturer of "
     "your video card, may solve this issue."),
    ("HOURS_SINGULAR", "Hour"),
    ("HOURS_PLURAL", "Hours"),
    ("MINUTES_SINGULAR", "Minute"),
    ("MINUTES_PLURAL", "Minutes"),
    ("SECONDS_SINGULAR", "Second"),
    ("SECONDS_PLURAL", "Seconds"),
    ("REMAINING", "Remaining"),
]
# English first; the other eight carry the English text until the product has its translations.
FRAMEWORK_LOCALES = ["0x0009", "0x000A", "0x0007", "0x0011", "0x000C", "0x0010", "0x0012", "0x7c04", "0x0004"]

assert len(FRAMEWORK_TABLE) == 35 and len(CONTROL_LABELS) + 1 == 14


def string_element(identifier, texts):
    lines = [f'    <String ID="{identifier}">']
    lines += [f'      <Locale LCID="{lcid}">{escape(text)}</Locale>' for lcid, text in texts]
    return lines + ["    </String>"]


def write_utf16(name, lines):
    with open(name, "wb") as f:
        f.write("\n".join(lines).encode("utf-16-le").join([b"\xff\xfe", b""]))


app = ['<?xml version="1.0" encoding="UTF-16"?>', "<!-- Written by make_resources.py: the panel's texts. -->",
       "<Vorlane_StringTable_Definitions>", '  <Application Name="Tarvix"/>', '  <StringTable ID="|Tarvix">']
for identifier, text in APP_TABLE:
    app += string_element(identifier, [("0x0009", text)])
app.append("  </StringTable>")
for table, text in CONTROL_LABELS:
    app += [f'  <StringTable ID="{table}">'] + string_element("LABEL", [("0x0009", text)]) + ["  </StringTable>"]
write_utf16("StringTables.xml", app + ["</Vorlane_StringTable_Definitions>", ""])

framework = ['<?xml version="1.0" encoding="UTF-16"?>',
             "<!-- Written by make_resources.py: the framework's texts. -->",
             "<Vorlane_StringTable_Definitions>", '  <StringTable ID="Framework">']
for identifier, text in FRAMEWORK_TABLE:
    framework += string_element(identifier, [(lcid, text) for lcid in FRAMEWORK_LOCALES])
write_utf16("FrameworkStrings.xml", framework + ["  </StringTable>", "</Vorlane_StringTable_Definitions>", ""])

# ---- the cursors ----
# The two drag-and-drop cursors (group-cursor resources 102 and 103), each one 32 x 32 image of two colours,
# written as a module holds them: the cursor resource (hot spot, then the bitmap of twice the height, colour
# rows then the AND mask's rows, bottom-up) and the group-cursor resource that lists it under its image id.
# '#' black, 'o' white, anything else shows the screen.

ARROW = [
    "#",
    "##",
    "#o#",
    "#oo#",
    "#ooo#",
    "#oooo#",
    "#ooooo#",
    "#oooooo#",
    "#ooooooo#",
    "#oooooooo#",
    "#ooooo#####",
    "#oo#oo#",
    "#o# #oo#",
    "##  #oo#",
    "#    #oo#",
    "     #oo#",
    "      ##",
]
# The dragged item beside the arrow: a dotted frame to move it, a solid frame with a plus to copy it.
MOVE_BOX = [
    "#o#o#o#o#o#",
    "o.........o",
    "#.........#",
    "o.........o",
    "#.........#",
    "o.........o",
    "#.........#",
    "o.........o",
    "#o#o#o#o#o#",
]
COPY_BOX = [
    "###########",
    "#ooooooooo#",
    "#oooo#oooo#",
    "#oooo#oooo#",
    "#oo#####oo#",
    "#oooo#oooo#",
    "#oooo#oooo#",
    "#ooooooooo#",
    "###########",
]
CURSOR_SIDE = 32
BOX_AT = (11, 18)  # top-left of the box, below and right of the arrow's tip


def cursor_rows(box):
    rows = [[" "] * CURSOR_SIDE for _ in range(CURSOR_SIDE)]
    for shape, (left, top) in ((ARROW, (0, 0)), (box, BOX_AT)):
        for y, line in enumerate(shape):
            for x, c in enumerate(line):
                if c in "#o":
                    rows[top + y][left + x] = c
    return rows


def bits(flags):
    out = bytearray(CURSOR_SIDE // 8)
    for x, on in enumerate(flags):
        if on:
            out[x // 8] |= 0x80 >> (x % 8)
    return bytes(out)


def cursor_resource(rows, hotspot):
    header = struct.pack("<IiiHHIIiiII", 40, CURSOR_SIDE, CURSOR_SIDE * 2, 1, 1, 0, 0, 0, 0, 2, 0)
    table = bytes([0, 0, 0, 0, 255, 255, 255, 0])  # black, white
    colour = b"".join(bits([c == "o" for c in row]) for row in reversed(rows))
    mask = b"".join(bits([c not in "#o" for c in row]) for row in reversed(rows))
    return struct.pack("<HH", *hotspot) + header + table + colour + mask


def group_resource(image, image_id):
    return struct.pack("<HHH", 0, 2, 1) + struct.pack("<HHHHIH", CURSOR_SIDE, CURSOR_SIDE * 2, 1, 1, len(image), image_id)


for name, box, image_id in (("DropMove", MOVE_BOX, 1), ("DropCopy", COPY_BOX, 2)):
    image = cursor_resource(cursor_rows(box), (0, 0))
    with open(f"{name}Cursor.bin", "wb") as f:
        f.write(image)
    with open(f"{name}CursorGroup.bin", "wb") as f:
        f.write(group_resource(image, image_id))
