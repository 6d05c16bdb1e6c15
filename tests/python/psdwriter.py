"""Small 8-bit RGB PSD documents for the Python tests, every channel raw.

Layers are listed bottom-most first, as the file stores them; a group is its divider (Divider),
then its layers, then the group's own record (a Layer with group="open").
"""

from __future__ import annotations

import struct
from dataclasses import dataclass, field
from typing import List, Optional

import numpy as np


@dataclass
class Mask:
    top: int
    left: int
    values: np.ndarray  # height x width uint8
    default: int = 0


@dataclass
class Layer:
    name: str
    pixels: Optional[np.ndarray] = None  # height x width x 4 uint8 (RGBA); None: an empty layer
    top: int = 0
    left: int = 0
    opacity: int = 255
    visible: bool = True
    blend: bytes = b"norm"
    clipping: bool = False
    mask: Optional[Mask] = None
    group: Optional[str] = None  # "open" for a group's own record
    group_blend: Optional[bytes] = None  # the section block's key, such as b"pass"


def Divider() -> Layer:
    return Layer("</Layer group>", group="divider")


def _block(key: bytes, data: bytes) -> bytes:
    if len(data) % 2:
        data += b"\0"
    return b"8BIM" + key + struct.pack(">I", len(data)) + data


def _pascal(name: str) -> bytes:
    raw = name.encode("latin-1", "replace")[:255]
    text = bytes([len(raw)]) + raw
    return text + b"\0" * (-len(text) % 4)


def _record(layer: Layer):
    pixels = layer.pixels
    height, width = (0, 0) if pixels is None else pixels.shape[:2]
    channels = []  # (id, bytes)
    if pixels is not None:
        channels = [(-1, pixels[:, :, 3].tobytes())] + [(c, pixels[:, :, c].tobytes()) for c in range(3)]
    else:
        channels = [(-1, b""), (0, b""), (1, b""), (2, b"")]
    mask_data = b""
    if layer.mask is not None:
        m = layer.mask
        mh, mw = m.values.shape
        channels.append((-2, m.values.tobytes()))
        mask_data = struct.pack(">iiiiBBxx", m.top, m.left, m.top + mh, m.left + mw, m.default, 0)
    record = struct.pack(">iiiiH", layer.top, layer.left, layer.top + height, layer.left + width, len(channels))
    for channel_id, data in channels:
        record += struct.pack(">hI", channel_id, 2 + len(data))
    flags = 0 if layer.visible else 0x02
    record += b"8BIM" + layer.blend + struct.pack(">BBBB", layer.opacity, int(layer.clipping), flags, 0)
    extra = struct.pack(">I", len(mask_data)) + mask_data + struct.pack(">I", 0) + _pascal(layer.name)
    unicode = layer.name.encode("utf-16-be")
    extra += _block(b"luni", struct.pack(">I", len(unicode) // 2) + unicode)
    if layer.group == "open":
        section = struct.pack(">I", 1) + (b"8BIM" + layer.group_blend if layer.group_blend else b"")
        extra += _block(b"lsct", section)
    elif layer.group == "divider":
        extra += _block(b"lsct", struct.pack(">I", 3))
    record += struct.pack(">I", len(extra)) + extra
    data = b"".join(struct.pack(">H", 0) + bytes_ for _, bytes_ in channels)
    return record, data


def write_psd(path, width: int, height: int, layers: List[Layer], composite: Optional[np.ndarray] = None) -> bytes:
    """Writes the document and returns its bytes. composite: height x width x 3 uint8 (white when None)."""
    header = b"8BPS" + struct.pack(">H6xHIIHH", 1, 3, height, width, 8, 3)
    records, datas = zip(*[_record(layer) for layer in layers]) if layers else ((), ())
    info = struct.pack(">h", len(layers)) + b"".join(records) + b"".join(datas)
    if len(info) % 2:
        info += b"\0"
    layer_and_mask = struct.pack(">I", len(info)) + info + struct.pack(">I", 0)
    if composite is None:
        composite = np.full((height, width, 3), 255, np.uint8)
    image = struct.pack(">H", 0) + b"".join(composite[:, :, c].tobytes() for c in range(3))
    content = header + struct.pack(">I", 0) + struct.pack(">I", 0) + struct.pack(">I", len(layer_and_mask)) + \
        layer_and_mask + image
    with open(path, "wb") as file:
        file.write(content)
    return content


def gradient(height: int, width: int, seed: int = 0) -> np.ndarray:
    """An RGBA picture with every channel varying, alpha included."""
    y, x = np.mgrid[0:height, 0:width]
    pixels = np.empty((height, width, 4), np.uint8)
    pixels[:, :, 0] = (x * 7 + seed) % 256
    pixels[:, :, 1] = (y * 5 + seed * 3) % 256
    pixels[:, :, 2] = (x + y + seed * 11) % 256
    pixels[:, :, 3] = (x * 3 + y * 2 + 40) % 256
    return pixels
