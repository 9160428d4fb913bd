#!/usr/bin/python3
"""Independent readers and writers of .xls files for the workbook tests.

  xls_oracle.py xlrd FILE        every sheet's name and value cells, as xlrd reads them; xlrd's own
                                 warnings go to stderr
  xls_oracle.py gnumeric FILE    the same, as gnumeric's ssconvert reads the file
  xls_oracle.py xlwt FILE        writes a workbook with python3-xlwt (narrow and wide text, numbers,
                                 several sheets, a shared-string table long enough for CONTINUE records)
  xls_oracle.py compdoc FILE NAME...   each named stream's size and whether it holds the test pattern

Dump format, one line each: "sheet NAME", then "ROW COL n NUMBER" (%.17g) or "ROW COL t TEXT".
"""
import gzip
import io
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def out(lines):
    sys.stdout.buffer.write(("\n".join(lines) + "\n").encode("utf-8"))


def dump_xlrd(path):
    import xlrd
    log = io.StringIO()
    # Ragged rows: each row only as long as its last cell, so that a sheet reaching the grid's last row
    # and column is not walked cell by cell over its whole (mostly empty) rectangle.
    book = xlrd.open_workbook(path, logfile=log, ragged_rows=True)
    numbers = (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE, xlrd.XL_CELL_BOOLEAN)
    lines = []
    for sheet in book.sheets():
        lines.append("sheet " + sheet.name)
        for r in range(sheet.nrows):
            for c, (kind, value) in enumerate(zip(sheet.row_types(r), sheet.row_values(r))):
                if kind in numbers:
                    lines.append("%d %d n %.17g" % (r, c, float(value)))
                elif kind == xlrd.XL_CELL_TEXT:
                    lines.append("%d %d t %s" % (r, c, value))
    out(lines)
    sys.stderr.write(log.getvalue())


def dump_gnumeric(path):
    ns = {"gnm": "http://www.gnumeric.org/v10.dtd"}
    with tempfile.TemporaryDirectory() as tmp:
        target = os.path.join(tmp, "book.gnumeric")
        subprocess.run(["ssconvert", path, target], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
        with gzip.open(target) as f:
            root = ET.parse(f).getroot()
    lines = []
    for sheet in root.find("gnm:Sheets", ns).findall("gnm:Sheet", ns):
        lines.append("sheet " + sheet.find("gnm:Name", ns).text)
        cells = []
        for cell in sheet.find("gnm:Cells", ns).findall("gnm:Cell", ns):
            r, c, kind = int(cell.get("Row")), int(cell.get("Col")), cell.get("ValueType")
            text = cell.text or ""
            if kind in ("40", "30"):
                cells.append((r, c, "%d %d n %.17g" % (r, c, float(text))))
            elif kind == "20":
                cells.append((r, c, "%d %d n %.17g" % (r, c, 1.0 if text == "TRUE" else 0.0)))
            elif kind == "60":
                cells.append((r, c, "%d %d t %s" % (r, c, text)))
        lines.extend(line for _, _, line in sorted(cells))
    out(lines)


def write_xlwt(path):
    import xlwt
    book = xlwt.Workbook(encoding="utf-8")
    first = book.add_sheet("Daten")
    first.write(0, 0, "Name")
    first.write(0, 1, 3.5)
    first.write(1, 0, "Grüße")          # fits one byte per character
    first.write(1, 1, "Ωμέγα €")         # needs two
    first.write(2, 0, -12345)            # an integer xlwt packs into an RK record
    first.write(2, 1, 0.1)
    first.write(3, 5, 1e300)
    for i in range(1500):                # about 20 KB of shared texts
        first.write(10 + i, 0, "text number %05d" % i)
        first.write(10 + i, 1, "zweite Spalte Ä %d" % i if i % 3 else "Ж%d" % i)
        first.write(10 + i, 2, i * 0.25)
    book.add_sheet("Leer")
    third = book.add_sheet("Ölwechsel")
    third.write(65535, 255, "corner")
    book.save(path)


def check_compdoc(path, names):
    from xlrd import compdoc
    with open(path, "rb") as f:
        doc = compdoc.CompDoc(f.read(), logfile=sys.stderr)
    lines = []
    for name in names:
        data = doc.get_named_stream(name)
        if data is None:
            lines.append("%s missing" % name)
            continue
        good = all(data[i] == (i * 7 + i // 511) & 0xFF for i in range(len(data)))
        lines.append("%s %d %s" % (name, len(data), "pattern" if good else "different"))
    out(lines)


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "xlrd":
        dump_xlrd(sys.argv[2])
    elif mode == "gnumeric":
        dump_gnumeric(sys.argv[2])
    elif mode == "xlwt":
        write_xlwt(sys.argv[2])
    elif mode == "compdoc":
        check_compdoc(sys.argv[2], sys.argv[3:])
    else:
        sys.exit("unknown mode " + mode)
