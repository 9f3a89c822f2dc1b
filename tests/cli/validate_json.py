#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks one --json document against its JSON Schema (draft 2020-12) with python3-jsonschema.
# Usage: validate_json.py SCHEMA DOCUMENT; prints every violation and exits 1 when there are any.
import json
import sys

import jsonschema

schema = json.load(open(sys.argv[1], encoding="utf-8"))
jsonschema.Draft202012Validator.check_schema(schema)
text = open(sys.argv[2], encoding="utf-8").read()
document = json.loads(text)  # one document: trailing data fails here
errors = sorted(jsonschema.Draft202012Validator(schema).iter_errors(document), key=str)
for e in errors:
    print("/".join(str(p) for p in e.absolute_path) + ": " + e.message)
sys.exit(1 if errors else 0)
