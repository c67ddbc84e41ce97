"""Limits of the program that the toolkit's cases must respect, written once here."""

MAX_ELEMENTS = 100  # array elements of run modes 2 and 3
MAX_HEADINGS = 360  # headings of run modes 2 and 3
SOURCE_LINE_WIDTH = 60  # only the first 60 characters of the source line are read
RUN_MODES = (1, 2, 3)  # 1: TL and field files; 2: array pressures as text; 3: archive
