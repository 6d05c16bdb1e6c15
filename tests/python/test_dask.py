"""liro.dask.convert on a local Dask cluster of several worker processes (loopback only),
including a worker killed while it converts."""

import os
import signal
import threading
import time

import numpy as np
import pytest
from PIL import Image

distributed = pytest.importorskip("distributed")

import liro  # noqa: E402
import liro.dask  # noqa: E402
import psdwriter as W  # noqa: E402


@pytest.fixture(scope="module")
def cluster():
    with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None, protocol="tcp", silence_logs=50) as cluster, \
            distributed.Client(cluster, timeout=60) as client:
        yield client


def slow_documents(folder, count, size=2048):
    """Documents that take long enough to convert at level small for a worker to die mid-task."""
    paths = []
    for i in range(count):
        path = folder / f"doc{i}.psd"
        rng = np.random.default_rng(i)
        layers = [W.Layer(f"L{j}", rng.integers(0, 256, (size, size, 4), dtype=np.uint8)) for j in range(2)]
        W.write_psd(path, size, size, layers)
        paths.append(str(path))
    return paths


def complete(result):
    """Every file the manifest lists is there and is a whole PNG."""
    for layer in result.manifest["layers"]:
        if layer.get("file"):
            with Image.open(os.path.join(result.outdir, layer["file"])) as image:
                image.load()
    return True


def test_documents_convert_one_task_each(cluster, tmp_path, sample):
    paths = [sample("mask.psd"), sample("group.psd"), str(tmp_path / "missing.psd"), sample("2layers.psd")]
    results = liro.dask.convert(paths, tmp_path / "out", cluster, png_level="fast", threads=1)
    assert [r.file for r in results] == paths
    assert [r.ok for r in results] == [True, True, False, True]
    assert results[2].error["kind"] == "unreadable"
    local = liro.convert_many([paths[0]], tmp_path / "local", progress=False, png_level="fast")
    assert results[0].manifest == local[0].manifest
    assert all(complete(r) for r in results if r.ok)


def test_a_killed_worker_is_retried_and_leaves_no_half_export(cluster, tmp_path):
    paths = slow_documents(tmp_path, 6)
    pids = set(cluster.run(os.getpid).values())
    out = tmp_path / "out"
    killed = []

    def kill_a_worker_mid_export():
        # A worker's export in progress is its hidden folder .NAME.partial-PID-*: kill that PID.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            for name in os.listdir(out) if out.exists() else []:
                if ".partial-" in name and int(name.split(".partial-")[1].split("-")[0]) in pids:
                    time.sleep(0.1)
                    pid = int(name.split(".partial-")[1].split("-")[0])
                    os.kill(pid, signal.SIGKILL)
                    killed.append(name)
                    return
            time.sleep(0.01)

    killer = threading.Thread(target=kill_a_worker_mid_export)
    killer.start()
    results = liro.dask.convert(paths, out, cluster, png_level="small", threads=1)
    killer.join()
    assert killed, "no worker was seen converting"
    assert (out / killed[0]).is_dir(), "the worker finished before it was killed"
    assert [r.file for r in results] == paths
    assert all(r.ok for r in results), [r.error for r in results if not r.ok]
    assert all(complete(r) for r in results)
    # Under final names only whole exports; the killed worker's work at most in a hidden folder.
    visible = sorted(name for name in os.listdir(out) if not name.startswith("."))
    assert visible == [f"doc{i}" for i in range(6)]
    for name in os.listdir(out):
        if name.startswith("."):
            assert ".partial-" in name
    # The cluster heals: the nanny restarts the worker.
    cluster.wait_for_workers(3, timeout=60)
