"""Where a key of a TOML file is written: line and column of the key and of
its value. tomllib gives values without positions, so the text is scanned
for table headers and `key = value` lines. Keys inside inline tables and
multi-line values are found by their first line; what cannot be found falls
back to the enclosing table's header, then to 1:1."""
import re

_HEADER = re.compile(r"^\s*(\[\[?)\s*([^\]]+?)\s*\]\]?\s*(#.*)?$")
_BARE_KEY = re.compile(r"[A-Za-z0-9_-]+")


def _split_key(text):
    """Dotted key text -> list of parts (quotes removed)."""
    parts, i, n = [], 0, len(text)
    while i < n:
        while i < n and text[i] in " \t.":
            i += 1
        if i >= n:
            break
        if text[i] in "\"'":
            quote = text[i]
            j = text.find(quote, i + 1)
            j = n if j < 0 else j
            parts.append(text[i + 1:j])
            i = j + 1
        else:
            m = _BARE_KEY.match(text, i)
            if not m:
                break
            parts.append(m.group(0))
            i = m.end()
    return parts


def _key_part(line):
    """(key text, column of the key, column of the value) of `key = value`, or None."""
    stripped = line.lstrip()
    if not stripped or stripped[0] in "#[":
        return None
    quote = None
    for i, c in enumerate(line):
        if quote:
            if c == quote:
                quote = None
        elif c in "\"'":
            quote = c
        elif c == "=":
            key_col = len(line) - len(stripped) + 1
            value = line[i + 1:]
            value_col = i + 2 + (len(value) - len(value.lstrip()))
            return line[:i].strip(), key_col, value_col
        elif c == "#":
            return None
    return None


class Locator:
    """Positions of the keys of one TOML text, by path: ("study", "seed"),
    ("axis", 2, "count") for the third [[axis]], ("set", "event", "0", "start")."""

    def __init__(self, text):
        self.keys = {}      # path tuple -> (line, key column, value column)
        self.tables = {}    # path tuple -> (line, column)
        table = ()
        counts = {}
        for number, line in enumerate(text.splitlines(), start=1):
            header = _HEADER.match(line)
            if header:
                parts = tuple(_split_key(header.group(2)))
                if header.group(1) == "[[":
                    index = counts.get(parts, 0)
                    counts[parts] = index + 1
                    table = parts + (index,)
                else:
                    table = parts
                self.tables.setdefault(table, (number, line.index("[") + 1))
                continue
            found = _key_part(line)
            if found:
                key, key_col, value_col = found
                path = table + tuple(_split_key(key))
                self.keys.setdefault(path, (number, key_col, value_col))

    def key(self, *path):
        """(line, column) of the key at path, else of its nearest table."""
        if path in self.keys:
            line, col, _ = self.keys[path]
            return line, col
        return self._nearest(path)

    def value(self, *path):
        """(line, column) of the value at path, else of its nearest table."""
        if path in self.keys:
            line, _, col = self.keys[path]
            return line, col
        return self._nearest(path)

    def _nearest(self, path):
        for end in range(len(path), 0, -1):
            prefix = tuple(path[:end])
            if prefix in self.tables:
                return self.tables[prefix]
            if prefix in self.keys:
                line, col, _ = self.keys[prefix]
                return line, col
        return 1, 1
