"""Pixels from Python are the tool's pixels: the same decoder, masks, composite, renderer and PNG
encoder, and arrays that own the decoder's buffer."""

import os
import tracemalloc

import numpy as np
import pytest
from PIL import Image

import liro

# numpy reports the data of its own arrays to tracemalloc in this domain.
NUMPY_DOMAIN = np.lib.tracemalloc_domain

EXPORTED = ["empty-layer.psd", "mask.psd", "masks-2.psd", "group.psd", "2layers.psb", "16bit5x5.psd", "32bit5x5.psd",
            "colormodes-4x4_8bit_cmyk.psd", "colormodes-4x4_8bit_lab.psd", "colormodes-4x4_8bit_index_color.psd",
            "colormodes-4x4_1bit_bitmap.psd", "transparentbg-gimp.psd"]


def png(path):
    with Image.open(path) as image:
        return np.asarray(image.convert("RGBA"))


@pytest.mark.parametrize("canvas", [False, True])
@pytest.mark.parametrize("name", EXPORTED)
def test_layers_and_composite_equal_the_tools_export(name, canvas, sample, tool, tmp_path):
    args = ["export", sample(name), tmp_path] + (["--canvas"] if canvas else [])
    exported = tool(*args)
    assert exported.returncode == 0, exported.stderr
    files = sorted(os.listdir(tmp_path))
    doc = liro.open(sample(name), threads=2)
    assert np.array_equal(doc.composite(), png(tmp_path / "composite.png"))
    written = 0
    for layer in doc:
        prefix = f"{layer.index:0{max(3, len(str(len(doc))))}d}-"
        file = [f for f in files if f.startswith(prefix)]
        if not file:
            continue
        written += 1
        pixels = layer.numpy(canvas=canvas)
        assert pixels.dtype == np.uint8 and pixels.shape[2] == 4
        assert np.array_equal(pixels, png(tmp_path / file[0])), layer
    assert written == len([f for f in files if f[0].isdigit()])


@pytest.mark.parametrize("name", ["blend-and-clipping.psd", "pass-through.psd", "clipping-mask2.psd", "dissolve.psd"])
def test_render_equals_the_tools_render(name, compose_sample, tool, tmp_path):
    out = tmp_path / "render.png"
    rendered = tool("render", compose_sample(name), out)
    assert rendered.returncode == 0, rendered.stderr
    doc = liro.open(compose_sample(name))
    result = doc.render()
    assert np.array_equal(result.numpy(), png(out))
    assert np.array_equal(np.asarray(result), png(out))
    assert tuple(result.bounds) == (0, 0, doc.width, doc.height)


def test_a_group_renders_as_the_tools_sprite(grouped, tool, tmp_path):
    path, _ = grouped
    out = tmp_path / "group.png"
    rendered = tool("render", path, out, "--group", "Group")
    assert rendered.returncode == 0, rendered.stderr
    doc = liro.open(path)
    for key in ("Group", 4, doc["Group"]):
        sprite = doc.render(group=key)
        assert np.array_equal(sprite.numpy(), png(out))
        assert [layer.name for layer in sprite.layers] == ["Sky", "Group", "Clipped"]
    assert "at 5, 3" in rendered.stdout and tuple(sprite.bounds)[:2] == (5, 3)
    with pytest.raises(KeyError):
        doc.render(group="Nope")
    with pytest.raises(ValueError, match="not a group"):
        doc.render(group=doc["Group/Sky"])


def test_masks_can_be_left_out(grouped):
    path, pixels = grouped
    sky = liro.open(path)["Group/Sky"]
    assert np.array_equal(sky.numpy(masks=False), pixels["Sky"])
    masked = sky.numpy()
    assert np.array_equal(masked[:, :, :3], pixels["Sky"][:, :, :3])
    assert np.array_equal(masked[:, :, 3], np.where(pixels["SkyMask"] == 255, pixels["Sky"][:, :, 3], 0))


def test_what_has_no_pixels(grouped, sample):
    doc = liro.open(grouped[0])
    for layer in (doc["Group"], doc[1]):
        with pytest.raises(ValueError, match="no pixels of its own"):
            layer.numpy()
    empty = liro.open(sample("empty-layer.psd"))["group/empty"]
    assert empty.numpy().shape == (0, 0, 4)


def test_arrays_own_the_decoders_buffer(grouped):
    sky = liro.open(grouped[0])["Group/Sky"]
    tracemalloc.start()
    try:
        before = tracemalloc.take_snapshot()
        pixels = sky.numpy()
        after = tracemalloc.take_snapshot()
        copy = pixels.copy()
        with_copy = tracemalloc.take_snapshot()
    finally:
        tracemalloc.stop()
    only_numpy = [tracemalloc.DomainFilter(True, NUMPY_DOMAIN)]

    def numpy_bytes(snapshot):
        return sum(stat.size for stat in snapshot.filter_traces(only_numpy).statistics("filename"))

    # numpy allocated nothing for the array's data; a copy does allocate (the check is live).
    assert numpy_bytes(after) - numpy_bytes(before) < pixels.nbytes
    assert numpy_bytes(with_copy) - numpy_bytes(after) >= copy.nbytes
    assert not pixels.flags.owndata and pixels.flags.writeable and pixels.flags.c_contiguous
    assert pixels.base is not None
    pixels[0, 0] = (1, 2, 3, 4)  # the buffer is the array's own
    assert tuple(pixels[0, 0]) == (1, 2, 3, 4)


def test_saved_pngs_are_the_tools_files(sample, tool, tmp_path):
    name = "mask.psd"
    exported = tool("export", sample(name), tmp_path / "tool")
    assert exported.returncode == 0, exported.stderr
    doc = liro.open(sample(name))
    doc.save(tmp_path / "composite.png")
    assert (tmp_path / "composite.png").read_bytes() == (tmp_path / "tool" / "composite.png").read_bytes()
    for file in sorted(os.listdir(tmp_path / "tool")):
        if file[0].isdigit():
            layer = doc[int(file.split("-")[0])]
            layer.save(str(tmp_path / file))
            assert (tmp_path / file).read_bytes() == (tmp_path / "tool" / file).read_bytes()
    smaller = tmp_path / "small.png"
    doc.save(smaller, level="small")
    assert np.array_equal(png(smaller), doc.composite())
    with pytest.raises(ValueError, match="level"):
        doc.save(tmp_path / "x.png", level="tiny")
    assert not [f for f in os.listdir(tmp_path) if f.endswith(".tmp")]


def test_pil_images(grouped):
    doc = liro.open(grouped[0])
    image = doc["Group/Sky"].to_pil()
    assert image.mode == "RGBA" and image.size == (12, 10)
    assert np.array_equal(np.asarray(image), doc["Group/Sky"].numpy())
    assert doc.to_pil().size == doc.size
    assert doc.render().to_pil().size == doc.size
