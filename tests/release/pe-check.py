#!/usr/bin/python3
"""What IT's scanners read in a shipped exe's PE headers, and its manifest's version:

    pe-check.py OBJDUMP EXE [--max-bytes N] [--manifest-version X.Y.Z.W]
                [--version-info X.Y.Z.W --product NAME --publisher NAME] [--dpi-aware]
    pe-check.py - EXE --print-version-strings

Checks, each printed as it passes or fails: DYNAMIC_BASE, NX_COMPAT, TERMINAL_SERVER_AWARE and
NO_SEH set; relocations kept; no section both writable and executable; no link time stamp;
NO_SEH honest (no load-config SEH table, and no code that reads or writes the SEH chain head at
fs:[0], which any SEH handler registration does); the size limit; the manifest: its
assemblyIdentity version, the execution level asInvoker without uiAccess, and the supported
systems Windows Vista to Windows 10 (the GUIDs Windows documents for them; without one Windows
treats the exe as written for an older system and may apply its compatibility shims); with
--dpi-aware, the manifest's DPI awareness (per-monitor v2, else system awareness). With
--version-info, the version resource that detection rules, AppLocker, WDAC and inventory tools
read: the fixed file and product versions, and the strings CompanyName (the publisher),
FileDescription and ProductName (the product's name), FileVersion, ProductVersion,
LegalCopyright (naming the publisher) and OriginalFilename (the exe's file name), in the one US
English, UTF-16 string table. --print-version-strings only prints those strings, one
"NAME<TAB>VALUE" line each (for tests that compare documents with them).
"""
import argparse
import os
import re
import subprocess
import sys

import pefile

DYNAMIC_BASE, NX_COMPAT, NO_SEH, TERMINAL_SERVER_AWARE = 0x0040, 0x0100, 0x0400, 0x8000
RELOCS_STRIPPED = 0x0001
MEM_EXECUTE, MEM_WRITE = 0x20000000, 0x80000000
RT_MANIFEST = 24
SUPPORTED_OS = {  # the compatibility section's supportedOS Id of each system
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Windows Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}


def version_strings(pe):
    """The version resource's string tables as [(language and code page, {name: value})]."""
    tables = []
    for info in getattr(pe, "FileInfo", None) or []:
        for block in info:
            if block.Key == b"StringFileInfo":
                for table in block.StringTable:
                    tables.append((table.LangID.decode(), {name.decode(): value.decode()
                                                           for name, value in table.entries.items()}))
    return tables


def check_version_info(pe, args, check):
    numbers = [int(part) for part in args.version_info.split(".")]
    fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
    for what in ("File", "Product"):
        found = None if fixed is None else [getattr(fixed, what + "VersionMS") >> 16,
                                            getattr(fixed, what + "VersionMS") & 0xFFFF,
                                            getattr(fixed, what + "VersionLS") >> 16,
                                            getattr(fixed, what + "VersionLS") & 0xFFFF]
        check(found == numbers, "version resource fixed %sVersion %s, expected %s"
              % (what, found and ".".join(map(str, found)), args.version_info))
    tables = version_strings(pe)
    check([language for language, _ in tables] == ["040904B0"],
          "version resource string tables: %s (one, US English in UTF-16)" % [language for language, _ in tables])
    strings = tables[0][1] if tables else {}
    expected = {
        "CompanyName": args.publisher,
        "FileDescription": args.product,
        "ProductName": args.product,
        "FileVersion": args.version_info,
        "ProductVersion": args.version_info,
        "OriginalFilename": os.path.basename(args.exe),
    }
    for name, value in expected.items():
        check(strings.get(name) == value, "version resource %s %r, expected %r" % (name, strings.get(name), value))
    copyright_line = strings.get("LegalCopyright", "")
    check(args.publisher in copyright_line, "version resource LegalCopyright %r names the publisher" % copyright_line)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("objdump")
    parser.add_argument("exe")
    parser.add_argument("--max-bytes", type=int)
    parser.add_argument("--manifest-version")
    parser.add_argument("--dpi-aware", action="store_true")
    parser.add_argument("--version-info")
    parser.add_argument("--product")
    parser.add_argument("--publisher")
    parser.add_argument("--print-version-strings", action="store_true")
    args = parser.parse_args()
    pe = pefile.PE(args.exe)
    if args.print_version_strings:
        for _, strings in version_strings(pe):
            for name, value in strings.items():
                print("%s\t%s" % (name, value))
        sys.exit(0)
    failures = []

    def check(ok, what):
        print(("ok      " if ok else "FAILED  ") + what)
        if not ok:
            failures.append(what)

    flags = pe.OPTIONAL_HEADER.DllCharacteristics
    for bit, name in ((DYNAMIC_BASE, "DYNAMIC_BASE"), (NX_COMPAT, "NX_COMPAT"),
                      (TERMINAL_SERVER_AWARE, "TERMINAL_SERVER_AWARE"), (NO_SEH, "NO_SEH")):
        check(flags & bit, "DllCharacteristics has %s (0x%04x)" % (name, flags))
    relocs = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    check(relocs.Size > 0 and not pe.FILE_HEADER.Characteristics & RELOCS_STRIPPED,
          "relocations kept (%d bytes of them)" % relocs.Size)
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode("ascii", "replace")
        wx = section.Characteristics & MEM_WRITE and section.Characteristics & MEM_EXECUTE
        check(not wx, "section %s is not both writable and executable" % name)
    check(pe.FILE_HEADER.TimeDateStamp == 0, "no link time stamp (%d)" % pe.FILE_HEADER.TimeDateStamp)
    config = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG"]]
    check(config.Size == 0, "no load configuration (GNU ld writes no SafeSEH table)")
    code = subprocess.run([args.objdump, "-d", args.exe], check=True, capture_output=True, text=True).stdout
    chain = [line.strip() for line in code.splitlines() if re.search(r"%fs:(0x)?0\b", line)]
    check(code.count("\n") > 100 and not chain,
          "no code touches the SEH chain at fs:[0]" + ("" if not chain else ": " + "; ".join(chain[:3])))
    if args.max_bytes is not None:
        size = len(pe.__data__)
        check(size <= args.max_bytes, "size %d bytes (%.1f KiB), limit %d" % (size, size / 1024, args.max_bytes))
    if args.manifest_version is not None:
        manifest = b""
        kinds = pe.DIRECTORY_ENTRY_RESOURCE.entries if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") else []
        for kind in kinds:
            if kind.id == RT_MANIFEST:
                entry = kind.directory.entries[0].directory.entries[0].data.struct
                manifest = pe.get_data(entry.OffsetToData, entry.Size)
        identity = re.search(rb"<assemblyIdentity\b[^>]*\bversion=\"([^\"]*)\"", manifest)
        found = identity.group(1).decode() if identity else None
        check(found == args.manifest_version,
              "manifest assemblyIdentity version %s, expected %s" % (found, args.manifest_version))
        levels = re.findall(rb"<requestedExecutionLevel\b[^>]*>", manifest)
        check(len(levels) == 1 and b'level="asInvoker"' in levels[0] and b'uiAccess="false"' in levels[0],
              "manifest requests asInvoker without uiAccess: %s" % b" ".join(levels).decode())
        systems = set(re.findall(rb"<supportedOS\b[^>]*\bId=\"([^\"]*)\"", manifest))
        systems = {system.decode().lower() for system in systems}
        check(systems == set(SUPPORTED_OS),
              "manifest supportedOS: %s" % (", ".join([name for guid, name in SUPPORTED_OS.items() if guid in systems]
                                                    + sorted(systems - set(SUPPORTED_OS))) or "none"))
        if args.dpi_aware:
            # Windows 10 1607 and later read dpiAwareness (the first value they know, left to
            # right: 1607 knows no PerMonitorV2 and takes System); Vista to 8.1 read dpiAware.
            awareness = re.findall(rb"<dpiAwareness\b[^>]*>([^<]*)</dpiAwareness>", manifest)
            aware = re.findall(rb"<dpiAware\b[^>]*>([^<]*)</dpiAware>", manifest)
            check([value.decode().replace(" ", "").lower() for value in awareness] == ["permonitorv2,system"],
                  "manifest dpiAwareness PerMonitorV2, System: %s" % b" ".join(awareness).decode())
            check([value.decode().strip().lower() for value in aware] == ["true"],
                  "manifest dpiAware true: %s" % b" ".join(aware).decode())
    if args.version_info is not None:
        check_version_info(pe, args, check)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
