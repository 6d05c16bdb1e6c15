import os
from typing import Optional, Union

from ._errors import Error as Error, JobError as JobError, ReadError as ReadError, UnsupportedError as UnsupportedError
from ._liro import (Bounds as Bounds, Document as Document, Effects as Effects, Layer as Layer, Mask as Mask,
                    Rendering as Rendering, __version__ as __version__, default_threads as default_threads)
from .batch import Result as Result, convert_many as convert_many

def open(path: Union[str, os.PathLike], *, threads: Optional[int] = None) -> Document: ...
