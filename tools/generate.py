#!/usr/bin/env python3
"""Writes a whole working directory for quorbin1 from a seed and a size.

    generate.py DIR [--applications N] [--seed S]
                [--shape ordinary|big-group|blank-patnr|blank-ids|one-id]

The directory receives applyear.csv, address.csv, applnipc.csv, ipc.dbf, cos_ipc3.dbf and
cos_ipc4.dbf, shaped like real extracts: long-tailed numbers of classes and addresses per
application, cities from a skewed distribution written in the many ways real extracts write them.

Shapes for the benchmark: "big-group" adds one application with 20,000 addresses in one city;
"blank-patnr" gives 100,000 addresses a blank patnr; "blank-ids" scatters 100,000 empty lines
through applyear.csv and through address.csv (applications and addresses with a blank id) and
adds 1,000 addresses with a blank id in real cities; "one-id" adds 100,000 applications that
share one id, scattered through applyear.csv, with 2,000 addresses of that id.
"""

import argparse
import datetime
import math
import os
import random
import struct

SECTIONS = "ABCDEFGH"

CITIES = [
    # (city, state, country code, country)
    ("Munich", "", "DE", "Germany"), ("Berlin", "", "DE", "Germany"),
    ("Stuttgart", "", "DE", "Germany"), ("Essen", "", "DE", "Germany"),
    ("Essenbach", "", "DE", "Germany"), ("Dresden", "", "DE", "Germany"),
    ("Köln", "", "DE", "Germany"), ("München", "", "DE", "Germany"),
    ("Paris", "", "FR", "France"), ("Le Mans", "", "FR", "France"),
    ("Marseille", "", "FR", "France"), ("Lyon", "", "FR", "France"),
    ("Amsterdam", "", "NL", "Netherlands"), ("Eindhoven", "", "NL", "Netherlands"),
    ("Stockholm", "", "SE", "Sweden"), ("Göteborg", "", "SE", "Sweden"),
    ("Bruxelles", "", "BE", "Belgium"), ("Zurich", "", "CH", "Switzerland"),
    ("Athens", "", "GR", "Greece"), ("Barcelona", "", "ES", "Spain"),
    ("Tokyo", "", "JP", "Japan"), ("Osaka", "", "JP", "Japan"),
    ("Seoul", "", "KR", "Korea"), ("aachen", "", "DE", "Germany"),
    ("San Diego", "CA", "US", "United States"), ("Austin", "TX", "US", "United States"),
    ("Boston", "MA", "US", "United States"), ("Springfield", "IL", "US", "United States"),
    ("San Jose", "CA", "US", "United States"), ("Seattle", "WA", "US", "United States"),
    ("New York", "NY", "US", "United States"), ("Houston", "TX", "US", "United States"),
    ("La Paz", "", "BO", "Bolivia"), ("São Paulo", "", "BR", "Brazil"),
]

# Most addresses name one of many smaller places; these are made up from syllables.
PREFIXES = ["Berg", "Neu", "Alt", "Ober", "Nieder", "Groß", "Klein", "Wald", "Hoch", "Tal",
            "Bad", "Stein", "Mühl", "Kirch", "Lind", "Eich", "Rosen", "Sonnen", "Wein", "Feld",
            "Saint", "Mont", "Ville", "Port", "Lake", "River", "North", "South", "East", "West",
            "Fair", "Green", "Oak", "Elm", "Maple", "Cedar", "Pine", "Spring", "Rock", "Sand"]
MIDDLES = ["", "en", "er", "a", "o", "i", "wald", "field", "ham", "s"]
SUFFIXES = ["heim", "dorf", "stadt", "hausen", "burg", "berg", "feld", "bach", "ingen", "au",
            "ville", "mont", "court", "ton", "ford", "wood", "view", "dale", "port", "land"]
SMALL_PLACE_COUNTRIES = [("", "DE", "Germany"), ("", "FR", "France"), ("", "NL", "Netherlands"),
                         ("", "SE", "Sweden"), ("CA", "US", "United States"),
                         ("TX", "US", "United States"), ("NY", "US", "United States"),
                         ("", "JP", "Japan"), ("", "CH", "Switzerland"), ("", "GB", "United Kingdom")]
SMALL_PLACES = len(PREFIXES) * len(MIDDLES) * len(SUFFIXES)


def small_place(index):
    prefix = PREFIXES[index % len(PREFIXES)]
    middle = MIDDLES[(index // len(PREFIXES)) % len(MIDDLES)]
    suffix = SUFFIXES[index // (len(PREFIXES) * len(MIDDLES))]
    state, cc, country = SMALL_PLACE_COUNTRIES[index % len(SMALL_PLACE_COUNTRIES)]
    return (prefix + middle + suffix, state, cc, country)


def draw_city(rng):
    """A named city one time in twenty, else one of the small places, the lower ones more often."""
    if rng.random() < 0.05:
        return CITIES[min(len(CITIES) - 1, int(len(CITIES) * rng.random() ** 1.5))]
    return small_place(min(SMALL_PLACES - 1, int(SMALL_PLACES * rng.random() ** 1.5)))


POSTAL = {"DE": "{:05d}", "FR": "{:05d}", "NL": "{:04d} AB", "SE": "{:03d} {:02d}",
          "BE": "{:04d}", "GR": "{:03d} {:02d}", "ES": "{:05d}", "CH": "{:04d}"}


def ipc_classes(rng):
    """124 three-character classes, then 630 four-character classes under them."""
    threes = set()
    while len(threes) < 124:
        threes.add(rng.choice(SECTIONS) + "%02d" % rng.randint(1, 99))
    threes = sorted(threes)
    per_three = [1] * 124
    for _ in range(630 - 124):
        per_three[rng.randrange(124)] += 1
    fours = []
    for three, n in zip(threes, per_three):
        letters = sorted(rng.sample("ABCDEFGHJKLMNPQRSTUVWXYZ", min(n, 24)))
        fours += [three + letter for letter in letters]
    while len(fours) < 630:  # a three-character class with more than 24 subclasses is rare
        three = rng.choice(threes)
        candidate = three + rng.choice("ABCDEFGHJKLMNPQRSTUVWXYZ")
        if candidate not in fours:
            fours.append(candidate)
    return threes, sorted(fours[:630])


def dbf_bytes(fields, records):
    """A dBase III table: fields are (name, type, width, decimals); records are lists of texts."""
    today = datetime.date.today()
    record_length = 1 + sum(f[2] for f in fields)
    header_length = 32 + 32 * len(fields) + 1
    out = bytearray(struct.pack("<BBBBIHH20x", 3, today.year % 100, today.month, today.day,
                                len(records), header_length, record_length))
    for name, ftype, width, decimals in fields:
        out += struct.pack("<11sc4xBB14x", name.upper().encode(), ftype.encode(), width, decimals)
    out += b"\r"
    for record in records:
        out += b" "
        for (name, ftype, width, decimals), value in zip(fields, record):
            data = value.encode("utf-8")[:width]
            out += data.ljust(width) if ftype == "C" else data.rjust(width)
    out += b"\x1a"
    return bytes(out)


def number(value, width, decimals):
    return ("%*.*f" % (width, decimals, value))[:width]


def skewed(rng, n):
    """An index in range(n), small ones far more often (a Zipf-like draw)."""
    return min(n - 1, int(n * rng.random() ** 3))


def long_tail(rng, mean):
    """1 or more, mostly small, now and then large."""
    k = 1
    while rng.random() < 1 - 1 / mean:
        k += 1
    if rng.random() < 0.002:
        k += rng.randint(10, 60)
    return k


def scatter(rng, lines, extra):
    """The header line, then the other lines with the extra lines put in at random places."""
    body = lines[1:]
    before = [0] * (len(body) + 1)  # how many extra lines go before each line, and at the end
    for _ in extra:
        before[rng.randrange(len(before))] += 1
    extra = iter(extra)
    out = [lines[0]]
    for count, line in zip(before, body):
        out.extend(next(extra) for _ in range(count))
        out.append(line)
    out.extend(extra)
    return out


def csv_quote_if_needed(value):
    return '"' + value + '"' if "," in value else value


def write_address(rng, row_id, patnr, city_entry):
    city, state, cc, country = city_entry
    roll = rng.random()
    written_city, written_state = city, state
    if cc in POSTAL and roll < 0.25:
        code = POSTAL[cc].format(rng.randint(1000, 99999) if cc in ("DE", "FR", "ES") else rng.randint(100, 9999), rng.randint(10, 99))
        written_city = code + " " + city.upper()
    elif cc == "DE" and roll < 0.32:
        written_city = "D-%05d %s" % (rng.randint(1000, 99999), city.upper())
    elif cc == "SE" and roll < 0.35:
        written_city = "S-%03d %02d %s" % (rng.randint(100, 999), rng.randint(10, 99), city.upper())
    elif cc in ("FR", "GR") and roll < 0.4:
        written_city = city.upper() + " " + str(rng.randint(10, 99999))
    elif roll < 0.5:
        written_city = city.upper()
    if cc == "US":
        style = rng.random()
        if style < 0.3:
            written_city, written_state = city + ", " + state, ""
        elif style < 0.4:
            written_state = ""
        elif style < 0.5:
            written_state = " " + state.lower()
    if rng.random() < 0.01:
        written_city = "NULL"
    if rng.random() < 0.005:
        written_city = ""
    country_text = "NULL" if rng.random() < 0.003 else country
    code = cc
    if cc == "US" and rng.random() < 0.05:
        code = "USA"
    invnr = str(rng.randint(1, 999999))
    columns = [row_id, patnr, csv_quote_if_needed(written_city), written_state, code,
               csv_quote_if_needed(country_text), invnr, str(rng.randint(1, 9))]
    return ",".join(columns)


def generate(directory, applications, seed, shape):
    rng = random.Random(seed)
    os.makedirs(directory, exist_ok=True)
    threes, fours = ipc_classes(rng)
    this_year = datetime.date.today().year

    app_lines = ["appln_id,patnr,appln_filing_date"]
    ipc_lines = ["appln_id,patnr,ipc_class_symbol,nr"]
    addr_lines = ["appln_id,patnr,city,state,cc,country,invnr,nr"]
    class_sets = []
    blank_patnr_left = 100_000 if shape == "blank-patnr" else 0

    for n in range(1, applications + 1):
        app_id = str(1000000 + n)
        patnr = "EP%07d" % n
        year = rng.randint(1978, this_year) if rng.random() > 0.002 else this_year + rng.randint(1, 5)
        date = "%04d-%02d-%02d" % (year, rng.randint(1, 12), rng.randint(1, 28))
        app_lines.append("%s,%s,%s" % (app_id, patnr, date))

        # Classes: one section and nearby classes, so that classes co-occur as in real data.
        k = long_tail(rng, 3.0)
        home = skewed(rng, len(fours))
        chosen = []
        for _ in range(k):
            if rng.random() < 0.6:
                four = fours[home]
            else:
                four = fours[min(len(fours) - 1, max(0, home + rng.randint(-8, 8)))]
            chosen.append(four)
            symbol = four + " %d/%02d" % (rng.randint(1, 99), rng.randint(0, 99))
            if rng.random() < 0.003:
                symbol = "Z99Z 1/00"  # names no class
            ipc_lines.append("%s,%s,%s,%d" % (app_id, patnr, symbol, len(chosen)))
        class_sets.append(set(chosen))

        for _ in range(long_tail(rng, 2.5)):
            entry = draw_city(rng)
            address_patnr = patnr
            if blank_patnr_left > 0:
                address_patnr = ""
                blank_patnr_left -= 1
            elif rng.random() < 0.002:
                address_patnr = ""
            addr_lines.append(write_address(rng, app_id, address_patnr, entry))
            if rng.random() < 0.0005:  # an overlong line: 1500 bytes of notes in a tenth column
                addr_lines[-1] += "," + "x" * 1500

    while blank_patnr_left > 0:  # small runs: the blank patnr addresses still reach 100,000
        app_id = str(1000000 + rng.randint(1, applications))
        addr_lines.append(write_address(rng, app_id, "", draw_city(rng)))
        blank_patnr_left -= 1

    if shape == "big-group":
        app_id, patnr = "999999999", "EP9999999"
        app_lines.append("%s,%s,2001-01-01" % (app_id, patnr))
        ipc_lines.append("%s,%s,%s 1/00,1" % (app_id, patnr, fours[0]))
        for i in range(20_000):
            addr_lines.append("%s,%s,Eindhoven,,NL,Netherlands,%d,1" % (app_id, patnr, i))

    if shape == "blank-ids":
        for _ in range(1000):
            addr_lines.append(write_address(rng, "", "", draw_city(rng)))
        app_lines = scatter(rng, app_lines, [""] * 100_000)
        addr_lines = scatter(rng, addr_lines, [""] * 100_000)

    if shape == "one-id":
        app_id, patnr = "888888888", "EP8888888"
        ipc_lines.append("%s,%s,%s 1/00,1" % (app_id, patnr, fours[0]))
        for _ in range(2000):
            addr_lines.append(write_address(rng, app_id, patnr, draw_city(rng)))
        app_lines = scatter(rng, app_lines, ["%s,%s,2001-01-01" % (app_id, patnr)] * 100_000)

    for name, lines in (("applyear.csv", app_lines), ("address.csv", addr_lines),
                        ("applnipc.csv", ipc_lines)):
        with open(os.path.join(directory, name), "w", encoding="utf-8", newline="") as f:
            f.write("\r\n".join(lines) + "\r\n")

    write_class_table(directory, rng, threes, fours)
    write_cosine_tables(directory, threes, fours, class_sets)


def write_class_table(directory, rng, threes, fours):
    fields = [("ipc", "C", 10, 0), ("id", "N", 4, 0), ("label", "C", 60, 0),
              ("x", "N", 10, 4), ("y", "N", 10, 4), ("weight", "N", 10, 4),
              ("cluster", "N", 4, 0), ("count", "N", 8, 0), ("source", "C", 12, 0)]
    records = []
    for n, code in enumerate(threes + fours, start=1):
        cluster = SECTIONS.index(code[0]) + 1
        records.append([code, str(n), "Class " + code, number(rng.uniform(-1, 1), 10, 4),
                        number(rng.uniform(-1, 1), 10, 4), number(0, 10, 4), str(cluster), "0",
                        "generated"])
    with open(os.path.join(directory, "ipc.dbf"), "wb") as f:
        f.write(dbf_bytes(fields, records))


def write_cosine_tables(directory, threes, fours, class_sets):
    for level, classes, name in ((3, threes, "cos_ipc3.dbf"), (4, fours, "cos_ipc4.dbf")):
        position = {c: i for i, c in enumerate(classes)}
        size = len(classes)
        together = [[0] * size for _ in range(size)]
        for chosen in class_sets:
            members = sorted({position[c[:level]] for c in chosen if c[:level] in position})
            for a in members:
                row = together[a]
                for b in members:
                    row[b] += 1
        fields = [("c%03d" % (i + 1), "N", 9, 6) for i in range(size)]
        records = []
        for i in range(size):
            row = []
            for j in range(size):
                if i == j:
                    value = 1.0
                elif together[i][i] and together[j][j]:
                    value = together[i][j] / math.sqrt(together[i][i] * together[j][j])
                else:
                    value = 0.0
                row.append(number(value, 9, 6))
            records.append(row)
        with open(os.path.join(directory, name), "wb") as f:
            f.write(dbf_bytes(fields, records))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory")
    parser.add_argument("--applications", type=int, default=300)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--shape",
                        choices=["ordinary", "big-group", "blank-patnr", "blank-ids", "one-id"],
                        default="ordinary")
    args = parser.parse_args()
    generate(args.directory, args.applications, args.seed, args.shape)


if __name__ == "__main__":
    main()
