"""The exceptions liro raises: each carries the message and the error kind the ``liro`` tool gives."""

from __future__ import annotations

from typing import Optional

__all__ = ["Error", "ReadError", "JobError", "UnsupportedError"]


class Error(Exception):
    """Any failure liro reports: a file that cannot be written, a library that cannot be loaded.

    ``message`` is the tool's message (``str(error)``), ``type`` the manifest's error type
    (``ReadError``, the library's exception type such as ``System.IndexOutOfRangeException``,
    or ``Error``) and ``kind`` the reader's error kind, None for the others.
    """

    def __init__(self, message: str, kind: Optional[str] = None, type: str = "Error") -> None:
        super().__init__(message)
        self.message = message
        self.kind = kind
        self.type = type

    def __reduce__(self):  # keeps kind and type across processes (multiprocessing, Dask)
        return (self.__class__, (self.message, self.kind, self.type))


class ReadError(Error):
    """A document the reader refuses: ``"<file>: <place>: <problem>"``.

    ``kind`` is one of ``truncated``, ``badSignature``, ``outOfLimits``,
    ``corruptCompressedData``, ``unsupported``, ``malformed``, ``unreadable``.
    """


class JobError(Error):
    """An error the library's jobs raised while decoding a layer; ``type`` is its exception type."""


class UnsupportedError(Error):
    """A colour mode and depth the library does not decode (listing the document still works)."""
