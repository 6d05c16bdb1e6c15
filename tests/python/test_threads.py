"""The interpreter lock is released while liro decodes, renders and encodes, and documents may be
decoded from several Python threads at once."""

import threading
import time

import numpy as np
import pytest

import liro
import psdwriter as W

SIZE = 1024


@pytest.fixture(scope="module")
def large(tmp_path_factory):
    path = tmp_path_factory.mktemp("large") / "large.psd"
    layers = [W.Layer(f"L{i}", W.gradient(SIZE, SIZE, i)) for i in range(4)]
    layers[1].blend = b"mul "
    layers[2].blend = b"scrn"
    W.write_psd(path, SIZE, SIZE, layers)
    return path


class Counter(threading.Thread):
    """Pure Python work beside the native call: it advances only while the lock is free."""

    def __init__(self):
        super().__init__(daemon=True)
        self.count = 0
        self.running = True
        self.started_counting = threading.Event()

    def run(self):
        self.started_counting.set()
        while self.running:
            self.count += 1


@pytest.mark.parametrize("call", ["numpy", "composite", "render", "save", "open"])
def test_python_runs_while_liro_works(large, call, tmp_path):
    doc = liro.open(large, threads=1)
    work = {
        "numpy": lambda: [layer.numpy() for layer in doc],
        "composite": lambda: [doc.composite() for _ in range(20)],
        "render": doc.render,
        "save": lambda: doc["L0"].save(tmp_path / "l0.png", level="small"),
        "open": lambda: [liro.open(large) for _ in range(50)],
    }[call]
    work()  # warm: the library is loaded, the workers started
    previous = __import__("sys").getswitchinterval()
    __import__("sys").setswitchinterval(0.001)
    counter = Counter()
    try:
        counter.start()
        counter.started_counting.wait()
        time.sleep(0.01)
        before = counter.count
        start = time.perf_counter()
        work()
        elapsed = time.perf_counter() - start
        during = counter.count - before
    finally:
        counter.running = False
        counter.join()
        __import__("sys").setswitchinterval(previous)
    # Holding the lock for the whole call would leave the counter a handful of switches at most.
    assert elapsed > 0.005
    assert during > 1000, f"{during} counts in {elapsed:.3f} s"


def test_threads_decode_one_document_at_once(large):
    doc = liro.open(large, threads=2)
    expected = {layer.index: layer.numpy() for layer in doc}
    expected_render = doc.render().numpy()
    failures = []

    def decode(order):
        try:
            for _ in range(2):
                for index in order:
                    assert np.array_equal(doc[index].numpy(), expected[index])
                assert np.array_equal(doc.render().numpy(), expected_render)
        except Exception as error:  # reported on the main thread
            failures.append(error)

    threads = [threading.Thread(target=decode, args=(order,)) for order in ([0, 1, 2, 3], [3, 2, 1, 0], [1, 3, 0, 2], [2, 0, 3, 1])]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures
