# SPDX-License-Identifier: MIT
"""Reading an ELF program: its header, segments, sections and ARM attributes."""

import struct


ET_EXEC = 2
PT_LOAD, PT_DYNAMIC, PT_INTERP, PT_GNU_STACK, PT_GNU_RELRO = 1, 2, 3, 0x6474E551, 0x6474E552
PF_X = 1


def arm_cpu_arch(attributes, order):
    """Tag_CPU_arch of a 32-bit ARM file's .ARM.attributes (its "aeabi" File attributes): 4 is
    ARMv5TE, 10 ARMv7; None where there is none."""
    if attributes[:1] != b"A":
        return None
    at = 1
    while at + 4 <= len(attributes):
        (length,) = struct.unpack_from(order + "I", attributes, at)
        end, vendor_end = at + length, attributes.index(b"\0", at + 4)
        inner = vendor_end + 1
        while attributes[at + 4:vendor_end] == b"aeabi" and inner + 5 <= end:
            kind, (size,) = attributes[inner], struct.unpack_from(order + "I", attributes, inner + 1)
            pos, stop = inner + 5, inner + size
            while kind == 1 and pos < stop:
                tag, pos = _uleb(attributes, pos)
                if tag == 6:
                    return _uleb(attributes, pos)[0]
                if tag == 32:
                    pos = _uleb(attributes, pos)[1]
                if tag in (4, 5, 32, 67) or (tag > 32 and tag % 2):
                    pos = attributes.index(b"\0", pos) + 1
                else:
                    pos = _uleb(attributes, pos)[1]
            inner = stop
        at = end
    return None


def _uleb(data, pos):
    value = shift = 0
    while True:
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, pos


def elf(path):
    """The facts of an ELF file that the tests check, read from the file itself: a dict with
    bits, little_endian, type, machine, flags, segments (program header types), segment_flags and
    segment_align (their p_flags and p_align) and sections
    (names), contents (section name to its bytes in the file); None if the file is not ELF."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] not in (1, 2) or data[5] not in (1, 2):
        return None
    bits, order = (32 if data[4] == 1 else 64), ("<" if data[5] == 1 else ">")
    word = "I" if bits == 32 else "Q"
    header = struct.unpack_from(order + "HHI" + word * 3 + "IHHHHHH", data, 16)
    e_type, e_machine, _, _, phoff, shoff, flags, _, phentsize, phnum, shentsize, shnum, shstrndx = header
    segments = [struct.unpack_from(order + "I", data, phoff + i * phentsize)[0] for i in range(phnum)]
    # p_flags: after p_type in a 64-bit header, after six words in a 32-bit one.
    flag_at = 4 if bits == 64 else 24
    segment_flags = [struct.unpack_from(order + "I", data, phoff + i * phentsize + flag_at)[0] for i in range(phnum)]
    # p_align: the last field, a word.
    align_at = 48 if bits == 64 else 28
    segment_align = [struct.unpack_from(order + word, data, phoff + i * phentsize + align_at)[0]
                     for i in range(phnum)]
    # Section headers: name offset first; the file offset of the contents at 16 (32-bit) or 24.
    place = order + ("I12xII" if bits == 32 else "I20xQQ")
    sections = [struct.unpack_from(place, data, shoff + i * shentsize) for i in range(shnum)]
    names = []
    if shnum and shstrndx < shnum:
        _, start, size = sections[shstrndx]
        table = data[start:start + size]
        names = [table[n:table.index(b"\0", n)].decode("ascii", "replace") for n, _, _ in sections]
    contents = {n: data[start:start + size] for n, (_, start, size) in zip(names, sections)}
    return {"bits": bits, "little_endian": order == "<", "type": e_type, "machine": e_machine,
            "flags": flags, "segments": segments, "segment_flags": segment_flags, "segment_align": segment_align,
            "sections": names,
            "contents": contents, "data": data}
