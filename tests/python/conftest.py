import os
import subprocess
import sys

import numpy as np
import pytest

sys.path.insert(0, os.path.dirname(__file__))
import psdwriter  # noqa: E402

SAMPLES = os.environ.get("LIRO_SAMPLES_DIR", os.path.join(os.path.dirname(__file__), "../../samples/psd"))
COMPOSE_SAMPLES = os.environ.get("LIRO_COMPOSE_SAMPLES_DIR", os.path.join(os.path.dirname(__file__), "../../samples/compose"))


@pytest.fixture
def sample():
    return lambda name: os.path.join(SAMPLES, name)


@pytest.fixture
def compose_sample():
    return lambda name: os.path.join(COMPOSE_SAMPLES, name)


@pytest.fixture
def tool():
    """Runs the liro tool: tool("export", FILE, OUTDIR) -> CompletedProcess."""
    path = os.environ.get("LIRO_TOOL")
    if not path:
        pytest.skip("LIRO_TOOL is not set (ctest sets it)")
    return lambda *args: subprocess.run([path, *map(str, args)], capture_output=True, text=True)


@pytest.fixture
def grouped(tmp_path):
    """A document with a background, a group holding a masked layer and a hidden one, and a
    clipped layer: the layer tree and the masks in one file. Returns (path, layer pixels)."""
    W = psdwriter
    background = W.gradient(24, 32, 1)
    background[:, :, 3] = 255
    sky = W.gradient(10, 12, 2)
    mask = np.zeros((10, 12), np.uint8)
    mask[:, 6:] = 255
    hidden = W.gradient(4, 4, 3)
    clipped = W.gradient(6, 6, 4)
    layers = [
        W.Layer("Background", background),
        W.Divider(),
        W.Layer("Sky", sky, top=3, left=5, mask=W.Mask(3, 5, mask)),
        W.Layer("Hidden", hidden, top=1, left=1, visible=False),
        W.Layer("Group", group="open", group_blend=b"pass"),
        W.Layer("Clipped", clipped, top=4, left=6, clipping=True, blend=b"mul "),
    ]
    path = tmp_path / "grouped.psd"
    W.write_psd(path, 32, 24, layers)
    return path, {"Background": background, "Sky": sky, "SkyMask": mask, "Hidden": hidden, "Clipped": clipped}
