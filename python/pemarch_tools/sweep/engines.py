"""The engines that run a sweep's runs: GNU parallel, here or on the machines of an
ssh login file, and Slurm, as one job array; and the progress line shown while they
work, taken from the runs' status files so that it reads the same for both."""

from __future__ import annotations

import math
import pathlib
import shlex
import shutil
import subprocess
import sys
import time

from .checks import ended_status, run_problem
from .groups import DEPTHS, MEMBERS
from ..outcome import REPORT
from .plan import CONSOLE, STATUS, TODO, Run, Sweep, SweepError

SLURM_DIR = "slurm"  # the job script, the per-task logs and the submitted jobs
JOB_SCRIPT = "sweep.sbatch"
RUNS_PER_TASK = 10  # runs one after the other in each array task, by default
MAX_ARRAY_SIZE = 1001  # Slurm's default; the cluster's own is asked for when it answers
POLL_SECONDS = 2.0
ANSWER_SECONDS = 60  # how long a Slurm command may take to answer


def clock(seconds: float) -> str:
    seconds = int(round(seconds))
    return f"{seconds // 3600}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"


class Progress:
    """Runs done of the total, failures, time elapsed and an estimate of the time left.

    On a terminal the line is redrawn in place; otherwise a line is printed when the
    count has changed, at most every `every` seconds, and always at the end."""

    def __init__(self, runs: list[Run], mode: int, stream=sys.stderr, every: float = 15.0):
        self.pending = list(runs)
        self.total = len(runs)
        self.mode = mode
        self.done = self.failed = 0
        self.start = time.monotonic()
        self.stream = stream
        self.tty = stream.isatty()
        self.every = every
        self.shown_at = -math.inf
        self.shown = None

    def poll(self) -> None:
        still = []
        for run in self.pending:
            if ended_status(run) is None:
                still.append(run)
                continue
            self.done += 1
            if run_problem(run, self.mode):
                self.failed += 1
        self.pending = still

    def line(self, note: str = "", final: bool = False) -> str:
        elapsed = time.monotonic() - self.start
        text = (f"{self.done}/{self.total} runs done, {self.failed} failed, "
                f"{clock(elapsed)} elapsed")
        if 0 < self.done < self.total and not final:
            text += f", about {clock(elapsed / self.done * (self.total - self.done))} to go"
        return f"sweep: {text}" + (f" ({note})" if note else "")

    def show(self, note: str = "", final: bool = False) -> None:
        self.poll()
        line = self.line(note, final)
        now = time.monotonic()
        changed = (self.done, self.failed) != self.shown
        if self.tty:
            self.stream.write("\r\033[K" + line + ("\n" if final else ""))
        elif final or (changed and now - self.shown_at >= self.every):
            self.stream.write(line + "\n")
            self.shown, self.shown_at = (self.done, self.failed), now
        self.stream.flush()


def job_command(sweep: Sweep, threads: int | None = None) -> str:
    """The shell command (POSIX sh) of one process, in its directory: FORT1..FORT3 must
    not redirect its units; a group's directory names its source depths and its runs
    (`groups`), whose directories get the group's console, then its exit status; the
    exit status is written last, once the process has ended."""
    program = f"PEMARCH_REPORT={REPORT} {shlex.quote(sweep.program)}"
    if threads:
        program = f"PEMARCH_THREADS={int(threads)} {program}"
    return (f"unset FORT1 FORT2 FORT3 && {{ rm -f {REPORT}; if [ -f {DEPTHS} ]; then {program} "
            f"--source-depths \"$(cat {DEPTHS})\" > {CONSOLE} 2>&1; else {program} > {CONSOLE} "
            f"2>&1; fi; s=$?; if [ -f {MEMBERS} ]; then while IFS= read -r run; do "
            f"cp {CONSOLE} \"$run/{CONSOLE}\" && {{ [ ! -f {REPORT} ] || cp {REPORT} "
            f"\"$run/{REPORT}\"; }} && echo $s > \"$run/{STATUS}\"; done < {MEMBERS}; "
            f"fi; echo $s > {STATUS}; }}")


# --- GNU parallel -------------------------------------------------------------------------


def gnu_parallel() -> str:
    path = shutil.which("parallel")
    if path:
        version = subprocess.run([path, "--version"], capture_output=True, text=True,
                                 stdin=subprocess.DEVNULL)
        if version.stdout.startswith("GNU parallel"):
            return path
    raise SweepError("GNU parallel is needed (on Debian: apt-get install parallel)")


def run_parallel(sweep: Sweep, progress: Progress) -> None:
    """Runs the processes listed in TODO with GNU parallel; its job log,
    DIR/joblog.txt, gains a line per process at every attempt."""
    options = sweep.engine
    command = [gnu_parallel(), "--will-cite", "--joblog", f"+{sweep.root / 'joblog.txt'}",
               "--arg-file", str(sweep.root / TODO)]
    if options.get("jobs"):
        command += ["-j", str(options["jobs"])]
    if options.get("sshloginfile"):
        command += ["--sshloginfile", options["sshloginfile"]]
    job = subprocess.Popen(command + [f"cd {{}} && {job_command(sweep, options.get('threads'))}"],
                           stdin=subprocess.DEVNULL)
    try:
        while True:
            try:
                job.wait(timeout=1.0)
                break
            except subprocess.TimeoutExpired:
                progress.show()
    except KeyboardInterrupt:
        job.wait()  # parallel has had the interrupt too, and stops its jobs
        raise
    progress.show(final=True)


# --- Slurm --------------------------------------------------------------------------------


def slurm_command(name: str) -> str:
    path = shutil.which(name)
    if not path:
        raise SweepError(f"{name} not found: --engine slurm needs the Slurm client commands "
                         "on this machine (or give --prepare-only and submit by hand)")
    return path


def max_array_size() -> int:
    """The cluster's MaxArraySize (array task ids run up to one below it)."""
    scontrol = shutil.which("scontrol")
    if scontrol:
        try:
            result = subprocess.run([scontrol, "show", "config"], capture_output=True,
                                    text=True, stdin=subprocess.DEVNULL, timeout=ANSWER_SECONDS)
        except subprocess.TimeoutExpired:
            return MAX_ARRAY_SIZE
        for line in result.stdout.splitlines():
            key, _, value = line.partition("=")
            if key.strip() == "MaxArraySize" and value.strip().isdigit():
                return int(value.strip())
    return MAX_ARRAY_SIZE


def task_layout(n_lines: int, lines_per_task: int) -> tuple[int, int]:
    """Number of array tasks and processes (lines of TODO) per task: at most
    `lines_per_task` in a task, tasks as evenly filled as the count allows, and no more
    tasks than the array takes."""
    tasks = min(math.ceil(n_lines / lines_per_task), max_array_size() - 1)
    tasks = max(1, tasks)
    return tasks, math.ceil(n_lines / tasks)


def members(directory: pathlib.Path) -> list[str]:
    """The run directories of a process's directory: a group's runs, or itself."""
    listed = directory / MEMBERS
    return listed.read_text().split("\n")[:-1] if listed.exists() else [str(directory)]


def write_job_script(sweep: Sweep, work: list[pathlib.Path], n_runs: int) -> pathlib.Path:
    """Writes the job-array script that runs the TODO list (`work`, the directories of
    its processes): array task t runs lines (t - 1) k + 1 .. t k of it, one after the
    other, with PEMARCH_THREADS set to the CPUs that Slurm gives the task.  k holds
    about --runs-per-task runs: that many processes of one run, fewer of a group."""
    options = sweep.engine
    runs_per_task = int(options.get("runs_per_task") or RUNS_PER_TASK)
    largest = max(len(members(directory)) for directory in work)
    tasks, per_task = task_layout(len(work), max(1, runs_per_task // largest))
    threads = int(options.get("threads") or 1)
    slurm = sweep.root / SLURM_DIR
    (slurm / "logs").mkdir(parents=True, exist_ok=True)
    (slurm / "jobs").mkdir(exist_ok=True)
    throttle = f"%{options['jobs']}" if options.get("jobs") else ""
    lines = [
        "#!/bin/bash",
        f"# pemarch sweep in {sweep.root}: {n_runs} runs in {len(work)} processes, {tasks} "
        f"array tasks of up to {per_task} processes,",
        f"# the directories listed in {TODO}. Written by pemarch-sweep; submit it with "
        "sbatch.",
        "#SBATCH --job-name=pemarch-sweep",
        f"#SBATCH --array=1-{tasks}{throttle}",
        f"#SBATCH --cpus-per-task={threads}",
        f"#SBATCH --output={shlex.quote(str(slurm / 'logs' / '%A-%a.txt'))}",
    ]
    for option in ("partition", "account", "time"):
        if options.get(option):
            lines.append(f"#SBATCH --{option}={shlex.quote(str(options[option]))}")
    lines += [f"#SBATCH {extra}" for extra in options.get("sbatch_options") or []]
    todo = shlex.quote(str(sweep.root / TODO))
    lines += [
        "set -u",
        f": > {shlex.quote(str(slurm / 'jobs'))}/\"$SLURM_ARRAY_JOB_ID\"",
        'export PEMARCH_THREADS="${SLURM_CPUS_PER_TASK:-1}"',
        f"first=$(( (SLURM_ARRAY_TASK_ID - 1) * {per_task} + 1 ))",
        f"last=$(( first + {per_task} - 1 ))",
        'echo "task $SLURM_ARRAY_TASK_ID of job $SLURM_ARRAY_JOB_ID on $(hostname):'
        ' processes $first to $last, PEMARCH_THREADS=$PEMARCH_THREADS"',
        "failed=0",
        "while IFS= read -r work; do",
        f'  ( cd "$work" && {job_command(sweep)} ) || failed=1',
        '  runs=("$work")',
        f'  [ -f "$work/{MEMBERS}" ] && mapfile -t runs < "$work/{MEMBERS}"',
        '  for run in "${runs[@]}"; do',
        f'    echo "$(date +%FT%T) $run: exit status $(cat "$run/{STATUS}" 2>/dev/null)"',
        f'    [ "$(cat "$run/{STATUS}" 2>/dev/null)" = 0 ] || failed=1',
        "  done",
        f"done < <(sed -n \"${{first}},${{last}}p\" {todo})",
        "exit $failed",
    ]
    script = slurm / JOB_SCRIPT
    script.write_text("\n".join(lines) + "\n")
    script.chmod(0o755)
    return script


def job_states(squeue: str, job: str) -> list[str] | None:
    """The states of the job's array tasks still known to the queue (an empty list once
    it has left it), or None when squeue gives no answer."""
    try:
        result = subprocess.run([squeue, "-h", "-r", "-j", job, "-o", "%T"],
                                capture_output=True, text=True, stdin=subprocess.DEVNULL,
                                timeout=ANSWER_SECONDS)
    except subprocess.TimeoutExpired:
        return None
    if result.returncode != 0:
        # A job that ended long enough ago is forgotten: "Invalid job id specified".
        return [] if "Invalid job id" in result.stderr else None
    return result.stdout.split()


def active_jobs(sweep: Sweep) -> list[str]:
    """The sweep's Slurm jobs that are still queued or running.  A job marks itself in
    DIR/slurm/jobs when submitted here or when its first task starts; the mark of a job
    that has left the queue is removed."""
    jobs_dir = sweep.root / SLURM_DIR / "jobs"
    marks = sorted(jobs_dir.iterdir()) if jobs_dir.is_dir() else []
    squeue = shutil.which("squeue")
    if not marks or not squeue:
        return []
    active = []
    for mark in marks:
        states = job_states(squeue, mark.name)
        if states is None:
            raise SweepError(f"squeue gives no answer about job {mark.name} of this sweep, so "
                             f"it may still run (remove {mark} if that job is gone for good)")
        if states:
            active.append(mark.name)
        else:
            mark.unlink()
    return active


def run_slurm(sweep: Sweep, script: pathlib.Path, progress: Progress) -> None:
    """Submits the job-array script and waits until the job has left the queue."""
    sbatch, squeue = slurm_command("sbatch"), slurm_command("squeue")
    try:
        result = subprocess.run([sbatch, "--parsable", str(script)], capture_output=True,
                                text=True, stdin=subprocess.DEVNULL, cwd=sweep.root,
                                timeout=ANSWER_SECONDS)
    except subprocess.TimeoutExpired:
        raise SweepError(f"sbatch gave no answer within {ANSWER_SECONDS} s: see with squeue "
                         f"whether {script} was submitted before --resume") from None
    if result.returncode != 0:
        raise SweepError(f"sbatch refused the job script {script}: {result.stderr.strip()}")
    job = result.stdout.strip().split(";")[0]
    (sweep.root / SLURM_DIR / "jobs" / job).touch()
    print(f"sweep: submitted job {job}: {script}", file=sys.stderr, flush=True)
    try:
        while True:
            states = job_states(squeue, job)
            if states == []:
                break
            if states is None:
                note = f"job {job}: squeue does not answer"
            else:
                running, pending = states.count("RUNNING"), states.count("PENDING")
                other = len(states) - running - pending  # completing, suspended, ...
                note = (f"job {job}: {running} tasks running, {pending} pending"
                        + (f", {other} other" if other else ""))
            progress.show(note)
            time.sleep(POLL_SECONDS)
    except KeyboardInterrupt:
        print(f"\nsweep: job {job} stays in the queue (scancel {job} stops it); once it has "
              f"ended, --resume {sweep.root} checks it and finishes the sweep",
              file=sys.stderr)
        raise
    # A shared file system may show the last status files a moment late.
    deadline = time.monotonic() + 5
    while progress.pending and time.monotonic() < deadline:
        time.sleep(0.5)
        progress.poll()
    progress.show(f"job {job} ended", final=True)

