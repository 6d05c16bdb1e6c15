"""Many documents converted on a Dask distributed cluster, one task per document.

    from distributed import Client
    import liro.dask

    client = Client("tcp://scheduler:8786")
    results = liro.dask.convert(paths, "/shared/out", client, png_level="fast")

Every worker must see the documents and ``outdir`` under the same paths (a shared file system)
and have liro installed. A task whose worker dies is run again on another worker by the scheduler
(up to its ``distributed.scheduler.allowed-failures``); a document's folder appears under its name
only once its export is complete (see :mod:`liro.batch`), so a killed worker leaves at most a
hidden ``.NAME.partial-*`` folder, never half an export.
"""

from __future__ import annotations

import os
import uuid
from typing import Any, Callable, Iterable, List, Optional, Union

from .batch import Result, _check_options, convert_one, documents_of, output_folders

__all__ = ["convert"]


def convert(paths: Iterable[Union[str, os.PathLike]], outdir: Union[str, os.PathLike], client, *,
            retries: int = 1, progress: Optional[Callable[[Result], None]] = None,
            **export_options: Any) -> List[Result]:
    """Exports every document on the cluster behind ``client`` (a ``distributed.Client``), as
    :func:`liro.convert_many` does on one machine: one :class:`liro.Result` per path, in the order
    given, and a bad document never stops the others.

    retries: further attempts of a task that raised (convert_one itself catches the document's
    own faults; this covers the worker's environment). A task still failing after its worker died
    ``allowed-failures`` times becomes an error Result naming the scheduler's reason.
    progress: called with each Result as it completes. export_options: as convert_many's;
    ``threads`` (per document) defaults to every processor the worker process may run on.
    """
    from distributed import as_completed

    paths = documents_of(paths)
    outdir = os.fspath(outdir)
    options = _check_options(export_options)
    names = output_folders(paths)
    run = uuid.uuid4().hex[:12]  # keys of this call's own: a second call converts again
    futures = [
        client.submit(convert_one, path, outdir, name, options, key=f"liro-convert-{run}-{i}", pure=False, retries=retries)
        for i, (path, name) in enumerate(zip(paths, names))
    ]
    index = {future.key: i for i, future in enumerate(futures)}
    results: List[Optional[Result]] = [None] * len(paths)
    for future in as_completed(futures):
        i = index[future.key]
        try:
            results[i] = future.result()
        except Exception as exception:  # the scheduler gave up on it (KilledWorker, ...)
            results[i] = Result(file=paths[i], error={"type": type(exception).__name__, "kind": None,
                                                      "message": str(exception) or type(exception).__name__})
        if progress is not None:
            progress(results[i])
    return results  # type: ignore[return-value]
