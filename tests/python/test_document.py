"""The document and its layer tree, against what `liro info --json` says about the same files."""

import json
import os

import numpy as np
import pytest

import liro

# Documents of every colour mode, PSB, groups, masks, hidden layers, Unicode names.
SAMPLES = sorted(name for name in os.listdir(os.environ.get("LIRO_SAMPLES_DIR", os.path.join(
    os.path.dirname(__file__), "../../samples/psd"))) if name.endswith((".psd", ".psb")))


def bounds_dict(bounds):
    return {"left": bounds.left, "top": bounds.top, "width": bounds.width, "height": bounds.height}


@pytest.mark.parametrize("name", SAMPLES)
def test_every_attribute_matches_the_tools_listing(name, sample, tool):
    listing = tool("info", "--json", sample(name))
    assert listing.returncode == 0, listing.stderr
    info = json.loads(listing.stdout)
    doc = liro.open(sample(name))
    assert doc.info() == info
    assert (doc.format, doc.width, doc.height, doc.mode, doc.depth, doc.channels) == (
        info["format"], info["width"], info["height"], info["colorMode"], info["depth"], info["channels"])
    assert doc.size == (info["width"], info["height"])
    assert doc.warnings == info["warnings"]
    assert doc.decode_type == info["decodeType"]
    assert len(doc) == len(info["layers"])
    for layer, described in zip(doc, info["layers"]):
        assert layer.index == described["index"]
        assert layer.name == described["name"]
        assert layer.kind == described["kind"]
        assert (layer.parent.index if layer.parent else None) == described["parent"]
        assert (layer.clipping_base.index if layer.clipping_base else None) == described["clippingBase"]
        assert layer.visible == described["visible"]
        assert layer.visible_in_document == described["visibleInDocument"]
        assert (layer.opacity, layer.fill_opacity, layer.clipping) == (
            described["opacity"], described["fillOpacity"], described["clipping"])
        assert (layer.effects.present, layer.effects.enabled) == (
            described["effects"]["present"], described["effects"]["enabled"])
        assert bounds_dict(layer.bounds) == described["bounds"]
        assert layer.channels == described["channels"]
        assert layer.warnings == described["warnings"]
        assert [(m.channel, bounds_dict(m.bounds), m.default_color, m.disabled, m.invert,
                 m.position_relative_to_layer, m.applied) for m in layer.masks] == [
            (m["channel"], m["bounds"], m["defaultColor"], m["disabled"], m["invert"],
             m["positionRelativeToLayer"], m["applied"]) for m in described["masks"]]
        if layer.kind != "group":
            assert layer.blend_mode == described["blendMode"]


def test_the_tree_of_a_grouped_document(grouped):
    path, _ = grouped
    doc = liro.open(path)
    assert [layer.index for layer in doc] == list(range(6))
    assert [layer.path for layer in doc.children] == ["Background", "Group", "Clipped"]
    group = doc["Group"]
    assert group.kind == "group" and group.is_group and group.blend_mode == "pass"
    assert [child.name for child in group.children] == ["Sky", "Hidden"]
    assert all(child.parent == group for child in group.children)
    assert doc[1].kind == "groupEnd" and doc[1] not in group.children
    assert doc["Group/Hidden"].visible is False and doc["Group/Hidden"].visible_in_document is False
    clipped = doc["Clipped"]
    assert clipped.clipping and clipped.clipping_base == group and clipped.blend_mode == "mul "
    sky = doc["Group/Sky"]
    assert sky.bounds == doc[2].bounds and tuple(sky.bounds) == (5, 3, 12, 10)
    assert (sky.bounds.right, sky.bounds.bottom) == (17, 13)
    assert [m.channel for m in sky.masks] == [-2] and sky.masks[0].applied
    assert doc[-1] == clipped and "Group/Sky" in doc and "Sky" not in doc
    assert doc.find("Group/Sky") == [sky]
    assert len({sky, doc[2]}) == 1


@pytest.mark.parametrize("key, error", [("Nope", KeyError), ("Group/Nope", KeyError), (6, IndexError), (-7, IndexError)])
def test_missing_layers_raise(grouped, key, error):
    with pytest.raises(error):
        liro.open(grouped[0])[key]


def test_a_repeated_name_path_asks_for_an_index(tmp_path):
    import psdwriter as W

    W.write_psd(tmp_path / "twice.psd", 4, 4, [W.Layer("A", W.gradient(2, 2)), W.Layer("A", W.gradient(2, 2, 1))])
    doc = liro.open(tmp_path / "twice.psd")
    with pytest.raises(KeyError, match="several layers"):
        doc["A"]
    assert [layer.index for layer in doc.find("A")] == [0, 1]


def test_threads_are_checked_and_kept(grouped):
    assert liro.open(grouped[0], threads=3).threads == 3
    assert liro.open(grouped[0]).threads == liro.default_threads()
    for threads in (0, 1025):
        with pytest.raises(ValueError, match="threads"):
            liro.open(grouped[0], threads=threads)


def test_help_and_stubs_describe_the_api():
    import pydoc

    text = pydoc.render_doc(liro, renderer=pydoc.plaintext)
    for name in ("open", "Document", "Layer", "convert_many", "ReadError", "numpy", "composite", "render"):
        assert name in text
    stub = os.path.join(os.path.dirname(liro.__file__), "_liro.pyi")
    assert os.path.exists(stub)
    assert np.dtype(np.uint8)  # numpy is importable beside the module
