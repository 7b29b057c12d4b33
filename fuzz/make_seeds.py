#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets, fuzz/corpus/<target>/, from
the cases the unit tests use, each in its target's input layout (see the
comment at the top of each fuzz/<target>_fuzzer.cpp). Run it again after
changing a layout or adding cases; the files are kept in the repository."""

import pathlib
import re
import shutil
import struct

HERE = pathlib.Path(__file__).resolve().parent

# tests/usage/integer_text_test.cpp, usage_files_test.cpp (bytes 6 to 15 of
# the conf line) and the carried texts of start_up_test.cpp.
INTEGER_TEXTS = [
    "7200", "0", "-0", "+15", "-30", "     7200", "0000000042", "2147483647", "-2147483648",
    "$1C20", "x1c20", "X1C20", "0x1C20", "0X1c20", "-$10", "+0x10", "  $FFFFFFFF", "$80000000",
    "$7FFFFFFF", "$0000000001", "-$FFFFFFFF",
    "", "   ", "7200 ", "72 00", "\t7200", "+-5", "--5", "+", "2147483648", "-2147483649",
    "99999999999", "$", "0x", "$100000000", "12abc",
    "00x10", "$G", "1e3", "0x1G", "1.5", "$ 10", "- 5", "７２００", " 72x",
    "     7200", "0000007200", "$1C20", "+60", "-1", "7200 and a", "7200      ", "1234567890",
    "3600", "60*70", "-214748364", "  42", "2024/3/5", "12ab",
]

# tests/usage/line_reader_test.cpp and the record files of start_up_test.cpp.
LINE_FILES = [
    b"one\ntwo\n", b"one\r\ntwo\r\n", b"one\r\ntwo", b"o\rne\r\ntwo", b"one\r", b"one\r\r\ntwo",
    b"one\n\rtwo", b"\r\n\nx", b"one\x1atwo\r\nthree", b"one\r\n\x1a\r\nmore", b"", b"a\x00b\nc",
    b"LIMIT7200\r\nsecond line\r\n", b"2024/3/5*3\r6\r00\x1a garbage", b"9" * 5000 + b"\r\nsecond\r\n",
]
# Chunk layouts: every read as asked; one byte at a time; two; 4096.
CHUNKS = [b"", b"\x00", b"\x01", b"\xf0", b"\x00\x02\xf1"]

# tests/usage/date_text_test.cpp: pattern, separator, (year, month, day, weekday), name.
DATES = [
    ("", "", (2024, 3, 5, 2), ""), ("m/d/yy", "/", (2024, 3, 5, 2), ""),
    ("M/d/yyyy", "/", (2024, 3, 5, 2), ""), ("MM/dd/yyyy", "/", (2024, 3, 5, 2), ""),
    ("mm/dd/yy", "/", (2009, 11, 25, 3), ""), ("dd.MM.yyyy", ".", (2024, 3, 5, 2), ""),
    ("d/M/yyyy", ".", (2024, 3, 5, 2), ""), ("yyyy/M/d", "-", (2024, 1, 12, 5), ""),
    ("yyyy/M/d", "", (2024, 1, 12, 5), ""), ("yyyy/M/d", "::", (2024, 1, 12, 5), ""),
    ("yyyy-MM-dd", "/", (2024, 1, 2, 2), ""), ("yyyy'年'M'月'd'日'", "/", (2024, 3, 5, 2), ""),
    ('"day" d', "/", (2024, 3, 5, 2), ""), ("'d/m' d", "-", (2024, 3, 5, 2), ""),
    ("dd-MMM-yy", "/", (2024, 3, 5, 2), ""), ("MMMM d, yyyy", "/", (2024, 12, 31, 2), ""),
    ("ddd d", "/", (2024, 3, 5, 2), ""), ("dddd", "/", (2024, 3, 3, 0), ""),
    ("yyyyy", "/", (2024, 3, 5, 2), ""), ("y", "/", (2005, 3, 5, 2), ""),
    ("YYYY/MM/DD", "/", (2024, 3, 5, 2), ""), ("'open", "/", (2024, 3, 5, 2), ""),
    ("d mmm yyyy dddd", "/", (2024, 3, 5, 2), "mars"),
    ("%d.%m.%Y", "/", (-1, 0, 0, -1), ""), ("dd/mm/yyyy", "/", (-2147483648, 13, -5, 9), "x"),
]

# usage_files_test.cpp and start_up_test.cpp: record line, today text.
RECORDS = [
    ("2024/3/5*3600", "2024/3/5"), ("2024/3/4*3600", "2024/3/5"), ("2024/1/12*50", "2024/1/1"),
    ("2024/3/5", "2024/3/5"), ("2024/3", "2024/3/5"), ("", "2024/3/5"), ("2024/03/05*1", "2024/3/5"),
    ("2024/3/5 extra*60*70", "2024/3/5"), ("2024/3/5*12345678901", "2024/3/5"),
    ("2024/3/5*-2147483648", "2024/3/5"), ("2024/3/5*", "2024/3/5"), ("2024/3/5*  42", "2024/3/5"),
    ("1234567890123", "1"), ("2024/3/5 (saved at noon)*1800", "2024/3/5"),
    ("2024/3/5*12ab", "2024/3/5"), ("3/5/24*10", "3/5/24"), ("05.03.2024*-61", "05.03.2024"),
    ("2024/3/5*$1C20", "2024/3/5"), ("2024/3/5*2147483647", "2024/3/5"),
]
RECORD_FILES = [
    (b"2024/3/5*3600\r\n", "2024/3/5"), (b"2024/3/4*7000\r\n", "2024/3/5"),
    (b"2024/3/5*3\r6\r00\x1a garbage", "2024/3/5"), (b"2024/3/5\r\n", "2024/3/5"),
]


# The requests of tests/web/web_site_test.cpp, as fuzz/web_site_fuzzer.cpp
# reads them: the device's token and csrf are the fuzzer's guard's.
WEB_TOKEN = "tokentokentokentokentokentokentokentokento"
WEB_CSRF = "csrfcsrfcsrfcsrfcsrfcs"
WEB_FORM = "content-type: application/x-www-form-urlencoded"
WEB_REQUESTS = [
    ("GET", "/", ["host: pc:8427", f"cookie: daylimit_device={WEB_TOKEN}"], ""),
    ("GET", "/", ["host: evil.example", f"cookie: daylimit_device={WEB_TOKEN}"], ""),
    ("GET", "/", ["host: pc:8427", "accept-language: zh-CN,zh;q=0.9"], ""),
    ("GET", "/pair?code=ABC%20DEF", ["host: [::1]:8427"], ""),
    ("POST", "/pair", ["host: pc:8427", "origin: https://pc:8427", WEB_FORM], "code=GOODCODE23&name=Mum%27s+phone"),
    ("POST", "/pair", ["host: pc:8427", "origin: https://pc:8427", WEB_FORM], "code=WRONG&name=x"),
    ("POST", "/grant", ["host: pc:8427", "origin: https://pc:8427", WEB_FORM, f"cookie: daylimit_device={WEB_TOKEN}"],
     f"account=&amount=30m&csrf={WEB_CSRF}"),
    ("POST", "/grant", ["host: pc:8427", "origin: https://evil.example", WEB_FORM,
                        f"cookie: daylimit_device={WEB_TOKEN}"], f"account=anna&amount=1h&csrf={WEB_CSRF}"),
    ("POST", "/end", ["host: localhost:8427", "origin: https://localhost:8427", WEB_FORM,
                      f"cookie: daylimit_device={WEB_TOKEN}"], f"account=%3Cb%3E&csrf={WEB_CSRF}"),
    ("POST", "/rules", ["host: pc", "origin: https://pc", WEB_FORM, f"cookie: daylimit_device={WEB_TOKEN}"],
     f"text=limit+all+2h%0D%0Abad&csrf={WEB_CSRF}"),
    ("POST", "/revoke", ["host: pc", "origin: https://pc", WEB_FORM, f"cookie: x=1; daylimit_device={WEB_TOKEN}"],
     f"id=abc123&csrf={WEB_CSRF}"),
    ("GET", "/history?account=%E5%B0%8F%E6%98%8E", ["host: pc.local:8427", f"cookie: daylimit_device={WEB_TOKEN}"], ""),
    ("GET", "/history.csv", ["host: pc:8427", f"cookie: daylimit_device={WEB_TOKEN}"], ""),
    ("GET", "/rules", ["host: pc:8427", f"cookie: daylimit_device={WEB_TOKEN}"], ""),
    ("GET", "/devices", ["host: pc:8427", f"cookie: daylimit_device={WEB_TOKEN}"], ""),
    ("GET", "/api/status", ["host: 127.0.0.1:8427", f"cookie: daylimit_device={WEB_TOKEN}"], ""),
    ("GET", "/api/status", ["host: 127.0.0.1:8427", "cookie: daylimit_device=unreachable"], ""),
    ("GET", "/page.js", ["host: pc:8427"], ""),
    ("DELETE", "/devices", ["host: pc:8427"], ""),
]


def slug(text, index):
    name = re.sub(r"[^A-Za-z0-9]+", "-", text if isinstance(text, str) else text.decode("latin-1")).strip("-")
    return f"{index:02d}-{name[:40] or 'empty'}"


def write(target, name, data):
    folder = HERE / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def main():
    for target in ("integer_text", "line_reader", "date_text", "record_line", "web_site"):
        shutil.rmtree(HERE / "corpus" / target, ignore_errors=True)

    for i, text in enumerate(dict.fromkeys(INTEGER_TEXTS)):
        write("integer_text", slug(text, i), text.encode("utf-8"))

    index = 0
    for data in LINE_FILES:
        for chunks in CHUNKS:
            write("line_reader", slug(data[:30], index), bytes([len(chunks)]) + chunks + data)
            index += 1

    for i, (pattern, separator, (year, month, day, weekday), name) in enumerate(DATES):
        sep, nm = separator.encode(), name.encode()
        data = struct.pack("<ibbb", year, month, day, weekday)
        data += bytes([len(sep)]) + sep + bytes([len(nm)]) + nm + pattern.encode("utf-8")
        write("date_text", slug(pattern, i), data)

    def record_seed(flags, line, today, uptime):
        t = today.encode()
        return bytes([flags, len(t)]) + t + struct.pack("<I", uptime) + line

    index = 0
    for line, today in RECORDS:
        write("record_line", slug(line, index), record_seed(0, line.encode(), today, 1_800_000))
        index += 1
    for data, today in RECORD_FILES:
        write("record_line", slug(data, index), record_seed(1, data, today, 4_294_967_295))
        index += 1

    for i, (method, target, headers, body) in enumerate(WEB_REQUESTS):
        data = "\n".join([method, target, *headers, "", body]).encode("utf-8")
        write("web_site", slug(f"{method} {target}", i), data)


if __name__ == "__main__":
    main()
