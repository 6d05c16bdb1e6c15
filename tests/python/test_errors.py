"""Damaged and unreadable files raise exceptions with the tool's message and error kind."""

import pickle

import numpy as np
import pytest

import liro
import psdwriter as W


def damaged(tmp_path, how):
    content = W.write_psd(tmp_path / "good.psd", 8, 8, [W.Layer("Only", W.gradient(8, 8))])
    path = tmp_path / f"{how}.psd"
    if how == "truncated":
        content = content[:200]
    elif how == "signature":
        content = b"8BPX" + content[4:]
    elif how == "version":
        content = content[:4] + b"\0\x07" + content[6:]
    path.write_bytes(content)
    return path


@pytest.mark.parametrize("how, kind", [("truncated", "truncated"), ("signature", "badSignature"),
                                       ("version", "unsupported")])
def test_damaged_files_raise_the_tools_read_error(tmp_path, tool, how, kind):
    path = damaged(tmp_path, how)
    with pytest.raises(liro.ReadError) as raised:
        liro.open(path)
    error = raised.value
    assert error.kind == kind and error.type == "ReadError"
    assert isinstance(error, liro.Error)
    listed = tool("info", path)
    assert listed.returncode == 1
    assert listed.stderr == f"liro: {error}\n"
    assert str(error) == error.message and error.message.startswith(str(path) + ": ")


@pytest.mark.parametrize("target", ["missing.psd", "."])
def test_what_is_not_a_readable_file(tmp_path, target):
    with pytest.raises(liro.ReadError) as raised:
        liro.open(tmp_path / target)
    assert raised.value.kind == "unreadable"


def test_a_layer_whose_channel_data_is_damaged(tmp_path, tool):
    pixels = W.gradient(8, 8)
    content = bytearray(W.write_psd(tmp_path / "good.psd", 8, 8, [W.Layer("Only", pixels)]))
    # The first channel's compression field becomes RLE: its raw bytes are no RLE table.
    at = bytes(content).index(pixels[:, :, 3].tobytes()) - 2
    content[at:at + 2] = b"\0\x01"
    path = tmp_path / "channel.psd"
    path.write_bytes(bytes(content))
    doc = liro.open(path)  # the structure is sound: listing works
    with pytest.raises(liro.ReadError) as raised:
        doc[0].numpy()
    exported = tool("export", path, tmp_path / "out")
    assert exported.returncode == 1
    assert f"liro: {raised.value}\n" in exported.stderr


def test_a_mode_the_library_does_not_decode(sample):
    doc = liro.open(sample("colormodes-4x4_16bit_multichannel.psd"))
    assert doc.mode == "Multichannel" and doc.decode_type is None
    for call in (doc.composite, doc.render, lambda: doc.save("never.png")):
        with pytest.raises(liro.UnsupportedError, match="Multichannel at 16 bits is not one the library decodes"):
            call()


def test_errors_cross_processes_whole():
    error = liro.ReadError("doc.psd: header: cut short", "truncated", "ReadError")
    again = pickle.loads(pickle.dumps(error))
    assert type(again) is liro.ReadError and (again.kind, again.message, again.type) == (error.kind, error.message, "ReadError")


def test_an_unwritable_png_is_an_error(grouped, tmp_path):
    doc = liro.open(grouped[0])
    with pytest.raises(liro.Error):
        doc.save(tmp_path / "no-such-folder" / "x.png")
    assert np.any(doc.composite())
