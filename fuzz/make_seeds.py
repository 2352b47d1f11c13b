#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/seed-*.

Seeds are small, real-shaped inputs: class and cosine tables as the program reads them, extract
lines as users export them, and scratch files as the program prints them, with the line ends,
chunk boundaries and damage that matter. Run it again after changing a seed; the inputs the
fuzzer adds next to them are kept.
"""
import datetime
import os
import struct

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def dbf(fields, records, version=0x03, header_extra=b"", count=None):
    """A dBase III table: fields are (name, type, width, decimals); records are lists of texts,
    a leading '*' record flag when the record is deleted."""
    today = datetime.date(2024, 6, 11)  # fixed, so that the seeds do not change
    record_length = 1 + sum(f[2] for f in fields)
    header_length = 32 + 32 * len(fields) + 1 + len(header_extra)
    out = bytearray(struct.pack("<BBBBIHH", version, today.year - 1900, today.month, today.day,
                                len(records) if count is None else count, header_length,
                                record_length & 0xFFFF))
    out += bytes(20)
    for name, ftype, width, decimals in fields:
        descriptor = bytearray(32)
        descriptor[0:len(name)] = name.upper().encode()
        descriptor[11] = ord(ftype)
        if ftype == "C" and width > 255:  # wide character fields keep the high byte in decimals
            descriptor[16], descriptor[17] = width % 256, width // 256
        else:
            descriptor[16], descriptor[17] = width, decimals
        out += descriptor
    out += b"\r" + header_extra
    for record in records:
        flag = b" "
        if record and record[0] == "*":
            flag, record = b"*", record[1:]
        out += flag
        for (name, ftype, width, decimals), value in zip(fields, record):
            text = value.encode("latin-1")
            out += text.rjust(width) if ftype in "NF" else text.ljust(width)
    return bytes(out + b"\x1a")


IPC_FIELDS = [("ipc", "C", 10, 0), ("id", "N", 4, 0), ("label", "C", 60, 0), ("x", "N", 10, 4),
              ("y", "N", 10, 4), ("weight", "N", 10, 4), ("cluster", "N", 4, 0),
              ("count", "N", 8, 0), ("source", "C", 12, 0)]


def table_seeds():
    ipc = dbf(IPC_FIELDS, [
        ["A01", "1", "Agriculture", "-0.6355", "-0.3415", "0.0000", "1", "0", "generated"],
        ["B65", "2", "Conveying", "0.3684", "0.3103", "1.5000", "2", "12", ""],
        ["*C07", "3", "Organic chemistry", "0.1", "-0.2", "", "", "", ""],
        ["A01B", "125", "Soil working", "0.0000", "0.0000", "0.0500", "1000", "3", ""],
    ])
    cosine = dbf([("c001", "N", 9, 6), ("c002", "N", 9, 6), ("c003", "N", 9, 6)], [
        ["1.000000", "0.484002", "0.058722"],
        ["0.484002", "1.000000", "0.230783"],
        ["0.058722", "0.230783", "1.000000"],
    ])
    structure = dbf([("field_name", "C", 10, 0), ("field_type", "C", 1, 0),
                     ("field_len", "N", 3, 0), ("field_dec", "N", 4, 0)], [
        ["word", "c", "80", ""], ["patcount", "n", "6", "0"], ["fwordcount", "n", "10", "5"],
    ])
    types = dbf([("name", "C", 8, 0), ("amount", "F", 12, 3), ("ok", "L", 1, 0),
                 ("when", "D", 8, 0), ("note", "M", 10, 0)],
                [["abc", "-1.250", "T", "20240229", "1"], ["", "", "?", "", ""]], version=0x83)
    wide = dbf([("city", "C", 300, 0), ("n", "N", 3, 0)], [["x" * 299 + "y", "42"]])
    names = dbf([("count", "N", 5, 0), ("Count", "C", 4, 0), ("a", "N", 255, 254)],
                [["1", "two", "0.5"]])
    # A header longer than its descriptors (as later dBase versions write it).
    padded = dbf([("ipc", "C", 4, 0)], [["A01"]], version=0x30, header_extra=bytes(263))
    return {
        "ipc.dbf": ipc,
        "cosine.dbf": cosine,
        "structure.dbf": structure,
        "types.dbf": types,
        "wide_char.dbf": wide,
        "names.dbf": names,
        "padded_header.dbf": padded,
        "empty.dbf": dbf([("ipc", "C", 10, 0)], []),
        "counts_more_records.dbf": dbf([("ipc", "C", 4, 0)], [["A01"]], count=3),
        "no_end_byte.dbf": ipc[:-1],
    }


def import_seeds():
    return {
        "applyear.txt": b"appln_id,patnr,appln_filing_date\r\n"
                        b"1000001,EP0000001,2006-05-22\r\n"
                        b"1000002,EP0000002,14/03/2005\r\n"
                        b"1000003,EP0000003,2999-01-01\r\n"
                        b"1000004,EP0000004,\r\n"
                        b"1000005,EP0000005,1e9x,77,n1, 12345\r\n",
        "address.txt": b"appln_id,patnr,city,state,cc,country,invnr,nr\r\n"
                       b"1000001,EP0000001,Munich,,DE,Germany,353464,8\r\n"
                       b"1000002,EP0000002,\"Paris, 8e\",,FR,France\r\n"
                       b"1000003,EP0000003,\"Boston\"MA,MA,US,United States,1,2,3,4\r\n"
                       b"1000004,EP0000004,\"unclosed, city,XX,YY\r\n"
                       b" \t1000005,\"\"\"\",a\"b,\"12\",\t-0.125\r\n"
                       b"\r\n"
                       b"\x1a",
        "line_ends.txt": b"h\r\r\na\nb\rc\x1a,d\r\n\n\r\nlast,no,end",
        "numbers.txt": b"h,p,d,12abc,n, 12345\na,b,c,-7.5,x,\"12\"\na,b,c,9999.5,x,1e400\n"
                       b"a,b,c,-0,x,.5e1\n",
        "long_line.txt": b"h\r\n\"" + b"x" * 1300 + b"\"," + b"y" * 40 + b",42\r\nz\r\n",
    }


def text_seeds():
    row = b'1,"A01",-0.6355,0.3103,1.5,1\r\n'
    return {
        "extract_crlf.csv": b"appln_id,patnr\r\n1000001,EP0000001\r\n" * 20,
        "extract_lf.csv": b"appln_id,patnr\n1000001,EP0000001\n" * 20,
        "cr_runs.csv": b"a\r\r\nb\r\r\r\nc\rd\r\re\r",
        "cr_at_chunk_end.csv": b"x" * 511 + b"\r\n" + b"y" * 510 + b"\r\r\r\n",
        "blanks_at_end.csv": b"x" * 509 + b"\n  " + b"z  \x1a  ",
        "exactly_512.csv": b"y" * 510 + b"  ",
        "map_export.txt": row * 30,
        "cluster_lines.txt": b"\n  1\n 12\n123\n\x1a",
        "city_lines.txt": b"\nParis, France\nBoston MA, United States\n a b, C\n\n",
        "head_crlf.txt": b"123456789\r\nrest\x1a",
    }


def write(target, seeds):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, "seed-" + name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    write("table_reader", table_seeds())
    write("delimited_import", import_seeds())
    write("text_copy", text_seeds())
