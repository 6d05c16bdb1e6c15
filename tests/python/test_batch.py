"""convert_many: every document exported as `liro export` exports it, one result per file, on
several processes, whatever fails."""

import json
import os

import pytest

import liro
import psdwriter as W
from liro.batch import output_folders


def documents(tmp_path, sample):
    good = [sample("mask.psd"), sample("group.psd"), sample("2layers.psb")]
    damaged = tmp_path / "damaged.psd"
    damaged.write_bytes(open(sample("mask.psd"), "rb").read()[:500])
    twin = tmp_path / "twin"
    twin.mkdir()
    W.write_psd(twin / "mask.psd", 8, 8, [W.Layer("Only", W.gradient(8, 8))])
    return good + [str(damaged), str(tmp_path / "missing.psd"), str(twin / "mask.psd")]


def test_each_document_gets_its_result_and_its_folder(tmp_path, sample, tool):
    paths = documents(tmp_path, sample)
    seen = []
    results = liro.convert_many(paths, tmp_path / "out", processes=3, progress=seen.append, png_level="fast")
    assert [result.file for result in results] == paths
    assert sorted(r.file for r in seen) == sorted(paths)
    ok = [r for r in results if r.ok]
    assert [os.path.basename(r.outdir) for r in ok] == ["mask", "group", "2layers", "mask-2"]
    damaged, missing = results[3], results[4]
    assert damaged.error["type"] == "ReadError" and damaged.error["kind"] == "truncated"
    assert missing.error["kind"] == "unreadable" and missing.outdir is None
    for result in ok:
        expected = tmp_path / "tool" / os.path.basename(result.outdir)
        exported = tool("export", result.file, expected, "--png-level", "fast")
        assert exported.returncode == 0
        assert result.manifest == json.loads((expected / "manifest.json").read_text())
        assert sorted(os.listdir(result.outdir)) == sorted(os.listdir(expected))
        for name in os.listdir(expected):
            assert (expected / name).read_bytes() == open(os.path.join(result.outdir, name), "rb").read(), name
    # Only the documents' folders: nothing half-done is left beside them.
    assert sorted(os.listdir(tmp_path / "out")) == ["2layers", "group", "mask", "mask-2"]


def test_a_process_that_dies_costs_only_its_document(tmp_path, sample):
    import crashing

    for name in ("crash-once.psd", "crash-always.psd"):
        (tmp_path / name).write_bytes(open(sample("mask.psd"), "rb").read())
    paths = [sample("group.psd"), str(tmp_path / "crash-once.psd"), str(tmp_path / "crash-always.psd"), sample("2layers.psd")]
    results = liro.convert_many(paths, tmp_path / "out", processes=2, progress=False, _worker=crashing.convert_or_die)
    assert [r.file for r in results] == paths
    assert [r.ok for r in results] == [True, True, False, True]
    assert results[1].attempts == 2 and results[0].attempts in (1, 2)
    assert results[2].error["message"] == "the process converting it died, 3 times on its own"
    assert results[2].attempts == 4  # once beside the others, then three times alone
    assert sorted(name for name in os.listdir(tmp_path / "out") if not name.startswith(".")) == ["2layers", "crash-once", "group"]


def test_the_progress_bar(tmp_path, sample, capsys):
    liro.convert_many([sample("mask.psd")], tmp_path, progress=True)
    assert "1/1" in capsys.readouterr().err


def test_export_options_are_the_tools(tmp_path, sample, tool):
    options = dict(canvas=True, layers=["group/normal", 0], visible_only=True, groups="layers")
    [result] = liro.convert_many([sample("empty-layer.psd")], tmp_path / "out", progress=False, **options)
    exported = tool("export", sample("empty-layer.psd"), tmp_path / "tool", "--canvas", "--layer", "group/normal",
                    "--layer", "0", "--visible-only")
    assert exported.returncode == 0 and result.ok
    assert result.manifest == json.loads((tmp_path / "tool" / "manifest.json").read_text())
    [merged] = liro.convert_many([sample("group.psd")], tmp_path / "merged", progress=False, groups="merged")
    assert merged.manifest["groups"]["merged"] is True


def test_a_second_conversion_replaces_the_first_whole(tmp_path, sample):
    first = liro.convert_many([sample("mask.psd")], tmp_path, progress=False)
    stale = os.path.join(first[0].outdir, "stale.png")
    open(stale, "wb").close()
    [second] = liro.convert_many([sample("mask.psd")], tmp_path, progress=False)
    assert second.ok and not os.path.exists(stale)
    assert sorted(os.listdir(tmp_path)) == ["mask"]


@pytest.mark.parametrize("options, error", [(dict(colour=True), TypeError), (dict(groups="all"), ValueError),
                                            (dict(png_level="tiny"), ValueError)])
def test_unknown_options_are_refused_before_anything_runs(tmp_path, options, error):
    with pytest.raises(error):
        liro.convert_many(["a.psd"], tmp_path / "out", **options)
    assert not (tmp_path / "out").exists()


def test_a_layer_the_document_lacks_is_that_documents_error(tmp_path, sample):
    [result] = liro.convert_many([sample("mask.psd")], tmp_path, progress=False, layers=["Nope"])
    assert result.error["type"] == "Error" and "has no layer with that name path" in result.error["message"]


@pytest.mark.parametrize("paths, names", [
    (["a/x.psd", "b/x.psd", "x.psb", "y.psd"], ["x", "x-2", "x-3", "y"]),
    (["x.psd", "x-2.psd", "b/x.psd"], ["x", "x-2", "x-3"]),
    ([".hidden.psd", "noext"], ["_hidden", "noext"]),
])
def test_folder_names(paths, names):
    assert output_folders(paths) == names


def test_a_folder_stands_for_its_documents(tmp_path, sample, tool):
    folder = tmp_path / "in"
    folder.mkdir()
    for name in ("b.PSD", "a.psb", "notes.txt"):
        (folder / name).write_bytes(open(sample("2layers.psb" if name.endswith("psb") else "mask.psd"), "rb").read())
    (folder / "sub.psd").mkdir()
    results = liro.convert_many([folder], tmp_path / "out", progress=False)
    assert [os.path.basename(r.file) for r in results] == ["a.psb", "b.PSD"] and all(r.ok for r in results)
    exported = tool("export", folder, "-O", tmp_path / "tool")
    assert exported.returncode == 0, exported.stderr
    assert sorted(os.listdir(tmp_path / "tool")) == sorted(os.listdir(tmp_path / "out")) == ["a", "b"]


def test_no_documents():
    assert liro.convert_many([], "unused") == []
