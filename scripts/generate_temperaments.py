#!/usr/bin/env python3
"""Writes data/temperaments.tsv: the temperament library, one row per temperament.

Every row is derived here either from a Scala scale file of the archive
(transposed to C, A normalised to 0.0) or from a documented construction, so
the table and this script always agree. Rows whose values are fixed by the
product (QUOTED) are written as given and only cite their source.

Usage: scripts/generate_temperaments.py [--archive DIR] [--output FILE]
Standard library only.
"""

import argparse
import math
import os
import sys
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_ARCHIVE = os.path.join(HERE, "..", "..", "shared", "data", "scala-archive")
DEFAULT_OUTPUT = os.path.join(HERE, "..", "data", "temperaments.tsv")

NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
PURE_FIFTH = 1200 * math.log2(3 / 2)
PYTHAGOREAN_COMMA = 1200 * math.log2(Fraction(531441, 524288))
SYNTONIC_COMMA = 1200 * math.log2(Fraction(81, 80))
SCHISMA = PYTHAGOREAN_COMMA - SYNTONIC_COMMA


def cents(ratio):
    return 1200 * math.log2(ratio)


# --- Scala files -----------------------------------------------------------


def read_scala(path):
    """Returns the pitches (cents) of degrees 1..n of a .scl file."""
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = [l.strip() for l in f if not l.startswith("!")]
    count = int(lines[1].split()[0])
    pitches = []
    for line in lines[2 : 2 + count]:
        token = line.split()[0]
        if "." in token:
            pitches.append(float(token))
        elif "/" in token:
            num, den = token.split("/")
            pitches.append(cents(Fraction(int(num), int(den))))
        else:
            pitches.append(cents(int(token)))
    return pitches


def deviations_from_scala(path, root):
    """Deviation per pitch class for a 12-note octave scale whose 1/1 is `root`."""
    pitches = read_scala(path)
    if len(pitches) != 12 or abs(pitches[-1] - 1200) > 1e-6:
        raise ValueError(f"{path}: not a 12-note octave scale")
    degree = [0.0] + pitches[:11]
    root_pc = NOTE_NAMES.index(root)
    by_class = [0.0] * 12
    for j in range(12):
        by_class[(root_pc + j) % 12] = degree[j] - 100 * j
    return by_class


# --- constructions ---------------------------------------------------------

# Enharmonic spelling is irrelevant to the pitch classes; "Eb" etc. are
# mapped to the sharp names used by the table.
FLATS = {"Cb": "B", "Db": "C#", "Ebb": "D", "Eb": "D#", "Fb": "E", "Gb": "F#", "Ab": "G#", "Bb": "A#"}


def fifth_chain(start, fifths):
    """Deviations of the chain of 12 notes rising in fifths from `start`,
    with the 11 given fifth sizes (cents) between consecutive notes."""
    pc = NOTE_NAMES.index(FLATS.get(start, start))
    pitch = 0.0  # absolute, octave ignored
    by_class = [None] * 12
    for k in range(12):
        by_class[pc] = pitch - 100 * pc
        if k < 11:
            pitch += fifths[k]
            pc = (pc + 7) % 12
    return by_class  # octave position is folded in normalised()


def regular_chain(start, fifth):
    return fifth_chain(start, [fifth] * 11)


def tempered_chain(start, tempering):
    """Chain of eleven fifths rising from `start`; `tempering` maps a fifth's
    lower note (sharp names) to how much it is narrowed (cents); others are pure.
    The twelfth fifth, closing the circle, gets what is left of the comma."""
    pc = NOTE_NAMES.index(FLATS.get(start, start))
    order = [NOTE_NAMES[(pc + 7 * k) % 12] for k in range(11)]
    return fifth_chain(start, [PURE_FIFTH - tempering.get(lower, 0.0) for lower in order])


def circle_from_c(tempering):
    """Circle of fifths C-G-D-A-E-B-F#-C#-G#-D#-A#-F(-C), tempered as in tempered_chain."""
    return tempered_chain("C", tempering)


def ratios(*values):
    by_class = [0.0] * 12
    for i, r in enumerate((Fraction(1),) + tuple(Fraction(v) for v in values)):
        by_class[i] = cents(r) - 100 * i
    return by_class


def equal_step(step_cents):
    return [i * (step_cents - 100) for i in range(12)]


def stretched(cents_per_octave):
    return [i * cents_per_octave / 12 for i in range(12)]


def stretched_text(cents_per_octave):
    # The table holds one octave of twelve values that repeats at 1200 cents,
    # so the stretch cannot reach the next C: the step B->C gives it back.
    step = 100 + cents_per_octave / 12
    last = 100 - 11 * cents_per_octave / 12
    return (f"steps C\u2192C# ... A#\u2192B of {step:.3f} cents each (octave stretched by "
            f"{cents_per_octave} cent); twelve values per octave cannot stretch the octave itself, "
            f"so the whole stretch falls on the step B\u2192C, which is {last:.3f} cents")


def meantone(fraction, start="Eb"):
    return regular_chain(start, PURE_FIFTH - fraction * SYNTONIC_COMMA)


def split(comma, parts, first_fifth_lowers):
    return circle_from_c({n: comma / parts for n in first_fifth_lowers})


def construction(text, fn):
    return ("construction", text, fn)


def scala(file, root="C", remark=None):
    """A row read from an archive file; `remark` follows the file name in the
    source column after "; " (which interpretation the file is, and why)."""
    return ("scala", file, (root, remark))


def pyth_chain(start, end):
    return construction(
        f"Chain of eleven pure fifths {start} ... {end} (12 notes), Pythagorean",
        lambda: regular_chain(start, PURE_FIFTH),
    )


# Rows in their fixed order (the order of the category lists).
ROWS = [
    # Liktemperert
    ("Equal Tempered, Perfect Octave", construction("12 equal divisions of the pure octave 2/1", lambda: [0.0] * 12)),
    ("Equal Tempered, Perfect Fourth", construction("12 equal steps with a pure fourth 4/3 as 5 steps (step 99.609 cents)", lambda: equal_step(cents(Fraction(4, 3)) / 5))),
    ("Equal Tempered, Perfect Fifth", construction("12 equal steps with a pure fifth 3/2 as 7 steps (step 100.279 cents)", lambda: equal_step(PURE_FIFTH / 7))),
    ("Equal Tempered, Streched (1.0 Cent)", construction(stretched_text(1.0), lambda: stretched(1.0))),
    ("Equal Tempered, Streched (1.25 Cent)", construction(stretched_text(1.25), lambda: stretched(1.25))),
    ("Equal Tempered, Streched (1.5 Cent)", construction(stretched_text(1.5), lambda: stretched(1.5))),
    # Rein intonasjon
    ("Just Tempered (Schugk)", scala("sauveur_ji.scl")),
    ("Just Tempered (Barbour)", construction("5-limit just intonation on C (Barbour): 1/1 16/15 9/8 6/5 5/4 4/3 45/32 3/2 8/5 5/3 16/9 15/8",
        lambda: ratios("16/15", "9/8", "6/5", "5/4", "4/3", "45/32", "3/2", "8/5", "5/3", "16/9", "15/8"))),
    ("Naturally harmonious (Thirds)", scala("duodene.scl")),
    ("Naturally harmonious", scala("kurzweil_ji.scl")),
    # Pythagoraeisk
    ("Pythagorean", scala("pyth_12.scl")),
    ("Pythagorean (Perfect)", construction("Chain of eleven pure fifths C ... E# (12 notes), Pythagorean",
        lambda: regular_chain("C", PURE_FIFTH))),
    ("Pythagorean (Fifth chain Cb - E)", pyth_chain("Cb", "E")),
    ("Pythagorean (Fifth chain Db - F#)", pyth_chain("Db", "F#")),
    ("Pythagorean (Fifth chain Ebb - G)", pyth_chain("Ebb", "G")),
    ("Pythagorean (Fifth chain Fb - A)", pyth_chain("Fb", "A")),
    ("Pythagorean (Fifth chain F - A#)", pyth_chain("F", "A#")),
    ("Pythagorean (Fifth chain Gb - B)", pyth_chain("Gb", "B")),
    ("Pythagorean (Fifth chain Ab - C#)", pyth_chain("Ab", "C#")),
    ("Pythagorean (Fifth chain Bb - D#)", pyth_chain("Bb", "D#")),
    # Middeltoneart
    ("Meantone", scala("meanquar.scl")),
    ("Meantone # (-1/4)", construction("1/4 syntonic comma meantone, chain F ... A# (all black keys sharps)", lambda: meantone(0.25, "F"))),
    ("Meantone b (-1/4)", construction("1/4 syntonic comma meantone, chain Gb ... B (all black keys flats)", lambda: meantone(0.25, "Gb"))),
    ("Meantone (-1/4) (LargeThird)", scala("meanquar.scl")),
    ("Meantone (Small third)", scala("meanthird.scl")),
    ("Meantone (Homogeneous)", scala("meanfifth_french.scl")),
    ("Meantone (Homogeneous third)", scala("meaneb371.scl")),
    ("Meantone (Homogeneous gradated)", scala("meanvar3.scl")),
    # Komma-tempereringar
    ("Comma - Temperament (1/7)", construction("1/7 syntonic comma meantone, chain Eb ... G#", lambda: meantone(1 / 7))),
    ("Comma - Temperament (1/8)", construction("1/8 syntonic comma meantone, chain Eb ... G#", lambda: meantone(1 / 8))),
    ("Comma - Temperament (1/9)", construction("1/9 syntonic comma meantone, chain Eb ... G#", lambda: meantone(1 / 9))),
    ("Comma - Temperament (2/9)", construction("2/9 syntonic comma meantone, chain Eb ... G#", lambda: meantone(2 / 9))),
    ("Comma - Temperament (1/10)", construction("1/10 syntonic comma meantone, chain Eb ... G#", lambda: meantone(1 / 10))),
    ("Comma - Temperament (3/11)", construction("3/11 syntonic comma meantone, chain Eb ... G#", lambda: meantone(3 / 11))),
    ("Pythagorei comma (3-Split)", construction("1/3 Pythagorean comma on C-G-D-A, pure elsewhere",
        lambda: split(PYTHAGOREAN_COMMA, 3, ["C", "G", "D"]))),
    ("Pythagorei comma (4-Split)", construction("1/4 Pythagorean comma on C-G-D-A-E, pure elsewhere",
        lambda: split(PYTHAGOREAN_COMMA, 4, ["C", "G", "D", "A"]))),
    ("Pythagorei comma (5-Split)", construction("1/5 Pythagorean comma on C-G-D-A-E-B, pure elsewhere",
        lambda: split(PYTHAGOREAN_COMMA, 5, ["C", "G", "D", "A", "E"]))),
    ("Pythagorei comma (6-Split)", construction("1/6 Pythagorean comma on C-G-D-A-E-B-F#, pure elsewhere",
        lambda: split(PYTHAGOREAN_COMMA, 6, ["C", "G", "D", "A", "E", "B"]))),
    ("Pythagorei comma (6 & 12-Split)", construction("1/6 Pythagorean comma on C-G-D-A-E, 1/12 on E-B-F#-C#-G#, pure elsewhere",
        lambda: circle_from_c({**{n: PYTHAGOREAN_COMMA / 6 for n in ["C", "G", "D", "A"]},
                               **{n: PYTHAGOREAN_COMMA / 12 for n in ["E", "B", "F#", "C#"]}}))),
    ("Syntonic comma (2-Split)", construction("1/2 syntonic comma on C-G-D, schisma on F#-C#, pure elsewhere",
        lambda: circle_from_c({"C": SYNTONIC_COMMA / 2, "G": SYNTONIC_COMMA / 2, "F#": SCHISMA}))),
    ("Syntonic comma (4-Split)", construction("1/4 syntonic comma on C-G-D-A-E, schisma on F#-C#, pure elsewhere",
        lambda: circle_from_c({**{n: SYNTONIC_COMMA / 4 for n in ["C", "G", "D", "A"]}, "F#": SCHISMA}))),
    ("Syntonic comma (5-Split)", construction("1/5 syntonic comma on C-G-D-A-E-B, schisma on F#-C#, pure elsewhere",
        lambda: circle_from_c({**{n: SYNTONIC_COMMA / 5 for n in ["C", "G", "D", "A", "E"]}, "F#": SCHISMA}))),
    # Historiske orgel
    ("Organ of Freiberg (Silbermann-Orgel, 1985)", scala("silbermann12.scl")),
    ("Organ of Fribourg (Manderscheidt-Orgel, 1640)", scala("fribourg.scl")),
    ("Organ of Hamburg (Schnitger-Orgel, 1993)", scala("vogelh_hamburg.scl")),
    ("Organ of Maihingen (Baumeister-Orgel, 1737)", scala("maihingen.scl")),
    ("Organ of Muri (Evangelien-Orgel)", scala("muri.scl")),
    ("Organ of Niederbobritzsch (Göthel-Orgel)", scala("niederbobritzsch.scl")),
    ("Organ of Weingarten (Gabler-Orgel, 1750)", scala("weingarten.scl")),
    ("Organ of Weingarten (Gabler-Orgel, 1983)", scala("weingarten2.scl")),
    # Renessanse / Tidleg barokk
    ("Agricola (Martin, 1539, 1543, 1545)", scala("agricola.scl")),
    ("Ammerbach (1571)", scala("ammerbach.scl")),
    ("Ammerbach (1583, Interpretation 1)", scala("ammerbach1.scl")),
    ("Ammerbach (1583, Interpretation 2)", scala("ammerbach2.scl")),
    ("Bermudo (1555)", scala("bermudo.scl")),
    ("Ganassi (1543)", scala("ganassi.scl")),
    ("Grammateus (1518)", scala("grammateus.scl")),
    ("Lublin (1540)", scala("lublin.scl")),
    ("Ramis de Pareia (1482)", scala("ramis.scl")),
    ("Reinhard (Andreas, 1604)", scala("reinhard.scl")),
    ("Salinas (-1/3)", scala("meanthird.scl")),
    # Bach og samtidige
    ("Bach (Billeter, Well-Tempered)", scala("billeter2.scl")),
    ("Bach (Kelletats, 1966)", scala("kelletat.scl")),
    ("Bach (Kellner, Well-Tempered)", scala("kellner.scl")),
    ("Bach (Kellner, 1977)", scala("kellner_org.scl")),
    ("Bach (Klais)", scala("klais.scl")),
    ("Bendeler (Fractions)", scala("bendeler-b.scl")),
    ("Bendeler III", scala("bendeler3.scl")),
    ("Kellner", scala("kellner.scl")),
    ("Kirnberger I (1766)", scala("kirnberger1.scl")),
    # Kirnberger's own layout; kirnberger2.scl moves the schisma to G#-Eb
    # (C# = 135/128, G# = 405/256), which puts C# and G# 1.953 cents high.
    ("Kirnberger II (1771)", construction(
        "Kirnberger's own layout: chain Db ... F#, D-A and A-E each 1/2 syntonic comma narrow, "
        "the schisma on F#-C#, the rest pure (C# = 256/243, G# = 128/81); "
        "kirnberger2.scl puts the schisma on G#-Eb instead",
        lambda: tempered_chain("Db", {"D": SYNTONIC_COMMA / 2, "A": SYNTONIC_COMMA / 2}))),
    ("Kirnberger II (1776)", scala("kirnberger2c.scl", remark=
        "Christmann's interpretation of Kirnberger II (Speyer, 1782-89); no source is dated 1776, "
        "the year is conventional; kirnberger2r.scl (Ratte, 1994) is another reading")),
    ("Kirnberger III (1779)", scala("kirnberger.scl")),
    ("Neidhardt (1724, Grosse Stadt)", scala("neidhardt3.scl")),
    ("Neidhardt (1732, Dorf)", scala("neidhardt-t1.scl")),
    ("Neidthardt I", scala("neidhardt1.scl")),
    ("Neidthardt II", scala("neidhardt2.scl")),
    ("Neidthardt III", scala("neidhardt3.scl")),
    ("Rameau", scala("rameau-nouv.scl")),
    ("Rameau (-1/4)", scala("rameau.scl")),
    ("Sorge", scala("sorge4.scl")),  # his well temperament, not the 1756 just monochord
    ("Valotti (1754)", scala("vallotti.scl")),
    # Numbered from Werckmeister's first tempered tuning: I = his "III", II = "IV", ...
    ("Werckmeister I", scala("werck3.scl")),
    ("Werckmeister II", scala("werck4.scl")),
    ("Werckmeister III", scala("werck5.scl")),
    ("Werckmeister IV", scala("werck6_cor.scl")),  # Septenarius; the printed D string is a misprint
    # Schlick-variantar
    ("Schlick (Barbour)", scala("schlick-barbour.scl")),
    ("Schlick (Dupont)", scala("schlick-dupont.scl")),
    ("Schlick (Lange)", scala("schlick-lange.scl")),
    ("Schlick (Ratte)", scala("schlick-ratte.scl")),
    ("Schlick (Schugk)", scala("schlick-schugk.scl")),
    ("Schlick (Tessmer)", scala("schlick-tessmer.scl")),
    ("Schlick (Vogel)", scala("schlick2.scl", remark=
        "Vogel's own reconstruction of Schlick (1511) is not at hand and cannot be cited: this is "
        "another reconstruction of Schlick's modified meantone, so the attribution is the name's only")),
    # Marpurg-system
    ("Marpurg I", scala("marpurg-t1.scl")),
    ("Marpurg II", scala("marpurg-t2.scl")),
    ("Marpurg III", scala("marpurg-t3.scl")),
    ("Marpurg IV", scala("marpurg-t4.scl")),
    ("Marpurg V", scala("marpurg-t5.scl")),
    ("Marpurg VI", scala("grammateus.scl")),
    ("Marpurg VII", scala("marpurg-t7.scl")),
    ("Marpurg VIII", scala("marpurg-t8.scl")),
    ("Marpurg IX", scala("marpurg-t9.scl")),
    ("Marpurg X", scala("neidhardtn.scl")),
    ("Marpurg XI", scala("marpurg-t11.scl")),
    ("Marpurg XII", scala("marpurg-t12.scl")),
    # Silbermann og andre
    ("Barnes (1971)", scala("barnes2.scl")),
    ("Barnes (1977)", scala("barnes.scl")),
    ("Bossart I", scala("bossart1.scl")),
    ("Bossart II", scala("bossart2.scl")),
    ("Bossart III", scala("bossart3.scl")),
    ("Bruder (1829)", scala("bruder.scl")),
    ("Diatonic (Chromatic addition)", scala("efg33355.scl")),
    ("Goebel (1967)", scala("goebel.scl")),
    ("Kelletat (1960)", scala("kelletat1.scl")),
    ("Kelletat (1966)", scala("kelletat.scl")),
    ("Kircher", construction(
        "1/4 syntonic comma meantone, chain Eb ... G#; no source for a temperament of Kircher's own "
        "is at hand: the attribution is conventional (the keyboard meantone of his day)",
        lambda: meantone(0.25))),
    ("Lambert (1774)", scala("lambert.scl")),
    ("Malcolm (Alexander, 1721)", scala("malcolm.scl")),
    ("Meister", scala("meister-t.scl")),
    ("Mersenne (Fractions)", scala("mersen_s1.scl")),
    ("Mersenne (Marin, 1636)", scala("mersenne-t.scl")),
    ("Rossi (-1/5)", scala("meanfifth.scl")),
    # mean2nine.scl spells step 3 as D# (chain Bb ... D#): a wolf on D#-A# and
    # a 36-cent Eb-G third, unlike every other meantone row.
    ("Rossi (-2/9)", construction(
        "2/9 syntonic comma meantone (Rossi, Sistema musico, 1666) on the chain Eb ... G#, as "
        "\"Comma - Temperament (2/9)\"; mean2nine.scl spells step 3 as D# (chain Bb ... D#)",
        lambda: meantone(2 / 9))),
    ("Schneegass I (1590)", scala("schneegass1.scl")),
    ("Schneegass II (1590)", scala("schneegass2.scl")),
    ("Schneegass III (1590)", scala("schneegass3.scl")),
    ("Silbermann (-1/6)", scala("meansixth.scl")),
    ("Silbermann (1/6)", scala("silbermann2.scl")),
    ("Stanhope (1801)", scala("stanhope.scl")),
    ("Trost (Johann Caspar, 1677)", scala("trost.scl")),
    ("Van Zwolle", scala("zwolle.scl")),
    ("Veroli (Ordinaire)", scala("veroli-ord.scl")),
    ("Wiegleb", scala("wiegleb-book.scl")),
    ("Wiegleb (1790)", scala("wiegleb.scl")),
    ("Young I", scala("young1.scl")),
    ("Young II", scala("young.scl", remark=
        "Young's No. 2 (also Malerbi nr.2): C-G-D-A-E-B-F# each 1/6 Pythagorean comma narrow, the rest "
        "pure; young2.scl is a rounded form of No. 1")),
    ("Zarlino (-2/7)", scala("mean2sev.scl")),
]

# Rows whose values are fixed by the product; written exactly as given.
QUOTED = {
    "Equal Tempered, Perfect Octave": [0.0] * 12,
    "Equal Tempered, Streched (1.0 Cent)": [-0.75, -0.667, -0.583, -0.5, -0.417, -0.333, -0.25, -0.167, -0.083, 0.0, 0.083, 0.167],
    "Pythagorean": [-5.865, 7.82, -1.955, -11.73, 1.955, -7.82, 5.865, -3.91, 9.775, 0.0, -9.775, 3.91],
    "Just Tempered (Schugk)": [15.641, -13.686, 19.551, 31.282, 1.955, 13.686, 5.864, 17.596, 29.327, 0.0, 33.237, 3.91],
    "Meantone (-1/4) (LargeThird)": [10.265, -13.686, 3.422, 20.53, -3.421, 13.686, -10.265, 6.843, -17.108, 0.0, 17.108, -6.843],
    "Werckmeister I": [11.73, 1.955, 3.91, 5.865, 1.955, 9.775, 0.0, 7.82, 3.91, 0.0, 7.82, 3.91],
    "Werckmeister III": [0.0, -3.91, 3.91, 0.0, -3.91, 3.91, 0.0, 1.955, -7.82, 0.0, 1.955, -1.955],
    "Valotti (1754)": [5.865, 0.0, 1.955, 3.91, -1.955, 7.82, -1.955, 3.91, 1.955, 0.0, 5.865, -3.91],
    "Kirnberger III (1779)": [10.264, 0.489, 3.421, 4.399, -3.422, 8.309, 0.488, 6.842, 2.444, 0.0, 6.354, -1.467],
    "Marpurg X": [1.955, 0.0, 1.955, 0.0, 1.955, 0.0, 1.955, 0.0, 1.955, 0.0, 1.955, 0.0],
}


def normalised(by_class):
    a = by_class[9]
    out = []
    for d in by_class:
        v = round(((d - a + 600) % 1200) - 600, 3)
        out.append(0.0 if v == 0 else v)
    return out


def fmt(v):
    return repr(float(v))


def build_rows(archive):
    rows = []
    for name, (kind, what, extra) in ROWS:
        if kind == "scala":
            root, remark = extra
            values = normalised(deviations_from_scala(os.path.join(archive, "scl", what), root))
            source = what if root == "C" else f"{what} 1/1={root}"
            if remark:
                source += "; " + remark
        else:
            values = normalised(extra())
            source = what
        if name in QUOTED:
            # The quoted values were rounded before normalising: they may
            # differ from the source in the last digit, never more.
            worst = max(abs(q - v) for q, v in zip(QUOTED[name], values))
            if worst > 0.0015:
                raise ValueError(f"{name}: quoted values depart from {source} by {worst:.4f} cent")
            values = QUOTED[name]
        rows.append((name, values, source))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--archive", default=DEFAULT_ARCHIVE)
    parser.add_argument("--output", default=DEFAULT_OUTPUT)
    args = parser.parse_args()
    rows = build_rows(args.archive)
    names = [r[0] for r in rows]
    if len(rows) != 137 or len(set(names)) != 137:
        sys.exit(f"expected 137 distinct rows, got {len(rows)} ({len(set(names))} distinct)")
    with open(args.output, "w", encoding="utf-8", newline="\n") as out:
        out.write("# Temperament library: name, deviations in cents from equal temperament for C..B (A = 0.0),\n")
        out.write("# and the source (a Scala archive file, transposed to C, or the construction;\n")
        out.write("# after a file's name, \"; \" starts a remark on it).\n")
        out.write("# Generated by scripts/generate_temperaments.py; edit the script, not this file.\n")
        for name, values, source in rows:
            out.write("\t".join([name] + [fmt(v) for v in values] + [source]) + "\n")


if __name__ == "__main__":
    main()
