#!/usr/bin/env python3
"""Every export of the SDK is documented.

Reads the export names of the given .def files (the base runtime's, the codec
library's and each fragment of zorlib40's) and the XML output of Doxygen over the
public headers, and fails when
  - an export is declared in no public header,
  - an export is declared but its documentation is empty,
  - Doxygen wrote any warning (undocumented members or parameters, doc errors).

usage: check_documented.py --xml DIR --log FILE [--source ROOT] DEF...
"""
import argparse
import os
import sys
import xml.etree.ElementTree as ET


def def_exports(path):
    names = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith(";") or line.split()[0] in ("LIBRARY", "EXPORTS"):
                continue
            name = line.split()[0].split("=")[0].split("@")[0]
            names.append(name)
    return names


def text_of(element):
    return "".join(element.itertext()).strip() if element is not None else ""


def documented_functions(xml_dir):
    """name -> True when any declaration of the function carries documentation."""
    functions = {}
    index = ET.parse(os.path.join(xml_dir, "index.xml")).getroot()
    for compound in index.findall("compound"):
        if compound.get("kind") not in ("file", "group", "namespace", "class", "struct"):
            continue
        path = os.path.join(xml_dir, compound.get("refid") + ".xml")
        if not os.path.exists(path):
            continue
        for member in ET.parse(path).getroot().iter("memberdef"):
            if member.get("kind") != "function":
                continue
            name = text_of(member.find("name"))
            doc = text_of(member.find("briefdescription")) or text_of(member.find("detaileddescription"))
            functions[name] = functions.get(name, False) or bool(doc)
    return functions


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--xml", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--source", default="")
    parser.add_argument("defs", nargs="+")
    args = parser.parse_args()

    functions = documented_functions(args.xml)
    problems = []
    count = 0
    for def_path in args.defs:
        shown = os.path.relpath(def_path, args.source) if args.source else def_path
        for name in def_exports(def_path):
            count += 1
            if name not in functions:
                problems.append(f"{shown}: {name} is not documented in any public header (undocumented, or not declared)")
            elif not functions[name]:
                problems.append(f"{shown}: {name} is not documented")

    with open(args.log, encoding="utf-8", errors="replace") as f:
        warnings = [line.rstrip("\n") for line in f if line.strip()]
    if args.source:
        warnings = [w.replace(args.source.rstrip("/") + "/", "") for w in warnings]

    if problems or warnings:
        for p in problems:
            print(p)
        if warnings:
            print(f"Doxygen wrote {len(warnings)} warning line(s):")
            for w in warnings:
                print("  " + w)
        print(f"FAILED: {len(problems)} of {count} exports undocumented, {len(warnings)} warning line(s)")
        return 1
    print(f"all {count} exports of {len(args.defs)} .def files documented; Doxygen wrote no warning")
    return 0


if __name__ == "__main__":
    sys.exit(main())
