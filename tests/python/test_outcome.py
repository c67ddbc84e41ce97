"""What a run came to, as run() and the sweep read it: every console message of the
program gets the kind its table of messages gives it (src/io/message_table.cpp), a message
the table does not know is a refusal, a two-record warning is one message, and a run
failed when its status is not 0 or it printed a refusal.  One depth of a run of several
fails by the messages about it and about the whole run, read from the report or from
the console's records that name the depths."""

import json
import re

import pytest

from conftest import REPO
from pemarch_tools import outcome

ENTRY = re.compile(r'\{(\w+), "(\w+)", (refusal|warning|note), (run|both|check),\s*'
                   r'"((?:[^"\\]|\\.)*)"')


def program_messages():
    """(id, kind, first record) of the console messages of the program's table (those
    the run prints; a finding it shares with --check is printed as "Warning: " and its
    text), every value place filled."""
    source = (REPO / "src" / "io" / "message_table.cpp").read_text()
    found = []
    for _, ident, kind, use, text in ENTRY.findall(source):
        if use == "check":
            continue
        first = text.replace("\\n", "\n").strip("\n ").split("\n")[0].strip()
        if use == "both":
            first = "Warning: " + first
        found.append((ident, kind, re.sub(r"\{[a-z]\}", " 1.0 ", first)))
    return found


def test_every_message_of_the_program_gets_its_kind():
    messages = program_messages()
    assert len(messages) >= 25 and {kind for _, kind, _ in messages} == {"refusal", "warning",
                                                                        "note"}
    for ident, kind, record in messages:
        read = outcome.from_console(0, f"   {record}\n")
        (message,) = read.messages
        # A warning the table below does not name is still a warning.
        assert message.kind == kind, record
        assert message.id in (ident, None) if kind == "warning" else True, record


@pytest.mark.parametrize("status, console, kinds, failed", [
    (0, "", [], False),
    (0, "    Precision: double (E = 0.0544 > 0.025: float would lose accuracy on this grid).\r\n",
     ["note"], False),
    (0, "   Warning: the rational step amplifies, |R| = 1.30 at X = -1.13 (dr = 5, np = 4, 2 "
        "constraints).\r\n   Use np 6 with 1 constraint, or another dr.\r\n", ["warning"], False),
    (3, "   Source depth must be at least 0 and below 80, found   100.0000    \r\n",
     ["refusal"], True),
    (0, "   something the table does not know\r\n", ["refusal"], True),
    (29, "", [], True),
])
def test_a_run_failed_when_its_status_or_a_refusal_says_so(status, console, kinds, failed):
    read = outcome.from_console(status, console, "pemarch: severe (29): file not found" if
                                status == 29 else "")
    assert [m.kind for m in read.messages] == kinds and read.failed == failed
    if status == 29:
        assert read.why() == "exit status 29: pemarch: severe (29): file not found"
    if status == 3:
        assert read.why().startswith("Source depth must be at least 0")


def test_the_run_report_gives_the_kinds():
    report = ('{"format": "pemarch run report", "schema": 1, "messages": ['
              '{"id": "receiver_below_grid", "kind": "warning", "record": {"line": 2, '
              '"key": "source_line", "name": "source line", "block": null, "item": 3}, '
              '"value": "450", "text": "    Warning: record 2 (source line): receiver\\n'
              '    depth 450 m lies below the grid"}], "exit_status": 0}')
    read = outcome.from_report(0, report)
    (message,) = read.messages
    assert (message.kind, message.id, message.record) == ("warning", "receiver_below_grid", 2)
    assert message.text == "Warning: record 2 (source line): receiver depth 450 m lies below the grid"
    assert not read.failed
    assert outcome.from_report(0, "") is None


def _depth_report(status, strict):
    """A run of source depths 20, 50 and 80 m: 80 refused alone, the field of 50 grew, and
    the receiver lies below the grid for all of them."""
    messages = [("source_depth", "refusal", 80, "Source depth must be at least 0 and below "
                 "80, found   80.00000"),
                ("receiver_below_grid", "warning", None, "Warning: receiver depth 90 m lies "
                 "below the grid bottom at 80 m"),
                ("field_grew", "warning", 50.0, "Warning: the field grew by 3.9 dB above its "
                 "size after the start, at range 105.0 m.")]
    return json.dumps({"format": "pemarch run report", "schema": 1, "strict": strict,
                       "messages": [{"id": i, "kind": k, "record": None, "value": None,
                                     "text": t, "source_depth": d}
                                    for i, k, d, t in messages], "exit_status": status})


@pytest.mark.parametrize("status, strict, depth, depth_status, ids", [
    (3, False, 80, 3, ["source_depth", "receiver_below_grid"]),
    (3, False, 50, 0, ["receiver_below_grid", "field_grew"]),
    (3, False, 20, 0, ["receiver_below_grid"]),
    (3, True, 50, 4, ["receiver_below_grid", "field_grew"]),  # its own warning, --strict
    (3, True, 20, 4, ["receiver_below_grid"]),  # the whole run's warning is every depth's
    (72, False, 20, 72, ["receiver_below_grid"]),  # a fault ends every depth's run
])
def test_one_depth_of_a_run_of_several_fails_by_its_own_messages(status, strict, depth,
                                                                 depth_status, ids):
    whole = outcome.from_report(status, _depth_report(status, strict))
    assert whole.failed
    mine = whole.for_depth(depth)
    assert (mine.status, [m.id for m in mine.messages]) == (depth_status, ids)
    assert mine.failed == (depth_status != 0)
    # The console names the same depths, by the record before each message.
    console = ("  Source depth 80 m:\r\n    Source depth must be at least 0 and below 80, "
               "found   80.00000\r\n    Warning: receiver depth 90 m lies below the grid\r\n"
               "  Source depth 50 m:\r\n    Warning: the field grew by 3.9 dB above its size "
               "after the start, at range 105.0 m.\r\n    The march amplifies: try larger "
               "steps.\r\n")
    read = outcome.from_console(status, console)
    assert [(m.kind, m.source_depth) for m in read.messages] == [
        ("refusal", 80.0), ("warning", None), ("warning", 50.0)]
    assert [m.kind for m in read.for_depth(depth).messages] == [
        m.kind for m in mine.messages]
