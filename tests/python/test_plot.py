"""The plot commands: each writes a PNG picture of one kind of output, with the axes,
labels and title a report needs; a file of the wrong kind is refused before it is
parsed, saying what it is and which command draws it; a torn file is drawn from its
whole records with a warning."""

import os
import subprocess
import sys

import numpy as np
import pytest

import pemarch_tools as pt
from conftest import DATA, REPO, run_in, with_source_line

pytest.importorskip("matplotlib")
from pemarch_tools import figure_style, plot  # noqa: E402

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def is_picture(path):
    data = path.read_bytes()
    return data.startswith(PNG_SIGNATURE) and len(data) > 10_000


@pytest.fixture(scope="module")
def runs(tmp_path_factory, grid_run, pemarch, archive_tool):
    """Files of every kind: run mode 1 (grid_run), 2, 3 into an archive of three
    frequency cells (40, 50, 60 Hz runs) and into the fallback file, and an input file
    with two environment blocks."""
    text = (DATA / "array.txt").read_text()
    mode2 = run_in(tmp_path_factory.mktemp("mode2"), pemarch, text)
    fallback = run_in(tmp_path_factory.mktemp("fallback"), pemarch,
                      with_source_line(text, "50 20 25 3"))
    archive = tmp_path_factory.mktemp("archive")
    subprocess.run([archive_tool, "create", str(archive / "ARYRESPd.res"), "--elements", "3",
                    "--range", "0.5", "0.5", "1", "--freq", "40", "60", "3", "--depth", "10",
                    "30", "3", "--headings", "360"], check=True)
    for freq in (40, 50, 60):
        run_in(archive, pemarch, with_source_line(text, f"{freq} 20 25 3"))
    return {"fort1": grid_run / "fort.1", "fort2": grid_run / "fort.2",
            "fort3": grid_run / "fort.3", "mode2": mode2 / "fort.3",
            "fallback": fallback / "ARYRESPs.res", "archive": archive / "ARYRESPd.res",
            "blocks": DATA / "two_blocks.txt"}


@pytest.fixture
def drawn(monkeypatch):
    """The figures that the plot commands finish, in order."""
    figures_made = []
    finish = figure_style.finish

    def keep(figure, output, dpi=None):
        figures_made.append(figure)
        return finish(figure, output, dpi)

    monkeypatch.setattr(figure_style, "finish", keep)
    return figures_made


PLOTS = [
    # (command and its files, x label, y label, words of the title)
    (["tl", "fort2", "--input", "fort1"], "range (km)", "transmission loss (dB re 1 m)",
     ["receiver at 19.5 m", "50 Hz", "source at 10 m"]),
    (["field", "fort1", "fort3"], "range (km)", "depth (m)", ["50 Hz, source at 10 m"]),
    (["depth", "fort1", "fort3", "--range", "500"], "transmission loss (dB re 1 m)",
     "depth (m)", ["TL against depth at 0.5082 km", "50 Hz"]),
    (["array", "mode2"], "heading (degrees)", "array element",
     ["TL of each element against heading"]),
    (["array", "fallback", "--abs"], "heading (degrees)", "array element",
     ["|p| of each element against heading"]),
    (["array", "archive", "--frequency", "50", "--source-depth", "20"], "heading (degrees)",
     "array element", ["TL of each element against heading", "50 Hz, 20 m source depth"]),
    (["cell", "archive", "--against", "frequency", "--heading", "90", "--source-depth", "20"],
     "frequency (Hz)", "transmission loss (dB re 1 m)",
     ["TL against frequency: element 1, heading 90 degrees", "20 m source depth"]),
    (["env", "blocks"], "range (km)", "depth (m)", ["Two environment blocks", "40 Hz"]),
]


@pytest.mark.parametrize("args, xlabel, ylabel, title", PLOTS, ids=lambda a: str(a)[:30])
def test_each_plot_has_its_axes_labels_and_title(tmp_path, runs, drawn, args, xlabel, ylabel,
                                                 title):
    output = tmp_path / "plot.png"
    args = [str(runs.get(a, a)) for a in args]
    assert plot.main([*args, "-o", str(output)]) == 0
    assert is_picture(output)
    (figure,) = drawn
    axes = figure.axes[0]
    assert (axes.get_xlabel(), axes.get_ylabel()) == (xlabel, ylabel)
    text = axes.get_title() + (figure._suptitle.get_text() if figure._suptitle else "")
    for words in title:
        assert words in text


def test_plots_draw_the_values_of_the_files(runs, drawn, tmp_path):
    output = str(tmp_path / "p.png")
    assert plot.main(["tl", str(runs["fort2"]), "-o", output]) == 0
    line = drawn[-1].axes[0].lines[0]
    np.testing.assert_array_equal(line.get_ydata(), pt.read_tl(runs["fort2"]).tl_db)
    assert drawn[-1].axes[0].yaxis_inverted()  # loud at the top

    assert plot.main(["cell", str(runs["archive"]), "--against", "frequency", "--heading", "0",
                      "--source-depth", "20", "--element", "2", "-o", output]) == 0
    line = drawn[-1].axes[0].lines[0]
    archive = pt.read_archive(runs["archive"])
    np.testing.assert_array_equal(line.get_xdata(), archive.frequency_hz[0, :, 1, 0])
    np.testing.assert_allclose(line.get_ydata(),
                               pt.transmission_loss(archive.pressure[0, :, 1, 0, 1]))

    assert plot.main(["env", str(runs["blocks"]), "-o", output]) == 0
    env = drawn[-1]
    assert [a.get_xlabel() for a in env.axes[1:]] == [
        "water sound speed (m/s)", "bottom sound speed (m/s)",
        "bottom density (relative to water)", "bottom attenuation (dB per wavelength)"]
    water = env.axes[1]
    labels = [t.get_text() for t in water.get_legend().get_texts()]
    assert labels == ["from 0 km", "from 0.25 km"]  # one curve per block
    source = [l for l in env.axes[0].lines if l.get_label().startswith("source")]
    assert source and source[0].get_ydata()[0] == 15.0


WRONG = [
    (["field", "fort1", "mode2"], "mode2", "this is the array pressures of run mode 2 (unit 3, "
     "text), not a field file (unit 3 of run mode 1): draw it with `pemarch-plot array`"),
    (["tl", "fort3"], "fort3", "this is a field file (unit 3 of run mode 1), not a "
     "transmission-loss file (unit 2 of run mode 1): draw it with "
     "`pemarch-plot field FORT1 FORT3 (or depth)`"),
    (["env", "fort2"], "fort2", "this is a transmission-loss file (unit 2 of run mode 1), not "
     "an input file: draw it with `pemarch-plot tl`"),
    (["cell", "fallback", "--against", "frequency", "--heading", "0"], "fallback",
     "this is an archive fallback file (ARYRESPs.res), not a results archive (ARYRESPd.res): "
     "draw it with `pemarch-plot array`"),
    (["array", "fort1"], "fort1", "this is an input file, not the array pressures of run mode "
     "2 (unit 3, text) or a results archive (ARYRESPd.res) or an archive fallback file "
     "(ARYRESPs.res): draw it with `pemarch-plot env`"),
]


@pytest.mark.parametrize("args, culprit, message", WRONG, ids=lambda a: str(a)[:20])
def test_a_file_of_the_wrong_kind_is_named_before_parsing(tmp_path, runs, capsys, args,
                                                          culprit, message):
    output = tmp_path / "plot.png"
    assert plot.main([*(str(runs.get(a, a)) for a in args), "-o", str(output)]) == 1
    assert capsys.readouterr().err == f"pemarch-plot: {runs[culprit]}: {message}\n"
    assert not output.exists()


def test_torn_and_damaged_field_files(tmp_path, runs, capsys):
    data = runs["fort3"].read_bytes()
    torn = tmp_path / "torn.3"
    torn.write_bytes(data[:-10])
    output = tmp_path / "field.png"
    assert plot.main(["field", str(runs["fort1"]), str(torn), "-o", str(output)]) == 0
    assert capsys.readouterr().err.startswith(f"pemarch-plot: warning: {torn}: record 44 is torn")
    assert is_picture(output)

    damaged = tmp_path / "damaged.3"
    damaged.write_bytes(data[:12] + b"\0\0\0\0" + data[16:])
    assert plot.main(["field", str(runs["fort1"]), str(damaged), "-o", str(tmp_path / "x.png")]) == 1
    assert capsys.readouterr().err.startswith(f"pemarch-plot: {damaged}: record 2: length field 0")


def test_module_command_writes_a_png_without_a_display(tmp_path, runs):
    env = dict(os.environ, PYTHONPATH=str(REPO / "python"), PYTHONDONTWRITEBYTECODE="1")
    env.pop("DISPLAY", None)
    result = subprocess.run(
        [sys.executable, "-m", "pemarch_tools.plot", "field", str(runs["fort1"]),
         str(runs["fort3"]), "-o", "field.png"], cwd=tmp_path, env=env, capture_output=True,
        text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert is_picture(tmp_path / "field.png")


def png_size(path):
    data = path.read_bytes()
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


def test_figures_are_report_ready(tmp_path, runs, drawn):
    # --size and --dpi make the pixels; the extension makes the format.
    png = tmp_path / "field.png"
    assert plot.main(["field", str(runs["fort1"]), str(runs["fort3"]), "-o", str(png),
                      "--size", "6", "3", "--dpi", "200"]) == 0
    assert png_size(png) == (1200, 600)
    for extension, signature in ((".pdf", b"%PDF-"), (".svg", b"<?xml")):
        other = tmp_path / f"field{extension}"
        assert plot.main(["field", str(runs["fort1"]), str(runs["fort3"]), "-o",
                          str(other)]) == 0
        assert other.read_bytes().startswith(signature)
    figure = drawn[0]
    axes = figure.axes[0]
    # The source marker is drawn whole over the axis at 0 km, and the legend stands off
    # the data.
    (source,) = [line for line in axes.lines if line.get_label() == "source"]
    assert not source.get_clip_on() and source.get_zorder() > axes.spines["left"].get_zorder()
    renderer = figure.canvas.get_renderer()
    assert not axes.get_legend().get_window_extent(renderer).overlaps(
        axes.get_window_extent(renderer))
    # Arrows at the ends of the colour bar beyond which values were clipped.
    tl = pt.read_field(runs["fort3"], input_file=runs["fort1"]).tl_db
    for low, high, extend in ((tl.min() + 1, tl.max() - 1, "both"),
                              (tl.min() + 1, tl.max() + 1, "min"),
                              (tl.min() - 1, tl.max() + 1, "neither")):
        assert plot.main(["field", str(runs["fort1"]), str(runs["fort3"]), "-o", str(png),
                          "--tl-limits", str(low), str(high)]) == 0
        assert drawn[-1].axes[0].images[0].colorbar.extend == extend


def test_array_plots_show_the_headings_the_run_had(tmp_path, runs, drawn):
    # Headings 0, 90 and -45: one column each, of one width, labelled with the heading.
    assert plot.main(["array", str(runs["mode2"]), "-o", str(tmp_path / "a.png")]) == 0
    axes = drawn[-1].axes[0]
    assert [t.get_text() for t in axes.get_xticklabels()] == ["-45", "0", "90"]
    edges = axes.collections[0].get_coordinates()[0, :, 0]
    np.testing.assert_allclose(np.diff(edges), 1.0)


OUT_OF_RANGE = [
    (["depth", "fort1", "fort3", "--range", "5000"],
     "range 5000 m lies outside the field records, which stand from 23.1 to 993.301 m"),
    (["array", "archive", "--frequency", "500", "--source-depth", "20"],
     "--frequency 500 lies outside the archive's frequency cells (40 to 60)"),
    (["array", "archive", "--frequency", "50", "--source-depth", "-40"],
     "--source-depth -40 lies outside the archive's source_depth cells (10 to 30)"),
    (["cell", "archive", "--against", "frequency", "--heading", "0", "--element", "4"],
     "--element 4: the archive's records hold elements 1 to 3"),
    (["cell", "archive", "--against", "frequency", "--heading", "45.5",
      "--source-depth", "20"],
     "--heading 45.5: no run wrote a record at a heading of that one-degree cell"),
]


@pytest.mark.parametrize("args, message", OUT_OF_RANGE, ids=lambda a: str(a)[:30])
def test_a_request_outside_the_file_is_refused(tmp_path, runs, capsys, args, message):
    output = tmp_path / "plot.png"
    assert plot.main([*(str(runs.get(a, a)) for a in args), "-o", str(output)]) == 1
    assert message in capsys.readouterr().err
    assert not output.exists()


def test_comparison_figures(tmp_path, runs, drawn, pemarch):
    # Runs of two frequencies: one panel each on one colour scale, or their TL at the
    # receiver on one axis; an archive's frequencies in panels.
    text = runs["fort1"].read_text()
    directories = [run_in(tmp_path / f"f{freq}", pemarch,
                          with_source_line(text, f"{freq} 10.0 19.5")) for freq in (40, 60)]
    out = str(tmp_path / "c.png")
    assert plot.main(["compare", *map(str, directories), "-o", out]) == 0
    panels = [a for a in drawn[-1].axes if a.images]
    assert [a.get_title() for a in panels] == ["40 Hz, source at 10 m", "60 Hz, source at 10 m"]
    assert len({a.images[0].get_clim() for a in panels}) == 1
    assert plot.main(["compare", "--tl", *map(str, directories), "-o", out]) == 0
    labels = [line.get_label() for line in drawn[-1].axes[0].lines]
    assert labels == ["40 Hz, source at 10 m, receiver at 19.5 m",
                      "60 Hz, source at 10 m, receiver at 19.5 m"]
    assert plot.main(["compare", str(runs["archive"]), "--by", "frequency", "--source-depth",
                      "20", "-o", out]) == 0
    assert [a.get_title() for a in drawn[-1].axes if a.get_title()] == [
        "40 Hz", "50 Hz", "60 Hz"]
