"""liro: the layers of Photoshop documents (PSD, PSB) as RGBA pixels, from Python.

Open a document, walk its layers, and get pixels as NumPy arrays::

    import liro

    doc = liro.open("poster.psd")            # mapped, nothing decoded yet
    print(doc.size, doc.mode, doc.depth)     # (3508, 4960) RGB 8
    for layer in doc:                        # every layer record, bottom-most first
        print(layer.index, layer.path, layer.kind, layer.bounds)
    sky = doc["Group/Sky"].numpy()           # uint8 (height, width, 4), RGBA
    doc.composite()                          # the document's flattened image
    doc.render(group="Group").save("group.png")

Convert many documents, as ``liro export`` does, on the processors of this machine
(:func:`convert_many`) or on a Dask cluster (:func:`liro.dask.convert`).

Decoding runs through libliro.so and the reference host, like the ``liro`` tool: the same pixels,
the same messages. The interpreter lock is released while files are read, layers decoded,
documents rendered and PNGs encoded.
"""

from __future__ import annotations

from typing import Optional

from ._errors import Error, JobError, ReadError, UnsupportedError
from ._liro import Bounds, Document, Effects, Layer, Mask, Rendering, __version__, default_threads
from .batch import Result, convert_many

# Shown as liro.Document, liro.ReadError, ... in help() and tracebacks: where users find them.
for _public in (Bounds, Document, Effects, Layer, Mask, Rendering, Error, JobError, ReadError, UnsupportedError, Result):
    _public.__module__ = __name__
del _public

__all__ = [
    "open", "Document", "Layer", "Mask", "Bounds", "Effects", "Rendering",
    "Error", "ReadError", "JobError", "UnsupportedError",
    "convert_many", "Result", "default_threads", "__version__",
]



def open(path, *, threads: Optional[int] = None) -> Document:  # noqa: A001 - the module's entry, as PSDImage.open
    """Opens a PSD or PSB document (a path or an os.PathLike).

    threads: the workers that decode, render and encode (1 to 1024); by default one per
    processor this process may run on. Raises liro.ReadError when the reader refuses the file.
    """

    return Document(path, threads=threads)
