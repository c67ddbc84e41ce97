"""What a run of the program came to, told in one place for `run()` and the sweep: its
exit status and every console message it printed, each of one kind:

- "refusal": the run stopped, or skipped work (nothing or only part written): a
  limit, a refused input, non-convergence, an archive it cannot use, a heading it
  could not archive;
- "warning": the results are written but may be wrong (a march that amplifies, a
  value on the edge of its archive cell);
- "note": nothing is wrong (the precision that `auto` chose).

A run failed when its exit status is not 0 or it printed a refusal.  A refusal ends
the run with exit status 3 (REFUSED), and its console says why.  The kinds come from
the program's run report (`--report FILE` or PEMARCH_REPORT, docs/messages.md): every
message with its identifier, kind and record, read by `from_report`.  For a program
without the report, `from_console` reads them from the console records by how they
begin (the table below); a record this table does not know is taken for a refusal,
so that nothing the program says is passed over as harmless.

A run of several source depths (`pemarch --source-depths`) names the depth of each
message about one of them (its refusal, its field's growth, its archive cell): the
report's `source_depth`, the console's record "Source depth Z m:" before the message.
`Outcome.for_depth` is the outcome of one depth's own run: the messages about it and
about the whole run, and the exit status they give.
"""

from __future__ import annotations

import dataclasses
import json
import re
import struct

REFUSAL, WARNING, NOTE = "refusal", "warning", "note"
REFUSED = 3  # the exit status of a run that a refusal stopped
STRICT_WARNING = 4  # the exit status of a run that printed a warning, under --strict
REPORT = "pemarch-report.json"  # the run report's file, where run() and the sweep ask for it

# Console records after which the run goes on, by how they begin (a pattern matched
# at the start of the record): (pattern, kind, id), the ids and kinds those of the
# program's table of messages (src/io/message_table.cpp; tests/python/test_outcome.py
# holds the two together).  A message of two records has its second here as
# "continued".
_KNOWN = tuple((re.compile(pattern), kind, ident) for pattern, kind, ident in (
    (r"Precision: ", NOTE, "precision_double"),
    (r"Warning: the rational step amplifies", WARNING, "step_amplifies"),
    (r"Use np 6 with 1 constraint", "continued", "step_amplifies"),
    (r"Warning: the field grew by", WARNING, "field_grew"),
    (r"The march amplifies", "continued", "field_grew"),
    (r"Warning: on a cell edge within rounding", WARNING, "archive_cell_edge"),
    (r"Warning: .* exists but cannot be written", WARNING, "archive_passed_over"),
    (r"Warning: ", WARNING, None),  # every other warning of the program begins so
))
_RECORD = re.compile(r"\brecord (\d+)\b")
# The record before a message about one source depth of a run of several.
_DEPTH = re.compile(r"Source depth (\S+) m:$")


@dataclasses.dataclass
class Message:
    """One message of a run: its kind, the line of the input it names (None when it
    names none), an identifier where one is known, its text, and in a run of several
    source depths the depth it is about (None: the whole run)."""

    kind: str
    text: str
    record: int | None = None
    id: str | None = None
    source_depth: float | None = None


@dataclasses.dataclass
class Outcome:
    """The end of one run: exit status (negative: ended by that signal), messages,
    and what it wrote on the standard error stream."""

    status: int
    messages: list[Message]
    stderr: str = ""
    strict: bool = False  # the run had --strict (known from its report)

    def of_kind(self, kind: str) -> list[Message]:
        return [m for m in self.messages if m.kind == kind]

    @property
    def refusals(self) -> list[Message]:
        return self.of_kind(REFUSAL)

    @property
    def warnings(self) -> list[Message]:
        return self.of_kind(WARNING)

    @property
    def failed(self) -> bool:
        return self.status != 0 or bool(self.refusals)

    @property
    def refused(self) -> bool:
        """Stopped by a refusal that the console names (exit status 0 from a program
        before exit status 3 was given to refusals)."""
        return self.status in (0, REFUSED) and bool(self.refusals)

    def for_depth(self, depth: float) -> Outcome:
        """The outcome of source depth `depth` of a run of several: the messages about
        it or about the whole run, and the exit status they give (3 for a refusal, 4
        for a warning under --strict, else 0).  An end that no message tells (a fault,
        an I/O error, a signal) is every depth's."""
        ours = [m for m in self.messages
                if m.source_depth is None or _single(m.source_depth) == _single(depth)]
        status = self.status
        if status in (0, REFUSED, STRICT_WARNING):
            strict = self.strict or status == STRICT_WARNING
            status = (REFUSED if any(m.kind == REFUSAL for m in ours)
                      else STRICT_WARNING if strict and any(m.kind == WARNING for m in ours)
                      else 0)
        return Outcome(status, ours, self.stderr if status else "", self.strict)

    def why(self) -> str:
        """The words that say why a failed run failed (empty for a run that did not)."""
        if not self.failed:
            return ""
        said = " ".join(m.text for m in self.refusals)
        if not self.refused:
            diagnostic = _one_line(self.stderr)
            how = (f"ended by signal {-self.status}" if self.status < 0
                   else f"exit status {self.status}")
            said = ": ".join(part for part in (how, diagnostic or said) if part)
        return said


def _single(value: float) -> float:
    """The value in single precision, as the float engine reads a depth (the double
    engine's depths differ from it only beyond its digits)."""
    return struct.unpack("f", struct.pack("f", value))[0]


def _one_line(text: str) -> str:
    return " ".join(line.strip() for line in text.splitlines() if line.strip())


def from_console(status: int, console: str, stderr: str = "") -> Outcome:
    """The outcome of a run from its exit status and its console text."""
    messages: list[Message] = []
    depth = None  # named by the record before the next message
    for line in (line.strip() for line in console.splitlines()):
        if not line:
            continue
        named = _DEPTH.match(line)
        if named:
            try:
                depth = float(named.group(1))
                continue
            except ValueError:
                pass
        kind, ident = next(((k, i) for pattern, k, i in _KNOWN if pattern.match(line)),
                           (REFUSAL, None))
        if kind == "continued" and messages and messages[-1].id == ident:
            messages[-1].text += " " + line
            continue
        if kind == "continued":
            kind = WARNING
        record = _RECORD.search(line)
        messages.append(Message(kind, line, int(record.group(1)) if record else None, ident,
                                depth))
        depth = None
    return Outcome(status, messages, stderr)


def from_report(status: int, report: str, stderr: str = "") -> Outcome | None:
    """The outcome of a run from its exit status and its run report's text (JSON,
    docs/messages.md), or None when the text is no run report (empty: the program has
    no report, or it was killed before its end)."""
    try:
        data = json.loads(report)
    except ValueError:
        return None
    if not isinstance(data, dict) or data.get("format") != "pemarch run report":
        return None
    messages = []
    for m in data.get("messages", []):
        record = m.get("record") or {}
        text = " ".join(line.strip() for line in m.get("text", "").splitlines() if line.strip())
        messages.append(Message(m.get("kind", REFUSAL), text, record.get("line"), m.get("id"),
                                m.get("source_depth")))
    return Outcome(status, messages, stderr, data.get("strict") is True)
