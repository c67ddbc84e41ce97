"""Sweeps through a real Slurm: a single-node cluster (munged, slurmctld, slurmd) started
by tests/cluster/slurm-cluster.sh for this module.  The README's Slurm sweep, 24 runs of
mode 3 in a job array, gives the archive of the same sweep through GNU parallel, byte
for byte; inputs that a wrong template makes are refused before anything is submitted
(with --skip-refused the others run, and the refused are reported), and the README's --resume,
once the template is mended, runs only them again and finishes the sweep.  A sweep
interrupted while its job waits leaves the job queued, and --resume refuses to run
beside it."""

import re
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import pemarch_tools as pt
from conftest import DATA, clean_env, with_source_line
from sweep_support import (SWEEP, fixture_daemons, progress_line, readme_block, run_block,
                           scratch_checkout, sweep)

PARALLEL = readme_block("--out build/sweep ")
SLURM = readme_block("--out build/sweep-slurm", "--engine slurm")
RESUME = readme_block("--resume build/sweep-slurm")
N_RUNS = 24


@pytest.fixture(scope="module")
def cluster():
    with fixture_daemons("slurm-cluster.sh", "Slurm (slurm-wlm and munge)") as folder:
        yield {"SLURM_CONF": str(folder / "slurm.conf")}


@pytest.fixture(scope="module")
def reference(tmp_path_factory, pemarch, archive_tool):
    """The archive of the README's sweep through GNU parallel."""
    checkout = scratch_checkout(tmp_path_factory.mktemp("parallel"), pemarch, archive_tool)
    result = run_block(PARALLEL, checkout)
    assert result.returncode == 0, result.stderr
    return checkout / "build" / "sweep" / "ARYRESPd.res"


def task_logs(sweep_dir):
    """The lines of every task log, by job."""
    jobs = {}
    for log in sorted((sweep_dir / "slurm" / "logs").glob("*.txt")):
        job, _ = log.stem.split("-")
        jobs.setdefault(job, []).append(log.read_text())
    return jobs


def test_slurm_sweep_gives_the_archive_of_gnu_parallel(tmp_path, cluster, reference, pemarch,
                                                        archive_tool):
    checkout = scratch_checkout(tmp_path, pemarch, archive_tool)
    result = run_block(SLURM, checkout, env=cluster)
    assert result.returncode == 0, result.stderr
    assert progress_line(result.stderr).startswith(f"sweep: {N_RUNS}/{N_RUNS} runs done, 0 failed")
    sweep_dir = checkout / "build" / "sweep-slurm"
    assert (sweep_dir / "ARYRESPd.res").read_bytes() == reference.read_bytes()
    # Each frequency's four source depths ran in one process; the archive is also that
    # of one process per run.
    assert len(list((sweep_dir / "groups").iterdir())) == 6
    apart = run_block(PARALLEL.replace("--out build/sweep ", "--out build/sweep-apart ")
                      .rstrip() + " --depths-per-run 1", checkout)
    assert apart.returncode == 0, apart.stderr
    assert (checkout / "build" / "sweep-apart" / "ARYRESPd.res").read_bytes() == \
        reference.read_bytes()

    # One job of 6 array tasks (--runs-per-task 4), each with 2 CPUs (--threads 2); every
    # run ran exactly once, in one of them.
    (job, logs), = task_logs(sweep_dir).items()
    assert len(logs) == 6
    assert all("PEMARCH_THREADS=2" in log.splitlines()[0] for log in logs)
    ran = re.findall(r"/runs/(\S+): exit status 0$", "".join(logs), flags=re.M)
    assert sorted(ran) == sorted(p.parent.name for p in sweep_dir.glob("runs/*/fort.1"))
    assert len(ran) == N_RUNS


def test_failed_runs_are_reported_and_resume_finishes_them(tmp_path, cluster, reference,
                                                            pemarch, archive_tool):
    checkout = scratch_checkout(tmp_path, pemarch, archive_tool)
    template = checkout / "examples" / "archive" / "input.txt"
    good = template.read_text()
    # A grid of 35 m instead of 200 m: the sources at 40 m lie below it, and those six
    # runs refuse their input.
    broken = good.replace("\n200.0 0.2 10 100.0", "\n35.0 0.2 10 100.0")
    assert broken != good
    template.write_text(broken)
    # pemarch --check refuses those six inputs before anything is submitted.
    stopped = run_block(SLURM, checkout, env=cluster)
    assert stopped.returncode == 1
    assert "sweep: 6 of 24 runs would be refused; nothing was run" in stopped.stderr
    assert not task_logs(checkout / "build" / "sweep-slurm")
    # With --skip-refused the other 18 run in the job, and the six are reported.
    failed = run_block("rm -rf build/sweep-slurm\n" + SLURM.rstrip() + " --skip-refused",
                       checkout, env=cluster)
    assert failed.returncode == 1
    refused = re.findall(r"^sweep: (f\d+_s40): refused by pemarch --check: Source depth must "
                         r"be at least 0 and below 35,", failed.stderr, flags=re.M)
    assert len(refused) == 12, failed.stderr  # before the job, and in the report
    refused = sorted(set(refused))
    assert "sweep: 6 of 24 runs without a good result" in failed.stderr
    assert progress_line(failed.stderr).startswith("sweep: 18/18 runs done, 0 failed")

    sweep_dir = checkout / "build" / "sweep-slurm"
    before = pt.read_archive(sweep_dir / "ARYRESPd.res")
    template.write_text(good)
    resumed = run_block(RESUME, checkout, env=cluster)
    assert resumed.returncode == 0, resumed.stderr
    assert "18 of 24 runs have their results; 6 to run" in resumed.stdout
    assert progress_line(resumed.stderr).startswith("sweep: 6/6 runs done, 0 failed")

    # The second job ran the six refused runs and nothing else.
    _, (_, second_logs) = sorted(task_logs(sweep_dir).items(), key=lambda job: int(job[0]))
    again = re.findall(r"/runs/(\S+): exit status 0$", "".join(second_logs), flags=re.M)
    assert sorted(again) == sorted(refused)

    # The archive is complete: the records of the runs made again are those of the
    # mended template, the others are as the first job left them.
    after = pt.read_archive(sweep_dir / "ARYRESPd.res")
    mended = pt.read_archive(reference)
    assert after.written.sum() == mended.written.sum() == 4 * N_RUNS
    made_again = after.written[:, :, 3]  # depth cell 4: the sources at 40 m
    assert made_again.sum() == 4 * 6 and (after.source_depth_m[:, :, 3][made_again] == 40).all()
    np.testing.assert_array_equal(after.pressure[:, :, 3], mended.pressure[:, :, 3])
    np.testing.assert_array_equal(after.header[:, :, 3], mended.header[:, :, 3])
    np.testing.assert_array_equal(after.pressure[:, :, :3], before.pressure[:, :, :3])
    np.testing.assert_array_equal(after.header[:, :, :3], before.header[:, :, :3])


def test_an_interrupted_sweep_leaves_its_job_and_resume_waits_for_it(tmp_path, cluster, pemarch,
                                                                     archive_tool):
    template = tmp_path / "template.txt"
    template.write_text(with_source_line((DATA / "array.txt").read_text(), "50 20 25 3"))
    out = tmp_path / "sweep"
    # The job may begin in an hour only: sweep.py is interrupted while it waits.
    waiting = subprocess.Popen(
        [sys.executable, str(SWEEP), str(template), "--out", str(out), "--engine", "slurm",
         "--freq", "50", "60", "--source-depth", "20", "--sbatch-option=--begin=now+3600",
         "--program", pemarch, "--archive-tool", archive_tool],
        env={**clean_env(), **cluster}, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        text=True)
    marks = out / "slurm" / "jobs"
    for _ in range(300):
        if marks.is_dir() and list(marks.iterdir()):
            break
        time.sleep(0.1)
    (job,) = [mark.name for mark in marks.iterdir()]
    waiting.send_signal(signal.SIGINT)
    _, stderr = waiting.communicate(timeout=60)
    assert waiting.returncode == 130
    assert f"sweep: job {job} stays in the queue (scancel {job} stops it)" in stderr

    refused = sweep("--resume", out, env=cluster)
    assert refused.returncode == 1
    assert f"sweep: job {job} of this sweep is still in the Slurm queue" in refused.stderr

    subprocess.run(["scancel", job], env={**clean_env(), **cluster}, check=True, timeout=60)
    finished = sweep("--resume", out, "--engine", "parallel", env=cluster)
    assert finished.returncode == 0, finished.stderr
    assert "0 of 2 runs have their results; 2 to run" in finished.stdout
    assert pt.read_archive(out / "ARYRESPd.res").written.sum() == 2 * 3
