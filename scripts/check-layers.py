#!/usr/bin/env python3
"""Usage: check-layers.py [TREE]

Fails, naming file and line, on an #include that goes against scripts/layers.txt.

A file belongs to the longest folder of the table that holds it and may include its own folder
and the folders on its row. Includes are resolved the way the build resolves them: from the
repository root, from engine/, then beside the including file. Files outside the table's folders
(tests, benchmarks) are not checked.
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
if len(sys.argv) > 1:
    ROOT = os.path.abspath(sys.argv[1])  # another tree, for the check's own test
TABLE = os.path.join(ROOT, 'scripts', 'layers.txt')
SOURCE_ENDINGS = ('.h', '.hpp', '.cpp', '.c')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def read_table(path):
    rows, exceptions, juce_only = {}, set(), {}
    with open(path, encoding='utf-8') as table:
        for number, raw in enumerate(table, 1):
            line = raw.split('#', 1)[0].strip()
            if not line:
                continue
            if '->' in line:
                source, target = (part.strip() for part in line.split('->', 1))
                exceptions.add((source, target))
            elif line.startswith('juce '):
                _, folder, *modules = line.split()
                juce_only[folder] = set(modules)
            elif ':' in line:
                folder, allowed = line.split(':', 1)
                rows[folder.strip()] = set(allowed.split())
            else:
                sys.exit(f'{path}:{number}: cannot read this row')
    return rows, exceptions, juce_only


def folder_of(path, folders):
    best = None
    for folder in folders:
        if (path + '/').startswith(folder + '/') and (best is None or len(folder) > len(best)):
            best = folder
    return best


def resolve(include, including_dir):
    for base in (ROOT, os.path.join(ROOT, 'engine'), including_dir):
        candidate = os.path.normpath(os.path.join(base, include))
        if os.path.isfile(candidate):
            return os.path.relpath(candidate, ROOT)
    return None


def main():
    rows, exceptions, juce_only = read_table(TABLE)
    for folder in rows:
        for allowed in rows[folder]:
            if allowed not in rows:
                sys.exit(f'{TABLE}: {folder} names {allowed}, which has no row')
    failures = []
    used_exceptions = set()
    for top in sorted({folder.split('/')[0] for folder in rows}):
        for directory, _, names in os.walk(os.path.join(ROOT, top)):
            for name in sorted(names):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.relpath(os.path.join(directory, name), ROOT)
                own = folder_of(path, rows)
                if own is None:
                    continue
                with open(os.path.join(ROOT, path), encoding='utf-8', errors='replace') as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        quote, include = match.groups()
                        if quote == '<':
                            module = include.split('/')[0]
                            limit = juce_only.get(folder_of(path, juce_only))
                            if module.startswith('juce_') and limit is not None and module not in limit:
                                failures.append(f'{path}:{number}: includes <{include}>; '
                                                f'this folder may use only {", ".join(sorted(limit))} of JUCE')
                            continue
                        target = resolve(include, os.path.dirname(os.path.join(ROOT, path)))
                        if target is None:
                            continue
                        target_folder = folder_of(target, rows)
                        if target_folder is None or target_folder == own or target_folder in rows[own]:
                            continue
                        if (path, target_folder) in exceptions:
                            used_exceptions.add((path, target_folder))
                            continue
                        failures.append(f'{path}:{number}: {own} may not include {target_folder} ("{include}")')
    for source, target in sorted(exceptions - used_exceptions):
        failures.append(f'{TABLE}: the exception {source} -> {target} is no longer needed; remove it')
    for failure in failures:
        print(failure)
    if failures:
        print(f'{len(failures)} include(s) against the layering in scripts/layers.txt')
        return 1
    print('layering: every include follows scripts/layers.txt')
    return 0


if __name__ == '__main__':
    sys.exit(main())
