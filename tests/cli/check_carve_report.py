#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Reads a carving run's report.xml as a reader of PhotoRec's reports does (fileobject,
# filename, filesize, byte_runs) and checks each file against the source image: the byte runs
# are contiguous in the file, add up to its size, and hold exactly the bytes of the saved file.
# Usage: check_carve_report.py REPORT.XML
# Prints {"image": ..., "files": {NAME: {"runs": N, "whole": ..., "ending": ...}},
# "problems": [...]} as JSON.
import json
import os
import sys
import xml.etree.ElementTree as ET

PELLORIN = "{https://pellorin.org/ns/carve-report/1}"
report = sys.argv[1]
folder = os.path.dirname(report)
root = ET.parse(report).getroot()
image = root.find("source/image_filename").text
problems, files = [], {}
with open(image, "rb") as source:
    for obj in root.findall("fileobject"):
        name = obj.find("filename").text
        size = int(obj.find("filesize").text)
        runs = obj.findall("byte_runs/byte_run")
        carve = obj.find(PELLORIN + "carve")
        files[name] = {"runs": len(runs), "whole": carve.get("whole"), "ending": carve.get("ending")}
        saved = open(os.path.join(folder, name), "rb").read()
        if len(saved) != size:
            problems.append(f"{name}: filesize {size}, saved {len(saved)} bytes")
        expected_offset, rebuilt = 0, b""
        for run in runs:
            offset, at, length = (int(run.get(k)) for k in ("offset", "img_offset", "len"))
            if offset != expected_offset:
                problems.append(f"{name}: run at file offset {offset}, expected {expected_offset}")
            source.seek(at)
            rebuilt += source.read(length)
            expected_offset = offset + length
        if rebuilt != saved:
            problems.append(f"{name}: the byte runs do not hold the saved bytes")
print(json.dumps({"image": image, "files": files, "problems": problems}))
