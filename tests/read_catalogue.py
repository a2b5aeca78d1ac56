"""Reads a catalogue of korvel-stamp with Python's own parsers and prints its records as JSON.

Usage: read_catalogue.py json|csv|html FILE. Every format gives the same records, a list of
{"path", "name", "form", "notes", "stamp", "notices", "error"}, so that a test can hold the three
documents to one another and to what `korvel-stamp show` prints. A document that its parser does not
take whole fails the script.
"""

import csv
import html.parser
import json
import sys


def lines_of(text):
    return text.split("\n") if text else []


def pre_lines(text):
    """The lines of a <pre> block, whose first line feed a reader drops as HTML says."""
    return lines_of(text[1:] if text.startswith("\n") else text)


def from_json(path):
    with open(path, encoding="utf-8") as file:
        document = json.load(file)
    records = []
    for patch in document["patches"]:
        stamp = patch.get("stamp")
        records.append({
            "path": patch["path"],
            "name": patch["name"],
            "form": patch.get("form", ""),
            "notes": patch.get("notes", []),
            "stamp": stamp["state"] if stamp else "",
            "notices": patch.get("notices", []),
            "error": patch.get("error", ""),
        })
    return records


def from_csv(path):
    with open(path, encoding="utf-8", newline="") as file:
        rows = list(csv.reader(file, strict=True))
    header = rows[0]
    assert header == ["path", "name", "form", "notes", "stamp", "years", "notices", "error"], header
    records = []
    for row in rows[1:]:
        assert len(row) == len(header), row
        field = dict(zip(header, row))
        records.append({
            "path": field["path"],
            "name": field["name"],
            "form": field["form"],
            "notes": lines_of(field["notes"]),
            "stamp": field["stamp"],
            "notices": lines_of(field["notices"]),
            "error": field["error"],
        })
    return records


class TableReader(html.parser.HTMLParser):
    """The cells of the page's table body, row by row, as text; the headings' texts apart."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.headings = []
        self.rows = []
        self.cell = None
        self.in_body = False
        self.tags = []

    def handle_starttag(self, tag, attrs):
        if tag not in ("meta", "br"):
            self.tags.append(tag)
        if tag == "script":
            raise AssertionError("a script in the page")
        if tag == "tbody":
            self.in_body = True
        elif tag == "tr" and self.in_body:
            self.rows.append([])
        elif tag in ("td", "th"):
            self.cell = ""

    def handle_endtag(self, tag):
        assert self.tags and self.tags[-1] == tag, (self.tags, tag)
        self.tags.pop()
        if tag == "tbody":
            self.in_body = False
        elif tag == "td" and self.in_body:
            self.rows[-1].append(self.cell)
            self.cell = None
        elif tag == "th":
            self.headings.append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def from_html(path):
    with open(path, encoding="utf-8") as file:
        reader = TableReader()
        reader.feed(file.read())
        reader.close()
    assert not reader.tags, reader.tags
    has_stamp = "Stamp" in reader.headings
    records = []
    for row in reader.rows:
        record = {"path": row[0], "name": row[1], "form": "", "notes": [], "stamp": "", "notices": [], "error": ""}
        if len(row) == 3:
            assert row[2].startswith("Cannot be read: "), row
            record["error"] = row[2][len("Cannot be read: "):]
        else:
            record["form"] = row[2]
            record["notes"] = pre_lines(row[3])
            if has_stamp:
                record["stamp"] = row[4].split(" (")[0]
            record["notices"] = pre_lines(row[-1])
        records.append(record)
    return records


def main():
    readers = {"json": from_json, "csv": from_csv, "html": from_html}
    json.dump(readers[sys.argv[1]](sys.argv[2]), sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
