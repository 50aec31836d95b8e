#!/usr/bin/python3
# Independent reading of a compound document with olefile, for the tests.
#
#   olecheck.py FILE
#
# Opens FILE with olefile at its strictest defect level, reads every stream
# and prints one line per element, depth first:
#
#   root      CLSID
#   storage   PATH  CLSID
#   stream    PATH  SIZE  CRC32  mini|regular
#   header    num_difat_sectors N
#   issue     TEXT                (anything olefile complained about)
#
# PATH joins names with "/", with control characters, '/' and '\' written as
# \xNN (the same escaping as "ledrix ls").  Besides olefile's own checks it
# verifies each storage's sibling tree: search order (shorter names first,
# then upper-case comparison), a black top, no red node with a red child, and
# the same number of black nodes on every path.
import logging
import sys
import zlib

import olefile

NOSTREAM = 0xFFFFFFFF
issues = []


class Catch(logging.Handler):
    def emit(self, record):
        if record.levelno >= logging.WARNING:
            issues.append("log: " + record.getMessage())


def esc(name):
    out = []
    for ch in name:
        b = ch.encode("utf-8")
        if len(b) == 1 and (b[0] < 0x20 or b[0] == 0x7F or ch in "/\\"):
            out.append("\\x%02x" % b[0])
        else:
            out.append(ch)
    return "".join(out)


def key(name):
    return (len(name.encode("utf-16-le")) // 2, name.upper())


def check_tree(ole, top, where):
    """Returns the black height of the subtree at sid top."""
    if top == NOSTREAM:
        return 1
    e = ole.direntries[top]
    if e is None:
        issues.append("tree: unreachable sid %d under %s" % (top, where))
        return 1
    for side, sid in (("left", e.sid_left), ("right", e.sid_right)):
        if sid == NOSTREAM:
            continue
        kid = ole.direntries[sid]
        if kid is None:
            continue
        if side == "left" and not key(kid.name) < key(e.name):
            issues.append("tree: %r left of %r is not smaller" % (kid.name, e.name))
        if side == "right" and not key(kid.name) > key(e.name):
            issues.append("tree: %r right of %r is not larger" % (kid.name, e.name))
        if e.color == 0 and kid.color == 0:
            issues.append("tree: red %r has a red child %r" % (e.name, kid.name))
    hl = check_tree(ole, e.sid_left, where)
    hr = check_tree(ole, e.sid_right, where)
    if hl != hr:
        issues.append("tree: black heights differ below %r (%d, %d)" % (e.name, hl, hr))
    return hl + (1 if e.color == 1 else 0)


def check_order(ole, top, where):
    # In-order walk must give strictly increasing keys.
    names = []

    def walk(sid):
        if sid == NOSTREAM or ole.direntries[sid] is None:
            return
        e = ole.direntries[sid]
        walk(e.sid_left)
        names.append(e.name)
        walk(e.sid_right)

    walk(top)
    for a, b in zip(names, names[1:]):
        if not key(a) < key(b):
            issues.append("tree: %r before %r under %s" % (a, b, where))


def main():
    path = sys.argv[1]
    log = logging.getLogger("olefile")
    log.setLevel(logging.INFO)  # DEBUG would make olefile print FAT dumps
    log.addHandler(Catch())
    log.propagate = False
    try:
        ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_UNSURE)
    except Exception as exc:  # olefile raises on any defect at this level
        print("issue\topen: %s" % exc)
        return
    out = ["root\t%s" % ole.root.clsid, "header\tnum_difat_sectors\t%d" % ole.num_difat_sectors]

    if ole.root.color != 1:
        issues.append("tree: root entry is not black")

    def visit(entry, prefix):
        if entry.sid_child != NOSTREAM:
            top = ole.direntries[entry.sid_child]
            if top is not None and top.color != 1:
                issues.append("tree: top of %s is not black" % (prefix or "root"))
            check_tree(ole, entry.sid_child, prefix or "root")
            check_order(ole, entry.sid_child, prefix or "root")
        for kid in entry.kids:
            p = prefix + [kid.name]
            shown = "/".join(esc(n) for n in p)
            if kid.entry_type == olefile.STGTY_STORAGE:
                out.append("storage\t%s\t%s" % (shown, kid.clsid))
                visit(kid, p)
            elif kid.entry_type == olefile.STGTY_STREAM:
                data = ole.openstream(p).read()
                if len(data) != kid.size:
                    issues.append("stream %s: read %d of %d bytes" % (shown, len(data), kid.size))
                out.append("stream\t%s\t%d\t%08x\t%s" % (shown, kid.size, zlib.crc32(data) & 0xFFFFFFFF,
                                                         "mini" if kid.is_minifat else "regular"))
            else:
                issues.append("entry %s of type %d" % (shown, kid.entry_type))

    try:
        visit(ole.root, [])
    except Exception as exc:
        issues.append("read: %s" % exc)
    for exctype, msg in ole.parsing_issues:
        issues.append("parsing: %s" % msg)
    for line in out:
        print(line)
    for i in issues:
        print("issue\t%s" % i)


main()
