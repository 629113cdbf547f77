#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

Layers, bottom to top: util <- db, net <- base <- widgets <- {fiscal, card, import, export, reports,
exchange, admin} <- payment <- startup <- shell <- app. A subsystem of the middle layer uses another one
only where the program calls it (payment calls fiscal, card, import; reports call fiscal). The site check
reads every table and the register's journal (fiscal); the payment record window shows a payment's
history from it. Tools use any library but the application object.
"""
import os
import re
import sys

LOW = ['util', 'db', 'net', 'base', 'widgets']
MIDDLE = ['fiscal', 'card', 'import', 'export', 'reports', 'exchange', 'admin']
ALLOWED = {
    'util': set(),
    'db': {'util'},
    'net': {'util'},
    'base': {'util', 'db'},
    'widgets': {'util', 'db', 'base'},
    'payment': set(LOW) | {'fiscal', 'card', 'import', 'exchange', 'check'},
    'startup': set(LOW) | {'fiscal'},
    'shell': set(LOW) | set(MIDDLE) | {'payment', 'startup', 'check'},
    'app': set(LOW) | set(MIDDLE) | {'payment', 'startup', 'shell', 'check'},
    'tools': set(LOW) | set(MIDDLE) | {'payment', 'startup', 'shell', 'check'},
}
for sub in MIDDLE:
    ALLOWED[sub] = set(LOW)
ALLOWED['reports'] |= {'fiscal'}
ALLOWED['check'] = set(LOW) | {'fiscal'}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.M)


def main(root):
    src = os.path.join(root, 'src')
    faults = []
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            continue
        if folder not in ALLOWED:
            faults.append(f'src/{folder}: a folder no layer names (add it to scripts/check-layers.py)')
            continue
        for name in sorted(os.listdir(path)):
            if not name.endswith(('.h', '.cpp')):
                continue
            with open(os.path.join(path, name), encoding='utf-8') as f:
                text = f.read()
            for m in INCLUDE.finditer(text):
                target = m.group(1)
                if target != folder and target not in ALLOWED[folder]:
                    faults.append(f'src/{folder}/{name}: includes "{target}/..." from a layer above or beside it')
    for fault in faults:
        print(fault)
    print(f'{len(faults)} layering fault(s)' if faults else 'layers: every include points down')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')))
