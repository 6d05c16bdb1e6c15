"""The interpreter lock is released while liro decodes, renders and encodes, and documents may be
decoded from several Python threads at once."""

import sys
import threading
import time

import numpy as np
import pytest

import liro
import psdwriter as W

SIZE = 2048


@pytest.fixture(scope="module")
def large(tmp_path_factory):
    path = tmp_path_factory.mktemp("large") / "large.psd"
    layers = [W.Layer(f"L{i}", W.gradient(SIZE, SIZE, i)) for i in range(3)]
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

    def run(self):
        while self.running:
            self.count += 1

    def progress_during(self, call):
        before = self.count
        start = time.perf_counter()
        call()
        return self.count - before, time.perf_counter() - start


@pytest.fixture
def counter():
    previous = sys.getswitchinterval()
    sys.setswitchinterval(0.001)
    counter = Counter()
    counter.start()
    yield counter
    counter.running = False
    counter.join()
    sys.setswitchinterval(previous)


@pytest.mark.parametrize("call", ["numpy", "render", "save"])
def test_python_runs_while_liro_works(large, call, counter, tmp_path):
    doc = liro.open(large, threads=1)
    work = {
        "numpy": lambda: doc["L1"].numpy(canvas=True),
        "render": doc.render,
        "save": lambda: doc["L0"].save(tmp_path / "l0.png"),
    }[call]
    work()  # warm: the library is loaded, the workers started
    free, slept = counter.progress_during(lambda: time.sleep(0.05))
    rate = free / slept
    # Holding the lock would leave the counter a switch interval (1 ms) of the call at most;
    # released, it counts through most of the call. A busy machine gets a few attempts.
    shares = []
    for _ in range(5):
        during, elapsed = counter.progress_during(work)
        shares.append(during / (rate * elapsed))
        if elapsed >= 0.02 and shares[-1] > 0.25:
            return
    pytest.fail(f"the counter ran {shares} of its free rate during {call}")


def test_threads_decode_one_document_at_once(large):
    doc = liro.open(large, threads=2)
    expected = {layer.index: layer.numpy() for layer in doc}
    expected_render = doc.render().numpy()
    failures = []

    def decode(order):
        try:
            for index in order:
                assert np.array_equal(doc[index].numpy(), expected[index])
            assert np.array_equal(doc.render().numpy(), expected_render)
        except Exception as error:  # reported on the main thread
            failures.append(error)

    threads = [threading.Thread(target=decode, args=(order,)) for order in ([0, 1, 2], [2, 1, 0], [1, 2, 0], [0, 2, 1])]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures
