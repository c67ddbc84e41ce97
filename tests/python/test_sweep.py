"""Sweeps on GNU parallel: 3 frequencies x 2 source depths of a run-mode-3 template fill
one archive, every cell written once, with the same records as the same runs made one at
a time; runs that write their own archives, merged afterwards, give the same file.  A
sweep with refused runs is finished by --resume once the template is mended, running
only those again; --resume refuses what would spoil the sweep.  The job script that
--prepare-only writes for Slurm is the one the README describes."""

import re
import subprocess
import sys

import numpy as np
import pytest

import pemarch_tools as pt
from conftest import DATA, REPO, run_in, with_source_line
from sweep_support import progress_line, readme_block, run_block, scratch_checkout
from sweep_support import sweep as run_sweep

FREQS = [40.0, 50.0, 60.0]
SOURCES = [10.0, 20.0]
HEADING_CELLS = [0, 90, 315]  # headings 0, 90 and -45 degrees, zero-based cells


def sweep(tmp_path, pemarch, archive_tool, name, *options):
    template = tmp_path / "template.txt"
    template.write_text(with_source_line((DATA / "array.txt").read_text(), "50 20 25 3"))
    out = tmp_path / name
    result = subprocess.run(
        [sys.executable, str(REPO / "tools" / "sweep" / "sweep.py"), str(template), "--out",
         str(out), "--freq", "40:60:3", "--source-depth", *map(str, SOURCES), "-j", "3",
         "--program", pemarch, "--archive-tool", archive_tool, *options],
        capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    return out


@pytest.fixture(scope="module")
def shared(tmp_path_factory, pemarch, archive_tool):
    return sweep(tmp_path_factory.mktemp("sweep"), pemarch, archive_tool, "shared")


def test_sweep_fills_every_cell_once_as_single_runs_do(tmp_path, shared, pemarch):
    archive = pt.read_archive(shared / "ARYRESPd.res")
    assert archive.header.shape[:4] == (360, 3, 2, 1)
    # 18 records written into 18 distinct cells: no run wrote over another's record.
    assert archive.written.sum() == len(FREQS) * len(SOURCES) * len(HEADING_CELLS)
    assert archive.written[HEADING_CELLS].all()

    text = (DATA / "array.txt").read_text()
    for f, freq in enumerate(FREQS):
        for d, source in enumerate(SOURCES):
            single = run_in(tmp_path / f"{freq:g}-{source:g}", pemarch,
                            with_source_line(text, f"{freq} {source} 25 3"))
            fallback = pt.read_fallback(single / "ARYRESPs.res")
            for k, h in enumerate(HEADING_CELLS):
                cell = (h, f, d, 0)
                np.testing.assert_array_equal(archive.pressure[cell], fallback.pressure[k])
                np.testing.assert_array_equal(archive.header[cell][:5], fallback.header[k][:5])
                assert archive.frequency_hz[cell] == freq and archive.source_depth_m[cell] == source


def test_runs_with_their_own_archives_merge_into_the_same_file(tmp_path, shared, pemarch,
                                                              archive_tool):
    separate = sweep(tmp_path, pemarch, archive_tool, "separate", "--archive", "separate")
    assert (separate / "ARYRESPd.res").read_bytes() == (shared / "ARYRESPd.res").read_bytes()


def test_every_input_is_checked_before_any_run_starts(tmp_path, pemarch, archive_tool):
    template = tmp_path / "template.txt"
    template.write_text(with_source_line((DATA / "array.txt").read_text(), "50 20 25 3"))
    out = tmp_path / "out"
    result = run_sweep(template, "--out", out, "--freq", 50, "--source-depth", 20, 100,
                       "--program", pemarch, "--archive-tool", archive_tool)
    # A source at 100 m lies below the 80 m grid: pemarch --check refuses that input, and
    # nothing runs, not even the run it passes.
    assert result.returncode == 1
    assert result.stderr.splitlines() == [
        "sweep: f50_s100: refused by pemarch --check: Source depth must be at least 0 and "
        "below 80, found 100.0000",
        "sweep: 1 of 2 runs would be refused; nothing was run (mend the template, or give "
        "--skip-refused to run the others)"]
    assert not list(out.glob("runs/*/exit-status.txt")) and not (out / "joblog.txt").exists()


def test_notes_and_warnings_of_the_runs_are_no_failures(tmp_path, pemarch, archive_tool):
    # A grid of 0.05 m: auto computes in double and notes it; each run goes on.
    text = with_source_line((DATA / "array.txt").read_text(), "50 20 25 3")
    fine = text.replace("\n80.0 0.5 5 40.0", "\n80.0 0.05 5 40.0")
    assert fine != text
    template = tmp_path / "template.txt"
    template.write_text(fine)
    out = tmp_path / "out"
    result = run_sweep(template, "--out", out, "--freq", 40, 50, "--source-depth", 20,
                       "--program", pemarch, "--archive-tool", archive_tool)
    assert result.returncode == 0, result.stderr
    consoles = [p.read_text() for p in sorted(out.glob("runs/*/console.txt"))]
    assert len(consoles) == 2 and all(c.strip().startswith("Precision: double") for c in consoles)
    assert pt.read_archive(out / "ARYRESPd.res").written.sum() == 2 * 3


def test_a_run_that_fails_after_its_check_is_reported(tmp_path, pemarch, archive_tool):
    # A program that passes the check and then fails: the sweep names the run, its status
    # and its words, and the other run is good.
    program = tmp_path / "pemarch"
    program.write_text(f"#!/bin/sh\ncase \"$1:$(sed -n 2p fort.1 2>/dev/null)\" in\n"
                       f"  :'50 30 '*) echo 'pemarch: severe (38): error during write' >&2; "
                       f"exit 38;;\n  *) exec {pemarch} \"$@\";;\nesac\n")
    program.chmod(0o755)
    template = tmp_path / "template.txt"
    template.write_text(with_source_line((DATA / "array.txt").read_text(), "50 20 25 3"))
    result = run_sweep(template, "--out", tmp_path / "out", "--freq", 50, "--source-depth",
                       20, 30, "--program", program, "--archive-tool", archive_tool,
                       "--depths-per-run", 1)
    assert result.returncode == 1
    assert ("sweep: f50_s30: exit status 38: pemarch: severe (38): error during write"
            in result.stderr.splitlines())
    assert "f50_s20" not in result.stderr
    assert "sweep: 1 of 2 runs without a good result" in result.stderr


@pytest.mark.parametrize("archive", ["shared", "separate"])
def test_resume_runs_again_only_the_runs_that_failed(tmp_path, pemarch, archive_tool, archive):
    template = tmp_path / "template.txt"
    text = with_source_line((DATA / "array.txt").read_text(), "50 20 25 3")
    template.write_text(text)
    out = tmp_path / "out"
    first = run_sweep(template, "--out", out, "--freq", "40:60:3", "--source-depth", 20, 100,
                      "--archive", archive, "--program", pemarch, "--archive-tool",
                      archive_tool, "--skip-refused")
    # The sources at 100 m lie below the 80 m grid: those three inputs are refused, and
    # with --skip-refused the other three run.
    assert first.returncode == 1
    refused = re.findall(r"^sweep: (\S+): refused by pemarch --check: Source depth must be",
                         first.stderr, flags=re.M)
    assert refused == ["f40_s100", "f50_s100", "f60_s100"] * 2  # before, and in the report
    assert progress_line(first.stderr).startswith("sweep: 3/3 runs done, 0 failed")
    before = pt.read_archive(out / "ARYRESPd.res")
    assert before.written[:, :, 0].sum() == 9 and not before.written[:, :, 1].any()

    mended = text.replace("\n80.0 0.5 5 40.0", "\n120.0 0.5 5 40.0")
    assert mended != text
    template.write_text(mended)
    second = run_sweep("--resume", out)
    assert second.returncode == 0, second.stderr
    assert "3 of 6 runs have their results; 3 to run" in second.stdout
    assert progress_line(second.stderr).startswith("sweep: 3/3 runs done, 0 failed")
    joblog = (out / "joblog.txt").read_text()
    ran = re.findall(r"cd \S+/runs/(\S+) &&", joblog)
    assert len(ran) == 6 and sorted(ran[3:]) == refused[:3]

    after = pt.read_archive(out / "ARYRESPd.res")
    assert after.written.sum() == 18 and after.written[HEADING_CELLS].all()
    np.testing.assert_array_equal(after.header[:, :, 0], before.header[:, :, 0])
    np.testing.assert_array_equal(after.pressure[:, :, 0], before.pressure[:, :, 0])
    assert (after.source_depth_m[:, :, 1][after.written[:, :, 1]] == 100).all()


def test_resume_refuses_what_would_spoil_the_sweep(tmp_path, pemarch, archive_tool):
    template = tmp_path / "template.txt"
    text = with_source_line((DATA / "array.txt").read_text(), "50 20 25 3")
    template.write_text(text)
    out = tmp_path / "out"
    made = run_sweep(template, "--out", out, "--freq", 40, 50, "--source-depth", 20,
                     "--engine", "slurm", "--program", pemarch, "--archive-tool",
                     archive_tool, "--prepare-only")
    assert made.returncode == 0, made.stderr
    cases = [  # (template text, arguments, exit status, message)
        (text.replace("\n90.0\n", "\n91.0\n"), ["--resume", out], 1,
         "sweep: the template's elements, headings or maximum range changed"),
        (text, ["--resume", out, "--freq", 60], 2, "--freq cannot be given with it"),
        (text, ["--resume", out, "--sshloginfile", "hosts.txt"], 1,
         "sweep: --sshloginfile is an option of --engine parallel, and this sweep runs on slurm"),
        (text, ["--resume", tmp_path], 1, "holds no sweep: sweep.json is missing"),
    ]
    for template_text, arguments, status, message in cases:
        template.write_text(template_text)
        result = run_sweep(*arguments, "--prepare-only")
        assert (result.returncode, message in result.stderr) == (status, True), result.stderr


def test_prepare_only_writes_the_job_script_of_the_readme(tmp_path, pemarch, archive_tool):
    checkout = scratch_checkout(tmp_path, pemarch, archive_tool)
    block = readme_block("--prepare-only", "--engine slurm")
    result = run_block(block, checkout)
    assert result.returncode == 0, result.stderr
    sweep_dir = checkout / "build" / "sweep-by-hand"
    script = (sweep_dir / "slurm" / "sweep.sbatch").read_text()
    assert result.stdout.endswith(script)  # the block shows it
    options = re.findall(r"^#SBATCH (\S+)$", script, flags=re.M)
    assert options[1:5] == ["--array=1-3", "--cpus-per-task=2",
                            f"--output={sweep_dir}/slurm/logs/%A-%a.txt", "--partition=compute"]
    assert options[5:] == ["--account=ocean", "--time=0:30:00", "--mem-per-cpu=1G"]
    assert f"sbatch {sweep_dir}/slurm/sweep.sbatch" in result.stdout
    assert 'export PEMARCH_THREADS="${SLURM_CPUS_PER_TASK:-1}"' in script
    # 24 runs to do, the four source depths of each frequency in one process: 6
    # processes, 2 (8 runs) in each task; nothing has run.
    todo = (sweep_dir / "todo.txt").read_text().splitlines()
    assert len(todo) == 6 and "* 2 + 1 ))" in script
    assert (sweep_dir / "groups" / "f50_s10-40" / "depths.txt").read_text() == "10,20,30,40\n"
    assert not list(sweep_dir.glob("runs/*/exit-status.txt"))
    assert pt.read_archive(sweep_dir / "ARYRESPd.res").written.sum() == 0


def test_own_archive_that_cannot_be_merged_is_the_problem_of_its_run(tmp_path, archive_tool):
    # Three runs' own archives, the second made for another element count: the batch is
    # refused, the others are merged one by one and removed, the second is named.
    from pemarch_tools.sweep import checks as sweep_checks
    from pemarch_tools.sweep.plan import Run

    def create(path, elements):
        subprocess.run([archive_tool, "create", str(path), "--elements", str(elements),
                        "--range", "1", "1", "1", "--freq", "40", "60", "3", "--depth", "10",
                        "10", "1", "--headings", "1"], check=True, capture_output=True)

    shared = tmp_path / "ARYRESPd.res"
    create(shared, 2)
    runs = []
    for k, elements in enumerate([2, 3, 2]):
        run = Run(40.0 + 10 * k, 10.0, 25.0, tmp_path / f"run{k}")
        run.dir.mkdir()
        create(run.dir / "ARYRESPd.res", elements)
        with open(run.dir / "ARYRESPd.res", "r+b") as own:  # a record in the run's own cell
            own.seek((2 + k - 1) * (80 + 8 * elements))
            own.write(np.float32([1.0, 0.0, 40 + 10 * k]).tobytes())
        runs.append(run)

    class OneArchive:  # what the merge reads of a Sweep
        @staticmethod
        def archive(rcv):
            return shared

    OneArchive.archive_tool = archive_tool
    problems = {}
    sweep_checks.merge_own_archives(OneArchive, runs, problems)
    assert list(problems) == [runs[1]] and "cannot be merged" in problems[runs[1]]
    assert (runs[1].dir / "ARYRESPd.res").exists()
    assert not any((runs[k].dir / "ARYRESPd.res").exists() for k in (0, 2))
    archive = pt.read_archive(shared)
    assert list(archive.written_cells[:, 1]) == [1, 3]


@pytest.mark.parametrize("archive", ["shared", "separate"])
def test_depths_in_one_process_give_the_archive_of_one_run_per_pair(tmp_path, shared, pemarch,
                                                                    archive_tool, archive):
    # The runs of each frequency share a process (pemarch --source-depths); the archive
    # is that of one process per run, byte for byte.
    grouped = sweep(tmp_path, pemarch, archive_tool, "grouped", "--archive", archive)
    assert len(list((grouped / "groups").iterdir())) == len(FREQS)
    apart = sweep(tmp_path, pemarch, archive_tool, "apart", "--archive", archive,
                  "--depths-per-run", "1")
    assert not (apart / "groups").exists()
    for out in (grouped, apart):
        assert (out / "ARYRESPd.res").read_bytes() == (shared / "ARYRESPd.res").read_bytes()


@pytest.mark.parametrize("deck, mode", [("two_blocks.txt", 1), ("array.txt", 2)])
def test_depths_in_one_process_give_each_run_its_own_files(tmp_path, pemarch, deck, mode):
    # Run modes 1 and 2: the process writes each depth's files into its run's directory.
    template = tmp_path / "template.txt"
    template.write_text((DATA / deck).read_text())
    outs = {}
    for name, per_run in (("grouped", "16"), ("apart", "1")):
        result = run_sweep(template, "--out", tmp_path / name, "--freq", 40, 45,
                           "--source-depth", 10, 12.5, 15, "--program", pemarch,
                           "--depths-per-run", per_run)
        assert result.returncode == 0, result.stderr
        outs[name] = tmp_path / name
    runs = sorted(p.name for p in (outs["apart"] / "runs").iterdir())
    assert len(runs) == 6 and len(list((outs["grouped"] / "groups").iterdir())) == 2
    names = ("fort.2", "fort.3") if mode == 1 else ("fort.3",)
    for run in runs:
        for name in names:
            assert ((outs["grouped"] / "runs" / run / name).read_bytes()
                    == (outs["apart"] / "runs" / run / name).read_bytes()), (run, name)


def test_a_group_that_failed_is_run_again_whole_by_resume(tmp_path, shared, pemarch,
                                                          archive_tool):
    # The process of the 40 Hz group fails; --resume with the program runs that group
    # again, and the archive is that of the sweep that never failed.
    program = tmp_path / "pemarch"
    program.write_text(f"#!/bin/sh\ncase \"$1:$(sed -n 2p fort.1 2>/dev/null)\" in\n"
                       f"  --source-depths:'40 '*) echo 'pemarch: severe (38): error during "
                       f"write' >&2; exit 38;;\n  *) exec {pemarch} \"$@\";;\nesac\n")
    program.chmod(0o755)
    template = tmp_path / "template.txt"
    template.write_text(with_source_line((DATA / "array.txt").read_text(), "50 20 25 3"))
    out = tmp_path / "out"
    failed = run_sweep(template, "--out", out, "--freq", "40:60:3", "--source-depth",
                       *SOURCES, "-j", "3", "--program", program, "--archive-tool",
                       archive_tool)
    assert failed.returncode == 1
    assert re.findall(r"^sweep: (\S+): exit status 38", failed.stderr, flags=re.M) == [
        "f40_s10", "f40_s20"]
    resumed = run_sweep("--resume", out, "--program", pemarch)
    assert resumed.returncode == 0, resumed.stderr
    assert "4 of 6 runs have their results; 2 to run" in resumed.stdout
    assert (out / "ARYRESPd.res").read_bytes() == (shared / "ARYRESPd.res").read_bytes()


@pytest.mark.parametrize("archive", ["shared", "separate"])
def test_a_depth_its_group_refused_fails_alone_and_resume_runs_only_it(tmp_path, pemarch,
                                                                       archive_tool, archive):
    # A program whose check passes every input: the source at 80 m reaches the group's
    # process, which refuses that depth alone (the 80 m grid ends there) and archives
    # the others.  Only its run failed; --resume, with the template mended, runs it alone.
    program = tmp_path / "pemarch"
    program.write_text(f"#!/bin/sh\nif [ \"$1\" = --check ]; then {pemarch} \"$@\" | "
                       f"grep -v '^error: '; exit 0; fi\nexec {pemarch} \"$@\"\n")
    program.chmod(0o755)
    template = tmp_path / "template.txt"
    text = with_source_line((DATA / "array.txt").read_text(), "50 20 25 3")
    template.write_text(text)
    out = tmp_path / "out"
    first = run_sweep(template, "--out", out, "--freq", 50, "--source-depth", 20, 50, 80,
                      "--archive", archive, "--program", program, "--archive-tool",
                      archive_tool)
    assert first.returncode == 1
    assert len(list((out / "groups").iterdir())) == 1  # the three depths in one process
    failed = re.findall(r"^sweep: (f\S+): (?!warning: )(.*)$", first.stderr, flags=re.M)
    assert failed == [("f50_s80", "Source depth must be at least 0 and below 80, found   "
                       "80.00000")], first.stderr
    assert "sweep: 1 of 3 runs without a good result" in first.stderr
    assert progress_line(first.stderr).startswith("sweep: 3/3 runs done, 1 failed")
    before = pt.read_archive(out / "ARYRESPd.res")
    assert before.written[HEADING_CELLS][:, 0, :2].all() and not before.written[:, :, 2].any()

    template.write_text(text.replace("\n80.0 0.5 5 40.0", "\n120.0 0.5 5 40.0"))
    second = run_sweep("--resume", out, "--program", pemarch)
    assert second.returncode == 0, second.stderr
    assert "2 of 3 runs have their results; 1 to run" in second.stdout
    ran = re.findall(r"cd \S+/(?:runs|groups)/(\S+) &&", (out / "joblog.txt").read_text())
    assert ran[1:] == ["f50_s80"]
    after = pt.read_archive(out / "ARYRESPd.res")
    assert after.written.sum() == 9 and after.written[HEADING_CELLS].all()
    np.testing.assert_array_equal(after.pressure[:, :, :2], before.pressure[:, :, :2])
    assert (after.source_depth_m[:, :, 2][after.written[:, :, 2]] == 80).all()
