"""Many documents converted as ``liro export`` converts one, on the processors of this machine.

Each document goes into its own folder below the output folder, named after the file as
``liro export A.psd B.psd -O OUTROOT`` names it (``a.psd`` into ``OUTROOT/a``; a second ``a.psd``
from another folder into ``OUTROOT/a-2``). A document's
folder is written under a hidden temporary name and renamed into place once its export is
complete, so a folder under its own name always holds a whole export.
"""

from __future__ import annotations

import json
import os
import shutil
import sys
import uuid
from concurrent.futures import ProcessPoolExecutor, as_completed
from concurrent.futures.process import BrokenProcessPool
from dataclasses import dataclass, field
from multiprocessing import get_context
from typing import Any, Callable, Dict, Iterable, List, Optional, Sequence, Union

__all__ = ["Result", "convert_many", "convert_one", "documents_of", "output_folders", "EXPORT_OPTIONS"]

# The options of `liro export`, by their Python names, and their defaults.
EXPORT_OPTIONS: Dict[str, Any] = {
    "canvas": False,         # --canvas
    "layers": (),            # --layer N|PATH ...
    "visible_only": False,   # --visible-only
    "groups": "layers",      # --groups layers|merged
    "group_depth": 0,        # --group-depth N
    "png_level": "default",  # --png-level fast|default|small
    "threads": None,         # --threads N, per document
}

# Runs of a document, each alone on its process, that may end with the process dying (a crash,
# a signal) before it counts as failed.
_ATTEMPTS = 3


@dataclass
class Result:
    """What became of one document: its manifest, or the error that refused it.

    ``ok`` is True when the document was exported and none of its layers failed. ``failures``
    counts the layers (and composite) that failed inside an exported document, as the manifest
    describes them; ``messages`` holds the lines the tool would print on stderr. ``error`` is
    ``{"type", "kind", "message"}`` as in the manifest, for a document that was not exported.
    """

    file: str
    outdir: Optional[str] = None
    manifest: Optional[Dict[str, Any]] = None
    error: Optional[Dict[str, Any]] = None
    failures: int = 0
    messages: str = ""
    attempts: int = field(default=1, compare=False)

    @property
    def ok(self) -> bool:
        return self.error is None and self.failures == 0


def documents_of(inputs: Iterable[Union[str, os.PathLike]]) -> List[str]:
    """The documents of a list of inputs, as ``liro export ... -O`` takes them: each input that
    is not a folder, and the .psd and .psb files of each folder (not its subfolders), by name."""
    documents: List[str] = []
    for item in inputs:
        path = os.fspath(item)
        if not os.path.isdir(path):
            documents.append(path)
            continue
        found = [os.path.join(path, name) for name in os.listdir(path)
                 if os.path.splitext(name)[1].lower() in (".psd", ".psb") and not os.path.isdir(os.path.join(path, name))]
        documents.extend(sorted(found))
    return documents


def output_folders(paths: Sequence[str]) -> List[str]:
    """The folder of each document below the output folder, as ``liro export ... -O`` names it:
    the file name without its extension, made safe as the tool makes file names safe, with -2,
    -3, ... for a name an earlier document of the list took."""
    from ._liro import _folder_name

    used = set()
    names = []
    for path in paths:
        stem = _folder_name(os.fspath(path))
        name, count = stem, 2
        while name in used:
            name, count = f"{stem}-{count}", count + 1
        used.add(name)
        names.append(name)
    return names


def _check_options(options: Dict[str, Any]) -> Dict[str, Any]:
    unknown = sorted(set(options) - set(EXPORT_OPTIONS))
    if unknown:
        raise TypeError(f"unknown export option(s): {', '.join(unknown)}; the options are {', '.join(EXPORT_OPTIONS)}")
    merged = dict(EXPORT_OPTIONS)
    merged.update(options)
    layers = merged["layers"]
    merged["layers"] = [str(layers)] if isinstance(layers, (int, str)) else [str(layer) for layer in layers]
    if merged["groups"] not in ("layers", "merged"):
        raise ValueError(f"groups={merged['groups']!r}: not one of 'layers', 'merged'")
    if merged["png_level"] not in ("fast", "default", "small"):
        raise ValueError(f"png_level={merged['png_level']!r}: not one of 'fast', 'default', 'small'")
    return merged


def _error(exception: BaseException) -> Dict[str, Any]:
    from ._errors import Error

    if isinstance(exception, Error):
        return {"type": exception.type, "kind": exception.kind, "message": exception.message}
    return {"type": "Error", "kind": None, "message": str(exception) or type(exception).__name__}


def convert_one(path: str, outdir: str, name: str, options: Dict[str, Any]) -> Result:
    """Exports one document into ``outdir/name``; never raises for the document's own faults.

    The export goes into a hidden folder beside the final one first; only a complete export is
    renamed onto ``name`` (replacing an earlier one there), so no reader ever sees half of one.
    """
    from . import _liro

    path = os.fspath(path)
    final = os.path.join(outdir, name)
    partial = os.path.join(outdir, f".{name}.partial-{os.getpid()}-{uuid.uuid4().hex[:8]}")
    try:
        os.makedirs(outdir, exist_ok=True)
        manifest, failures, messages = _liro._export(
            path, partial, options["canvas"], options["layers"], options["visible_only"], options["groups"],
            options["group_depth"], options["png_level"], options["threads"])
        _replace_folder(partial, final)
        return Result(file=path, outdir=final, manifest=json.loads(manifest), failures=failures, messages=messages)
    except Exception as exception:  # one bad document never stops the others
        shutil.rmtree(partial, ignore_errors=True)
        return Result(file=path, error=_error(exception))


def _replace_folder(partial: str, final: str) -> None:
    # rename() does not replace a folder that has files: the earlier export is moved aside first.
    try:
        os.rename(partial, final)
        return
    except OSError:
        if not os.path.isdir(final) or os.path.islink(final):
            raise
    aside = f"{os.path.join(os.path.dirname(final), '.' + os.path.basename(final))}.old-{uuid.uuid4().hex[:8]}"
    os.rename(final, aside)
    os.rename(partial, final)
    shutil.rmtree(aside, ignore_errors=True)


class _Progress:
    """tqdm's bar when tqdm is installed, else one line per document on a terminal's stderr."""

    def __init__(self, total: int, enabled: Union[bool, Callable[[Result], None]]) -> None:
        self.callback = enabled if callable(enabled) else None
        self.bar = None
        self.plain = False
        self.done = 0
        self.total = total
        if enabled is True:
            try:
                from tqdm import tqdm

                self.bar = tqdm(total=total, unit="doc", desc="liro")
            except ImportError:
                self.plain = sys.stderr.isatty()

    def __call__(self, result: Result) -> None:
        self.done += 1
        if self.callback is not None:
            self.callback(result)
        if self.bar is not None:
            self.bar.update(1)
        elif self.plain:
            state = "ok" if result.ok else "failed" if result.error is None else "error"
            print(f"liro: [{self.done}/{self.total}] {result.file}: {state}", file=sys.stderr, flush=True)

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()


# Set in each process of the pool: where it says which document it starts on.
_started = None


def _remember(queue) -> None:
    global _started
    _started = queue


def _run(worker: Callable[..., Result], i: int, *arguments: Any) -> Result:
    _started.put(i)
    return worker(*arguments)


def _round(indices: List[int], processes: int, context, worker, arguments) -> tuple:
    """Runs the documents on a pool; returns the results that came back, the documents that
    started, and, when a process died, those that started but did not finish (one of them
    killed it)."""
    started = context.SimpleQueue()
    done: Dict[int, Result] = {}
    with ProcessPoolExecutor(max_workers=min(processes, len(indices)), mp_context=context,
                             initializer=_remember, initargs=(started,)) as pool:
        futures = {pool.submit(_run, worker, i, *arguments(i)): i for i in indices}
        try:
            for future in as_completed(futures):
                done[futures[future]] = future.result()
            return done, set(done), []
        except BrokenProcessPool:
            for future, i in futures.items():
                if future.done() and not future.cancelled() and future.exception() is None:
                    done[i] = future.result()
    began = set(done)
    while not started.empty():
        began.add(started.get())
    return done, began, sorted(began - set(done))


def convert_many(paths: Iterable[Union[str, os.PathLike]], outdir: Union[str, os.PathLike], *,
                 processes: Optional[int] = None, progress: Union[bool, Callable[[Result], None]] = True,
                 _worker: Callable[..., Result] = convert_one, **export_options: Any) -> List[Result]:
    """Exports every document as ``liro export PATHS... -O OUTDIR`` does, each into its own folder
    below ``outdir`` (see :func:`output_folders`), on several processes of this machine. A folder
    among the paths stands for its .psd and .psb files (:func:`documents_of`).

    Returns one :class:`Result` per path, in the order given: the manifest, or the error that
    refused the document. A bad document (unreadable, damaged, a process that crashes on it)
    never stops the others. ``processes``: how many at once (by default one per processor, at
    most one per document). ``progress``: tqdm's bar when tqdm is installed (True), nothing
    (False), or a callable given each Result as it completes.

    export_options: ``canvas``, ``layers`` (indices or name paths), ``visible_only``,
    ``groups`` ('layers' or 'merged'), ``group_depth``, ``png_level`` ('fast', 'default',
    'small'), ``threads`` (per document; by default the processors shared out).
    """
    from ._liro import default_threads

    paths = documents_of(paths)
    outdir = os.fspath(outdir)
    options = _check_options(export_options)
    if not paths:
        return []
    cpus = default_threads()
    processes = max(1, min(processes or cpus, len(paths)))
    if options["threads"] is None:
        options["threads"] = max(1, cpus // processes)
    names = output_folders(paths)
    os.makedirs(outdir, exist_ok=True)

    results: List[Optional[Result]] = [None] * len(paths)
    runs = [0] * len(paths)
    deaths = [0] * len(paths)  # of its process, while it ran alone
    report = _Progress(len(paths), progress)

    def arguments(i: int) -> tuple:
        return (paths[i], outdir, names[i], options)

    def finish(done: Dict[int, Result], began) -> None:
        for i in began:
            runs[i] += 1
        for i, result in done.items():
            result.attempts = runs[i]
            results[i] = result
            report(result)

    try:
        # Spawned, not forked: a fork would copy this process's worker threads' locks mid-use.
        context = get_context("spawn")
        pending = list(range(len(paths)))
        stalled = 0  # rounds whose processes died before any document started
        while pending:
            done, began, suspects = _round(pending, processes, context, _worker, arguments)
            finish(done, began)
            stalled = 0 if began else stalled + 1
            if stalled >= _ATTEMPTS:
                for i in pending:
                    results[i] = Result(file=paths[i], attempts=runs[i], error={
                        "type": "Error", "kind": None, "message": "the worker processes died before they started"})
                    report(results[i])
            # A process died on one of the documents it had started: each of those runs again
            # alone, so that only the one that kills its process is charged for it.
            for i in suspects:
                while results[i] is None:
                    alone, began, _ = _round([i], 1, context, _worker, arguments)
                    finish(alone, began)
                    if alone:
                        continue
                    deaths[i] += 1
                    if deaths[i] >= _ATTEMPTS:
                        results[i] = Result(file=paths[i], attempts=runs[i], error={
                            "type": "Error", "kind": None,
                            "message": f"the process converting it died, {deaths[i]} times on its own"})
                        report(results[i])
            pending = [i for i in pending if results[i] is None]
    finally:
        report.close()
    return results  # type: ignore[return-value]
