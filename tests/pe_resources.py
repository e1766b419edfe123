"""A small reader of a Windows executable's resources, for the build's tests.

resource(path, type, name, lang=None) gives a resource's bytes (the first
language when lang is None; types and names are numbers or texts such as
"DATA"); version_strings(data) the StringFileInfo values of a version block,
checking every declared length on the way; table_string(block, id) one entry
of a string-table block.
"""
import struct

RT_STRING, RT_VERSION = 6, 16


class Malformed(Exception):
    pass


def _sections(data):
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    if data[pe:pe + 4] != b'PE\0\0':
        raise Malformed('no PE header')
    count, = struct.unpack_from('<H', data, pe + 6)
    optional_size, = struct.unpack_from('<H', data, pe + 20)
    optional = pe + 24
    magic, = struct.unpack_from('<H', data, optional)
    directories = optional + (96 if magic == 0x10B else 112)
    rva, size = struct.unpack_from('<II', data, directories + 2 * 8)
    table = optional + optional_size
    sections = [struct.unpack_from('<8sIIII', data, table + 40 * i) for i in range(count)]
    return rva, size, [(va, raw_size, raw) for _, _, va, raw_size, raw in sections]


def _offset(sections, rva):
    for va, raw_size, raw in sections:
        if va <= rva < va + raw_size:
            return raw + rva - va
    raise Malformed('address 0x%x is in no section' % rva)


def _entries(data, base, offset):
    """(id or name, offset below the resource section) of one directory's entries."""
    named, numbered = struct.unpack_from('<HH', data, offset + 12)
    for i in range(named + numbered):
        ident, target = struct.unpack_from('<II', data, offset + 16 + 8 * i)
        if ident & 0x80000000:
            at = base + (ident & 0x7FFFFFFF)
            length, = struct.unpack_from('<H', data, at)
            ident = data[at + 2:at + 2 + 2 * length].decode('utf-16-le')
        yield ident, target & 0x7FFFFFFF


def resources(path):
    """{(type, name, lang): bytes}; a type or name is a number or a text."""
    with open(path, 'rb') as f:
        data = f.read()
    rva, _, sections = _sections(data)
    base = _offset(sections, rva)
    found = {}
    for type_id, type_dir in _entries(data, base, base):
        for name_id, name_dir in _entries(data, base, base + type_dir):
            for lang, leaf in _entries(data, base, base + name_dir):
                item_rva, item_size = struct.unpack_from('<II', data, base + leaf)
                start = _offset(sections, item_rva)
                found[(type_id, name_id, lang)] = data[start:start + item_size]
    return found


def resource(path, type_id, name_id, lang=None):
    for (t, n, l), value in sorted(resources(path).items(), key=lambda item: str(item[0])):
        if t == type_id and n == name_id and (lang is None or l == lang):
            return value
    return None


def _node(data, at, end):
    """One node of a version block: (key, value bytes, value is text, children span, next)."""
    if at + 6 > end:
        raise Malformed('node at %d runs past its parent' % at)
    length, value_length, is_text = struct.unpack_from('<HHH', data, at)
    if length < 6 or at + length > end:
        raise Malformed('node at %d declares %d bytes, %d are left' % (at, length, end - at))
    key_end = at + 6
    while data[key_end:key_end + 2] != b'\0\0':
        key_end += 2
    key = data[at + 6:key_end].decode('utf-16-le')
    value_at = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if is_text else value_length
    value = data[value_at:value_at + value_bytes]
    children = (value_at + value_bytes + 3) & ~3
    return key, value, bool(is_text), (children, at + length), (at + length + 3) & ~3


def _children(data, span):
    at, end = span
    while at < end:
        node = _node(data, at, end)
        yield node
        at = node[4]


def version_strings(data):
    """{table: {name: text}} of the block's StringFileInfo, every length checked."""
    key, _, _, span, _ = _node(data, 0, len(data))
    if key != 'VS_VERSION_INFO':
        raise Malformed('the block starts with %r' % key)
    tables = {}
    for key, _, _, file_info, _ in _children(data, span):
        if key != 'StringFileInfo':
            continue
        for table, _, _, strings, _ in _children(data, file_info):
            values = tables.setdefault(table, {})
            for name, value, is_text, _, _ in _children(data, strings):
                if not is_text:
                    raise Malformed('%s is not text' % name)
                values[name] = value.decode('utf-16-le').rstrip('\0')
    return tables


def table_string(block, string_id):
    """The entry string_id % 16 of a string-table block, or None."""
    at = 0
    for _ in range(string_id % 16):
        at += 2 + 2 * struct.unpack_from('<H', block, at)[0]
    length, = struct.unpack_from('<H', block, at)
    return block[at + 2:at + 2 + 2 * length].decode('utf-16-le') if length else None
