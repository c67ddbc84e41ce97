"""Sweeps with GNU parallel over ssh: the README's sweep with --sshloginfile, against an
ssh server that tests/cluster/sshd.sh starts on 127.0.0.1 with a key made for the test.
Every process (the source depths of one frequency) goes through an ssh login, into an
archive of its own, and the merged archive is that of the same sweep run here, byte
for byte."""

import pytest

from sweep_support import (fixture_daemons, progress_line, readme_block, run_block,
                           scratch_checkout)

PARALLEL = readme_block("--out build/sweep ")
OVER_SSH = readme_block("--sshloginfile hosts.txt")


@pytest.fixture(scope="module")
def ssh_login():
    with fixture_daemons("sshd.sh", "sshd (openssh-server)") as folder:
        yield (folder / "sshlogin").read_text().strip()


def test_sweep_over_ssh_gives_the_archive_of_a_local_sweep(tmp_path, ssh_login, pemarch,
                                                            archive_tool):
    checkout = scratch_checkout(tmp_path, pemarch, archive_tool)
    (checkout / "hosts.txt").write_text(f"2/{ssh_login}\n")
    over_ssh = run_block(OVER_SSH, checkout)
    assert over_ssh.returncode == 0, over_ssh.stderr
    assert progress_line(over_ssh.stderr).startswith("sweep: 24/24 runs done, 0 failed")
    local = run_block(PARALLEL, checkout)
    assert local.returncode == 0, local.stderr

    # GNU parallel's job log names the login each process went through: the ssh one, for
    # the six processes of four source depths each.
    sweep_dir = checkout / "build" / "sweep-hosts"
    rows = [line.split("\t") for line in (sweep_dir / "joblog.txt").read_text().splitlines()
            if line[:1].isdigit()]
    assert len(rows) == 6 and all(row[1] == ssh_login and row[6] == "0" for row in rows)
    assert all("/groups/" in row[-1] for row in rows)
    assert not list(sweep_dir.glob("runs/*/ARYRESPd.res"))  # merged and removed
    assert ((sweep_dir / "ARYRESPd.res").read_bytes()
            == (checkout / "build" / "sweep" / "ARYRESPd.res").read_bytes())
