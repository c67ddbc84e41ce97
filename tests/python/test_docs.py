"""What the documentation shows is what the files hold: a deck listed in a page is the
deck of the checkout that the page runs."""

import re

from conftest import REPO

LISTING = re.compile(r"<!-- listing of (\S+) [^>]*-->\n```text\n(.*?)```", re.S)


def test_listed_decks_are_the_files_they_name():
    listings = [(page, name, text) for page in sorted((REPO / "docs").glob("*.md"))
                for name, text in LISTING.findall(page.read_text())]
    assert listings, "no listing found"
    for page, name, text in listings:
        assert text == (REPO / name).read_text(), f"{page.name}: the listing of {name}"
